// The run-time library the loader is built on: standard output, key reads without echo,
// the millisecond clock, heap blocks from DOS and the program exit.
#pragma once

#include <cstdint>
#include <string_view>

#include "pc/api.h"

namespace picsetup {

// Where the image's pieces lie, in bytes from the load segment; each starts on a paragraph.
inline constexpr std::uint32_t IMAGE_PCX_360X480 = 0;
inline constexpr std::uint32_t IMAGE_PCX_640X400 = 49024;
inline constexpr std::uint32_t IMAGE_SETUP_SCREEN = 106512;
inline constexpr std::uint32_t IMAGE_CLOSING_SCREEN = 110512;
inline constexpr std::uint32_t IMAGE_STDOUT_BUFFER = 114512;
inline constexpr std::uint16_t STDOUT_BUFFER_BYTES = 256;
inline constexpr std::uint32_t IMAGE_BYTES = IMAGE_STDOUT_BUFFER + STDOUT_BUFFER_BYTES;
inline constexpr std::uint16_t STACK_PARAGRAPHS = 0x100;  // 4 KB

// The load module: the pictures, the screens and the output buffer, the stack behind them.
const pc::dos::ProgramImage& program_image();

// Takes the load segment and the clock's starting tick.
void start_runtime();
// Segment of byte `at` of the loaded image (offset 0).
std::uint16_t image_segment(std::uint32_t at);

// Writes to standard output (handle 1); a newline goes out as CR LF.
void console_write(std::string_view text);
// printf onto standard output.
void console_print(const char* format, ...) __attribute__((format(printf, 1, 2)));

// One key code without echo (INT 21h AH=08h): an extended key reads as 0, then its scan code.
std::uint8_t read_key();
// Whether a key code is waiting (INT 21h AH=0Bh).
bool key_waiting();

// Milliseconds since the program started, counted in BIOS timer ticks of 55 ms.
std::uint32_t clock_ms();
inline constexpr std::uint32_t MS_PER_TICK = 55;

// A block from DOS memory; null when DOS has none that large.
std::uint8_t* heap_get(std::uint16_t bytes);
void heap_free(std::uint8_t* block);

[[noreturn]] void exit_program(std::uint8_t code);

void reset_runtime();

}  // namespace picsetup
