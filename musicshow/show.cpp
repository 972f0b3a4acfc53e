// Start-up checks, the main loop, the keyboard filter and the closing screen.
#include "musicshow/image.h"
#include "musicshow/musicshow.h"
#include "pc/api.h"
#include "pc/dos_calls.h"

namespace musicshow {

std::uint16_t psp_segment = 0;
std::uint16_t load_segment = 0;
std::uint16_t stack_segment = 0;

std::uint8_t hard_pan = 0;
std::uint16_t output_rate = 0;
std::uint16_t master_volume = 0;
std::uint16_t sb_port = 0;
pc::FarPtr old_keyboard_vector{};

namespace {

constexpr std::uint8_t KEYBOARD_VECTOR = 9;
constexpr std::uint16_t KEYBOARD_DATA = 0x60;
constexpr std::uint16_t SYSTEM_CONTROL = 0x61;
constexpr std::uint16_t PIC_COMMAND = 0x20;
constexpr std::uint8_t END_OF_INTERRUPT = 0x20;
constexpr std::uint8_t ESC_PRESSED = 0x01;
constexpr std::uint8_t ESC_CHARACTER = 0x1B;

constexpr std::uint16_t TEXT_SEGMENT = 0xB800;
constexpr std::uint16_t TEXT_ROW_BYTES = 160;
constexpr std::uint16_t CLOSING_SCREEN_BYTES = 8000;
constexpr int CLOSING_ROWS = 50;

std::uint16_t dma_buffer_paragraph = 0;

void print(std::uint32_t message_at) {
    pc::Regs r;
    r.ds = image::segment_of(message_at);
    r.dx = image::offset_of(message_at);
    pc::calls::dos(0x0900, r);
}

[[noreturn]] void exit_to_dos(std::uint8_t code) {
    pc::calls::exit(code);
}

void video_bios(std::uint16_t ax, std::uint16_t bx = 0) {
    pc::Regs r;
    r.ax = ax;
    r.bx = bx;
    pc::intr(0x10, r);
}

// The DMA buffer lies behind the stack; the block DOS gave us covers the stack alone.
bool own_dma_buffer() {
    std::uint32_t end = dma_buffer_paragraph + (2u * HALF_BUFFER_BYTES + 15) / 16;
    std::uint32_t needed = end - psp_segment;
    if (end > 0xFFFF || needed > 0xFFFF) return false;
    std::uint16_t block_end = pc::peekw(psp_segment, 0x0002);  // from the PSP
    if (block_end >= end) return true;
    pc::Regs r;
    r.es = psp_segment;
    r.bx = static_cast<std::uint16_t>(needed);
    return !pc::calls::dos(0x4A00, r).carry();
}

}  // namespace

void reset_show() {
    sb_port = 0;
}

void reset_musicshow() {
    reset_show();
    reset_driver();
    reset_driver_state();
    reset_replayer();
    reset_effects();
    reset_mixer();
}

void run_musicshow() {
    const pc::EntryState start = pc::entry_state();
    psp_segment = start.psp;
    load_segment = start.code_segment;
    stack_segment = start.stack_segment;
    reset_musicshow();
    pc::bind_code(pc::FarPtr{KEYBOARD_FILTER_OFFSET, load_segment}, keyboard_filter);
    main_entry();
}

void main_entry() {
    dma_buffer_paragraph = static_cast<std::uint16_t>(stack_segment + STACK_PARAGRAPHS);
    require_386();
    if (!require_vga()) {
        print(image::VGA_MESSAGE);
        exit_to_dos(1);
    }
    start_show();
    hard_pan = 1;
    output_rate = MIX_RATE;
    master_volume = 256;
    // Without the buffer's memory the show runs silent, as without a card.
    std::uint16_t started = own_dma_buffer() ? start_music(dma_buffer_paragraph) : 0;
    if (started != 0xFFFF) {
        for (;;) {
            idle_hook();
            if (sb_port != 0) fill_half_buffer();
            if (poll_escape()) break;
        }
        if (sb_port != 0) stop_music();
    }
    exit_show();
}

void require_386() {
    std::uint16_t saved = pc::get_flags();
    pc::set_flags(saved & 0x0FFF);
    bool older_than_286 = (pc::get_flags() & 0xF000) == 0xF000;
    bool is_286 = false;
    if (!older_than_286) {
        pc::set_flags(0x7000);
        is_286 = (pc::get_flags() & 0x7000) == 0;
    }
    pc::set_flags(saved);
    if (!older_than_286 && !is_286) return;
    print(image::CPU_MESSAGE);
    exit_to_dos(0xFF);
}

bool require_vga() {
    pc::Regs r;
    r.ax = 0x1A00;
    pc::intr(0x10, r);
    return r.al() == 0x1A && (r.bl() == 7 || r.bl() == 8);
}

bool poll_escape() {
    pc::Regs r;
    r.ax = 0x1100;
    pc::intr(0x16, r);
    if (r.zero()) return false;
    r.ax = 0x0000;
    pc::intr(0x16, r);
    return r.al() == ESC_CHARACTER;
}

void idle_hook() {}

void hook_keyboard() {
    pc::cli();
    old_keyboard_vector.offset = pc::peekw(0, KEYBOARD_VECTOR * 4);
    old_keyboard_vector.segment = pc::peekw(0, KEYBOARD_VECTOR * 4 + 2);
    pc::pokew(0, KEYBOARD_VECTOR * 4, KEYBOARD_FILTER_OFFSET);
    pc::pokew(0, KEYBOARD_VECTOR * 4 + 2, load_segment);
    pc::sti();
}

void unhook_keyboard() {
    pc::cli();
    pc::pokew(0, KEYBOARD_VECTOR * 4, old_keyboard_vector.offset);
    pc::pokew(0, KEYBOARD_VECTOR * 4 + 2, old_keyboard_vector.segment);
    pc::sti();
}

// Only the Esc press reaches the BIOS; every other byte is acknowledged and dropped.
void keyboard_filter(pc::Regs& regs) {
    if (pc::inb(KEYBOARD_DATA) == ESC_PRESSED) {
        pc::chain(old_keyboard_vector, regs);
        return;
    }
    std::uint8_t control = pc::inb(SYSTEM_CONTROL);
    pc::outb(SYSTEM_CONTROL, control | 0x80);
    pc::outb(SYSTEM_CONTROL, control);
    pc::outb(PIC_COMMAND, END_OF_INTERRUPT);
}

void exit_show() {
    fade_out_split();
    video_bios(0x0003);
    video_bios(0x0500);
    video_bios(0x1202, 0x0030);
    video_bios(0x1112, 0x0000);
    pc::outw(0x3D4, 0x200A);  // cursor start: cursor off
    scroll_closing_screen();
    unhook_keyboard();
    pc::Regs key;
    key.ax = 0x0000;
    pc::intr(0x16, key);
    fade_out_split();
    video_bios(0x0003);
    exit_to_dos(0);
}

void scroll_closing_screen() {
    const std::uint8_t* screen =
        pc::conventional(image::segment_of(image::CLOSING_SCREEN),
                         image::offset_of(image::CLOSING_SCREEN), CLOSING_SCREEN_BYTES);
    for (int k = 0; k <= CLOSING_ROWS; ++k) {
        wait_retrace();
        auto offset = static_cast<std::uint16_t>(CLOSING_SCREEN_BYTES - TEXT_ROW_BYTES * k);
        pc::copy_to(TEXT_SEGMENT, offset, screen, CLOSING_SCREEN_BYTES);
    }
}

}  // namespace musicshow
