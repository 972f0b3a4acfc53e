#include "flcplay/screen.h"

#include <algorithm>
#include <bit>
#include <vector>

#include "flcplay/runtime.h"
#include "pc/api.h"

namespace flcplay {

ScreenKind screen_kind = ScreenKind::none;

namespace {

constexpr std::uint16_t VIDEO_SEGMENT = 0xA000;
constexpr std::uint32_t WINDOW_BYTES = 0x10000;
constexpr std::uint16_t STATUS_PORT = 0x3DA;
constexpr std::uint8_t RETRACE = 0x08;
constexpr std::uint16_t INFO_BYTES = 256;

// The VBE window.
pc::FarPtr window_function{};
std::uint32_t granule_bytes = 0x10000;
int granule_bits = 16;  // granule_bytes as a power of two (a usable mode's granule is one)
int window_position = -1;
// Where the picture's top left pixel lies on the screen.
int origin_x = 0, origin_y = 0;

// The VGA mode's copy of the picture, and the lines changed since it was last shown.
std::vector<std::uint8_t> picture;
int picture_width = 0, picture_height = 0;
int shown_width = 0, shown_height = 0;
int dirty_first = 0, dirty_last = -1;

pc::Regs video(std::uint16_t ax, pc::Regs r = {}) {
    r.ax = ax;
    pc::intr(0x10, r);
    return r;
}

bool vbe_call(std::uint16_t ax, pc::Regs& r) {
    r = video(ax, r);
    return r.ax == 0x004F;
}

void move_window(int position) {
    if (position == window_position) return;
    pc::Regs r;
    r.bx = 0x0000;  // set window A
    r.dx = static_cast<std::uint16_t>(position);
    if (window_function.segment || window_function.offset) {
        pc::chain(window_function, r);
    } else {
        vbe_call(0x4F05, r);
    }
    window_position = position;
}

// A stretch of one screen line at linear address `at`, split where the window must move.
template <class Write>
void banked(std::uint32_t at, int count, Write write) {
    int done = 0;
    while (done < count) {
        const std::uint32_t linear = at + done;
        const int position = static_cast<int>(linear >> granule_bits);
        move_window(position);
        const std::uint32_t offset =
            linear - (static_cast<std::uint32_t>(position) << granule_bits);
        const int piece =
            static_cast<int>(std::min<std::uint32_t>(count - done, WINDOW_BYTES - offset));
        write(static_cast<std::uint16_t>(offset), done, piece);
        done += piece;
    }
}

std::uint32_t vbe_address(int x, int y) {
    return static_cast<std::uint32_t>(origin_y + y) * VBE_WIDTH + origin_x + x;
}

// Where `count` bytes at linear address `at` lie in the window as it stands; -1 when the
// window must move first or they reach past its end (the common case is one call).
int window_offset(std::uint32_t at, int count) {
    if (static_cast<int>(at >> granule_bits) != window_position) return -1;
    const std::uint32_t offset = at & (granule_bytes - 1);
    return offset + count <= WINDOW_BYTES ? static_cast<int>(offset) : -1;
}

// Stretches the window must move for, out of line so that the common case stays short.
[[gnu::noinline]] void banked_fill(std::uint32_t at, int count, std::uint8_t value) {
    banked(at, count, [value](std::uint16_t offset, int, int n) {
        pc::fill(VIDEO_SEGMENT, offset, value, static_cast<std::size_t>(n));
    });
}

[[gnu::noinline]] void banked_copy(std::uint32_t at, int count, const std::uint8_t* pixels) {
    banked(at, count, [pixels](std::uint16_t offset, int from, int n) {
        pc::copy_to(VIDEO_SEGMENT, offset, pixels + from, static_cast<std::size_t>(n));
    });
}

void vbe_fill(int x, int y, int count, std::uint8_t value) {
    const std::uint32_t at = vbe_address(x, y);
    const int offset = window_offset(at, count);
    if (offset < 0) [[unlikely]]
        return banked_fill(at, count, value);
    pc::fill(VIDEO_SEGMENT, static_cast<std::uint16_t>(offset), value,
             static_cast<std::size_t>(count));
}

void vbe_copy(int x, int y, const std::uint8_t* pixels, int count) {
    const std::uint32_t at = vbe_address(x, y);
    const int offset = window_offset(at, count);
    if (offset < 0) [[unlikely]]
        return banked_copy(at, count, pixels);
    pc::copy_to(VIDEO_SEGMENT, static_cast<std::uint16_t>(offset), pixels,
                static_cast<std::size_t>(count));
}

void set_colours(int first, const std::uint8_t* rgb, int count) {
    pc::outb(0x3C8, static_cast<std::uint8_t>(first));
    for (int i = 0; i < 3 * count; ++i) pc::outb(0x3C9, rgb[i]);
}

void mark(int y) {
    dirty_first = std::min(dirty_first, y);
    dirty_last = std::max(dirty_last, y);
}

void memory_fill(int x, int y, int count, std::uint8_t value) {
    std::fill_n(&picture[static_cast<std::size_t>(y) * picture_width + x], count, value);
    mark(y);
}

void memory_copy(int x, int y, const std::uint8_t* pixels, int count) {
    std::copy_n(pixels, count, &picture[static_cast<std::size_t>(y) * picture_width + x]);
    mark(y);
}

Canvas open_vga(int width, int height) {
    video(0x0013);
    screen_kind = ScreenKind::vga;
    picture.assign(static_cast<std::size_t>(width) * height, 0);
    picture_width = width;
    picture_height = height;
    vga_fit(width, height, shown_width, shown_height);
    origin_x = (VGA_WIDTH - shown_width) / 2;
    origin_y = (VGA_HEIGHT - shown_height) / 2;
    dirty_first = picture_height;
    dirty_last = -1;
    return Canvas{width, height, memory_fill, memory_copy, set_colours};
}

// Mode 101h; the VGA mode when the card refuses it after all.
Canvas open_vbe(int width, int height) {
    pc::Regs r;
    r.bx = VBE_MODE_640X480;
    if (!vbe_call(0x4F02, r)) return open_vga(width, height);
    screen_kind = ScreenKind::vbe;
    origin_x = (VBE_WIDTH - width) / 2;
    origin_y = (VBE_HEIGHT - height) / 2;
    window_position = -1;
    move_window(0);
    return Canvas{width, height, vbe_fill, vbe_copy, set_colours};
}

}  // namespace

bool vbe_available() {
    // The information blocks go into a DOS block of their own.
    const std::uint16_t block = get_block(INFO_BYTES);
    if (!block) return false;
    bool usable = false;
    pc::Regs q;
    q.es = block;
    q.di = 0;
    if (vbe_call(0x4F00, q) && pc::peekb(block, 0) == 'V' && pc::peekb(block, 1) == 'E' &&
        pc::peekb(block, 2) == 'S' && pc::peekb(block, 3) == 'A') {
        pc::Regs m;
        m.cx = VBE_MODE_640X480;
        m.es = block;
        m.di = 0;
        if (vbe_call(0x4F01, m)) {
            const std::uint16_t attributes = pc::peekw(block, 0x00);
            const std::uint16_t granule_kib = pc::peekw(block, 0x04);
            usable = (attributes & 0x01) && (pc::peekb(block, 0x02) & 0x05) == 0x05 &&
                     granule_kib > 0 && granule_kib <= 64 && 64 % granule_kib == 0 &&
                     pc::peekw(block, 0x06) == 64 && pc::peekw(block, 0x08) == 0xA000 &&
                     pc::peekw(block, 0x10) == VBE_WIDTH && pc::peekw(block, 0x12) == VBE_WIDTH &&
                     pc::peekw(block, 0x14) == VBE_HEIGHT && pc::peekb(block, 0x19) == 8 &&
                     pc::peekb(block, 0x1B) == 4;
            granule_bytes = granule_kib * 1024u;
            granule_bits = std::countr_zero(granule_bytes);
            window_function = {pc::peekw(block, 0x0C), pc::peekw(block, 0x0E)};
        }
    }
    free_block(block);
    return usable;
}

void vga_fit(int width, int height, int& w, int& h) {
    if (width <= VGA_WIDTH && height <= VGA_HEIGHT) {
        w = width;
        h = height;
    } else {  // a picture of square pixels onto the 4:3 screen: half across, 5/12 down
        w = std::max(1, width / 2);
        h = std::max(1, height * 5 / 12);
    }
}

Canvas open_screen(int width, int height) {
    if (vbe_available()) return open_vbe(width, height);
    return open_vga(width, height);
}

void present_frame() {
    if (screen_kind != ScreenKind::vga || dirty_last < 0) return;
    std::uint8_t line[VGA_WIDTH];
    for (int y = 0; y < shown_height; ++y) {
        const int from = static_cast<int>(static_cast<long>(y) * picture_height / shown_height);
        if (from < dirty_first || from > dirty_last) continue;
        const std::uint8_t* source = &picture[static_cast<std::size_t>(from) * picture_width];
        for (int x = 0; x < shown_width; ++x)
            line[x] = source[static_cast<long>(x) * picture_width / shown_width];
        pc::copy_to(VIDEO_SEGMENT,
                    static_cast<std::uint16_t>((origin_y + y) * VGA_WIDTH + origin_x), line,
                    static_cast<std::size_t>(shown_width));
    }
    dirty_first = picture_height;
    dirty_last = -1;
}

void close_screen() {
    video(0x0003);
    screen_kind = ScreenKind::none;
    picture.clear();
    picture.shrink_to_fit();
}

void wait_retrace_start() {
    while (pc::inb(STATUS_PORT) & RETRACE) {
    }
    while (!(pc::inb(STATUS_PORT) & RETRACE)) {
    }
}

void reset_screen() {
    screen_kind = ScreenKind::none;
    window_function = {};
    granule_bytes = 0x10000;
    granule_bits = 16;
    window_position = -1;
    origin_x = origin_y = 0;
    picture.clear();
    picture_width = picture_height = shown_width = shown_height = 0;
    dirty_first = 0;
    dirty_last = -1;
}

}  // namespace flcplay
