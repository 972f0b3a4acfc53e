// Draws the art artlaunch carries and writes it out.
//
//   artlaunch_make_assets OUTDIR
//
// Writes into OUTDIR: flc.flc (the FLC picture), ansi.ans (the ANSI screen), tlpal.bin and
// tlbmp.bin (the logo), artlaunch_assets.cpp (the logo as C++ arrays), and for the tests
// picture.bin (the FLC picture's 640x480 colour indexes), picture.pal (its 8-bit palette)
// and ansi_cells.bin (the 80x25 text screen ansi.ans draws).
#include <cstdio>
#include <set>
#include <string>

#include "artlaunch/data/art.h"
#include "tools/asset_files.h"

namespace {

constexpr std::uint32_t kFlcSpeedMs = 71;

using asset_files::write_array;
using asset_files::write_file;

// What the logo has to be: 101 colours, 125 on about half the pixels, 255 not at all.
bool logo_is_right(const art::Logo& logo) {
    std::set<std::uint8_t> colours(logo.bitmap.begin(), logo.bitmap.end());
    std::size_t ground = 0;
    for (std::uint8_t c : logo.bitmap) ground += c == art::kLogoBackground;
    double share = double(ground) / double(logo.bitmap.size());
    if (colours.size() == 101 && !colours.count(255) && share > 0.45 && share < 0.55) return true;
    std::fprintf(stderr, "logo: %zu colours, colour 255 %s, ground on %.1f%% of the pixels\n",
                 colours.size(), colours.count(255) ? "used" : "unused", share * 100);
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTDIR\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    art::Logo logo = art::draw_logo();
    if (!logo_is_right(logo)) return 1;
    art::Picture picture = art::draw_picture();
    art::AnsiScreen screen = art::draw_ansi();
    std::vector<std::uint8_t> palette(logo.palette.begin(), logo.palette.end());
    std::vector<std::uint8_t> picture_palette(picture.palette.begin(), picture.palette.end());

    std::string source = "// Written by artlaunch_make_assets.\n#include <cstdint>\n\n";
    write_array(source, "tlpal", palette);
    write_array(source, "tlbmp", logo.bitmap);
    bool ok = write_file(dir + "/flc.flc", art::encode_flc(picture, kFlcSpeedMs)) &&
              write_file(dir + "/ansi.ans", screen.file) &&
              write_file(dir + "/tlpal.bin", palette) &&
              write_file(dir + "/tlbmp.bin", logo.bitmap) &&
              write_file(dir + "/picture.bin", picture.pixels) &&
              write_file(dir + "/picture.pal", picture_palette) &&
              write_file(dir + "/ansi_cells.bin", screen.cells) &&
              write_file(dir + "/artlaunch_assets.cpp", source);
    return ok ? 0 : 1;
}
