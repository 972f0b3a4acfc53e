// The run-time layer the intro is built on: heap blocks from DOS, program exit, and a
// console that writes straight into text video memory with a current text attribute.
#pragma once

#include <cstdint>
#include <string_view>

namespace texintro {

// Exit codes the run time gives.
inline constexpr std::uint8_t EXIT_BREAK = 255;
inline constexpr std::uint8_t EXIT_OUT_OF_MEMORY = 203;

// Current text attribute: the one under the cursor at start, without the blink bit.
extern std::uint8_t text_attr;
// Set by the Ctrl-Break hook; console output ends the program when it finds it set.
extern bool break_pressed;

// Shrinks the program's memory block to `program_paragraphs` (PSP included), takes the
// text attribute and hooks Ctrl-Break.
void start_runtime(std::uint16_t program_paragraphs);

// A block of `bytes` from DOS memory; when there is not enough, "Runtime error 203" ends
// the program.
std::uint8_t* get_mem(std::uint16_t bytes);
void free_mem(std::uint8_t* block);

// Puts back the Ctrl-Break vector and ends the program with `code`.
[[noreturn]] void halt(std::uint8_t code);

void clear_screen();
// Replaces the foreground colour (and blink) of the text attribute; the background stays.
void text_color(std::uint8_t colour);
void write(std::string_view text);
void writeln(std::string_view text = {});

void reset_runtime();

}  // namespace texintro
