#include "picsetup/data/pcx.h"

#include <algorithm>

namespace pcx {

namespace {

constexpr std::size_t HEADER_BYTES = 128;
constexpr std::size_t TRAILER_BYTES = 1 + 768;
constexpr int LONGEST_RUN = 63;

// One piece of a line: `count` pixels of `colour`, written as a run pair or, for a
// single pixel below C0h, as the pixel byte alone.
struct Piece {
    std::uint8_t colour;
    int count;
    bool pair;
    int bytes() const { return pair ? 2 : 1; }
};
using Line = std::vector<Piece>;

Line shortest_line(const std::uint8_t* row, int width) {
    Line line;
    for (int x = 0; x < width;) {
        int count = 1;
        while (x + count < width && count < LONGEST_RUN && row[x + count] == row[x]) ++count;
        line.push_back({row[x], count, count > 1 || row[x] >= 0xC0});
        x += count;
    }
    return line;
}

int line_bytes(const Line& line) {
    int bytes = 0;
    for (const Piece& p : line) bytes += p.bytes();
    return bytes;
}

// Makes the line one byte longer: a pixel byte becomes a pair of count 1, or a run of
// three or more below C0h gives up its last pixel as a pixel byte.
bool lengthen_by_one(Line& line) {
    for (std::size_t i = 0; i < line.size(); ++i) {
        Piece& p = line[i];
        if (!p.pair) {
            p.pair = true;
            return true;
        }
        if (p.count >= 3 && p.colour < 0xC0) {
            --p.count;
            line.insert(line.begin() + static_cast<std::ptrdiff_t>(i) + 1, {p.colour, 1, false});
            return true;
        }
    }
    return false;
}

// Two bytes longer: a run splits into two pairs.
bool lengthen_by_two(Line& line) {
    for (std::size_t i = 0; i < line.size(); ++i) {
        Piece& p = line[i];
        if (p.pair && p.count >= 2) {
            --p.count;
            line.insert(line.begin() + static_cast<std::ptrdiff_t>(i) + 1, {p.colour, 1, true});
            return true;
        }
    }
    return false;
}

void put_word(std::vector<std::uint8_t>& out, std::size_t at, int value) {
    out[at] = static_cast<std::uint8_t>(value & 0xFF);
    out[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

std::vector<std::uint8_t> header(const Image& image) {
    std::vector<std::uint8_t> h(HEADER_BYTES, 0);
    h[0] = 0x0A;  // manufacturer
    h[1] = 5;     // version
    h[2] = 1;     // run-length encoding
    h[3] = 8;     // bits per pixel
    put_word(h, 8, image.width - 1);
    put_word(h, 10, image.height - 1);
    put_word(h, 12, 72);
    put_word(h, 14, 72);
    h[65] = 1;  // planes
    put_word(h, 66, image.width);
    put_word(h, 68, 1);  // palette information: colour
    put_word(h, 70, image.width);
    put_word(h, 72, image.height);
    return h;
}

}  // namespace

std::size_t smallest_size(const Image& image) {
    std::size_t bytes = HEADER_BYTES + TRAILER_BYTES;
    for (int y = 0; y < image.height; ++y)
        bytes +=
            line_bytes(shortest_line(&image.pixels[std::size_t(y) * image.width], image.width));
    return bytes;
}

std::optional<std::vector<std::uint8_t>> encode(const Image& image, std::size_t size) {
    std::vector<Line> lines;
    std::size_t total = HEADER_BYTES + TRAILER_BYTES;
    for (int y = 0; y < image.height; ++y) {
        lines.push_back(shortest_line(&image.pixels[std::size_t(y) * image.width], image.width));
        total += line_bytes(lines.back());
    }
    if (total > size) return std::nullopt;
    // One step per line in turn, so the extra bytes spread over the whole picture.
    bool progress = true;
    while (total < size && progress) {
        progress = false;
        for (Line& line : lines) {
            if (total == size) break;
            if (lengthen_by_one(line)) {
                ++total;
                progress = true;
            } else if (size - total >= 2 && lengthen_by_two(line)) {
                total += 2;
                progress = true;
            }
        }
    }
    if (total != size) return std::nullopt;

    std::vector<std::uint8_t> file = header(image);
    for (const Line& line : lines) {
        for (const Piece& p : line) {
            if (p.pair) file.push_back(static_cast<std::uint8_t>(0xC0 | p.count));
            file.push_back(p.colour);
        }
    }
    file.push_back(0x0C);
    file.insert(file.end(), image.palette.begin(), image.palette.end());
    return file;
}

Image decode(const std::vector<std::uint8_t>& file) {
    Image image;
    image.width = (file[8] | file[9] << 8) + 1;
    image.height = (file[10] | file[11] << 8) + 1;
    image.pixels.reserve(std::size_t(image.width) * image.height);
    std::size_t at = HEADER_BYTES;
    for (int y = 0; y < image.height; ++y) {
        int x = 0;
        while (x < image.width) {
            std::uint8_t b = file[at++];
            int count = 1;
            if ((b & 0xC0) == 0xC0) {
                count = b & 0x3F;
                b = file[at++];
            }
            for (; count > 0 && x < image.width; --count, ++x) image.pixels.push_back(b);
        }
    }
    std::copy(file.end() - 768, file.end(), image.palette.begin());
    return image;
}

}  // namespace pcx
