// The 360x480 Mode X picture and the palette fades.
#include <algorithm>

#include "musicshow/image.h"
#include "musicshow/musicshow.h"
#include "pc/api.h"

namespace musicshow {

namespace {

// This module's own: the command interpreter's binary links every program, and picsetup
// has a table of this name too.
const std::array<CrtcPair, 17> MODE_X_CRTC = {{
    {0x00, 0x6B},
    {0x01, 0x59},
    {0x02, 0x5A},
    {0x03, 0x8E},
    {0x04, 0x5E},
    {0x05, 0x8A},
    {0x06, 0x0D},
    {0x07, 0x3E},
    {0x09, 0x40},
    {0x10, 0xEA},
    {0x11, 0xAC},
    {0x12, 0xDF},
    {0x13, 0x2D},
    {0x14, 0x00},
    {0x15, 0xE7},
    {0x16, 0x06},
    {0x17, 0xE3},
}};

}  // namespace

DacPalette work_palette{};

namespace {

constexpr std::uint16_t SEQUENCER = 0x3C4;
constexpr std::uint16_t SEQUENCER_DATA = 0x3C5;
constexpr std::uint16_t MISC_OUTPUT = 0x3C2;
constexpr std::uint16_t GRAPHICS = 0x3CE;
constexpr std::uint16_t GRAPHICS_DATA = 0x3CF;
constexpr std::uint16_t CRTC = 0x3D4;
constexpr std::uint16_t CRTC_DATA = 0x3D5;
constexpr std::uint16_t DAC_READ_INDEX = 0x3C7;
constexpr std::uint16_t DAC_WRITE_INDEX = 0x3C8;
constexpr std::uint16_t DAC_DATA = 0x3C9;
constexpr std::uint16_t INPUT_STATUS = 0x3DA;
constexpr std::uint8_t VERTICAL_RETRACE = 0x08;
constexpr std::uint8_t MAP_MASK = 0x02;
constexpr std::uint16_t VIDEO_SEGMENT = 0xA000;

constexpr int FADE_STEPS = 64;
constexpr std::size_t HALF_PALETTE = 384;

void write_indexed(std::uint16_t port, std::uint8_t index, std::uint8_t value) {
    pc::outw(port, static_cast<std::uint16_t>(value << 8 | index));
}

std::uint8_t read_indexed(std::uint16_t port, std::uint8_t index) {
    pc::outb(port, index);
    return pc::inb(static_cast<std::uint16_t>(port + 1));
}

void set_video_mode(std::uint8_t mode) {
    pc::Regs r;
    r.ax = mode;
    pc::intr(0x10, r);
}

// The loops' own work besides their port and video accesses (pc/timing.h): a DAC byte
// is stored or fetched, and the loop steps.
std::uint64_t dac_byte_cycles(const pc::OpCosts& c) {
    return c.mem_write + c.loop_step;
}

void read_dac(std::uint8_t first_entry, std::uint8_t* into, std::size_t bytes) {
    pc::outb(DAC_READ_INDEX, first_entry);
    for (std::size_t i = 0; i < bytes; ++i) into[i] = pc::inb(DAC_DATA);
    pc::cycles(bytes * dac_byte_cycles(pc::op_costs()));
}

void write_dac(std::uint8_t first_entry, const std::uint8_t* from, std::size_t bytes) {
    pc::outb(DAC_WRITE_INDEX, first_entry);
    for (std::size_t i = 0; i < bytes; ++i) pc::outb(DAC_DATA, from[i]);
    pc::cycles(bytes * dac_byte_cycles(pc::op_costs()));
}

// A fade's step of one byte: its test and, when it changes, its step in memory.
std::uint64_t fade_byte_cycles(const pc::OpCosts& c, bool changed) {
    std::uint64_t test = c.mem_read + c.reg + (changed ? c.branch_not_taken : c.branch_taken);
    return test + (changed ? c.mem_read + c.mem_write : 0) + c.reg + c.loop_step;
}

void step_down(DacPalette& palette) {
    std::size_t changed = 0;
    for (std::uint8_t& value : palette) {
        if (value != 0) {
            --value;
            ++changed;
        }
    }
    const pc::OpCosts& c = pc::op_costs();
    pc::cycles(changed * fade_byte_cycles(c, true) +
               (palette.size() - changed) * fade_byte_cycles(c, false));
}

void set_mode_x() {
    set_video_mode(0x12);
    set_video_mode(0x13);
    write_indexed(SEQUENCER, 0x04, 0x06);  // chain-4 and odd/even off
    write_indexed(SEQUENCER, 0x00, 0x01);  // synchronous reset
    pc::outb(MISC_OUTPUT, 0xE7);
    pc::outb(MISC_OUTPUT, 0xE7);
    write_indexed(SEQUENCER, 0x00, 0x03);
    std::uint8_t vertical_retrace_end = read_indexed(CRTC, 0x11);
    write_indexed(CRTC, 0x11, vertical_retrace_end & 0x7F);  // unprotect 00h-07h
    for (const CrtcPair& pair : MODE_X_CRTC) write_indexed(CRTC, pair.index, pair.value);
}

}  // namespace

const std::uint8_t* picture_palette() {
    return pc::conventional(image::palette_segment(), image::palette_offset(), 768);
}

void start_show() {
    hook_keyboard();
    fade_out_screen();
    set_mode_x();
    blacken_dac();
    for (int band = 0; band < BAND_COUNT; ++band) copy_picture_band(band);
    fade_in_picture();
}

// Each group of four pixels goes to the four planes at one address, the map mask
// rewritten before every pixel.
void copy_picture_band(int band) {
    std::uint8_t mode = read_indexed(GRAPHICS, 0x05);
    write_indexed(GRAPHICS, 0x05, mode & 0xFC);  // write mode 0
    pc::outb(SEQUENCER, MAP_MASK);
    const std::uint8_t* pixel = pc::conventional(image::band_segment(band), 0, image::BAND_BYTES);
    for (int row = 0; row < BAND_ROWS; ++row) {
        int y = BAND_ROWS * band + row;
        auto offset = static_cast<std::uint16_t>(MODE_X_LINE_BYTES * y);
        for (int group = 0; group < MODE_X_LINE_BYTES; ++group, ++offset) {
            for (std::uint8_t plane_bit = 1; plane_bit <= 8; plane_bit <<= 1) {
                pc::outb(SEQUENCER_DATA, plane_bit);
                pc::pokeb(VIDEO_SEGMENT, offset, *pixel++);
            }
        }
        // Each pixel: its fetch, the plane bit's shift and the loop; each group its
        // address step and loop.
        const pc::OpCosts& c = pc::op_costs();
        pc::cycles(MODE_X_LINE_BYTES *
                   (4 * (c.mem_read + c.reg + c.loop_step) + c.reg + c.loop_step));
    }
    write_indexed(SEQUENCER, MAP_MASK, 0x0F);
}

void fade_out_screen() {
    wait_retrace();
    read_dac(0, work_palette.data(), work_palette.size());
    for (int step = 0; step < FADE_STEPS; ++step) {
        step_down(work_palette);
        wait_retrace();
        write_dac(0, work_palette.data(), work_palette.size());
    }
}

void blacken_dac() {
    static constexpr std::array<std::uint8_t, HALF_PALETTE> black{};
    wait_retrace();
    write_dac(0x00, black.data(), black.size());
    wait_retrace();
    write_dac(0x80, black.data(), black.size());
}

void fade_in_picture() {
    const std::uint8_t* target = picture_palette();
    for (int step = 0; step < FADE_STEPS; ++step) {
        std::size_t changed = 0;
        for (std::size_t i = 0; i < work_palette.size(); ++i) {
            if (work_palette[i] != target[i]) {
                ++work_palette[i];
                ++changed;
            }
        }
        // Each byte is compared with the target's (a second fetch).
        const pc::OpCosts& c = pc::op_costs();
        pc::cycles(changed * fade_byte_cycles(c, true) +
                   (work_palette.size() - changed) * fade_byte_cycles(c, false) +
                   work_palette.size() * c.mem_read);
        wait_retrace();
        write_dac(0, work_palette.data(), work_palette.size());
    }
}

void fade_out_split() {
    std::uint8_t* low = work_palette.data();
    std::uint8_t* high = work_palette.data() + HALF_PALETTE;
    wait_retrace();
    read_dac(0x00, low, HALF_PALETTE);
    wait_retrace();
    read_dac(0x80, high, HALF_PALETTE);
    for (int step = 0; step < FADE_STEPS; ++step) {
        step_down(work_palette);
        wait_retrace();
        write_dac(0x00, low, HALF_PALETTE);
        wait_retrace();
        write_dac(0x80, high, HALF_PALETTE);
    }
}

void wait_retrace() {
    while (!(pc::inb(INPUT_STATUS) & VERTICAL_RETRACE)) {
    }
    while (pc::inb(INPUT_STATUS) & VERTICAL_RETRACE) {
    }
}

}  // namespace musicshow
