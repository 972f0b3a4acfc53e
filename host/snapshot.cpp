// PNG pictures of the displayed frame.
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <vector>

#include "host/frontend.h"
#include "pc/vga/scanout.h"

namespace host {

namespace {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

// Every mode fills a 4:3 screen: the larger side stays, the other is stretched to it, each
// picture pixel repeated whole (nearest neighbour).
pc::vga::Frame at_screen_aspect(const pc::vga::Frame& frame) {
    if (frame.width <= 0 || frame.height <= 0) return frame;
    int width = std::max(frame.width, (frame.height * 4 + 2) / 3);
    width = (width + 3) / 4 * 4;
    int height = width * 3 / 4;
    pc::vga::Frame out{width, height, {}};
    out.pixels.resize(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
        const std::uint32_t* source =
            &frame.pixels[static_cast<std::size_t>(y * frame.height / height) * frame.width];
        for (int x = 0; x < width; ++x) {
            out.pixels[static_cast<std::size_t>(y) * width + x] = source[x * frame.width / width];
        }
    }
    return out;
}

void write_snapshot(pc::Machine& machine, const std::string& path) {
    pc::vga::Frame frame = at_screen_aspect(pc::vga::scan_out(machine));
    if (frame.width <= 0 || frame.height <= 0)
        throw std::runtime_error("no picture to write to " + path);

    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "wb"));
    if (!file) throw std::runtime_error("cannot create " + path);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        throw std::runtime_error("cannot start a PNG for " + path);
    }
    std::vector<png_byte> row(static_cast<std::size_t>(frame.width) * 3);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        throw std::runtime_error("cannot write " + path);
    }
    png_init_io(png, file.get());
    png_set_IHDR(png, info, static_cast<png_uint_32>(frame.width),
                 static_cast<png_uint_32>(frame.height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < frame.height; ++y) {
        const std::uint32_t* pixel = &frame.pixels[static_cast<std::size_t>(y) * frame.width];
        for (int x = 0; x < frame.width; ++x) {
            row[3 * x] = static_cast<png_byte>(pixel[x] >> 16);
            row[3 * x + 1] = static_cast<png_byte>(pixel[x] >> 8);
            row[3 * x + 2] = static_cast<png_byte>(pixel[x]);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    if (std::fflush(file.get()) != 0) throw std::runtime_error("cannot write " + path);
}

}  // namespace host
