// ZSoft PCX version 5 files of 8-bit pixels, run-length encoded, with the 256-colour
// palette at the end, written to an exact file size.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace pcx {

struct Image {
    int width = 0, height = 0;
    std::vector<std::uint8_t> pixels;         // rows top to bottom
    std::array<std::uint8_t, 768> palette{};  // 8-bit red, green, blue
};

// Bytes of the shortest encoding: header, lines, palette marker and palette.
std::size_t smallest_size(const Image& image);

// The file at exactly `size` bytes: runs are split where the shortest encoding falls
// short, spread over the lines. Nullopt when `size` cannot be reached.
std::optional<std::vector<std::uint8_t>> encode(const Image& image, std::size_t size);

// The pixels a file holds, by the published rule (for checking what encode wrote).
Image decode(const std::vector<std::uint8_t>& file);

}  // namespace pcx
