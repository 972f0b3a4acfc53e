// Draws the art picsetup carries and writes it as C++ arrays for the program.
//
//   picsetup_make_assets OUTDIR
//
// Writes OUTDIR/pcx_360x480.pcx (49,008 bytes) and OUTDIR/pcx_640x400.pcx (57,486), the
// two 80x25 text screens OUTDIR/setup_screen.bin and OUTDIR/closing_screen.bin (4,000
// each), and OUTDIR/picsetup_assets.cpp holding all four.
#include <cstdio>
#include <string>
#include <vector>

#include "picsetup/data/pcx.h"
#include "picsetup/data/scene.h"
#include "picsetup/data/screens.h"
#include "tools/asset_files.h"

namespace {

using asset_files::write_array;
using asset_files::write_file;

bool make_picture(const scene::Layout& layout, std::size_t size, const std::string& path,
                  std::vector<std::uint8_t>& file) {
    pcx::Image image = scene::draw(layout);
    auto encoded = pcx::encode(image, size);
    if (!encoded) {
        std::fprintf(stderr, "%s: the picture needs %zu bytes at least, the file has %zu\n",
                     path.c_str(), pcx::smallest_size(image), size);
        return false;
    }
    if (pcx::decode(*encoded).pixels != image.pixels) {
        std::fprintf(stderr, "%s: the encoding does not give the picture back\n", path.c_str());
        return false;
    }
    file = *encoded;
    return write_file(path, file);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTDIR\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    const scene::Layout mode_x{360, 480, 5, 7, 80, 28, 2, 3, 150, 2, "MODE X 360x480x256"};
    const scene::Layout svga{640, 400, 9, 5, 140, 14, 2, 2, 104, 1, "SVGA 640x400x256"};
    std::vector<std::uint8_t> pcx_360x480, pcx_640x400;
    if (!make_picture(mode_x, 49008, dir + "/pcx_360x480.pcx", pcx_360x480) ||
        !make_picture(svga, 57486, dir + "/pcx_640x400.pcx", pcx_640x400))
        return 1;
    screens::TextScreen setup = screens::setup(), closing = screens::closing();
    std::vector<std::uint8_t> setup_bytes(setup.begin(), setup.end());
    std::vector<std::uint8_t> closing_bytes(closing.begin(), closing.end());
    std::string source =
        "// Written by picsetup_make_assets.\n#include <cstdint>\n\nnamespace picsetup {\n\n";
    write_array(source, "asset_pcx_360x480", pcx_360x480);
    write_array(source, "asset_pcx_640x400", pcx_640x400);
    write_array(source, "asset_setup_screen", setup_bytes);
    write_array(source, "asset_closing_screen", closing_bytes);
    source += "}  // namespace picsetup\n";
    bool ok = write_file(dir + "/setup_screen.bin", setup_bytes) &&
              write_file(dir + "/closing_screen.bin", closing_bytes) &&
              write_file(dir + "/picsetup_assets.cpp", source);
    return ok ? 0 : 1;
}
