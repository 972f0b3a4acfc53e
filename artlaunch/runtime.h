// The run-time layer the launcher is built on: standard output, key reads without echo,
// a millisecond delay, the Ctrl-Break hook, buffered binary streams over DOS handles,
// directories and file deletion, commands through COMSPEC, and the program exit.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "pc/api.h"

namespace artlaunch {

// Where the image's pieces lie, in bytes from the load segment; each starts on a paragraph.
inline constexpr std::uint32_t IMAGE_TLPAL = 0;
inline constexpr std::uint32_t IMAGE_TLBMP = 768;
inline constexpr std::uint32_t IMAGE_DATA = 64768;  // DOS call arguments, standard output
inline constexpr std::uint32_t IMAGE_STREAMS = 65536;
inline constexpr std::uint16_t STREAM_BUFFER_BYTES = 512;
inline constexpr int STREAMS = 4;
inline constexpr std::uint32_t IMAGE_BYTES = IMAGE_STREAMS + STREAMS * STREAM_BUFFER_BYTES;
inline constexpr std::uint16_t STACK_PARAGRAPHS = 0x100;  // 4 KB

// The load module: the logo, the data area and the stream buffers, the stack behind them.
const pc::dos::ProgramImage& program_image();

// Takes the PSP and gives DOS back every paragraph beyond the image and the stack.
void start_runtime();
std::uint16_t image_segment(std::uint32_t at);
// The program's own file as DOS names it behind the environment (argv[0]).
std::string program_path();

// Writes to standard output (handle 1); a newline goes out as CR LF.
void print(std::string_view text);
// One key code without echo (INT 21h AH=08h): an extended key reads as 0, then its scan code.
std::uint8_t read_key();
// Waits `ms` milliseconds, counted on the timer's channel 0.
void delay(std::uint32_t ms);
// Calls `handler` at each Ctrl-Break or Ctrl-C DOS meets; a nonzero result lets the
// interrupted program go on, zero ends it. DOS puts the old vector back at the exit.
void ctrlbrk(int (*handler)());

// Buffered binary streams; null or false where DOS refuses.
struct Stream;
Stream* stream_open(std::string_view path);    // reading
Stream* stream_create(std::string_view path);  // created or cut to 0, reading and writing
// To `distance` bytes before the end; false when the file is shorter than that.
bool stream_seek_end(Stream* s, std::uint32_t distance);
inline constexpr int END_OF_FILE = -1;
int stream_getc(Stream* s);  // a byte, or END_OF_FILE at the end and after a failed read
bool stream_putc(std::uint8_t byte, Stream* s);
bool stream_close(Stream* s);  // false when the last bytes could not be written

bool make_dir(std::string_view path);
bool change_dir(std::string_view path);
bool remove_dir(std::string_view path);
bool delete_file(std::string_view path);
bool exists(std::string_view path);
// The current directory as a path from the root of the drive ("\" or "\GAMES\ART").
std::string current_dir();

// Runs `line` through the command interpreter COMSPEC names ("COMSPEC /C line") and waits
// for it; false when it could not be started. A Ctrl-Break or Ctrl-C pressed before is met
// first, by the handler `ctrlbrk` installed.
bool run_command(std::string_view line);

[[noreturn]] void exit_program(std::uint8_t code);

void reset_runtime();

}  // namespace artlaunch
