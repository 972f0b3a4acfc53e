#include "texintro/runtime.h"

#include <cstdio>
#include <string>

#include "pc/api.h"
#include "pc/dos_calls.h"

namespace texintro {

std::uint8_t text_attr = 0x07;
bool break_pressed = false;

namespace {

constexpr std::uint8_t BREAK_VECTOR = 0x1B;
constexpr std::uint16_t TEXT_SEGMENT = 0xB800;
constexpr std::uint16_t BIOS_DATA = 0x0040;
constexpr std::uint16_t SCREEN_COLUMNS = 0x004A;  // word
constexpr std::uint16_t CURSOR_PAGE0 = 0x0050;    // column, then row
constexpr std::uint16_t SCREEN_ROWS = 0x0084;     // rows - 1
constexpr std::uint8_t BLINK = 0x80;
constexpr std::uint8_t BACKGROUND = 0x70;
// Where the heap routine is called from, as a run-time error report gives it.
constexpr std::uint16_t HEAP_CALL_SEGMENT = 0x0000, HEAP_CALL_OFFSET = 0x00A5;

pc::FarPtr saved_break_vector{};
bool break_hooked = false;

using pc::calls::dos;

pc::Regs video(std::uint16_t ax, pc::Regs r = {}) {
    r.ax = ax;
    pc::intr(0x10, r);
    return r;
}

struct Cursor {
    std::uint8_t column, row;
};

std::uint16_t columns() {
    return pc::peekw(BIOS_DATA, SCREEN_COLUMNS);
}
std::uint8_t last_row() {
    std::uint8_t rows = pc::peekb(BIOS_DATA, SCREEN_ROWS);
    return rows ? rows : 24;
}

Cursor cursor() {
    return {pc::peekb(BIOS_DATA, CURSOR_PAGE0), pc::peekb(BIOS_DATA, CURSOR_PAGE0 + 1)};
}

void move_cursor(Cursor at) {
    pc::Regs r;
    r.bx = 0;  // page 0
    r.set_dh(at.row);
    r.set_dl(at.column);
    video(0x0200, r);
}

void scroll_up(std::uint8_t lines) {
    pc::Regs r;
    r.set_bh(text_attr);
    r.cx = 0;
    r.set_dh(last_row());
    r.set_dl(static_cast<std::uint8_t>(columns() - 1));
    video(static_cast<std::uint16_t>(0x0600 | lines), r);
}

std::uint16_t cell_offset(Cursor at) {
    return static_cast<std::uint16_t>((at.row * columns() + at.column) * 2);
}

// One character as the run time's console writes it: control codes move the cursor, the
// rest go into video memory with the text attribute.
void put_char(Cursor& at, char ch) {
    switch (ch) {
        case '\r':
            at.column = 0;
            break;
        case '\n':
            ++at.row;
            break;
        case '\b':
            if (at.column > 0) --at.column;
            break;
        case '\a':
            break;
        default: {
            std::uint16_t offset = cell_offset(at);
            pc::pokeb(TEXT_SEGMENT, offset, static_cast<std::uint8_t>(ch));
            pc::pokeb(TEXT_SEGMENT, offset + 1, text_attr);
            if (++at.column >= columns()) {
                at.column = 0;
                ++at.row;
            }
        }
    }
    if (at.row > last_row()) {
        scroll_up(1);
        at.row = last_row();
    }
}

void put_text(std::string_view text) {
    Cursor at = cursor();
    for (char ch : text) put_char(at, ch);
    move_cursor(at);
}

// Ctrl-Break seen since the last output: the keys typed are dropped and the program ends.
void check_break() {
    if (!break_pressed) return;
    break_pressed = false;
    for (;;) {
        pc::Regs r;
        r.ax = 0x0100;
        pc::intr(0x16, r);
        if (r.zero()) break;
        r.ax = 0x0000;
        pc::intr(0x16, r);
    }
    put_text("^C\r\n");
    halt(EXIT_BREAK);
}

void write_dos(std::string_view text) {
    for (char ch : text) {
        pc::Regs r;
        r.set_dl(static_cast<std::uint8_t>(ch));
        dos(0x0200, r);
    }
}

[[noreturn]] void run_error(std::uint8_t code, std::uint16_t segment, std::uint16_t offset) {
    char report[48];
    std::snprintf(report, sizeof report, "Runtime error %03u at %04X:%04X.\r\n", code, segment,
                  offset);
    write_dos(report);
    halt(code);
}

}  // namespace

void start_runtime(std::uint16_t program_paragraphs) {
    pc::Regs resize;
    resize.es = pc::entry_state().psp;
    resize.bx = program_paragraphs;
    dos(0x4A00, resize);

    text_attr = pc::peekb(TEXT_SEGMENT, cell_offset(cursor()) + 1) & ~BLINK;

    pc::Regs old = dos(0x3500 | BREAK_VECTOR);
    saved_break_vector = {old.bx, old.es};
    pc::FarPtr hook = pc::native_code([](pc::Regs&) { break_pressed = true; });
    pc::Regs set;
    set.ds = hook.segment;
    set.dx = hook.offset;
    dos(0x2500 | BREAK_VECTOR, set);
    break_hooked = true;
}

std::uint8_t* get_mem(std::uint16_t bytes) {
    pc::Regs r;
    r.bx = static_cast<std::uint16_t>((bytes + 15u) / 16);
    r = dos(0x4800, r);
    if (r.carry()) run_error(EXIT_OUT_OF_MEMORY, HEAP_CALL_SEGMENT, HEAP_CALL_OFFSET);
    return pc::conventional(r.ax, 0, bytes);
}

void free_mem(std::uint8_t* block) {
    // Blocks start on a paragraph, so the segment follows from the block's address.
    std::uint8_t* memory_start = pc::conventional(0, 0, 1);
    pc::Regs r;
    r.es = static_cast<std::uint16_t>((block - memory_start) / 16);
    dos(0x4900, r);
}

void halt(std::uint8_t code) {
    if (break_hooked) {
        pc::Regs set;
        set.ds = saved_break_vector.segment;
        set.dx = saved_break_vector.offset;
        dos(0x2500 | BREAK_VECTOR, set);
        break_hooked = false;
    }
    pc::calls::exit(code);
}

void clear_screen() {
    pc::Regs r;
    r.set_bh(text_attr);
    r.cx = 0;
    r.set_dh(last_row());
    r.set_dl(static_cast<std::uint8_t>(columns() - 1));
    video(0x0600, r);
    move_cursor({0, 0});
}

void text_color(std::uint8_t colour) {
    text_attr = static_cast<std::uint8_t>((text_attr & BACKGROUND) | (colour & (BLINK | 0x0F)));
}

void write(std::string_view text) {
    put_text(text);
    check_break();
}

void writeln(std::string_view text) {
    put_text(text);
    put_text("\r\n");
    check_break();
}

void reset_runtime() {
    text_attr = 0x07;
    break_pressed = false;
    saved_break_vector = {};
    break_hooked = false;
}

}  // namespace texintro
