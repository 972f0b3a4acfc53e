// The interpreter's run time: its PSP and environment, and the INT 21h calls it makes, with
// their buffers in the program's own image.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "pc/api.h"

namespace command {

inline constexpr std::uint16_t STANDARD_INPUT = 0;
inline constexpr std::uint16_t STANDARD_OUTPUT = 1;
inline constexpr std::uint16_t STANDARD_ERROR = 2;

// Where the buffers lie, in bytes from the load segment; each starts on a paragraph.
inline constexpr std::uint32_t IMAGE_PATH = 0x000;           // ASCIZ path of a call
inline constexpr std::uint32_t IMAGE_TAIL = 0x080;           // a child's command tail
inline constexpr std::uint32_t IMAGE_PARAMETERS = 0x100;     // exec's parameter block
inline constexpr std::uint32_t IMAGE_FCBS = 0x110;           // two blank FCBs
inline constexpr std::uint32_t IMAGE_MESSAGE = 0x170;        // text for a handle
inline constexpr std::uint32_t IMAGE_BREAK_HANDLER = 0x1F0;  // the INT 23h handler's code
inline constexpr std::uint32_t IMAGE_DATA = 0x200;           // what type reads
inline constexpr std::uint16_t PATH_BYTES = 0x80;
inline constexpr std::uint16_t FCB_BYTES = 0x30;
inline constexpr std::uint16_t MESSAGE_BYTES = 0x80;
inline constexpr std::uint16_t DATA_BYTES = 0x1000;
inline constexpr std::uint32_t IMAGE_BYTES = IMAGE_DATA + DATA_BYTES;
inline constexpr std::uint16_t STACK_PARAGRAPHS = 0x40;

// The load module: the buffers, the stack behind them.
const pc::dos::ProgramImage& program_image();

// Takes the PSP and gives back the memory beyond the program, for the children.
void start_runtime();

// The command tail at PSP:80h, as many bytes as its count byte gives (a 0Dh among them is part
// of the line, not its end); nothing when the count is larger than a tail holds.
std::optional<std::string> command_tail();
// The value of NAME=value in the environment, or nothing.
std::optional<std::string> environment_value(std::string_view name);
// The bytes of the environment's strings with their NULs, as exec copies them for a child.
std::size_t environment_bytes();

// An INT 21h result: AX, and whether the carry flag was clear.
struct DosResult {
    bool ok;
    std::uint16_t ax;
};

// Paths longer than a DOS path are refused with "path not found" before any call.
DosResult open_file(std::string_view path, std::uint8_t mode);
DosResult create_file(std::string_view path);
DosResult delete_file(std::string_view path);
// The attributes (CX) in `ax` when the call succeeds.
DosResult file_attributes(std::string_view path);
DosResult close_file(std::uint16_t handle);
// Reads into, and writes from, the data buffer.
DosResult read_data(std::uint16_t handle, std::uint16_t bytes);
DosResult write_data(std::uint16_t handle, std::uint16_t bytes);
std::span<std::uint8_t> data_buffer();
DosResult seek_to_end(std::uint16_t handle);
// The file's size (a seek to its end), or nothing.
std::optional<std::uint32_t> file_size(std::uint16_t handle);
// The full path DOS makes of `path` (AH=60h), or nothing.
std::optional<std::string> true_name(std::string_view path);
// Memory blocks (AH=48h, 49h); the largest free one in paragraphs.
DosResult allocate_memory(std::uint16_t paragraphs);
void free_memory(std::uint16_t segment);
std::uint16_t largest_free_block();
DosResult duplicate_handle(std::uint16_t handle);
DosResult force_duplicate(std::uint16_t handle, std::uint16_t onto);
// Loads and runs the program at `path` with `arguments` as its tail, on a copy of our
// environment; then the child's exit code (AH=4Dh).
DosResult exec(std::string_view path, std::string_view arguments);
std::uint8_t child_exit_code();

// Text to a handle, in pieces of the message buffer.
void write_text(std::uint16_t handle, std::string_view text);
// One of the interpreter's messages on standard error, with CR LF.
void print_message(std::string_view message);

// Ctrl-Break ends the program that runs: a handler that returns with carry set.
void hook_break();

[[noreturn]] void exit_program(std::uint8_t code);

}  // namespace command
