// The ROM fonts of the video BIOS: code page 437, 8 pixels wide, one byte a row with the
// leftmost pixel in bit 7. Generated at build time (pc/vga/tools/make_font.cpp).
#pragma once

#include <cstdint>

namespace pc::vga {

extern const std::uint8_t kFont8x16[256 * 16];
extern const std::uint8_t kFont8x8[256 * 8];

}  // namespace pc::vga
