// PNG pictures of the displayed frame.
#include <png.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "host/frontend.h"
#include "pc/vga/scanout.h"

namespace host {

// Every mode fills a 4:3 screen: the larger side stays, the other is stretched to it, each
// picture pixel repeated whole (nearest neighbour).
pc::vga::Frame at_screen_aspect(const pc::vga::Frame& frame) {
    if (frame.width <= 0 || frame.height <= 0) return frame;
    int width = std::max(frame.width, (frame.height * 4 + 2) / 3);
    width = (width + 3) / 4 * 4;
    int height = width * 3 / 4;
    pc::vga::Frame out{width, height, {}};
    out.pixels.resize(static_cast<std::size_t>(width) * height);
    std::vector<int> column(static_cast<std::size_t>(width));
    for (int x = 0; x < width; ++x) column[x] = x * frame.width / width;
    int last_source = -1;
    for (int y = 0; y < height; ++y) {
        std::uint32_t* line = &out.pixels[static_cast<std::size_t>(y) * width];
        const int source_y = y * frame.height / height;
        if (source_y == last_source) {  // a repeated line
            std::copy_n(line - width, width, line);
            continue;
        }
        last_source = source_y;
        const std::uint32_t* source =
            &frame.pixels[static_cast<std::size_t>(source_y) * frame.width];
        for (int x = 0; x < width; ++x) line[x] = source[column[x]];
    }
    return out;
}

namespace {

// The frame's colours in order of first appearance and each pixel's index among them; empty
// when there are more than 256.
struct Indexed {
    std::vector<std::uint32_t> colours;
    std::vector<png_byte> pixels;
};

// The index of each colour seen so far: open addressing in a table four times the size of
// the most colours a palette holds.
class ColourIndex {
  public:
    // The colour's index, the next one when it is new; nothing when 256 are taken.
    std::optional<png_byte> find_or_add(std::uint32_t rgb, std::vector<std::uint32_t>& colours) {
        std::uint32_t slot = (rgb * 2654435761u) >> (32 - kBits);
        while (keys_[slot] != 0) {
            if (keys_[slot] == rgb + 1) return values_[slot];
            slot = (slot + 1) & (kSlots - 1);
        }
        if (colours.size() == 256) return std::nullopt;
        keys_[slot] = rgb + 1;  // rgb has 24 bits: 0 stays free
        values_[slot] = static_cast<png_byte>(colours.size());
        colours.push_back(rgb);
        return values_[slot];
    }

  private:
    static constexpr int kBits = 10;
    static constexpr std::uint32_t kSlots = 1u << kBits;
    std::array<std::uint32_t, kSlots> keys_{};
    std::array<png_byte, kSlots> values_{};
};

Indexed index_colours(const pc::vga::Frame& frame) {
    Indexed out;
    out.pixels.resize(frame.pixels.size());
    ColourIndex index;
    std::uint32_t last = 0;
    png_byte last_index = 0;
    bool have_last = false;
    for (std::size_t i = 0; i < frame.pixels.size(); ++i) {
        const std::uint32_t rgb = frame.pixels[i] & 0xFFFFFF;
        if (!have_last || rgb != last) {
            const std::optional<png_byte> at = index.find_or_add(rgb, out.colours);
            if (!at) return {};
            last = rgb;
            last_index = *at;
            have_last = true;
        }
        out.pixels[i] = last_index;
    }
    return out;
}

int palette_depth(std::size_t colours) {
    return colours <= 2 ? 1 : colours <= 4 ? 2 : colours <= 16 ? 4 : 8;
}

// A line of indexes at `depth` bits each, the first in the high bits of its byte.
void pack_indexes(const png_byte* indexes, int count, int depth, png_byte* out) {
    if (depth == 8) {
        std::copy_n(indexes, count, out);
        return;
    }
    const int per_byte = 8 / depth;
    for (int x = 0; x < count; x += per_byte) {
        png_byte byte = 0;
        for (int k = 0; k < per_byte; ++k) {
            const png_byte index = x + k < count ? indexes[x + k] : 0;
            byte = static_cast<png_byte>(byte | index << (8 - depth * (k + 1)));
        }
        *out++ = byte;
    }
}

}  // namespace

pc::vga::Frame snapshot_frame(pc::Machine& machine) {
    return at_screen_aspect(pc::vga::scan_out(machine));
}

void write_snapshot(pc::Machine& machine, const std::string& path) {
    write_png(snapshot_frame(machine), path);
}

namespace {

// libpng's failures come here instead of its own message on standard error: the first is
// kept, and the write goes back to the setjmp.
struct PngFile {
    std::FILE* file = nullptr;
    int error = 0;  // errno of a failed write
    std::string problem;
};

[[noreturn]] void on_png_error(png_structp png, png_const_charp message) {
    auto* out = static_cast<PngFile*>(png_get_error_ptr(png));
    if (out->problem.empty()) out->problem = message;
    png_longjmp(png, 1);
}

void on_png_warning(png_structp, png_const_charp) {}

void write_bytes(png_structp png, png_bytep data, png_size_t size) {
    auto* out = static_cast<PngFile*>(png_get_io_ptr(png));
    if (std::fwrite(data, 1, size, out->file) != size) {
        out->error = errno ? errno : ENOSPC;
        png_error(png, "short write");
    }
}

void flush_bytes(png_structp) {}

// Encodes the frame into `out`; false when that failed.
bool encode_png(const pc::vga::Frame& frame, PngFile& out) {
    const Indexed indexed = index_colours(frame);
    const bool palette = !indexed.colours.empty();
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, &out, on_png_error, on_png_warning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        out.problem = "no memory for a PNG";
        return false;
    }
    std::vector<png_byte> row(static_cast<std::size_t>(frame.width) * 3);
    std::vector<png_color> colours;
    for (std::uint32_t rgb : indexed.colours) {
        colours.push_back({static_cast<png_byte>(rgb >> 16), static_cast<png_byte>(rgb >> 8),
                           static_cast<png_byte>(rgb)});
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &out, write_bytes, flush_bytes);
    png_set_IHDR(png, info, static_cast<png_uint_32>(frame.width),
                 static_cast<png_uint_32>(frame.height),
                 palette ? palette_depth(colours.size()) : 8,
                 palette ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (palette) {
        png_set_PLTE(png, info, colours.data(), static_cast<int>(colours.size()));
        png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);  // indexes do not predict
    }
    png_write_info(png, info);
    const int depth = palette ? palette_depth(colours.size()) : 8;
    for (int y = 0; y < frame.height; ++y) {
        const std::size_t first = static_cast<std::size_t>(y) * frame.width;
        if (palette) {
            pack_indexes(&indexed.pixels[first], frame.width, depth, row.data());
            png_write_row(png, row.data());
            continue;
        }
        const std::uint32_t* pixel = &frame.pixels[first];
        for (int x = 0; x < frame.width; ++x) {
            row[3 * x] = static_cast<png_byte>(pixel[x] >> 16);
            row[3 * x + 1] = static_cast<png_byte>(pixel[x] >> 8);
            row[3 * x + 2] = static_cast<png_byte>(pixel[x]);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

// A frame of at most 256 colours (every VGA picture) goes into a palette PNG, the same
// pixels in about half the bytes of RGB; others are RGB. The file is written under its
// name with ".part" behind it and renamed when whole, so a capture's PNG is whole or absent.
void write_png(const pc::vga::Frame& frame, const std::string& path) {
    if (frame.width <= 0 || frame.height <= 0) throw HostError("no picture to write to " + path);
    const std::string part = path + kPartSuffix;
    PngFile out;
    out.file = std::fopen(part.c_str(), "wb");
    if (!out.file) throw HostError("cannot create " + part + ": " + std::strerror(errno));
    errno = 0;
    bool whole = encode_png(frame, out);
    if (whole && std::fflush(out.file) != 0) {
        out.error = errno;
        whole = false;
    }
    if (std::fclose(out.file) != 0 && whole) {
        out.error = errno;
        whole = false;
    }
    if (whole && std::rename(part.c_str(), path.c_str()) != 0) {
        int error = errno;
        std::remove(part.c_str());
        throw HostError("cannot write " + path + ": " + std::strerror(error));
    }
    if (whole) return;
    std::remove(part.c_str());
    std::string why = out.error ? std::strerror(out.error) : out.problem;
    throw HostError("cannot write " + path + ": " + why);
}

}  // namespace host
