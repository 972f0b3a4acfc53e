// iffpic: decodes the intro's IFF FORM PBM picture straight into the mode 13h frame.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace texintro {

// 256 red, green, blue triples of 6-bit values, written to the DAC from index 0.
using DacPalette = std::array<std::uint8_t, 768>;

// The read position in one picture block. Reading at or past the block's end gives 0 and
// marks the cursor as overrun; the position never moves past the end.
struct IffCursor {
    std::span<const std::uint8_t> block;
    std::size_t position = 0;
    bool overrun = false;
};

std::uint8_t iff_read_byte(IffCursor& cursor);
std::uint16_t iff_read_word(IffCursor& cursor);
std::uint32_t iff_read_long(IffCursor& cursor);
void iff_skip(IffCursor& cursor, std::uint8_t count);

// Decodes `picture` into the frame at A000h after loading `palette` (when given) into the
// DAC. False when the block is no FORM, the body is not found where the scan lands, or the
// block ends before the body; nothing at or past the block's end is read.
bool load_iff_picture(std::span<const std::uint8_t> picture, const DacPalette* palette);

}  // namespace texintro
