// The VGA card's video BIOS: INT 10h over the VGA, and its part of the BIOS data area.
#pragma once

#include <cstdint>

#include "pc/machine.h"
#include "pc/vga/display.h"

namespace pc::bios {

// Offsets of the video BIOS's variables in the data area (segment 40h).
namespace video_data {
inline constexpr std::uint16_t kMode = 0x0049;          // byte
inline constexpr std::uint16_t kColumns = 0x004A;       // word
inline constexpr std::uint16_t kPageSize = 0x004C;      // word, bytes
inline constexpr std::uint16_t kPageStart = 0x004E;     // word, offset of the active page
inline constexpr std::uint16_t kCursor = 0x0050;        // 8 words: column low, row high
inline constexpr std::uint16_t kCursorShape = 0x0060;   // word: end low, start high
inline constexpr std::uint16_t kActivePage = 0x0062;    // byte
inline constexpr std::uint16_t kCrtcBase = 0x0063;      // word
inline constexpr std::uint16_t kRowsMinusOne = 0x0084;  // byte
inline constexpr std::uint16_t kCharHeight = 0x0085;    // word
inline constexpr std::uint16_t kVideoControl = 0x0087;  // byte; bit 7: memory kept at the mode set
inline constexpr std::uint16_t kSwitches = 0x0088;      // byte
inline constexpr std::uint16_t kVgaFlags = 0x0089;      // byte; bits 7 and 4: scan lines
}  // namespace video_data

// Where the video ROM keeps its fonts (segment C000h).
inline constexpr std::uint16_t kVideoRomSegment = 0xC000;
inline constexpr std::uint16_t kRomFont8x8 = 0x1000;
inline constexpr std::uint16_t kRomFont8x16 = 0x1800;

// Adds a VGA to the machine and installs INT 10h for the given display.
void install_video(Machine& machine, vga::Display display = vga::Display::vga);

// The mode set of INT 10h AH=00h (modes 03h, 12h, 13h; bit 7 keeps video memory).
// False for a mode this BIOS does not know; nothing is changed then.
bool set_video_mode(Machine& machine, std::uint8_t mode);

}  // namespace pc::bios
