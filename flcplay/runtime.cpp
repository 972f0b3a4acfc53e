#include "flcplay/runtime.h"

#include "pc/api.h"
#include "pc/dos_calls.h"

namespace flcplay {

namespace {

constexpr std::uint16_t LINE_BUFFER_BYTES = 256;
constexpr std::uint32_t READ_PIECE = 0x8000;

std::uint16_t line_buffer = 0;  // a DOS block for the output line
std::uint64_t clock_base = 0;   // days passed, in timer ticks
std::uint64_t last_clock = 0;

using pc::calls::dos;

std::uint16_t psp() {
    return pc::entry_state().psp;
}

}  // namespace

void start_runtime(std::uint16_t paragraphs) {
    pc::Regs r;
    r.es = psp();
    r.bx = paragraphs;
    dos(0x4A00, r);
    line_buffer = get_block(LINE_BUFFER_BYTES);
}

std::string command_argument() {
    const std::uint16_t segment = psp();
    const std::uint8_t length = pc::peekb(segment, 0x80);
    std::string tail;
    for (std::uint16_t i = 0; i < length && i < 127; ++i) {
        char c = static_cast<char>(pc::peekb(segment, static_cast<std::uint16_t>(0x81 + i)));
        if (c == '\r') break;
        tail += c;
    }
    const auto start = tail.find_first_not_of(" \t");
    if (start == std::string::npos) return "";
    const auto end = tail.find_first_of(" \t", start);
    return tail.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

std::uint16_t get_block(std::uint32_t bytes) {
    const std::uint32_t paragraphs = (bytes + 15) / 16;
    if (paragraphs == 0 || paragraphs > 0xFFFF) return 0;
    pc::Regs r;
    r.bx = static_cast<std::uint16_t>(paragraphs);
    r = dos(0x4800, r);
    return r.carry() ? 0 : r.ax;
}

void free_block(std::uint16_t segment) {
    if (!segment) return;
    pc::Regs r;
    r.es = segment;
    dos(0x4900, r);
}

int open_file(std::string_view name) {
    if (!line_buffer || name.size() >= LINE_BUFFER_BYTES) return -1;
    pc::copy_to(line_buffer, 0, name.data(), name.size());
    pc::pokeb(line_buffer, static_cast<std::uint16_t>(name.size()), 0);
    pc::Regs r;
    r.ds = line_buffer;
    r.dx = 0;
    r = dos(0x3D00, r);  // read only
    return r.carry() ? -1 : r.ax;
}

void close_file(int handle) {
    pc::Regs r;
    r.bx = static_cast<std::uint16_t>(handle);
    dos(0x3E00, r);
}

namespace {

bool seek(int handle, std::uint32_t offset, std::uint8_t whence, std::uint32_t& position) {
    pc::Regs r;
    r.bx = static_cast<std::uint16_t>(handle);
    r.cx = static_cast<std::uint16_t>(offset >> 16);
    r.dx = static_cast<std::uint16_t>(offset);
    r = dos(static_cast<std::uint16_t>(0x4200 | whence), r);
    position = std::uint32_t{r.dx} << 16 | r.ax;
    return !r.carry();
}

}  // namespace

std::uint32_t file_size(int handle) {
    std::uint32_t size = 0;
    return seek(handle, 0, 2, size) ? size : 0;
}

bool read_at(int handle, std::uint32_t offset, std::uint16_t segment, std::uint32_t length) {
    std::uint32_t position = 0;
    if (!seek(handle, offset, 0, position) || position != offset) return false;
    while (length > 0) {
        const std::uint32_t piece = length < READ_PIECE ? length : READ_PIECE;
        pc::Regs r;
        r.bx = static_cast<std::uint16_t>(handle);
        r.cx = static_cast<std::uint16_t>(piece);
        r.ds = segment;
        r.dx = 0;
        r = dos(0x3F00, r);
        if (r.carry() || r.ax != piece) return false;
        segment = static_cast<std::uint16_t>(segment + piece / 16);
        length -= piece;
    }
    return true;
}

bool read_bytes(int handle, std::uint32_t offset, std::uint8_t* out, std::uint16_t length) {
    if (!line_buffer || length > LINE_BUFFER_BYTES) return false;
    if (!read_at(handle, offset, line_buffer, length)) return false;
    pc::copy_from(out, line_buffer, 0, length);
    return true;
}

void print_line(std::string_view text) {
    std::string line(text.substr(0, LINE_BUFFER_BYTES - 2));
    line += "\r\n";
    if (!line_buffer) {  // no memory for the buffer: a character at a time
        for (char c : line) {
            pc::Regs r;
            r.set_dl(static_cast<std::uint8_t>(c));
            dos(0x0200, r);
        }
        return;
    }
    pc::copy_to(line_buffer, 0, line.data(), line.size());
    pc::Regs r;
    r.bx = 1;
    r.cx = static_cast<std::uint16_t>(line.size());
    r.ds = line_buffer;
    r.dx = 0;
    dos(0x4000, r);
}

bool take_key() {
    pc::Regs r;
    r.ax = 0x0100;
    pc::intr(0x16, r);
    if (r.zero()) return false;
    r.ax = 0x0000;
    pc::intr(0x16, r);
    return true;
}

std::uint64_t timer_now() {
    std::uint32_t ticks, again;
    std::uint16_t count;
    do {
        ticks = pc::calls::bios_ticks();
        count = pc::calls::timer_latch();
        again = pc::calls::bios_ticks();
    } while (ticks != again);
    // The counter runs down from 65,536 within each tick.
    std::uint64_t now =
        clock_base + std::uint64_t{ticks} * 0x10000 + (0x10000 - (count ? count : 0x10000));
    if (now < last_clock) {  // midnight: the tick count started again
        clock_base += std::uint64_t{pc::calls::kTicksPerDay} * 0x10000;
        now += std::uint64_t{pc::calls::kTicksPerDay} * 0x10000;
    }
    last_clock = now;
    return now;
}

std::uint64_t ms_to_timer(std::uint32_t ms) {
    return std::uint64_t{ms} * TIMER_HZ / 1000;
}

void halt(std::uint8_t code) {
    pc::calls::exit(code);
}

void reset_runtime() {
    line_buffer = 0;
    clock_base = last_clock = 0;
}

}  // namespace flcplay
