#include "picsetup/runtime.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <vector>

#include "pc/api.h"
#include "pc/dos_calls.h"
#include "picsetup/assets.h"

namespace picsetup {

namespace {

constexpr std::uint16_t PSP_PARAGRAPHS = 0x10;
constexpr std::uint16_t STANDARD_OUTPUT = 1;

std::uint16_t load_segment = 0;
std::uint32_t start_ticks = 0;

using pc::calls::dos;

std::vector<std::uint8_t> image_bytes() {
    std::vector<std::uint8_t> bytes(IMAGE_BYTES, 0);
    auto place = [&bytes](std::uint32_t at, const std::uint8_t* data, std::size_t size) {
        std::copy(data, data + size, bytes.begin() + at);
    };
    place(IMAGE_PCX_360X480, asset_pcx_360x480, PCX_360X480_SIZE);
    place(IMAGE_PCX_640X400, asset_pcx_640x400, PCX_640X400_SIZE);
    place(IMAGE_SETUP_SCREEN, asset_setup_screen, TEXT_SCREEN_BYTES);
    place(IMAGE_CLOSING_SCREEN, asset_closing_screen, TEXT_SCREEN_BYTES);
    return bytes;
}

// The buffered bytes to handle 1 in one write.
void flush(std::uint16_t length) {
    pc::Regs r;
    r.bx = STANDARD_OUTPUT;
    r.cx = length;
    r.ds = image_segment(IMAGE_STDOUT_BUFFER);
    r.dx = 0;
    dos(0x4000, r);
}

}  // namespace

static_assert(IMAGE_PCX_640X400 >= IMAGE_PCX_360X480 + PCX_360X480_SIZE &&
              IMAGE_SETUP_SCREEN >= IMAGE_PCX_640X400 + PCX_640X400_SIZE &&
              IMAGE_CLOSING_SCREEN == IMAGE_SETUP_SCREEN + TEXT_SCREEN_BYTES &&
              IMAGE_STDOUT_BUFFER == IMAGE_CLOSING_SCREEN + TEXT_SCREEN_BYTES);
static_assert(IMAGE_PCX_640X400 % 16 == 0 && IMAGE_SETUP_SCREEN % 16 == 0 &&
              IMAGE_CLOSING_SCREEN % 16 == 0 && IMAGE_STDOUT_BUFFER % 16 == 0);

const pc::dos::ProgramImage& program_image() {
    static const std::vector<std::uint8_t> bytes = image_bytes();
    static const pc::dos::ProgramImage image{bytes, {}, STACK_PARAGRAPHS, STACK_PARAGRAPHS};
    return image;
}

void start_runtime() {
    load_segment = pc::entry_state().code_segment;
    start_ticks = pc::calls::bios_ticks();
}

std::uint16_t image_segment(std::uint32_t at) {
    return static_cast<std::uint16_t>(load_segment + at / 16);
}

void console_write(std::string_view text) {
    std::uint8_t* buffer =
        pc::conventional(image_segment(IMAGE_STDOUT_BUFFER), 0, STDOUT_BUFFER_BYTES);
    std::uint16_t used = 0;
    auto put = [&](char ch) {
        if (used == STDOUT_BUFFER_BYTES) {
            flush(used);
            used = 0;
        }
        buffer[used++] = static_cast<std::uint8_t>(ch);
    };
    for (char ch : text) {
        if (ch == '\n') put('\r');
        put(ch);
    }
    if (used) flush(used);
}

void console_print(const char* format, ...) {
    char text[STDOUT_BUFFER_BYTES];
    va_list arguments;
    va_start(arguments, format);
    int length = std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    if (length > 0) console_write({text, std::min<std::size_t>(length, sizeof text - 1)});
}

std::uint8_t read_key() {
    return dos(0x0800).al();
}

bool key_waiting() {
    return dos(0x0B00).al() != 0;
}

std::uint32_t clock_ms() {
    return pc::calls::ticks_since(start_ticks, pc::calls::bios_ticks()) * MS_PER_TICK;
}

std::uint8_t* heap_get(std::uint16_t bytes) {
    pc::Regs r;
    r.bx = static_cast<std::uint16_t>((bytes + 15u) / 16);
    r = dos(0x4800, r);
    if (r.carry()) return nullptr;
    return pc::conventional(r.ax, 0, bytes);
}

void heap_free(std::uint8_t* block) {
    // Blocks start on a paragraph, so the segment follows from the address.
    std::uint8_t* memory_start = pc::conventional(0, 0, 1);
    pc::Regs r;
    r.es = static_cast<std::uint16_t>((block - memory_start) / 16);
    dos(0x4900, r);
}

void exit_program(std::uint8_t code) {
    pc::calls::exit(code);
}

void reset_runtime() {
    load_segment = 0;
    start_ticks = 0;
}

}  // namespace picsetup
