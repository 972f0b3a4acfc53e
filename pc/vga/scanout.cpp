// Scan-out: the picture the registers describe, line by line, as the CRT controller and
// the attribute controller would send it to the monitor.
#include "pc/vga/scanout.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "pc/vga/vga.h"

namespace pc::vga {

namespace {

using Palette = std::array<std::uint32_t, 256>;

// The DAC as the monitor shows it.
Palette dac_colours(const Vga& vga) {
    Palette colours;
    const Dac& dac = vga.dac();
    for (int i = 0; i < 256; ++i) {
        std::uint32_t rgb = dac.colour(i & dac.pel_mask());
        if (vga.monochrome()) rgb = ((rgb >> 8) & 0xFF) * 0x010101u;
        colours[i] = rgb;
    }
    return colours;
}

// The sixteen attribute colours through the palette registers and the colour select.
std::array<std::uint32_t, 16> attribute_colours(const Vga& vga, const Palette& dac) {
    std::array<std::uint32_t, 16> colours;
    std::uint8_t select = vga.ac(0x14);
    for (int i = 0; i < 16; ++i) {
        std::uint8_t entry = vga.ac(i) & 0x3F;
        int index = (vga.ac(0x10) & 0x80) ? (entry & 0x0F) | (select & 0x03) << 4 : entry;
        colours[i] = dac[index | (select & 0x0C) << 4];
    }
    return colours;
}

// Memory address of a value of the CRT controller's address counter.
struct Addressing {
    explicit Addressing(const Vga& vga)
        : doubleword(vga.crtc(0x14) & 0x40),
          byte_mode(vga.crtc(0x17) & 0x40),
          wrap_bit((vga.crtc(0x17) & 0x20) ? 15 : 13),
          mask(vga.plane_bytes() - 1) {}
    std::uint32_t operator()(std::uint32_t counter) const {
        if (doubleword) return (counter << 2) & mask;
        if (byte_mode) return counter & mask;
        return ((counter << 1) | ((counter >> wrap_bit) & 1)) & mask;
    }
    bool doubleword, byte_mode;
    int wrap_bit;
    std::uint32_t mask;
};

struct Geometry {
    int chars;            // character clocks shown per line
    int lines;            // scan lines shown
    int row_height;       // scan lines per row of the address counter
    std::uint32_t start;  // start address
    std::uint32_t pitch;  // address counter step from one row to the next
};

Geometry geometry_of(const Vga& vga) {
    Geometry g;
    g.chars = vga.timing().display_chars;
    g.lines = vga.timing().display_lines;
    g.row_height = (vga.crtc(0x09) & 0x1F) + 1;
    g.start = vga.crtc(0x0C) << 8 | vga.crtc(0x0D);
    g.pitch = vga.crtc(0x13) * 2u;
    return g;
}

bool double_scanned(const Vga& vga) {
    return vga.crtc(0x09) & 0x80;
}

// Plane 2 offset of the font block that an attribute selects.
std::uint32_t font_base(const Vga& vga, std::uint8_t attribute) {
    static constexpr std::uint32_t kBlocks[] = {0x0000, 0x4000, 0x8000, 0xC000,
                                                0x2000, 0x6000, 0xA000, 0xE000};
    std::uint8_t s = vga.seq(0x03);
    int block = (attribute & 0x08) ? ((s >> 2) & 3) | ((s >> 3) & 4) : (s & 3) | ((s >> 2) & 4);
    return kBlocks[block];
}

// Word x of kGlyphMask[bits] is all ones where pixel x of a font byte is lit.
constexpr std::array<std::array<std::uint32_t, 8>, 256> kGlyphMask = [] {
    std::array<std::array<std::uint32_t, 8>, 256> t{};
    for (int b = 0; b < 256; ++b) {
        for (int x = 0; x < 8; ++x) t[b][x] = (b & (0x80 >> x)) ? 0xFFFFFFFFu : 0;
    }
    return t;
}();

// What one character cell of a text row shows, the same on each of its scan lines.
struct TextCell {
    std::uint32_t fg, bg;
    std::uint32_t glyph;  // plane 2 offset of the character's first font line
    std::uint8_t shown;   // 00h for a blinking character in its off phase, else FFh
    std::uint8_t cursor;  // FFh where the cursor is
    bool ninth;           // the ninth dot repeats the eighth (line graphics)
};

// One scan line of a text row.
struct TextLine {
    const std::uint8_t* vram;
    std::uint32_t plane_mask;
    int line;                  // within the row
    std::uint8_t cursor_line;  // FFh on the cursor's lines

    template <int kDots>
    void draw(const std::vector<TextCell>& cells, std::uint32_t* __restrict out) const {
        for (const TextCell& c : cells) {
            const std::uint8_t bits = (vram[(((c.glyph + line) & plane_mask) << 2) | 2] & c.shown) |
                                      (c.cursor & cursor_line);
            const std::array<std::uint32_t, 8>& lit = kGlyphMask[bits];
            const std::uint32_t bg = c.bg, flip = c.fg ^ c.bg;
            for (int x = 0; x < 8; ++x) out[x] = bg ^ (flip & lit[x]);
            if constexpr (kDots == 9) out[8] = (c.ninth && (bits & 1)) ? c.fg : bg;
            out += kDots;
        }
    }
};

void scan_text(const Vga& vga, Frame& f, Time now) {
    const Geometry g = geometry_of(vga);
    const Addressing address(vga);
    const Palette dac = dac_colours(vga);
    const auto colours = attribute_colours(vga, dac);
    const int cell = vga.timing().dots_per_char;
    const bool dbl = double_scanned(vga);
    const std::uint8_t mode = vga.ac(0x10);
    const bool blink = mode & 0x08, line_graphics = mode & 0x04;
    const std::uint32_t fonts[2] = {font_base(vga, 0x00), font_base(vga, 0x08)};

    const std::int64_t frame = vga.frame_number(now);
    // The cursor blinks every 16 frames, blinking characters every 32.
    const bool cursor_on = (frame & 8) == 0, blinking_shown = (frame & 16) == 0;
    const std::uint32_t cursor = vga.crtc(0x0E) << 8 | vga.crtc(0x0F);
    const int cursor_start = vga.crtc(0x0A) & 0x1F, cursor_end = vga.crtc(0x0B) & 0x1F;
    const bool cursor_shown = cursor_on && !(vga.crtc(0x0A) & 0x20);

    f.width = g.chars * cell;
    f.height = dbl ? g.lines / 2 : g.lines;
    f.pixels.resize(static_cast<std::size_t>(f.width) * f.height);  // every pixel written below
    std::vector<TextCell> cells(g.chars);
    const std::uint8_t* vram = vga.vram().data();
    const std::uint32_t plane_mask = vga.plane_bytes() - 1;
    for (int y = 0; y < f.height; ++y) {
        const int row = y / g.row_height, line = y % g.row_height;
        if (line == 0 || y == 0) {
            for (int col = 0; col < g.chars; ++col) {
                const std::uint32_t counter = g.start + row * g.pitch + col;
                const std::uint32_t a = address(counter);
                const std::uint8_t ch = vram[a << 2], attr = vram[(a << 2) | 1];
                const int background = blink ? (attr >> 4) & 7 : attr >> 4;
                const bool hidden = blink && (attr & 0x80) && !blinking_shown;
                cells[col] = {
                    colours[attr & 0x0F],
                    colours[background],
                    fonts[(attr >> 3) & 1] + ch * 32u,
                    static_cast<std::uint8_t>(hidden ? 0x00 : 0xFF),
                    static_cast<std::uint8_t>(cursor_shown && counter == cursor ? 0xFF : 0),
                    line_graphics && ch >= 0xC0 && ch <= 0xDF};
            }
        }
        const std::uint8_t cursor_line = line >= cursor_start && line <= cursor_end ? 0xFF : 0;
        std::uint32_t* out = &f.pixels[static_cast<std::size_t>(y) * f.width];
        const TextLine text{vram, plane_mask, line, cursor_line};
        if (cell == 9) {
            text.draw<9>(cells, out);
        } else {
            text.draw<8>(cells, out);
        }
    }
}

// Byte i of spread(b) holds bit 7 - i of b: the eight pixels of one plane byte.
constexpr std::array<std::uint64_t, 256> kSpread = [] {
    std::array<std::uint64_t, 256> t{};
    for (int b = 0; b < 256; ++b) {
        for (int i = 0; i < 8; ++i) t[b] |= std::uint64_t((b >> (7 - i)) & 1) << (8 * i);
    }
    return t;
}();

void scan_planar16(const Vga& vga, Frame& f, int scan_repeat) {
    const Geometry g = geometry_of(vga);
    const Addressing address(vga);
    const auto colours = attribute_colours(vga, dac_colours(vga));
    const std::uint64_t planes = (vga.ac(0x12) & 0x0F) * 0x0101010101010101ull;
    const std::vector<std::uint8_t>& vram = vga.vram();
    f.width = g.chars * 8;
    f.height = g.lines / scan_repeat;
    f.pixels.resize(static_cast<std::size_t>(f.width) * f.height);  // every pixel written below
    for (int y = 0; y < f.height; ++y) {
        std::uint32_t row = g.start + y * g.pitch;
        std::uint32_t* out = &f.pixels[static_cast<std::size_t>(y) * f.width];
        for (int col = 0; col < g.chars; ++col) {
            const std::uint8_t* p = &vram[address(row + col) << 2];
            std::uint64_t indexes =
                (kSpread[p[0]] | kSpread[p[1]] << 1 | kSpread[p[2]] << 2 | kSpread[p[3]] << 3) &
                planes;
            for (int i = 0; i < 8; ++i) *out++ = colours[(indexes >> (8 * i)) & 0x0F];
        }
    }
}

// 256 colours: each character clock shows the four planes' bytes at one address.
void scan_256(const Vga& vga, Frame& f, int scan_repeat) {
    const Geometry g = geometry_of(vga);
    const Addressing address(vga);
    const Palette dac = dac_colours(vga);
    const std::vector<std::uint8_t>& vram = vga.vram();
    f.width = g.chars * 4;
    f.height = g.lines / scan_repeat;
    f.pixels.resize(static_cast<std::size_t>(f.width) * f.height);  // every pixel written below
    for (int y = 0; y < f.height; ++y) {
        std::uint32_t row = g.start + y * g.pitch;
        std::uint32_t* out = &f.pixels[static_cast<std::size_t>(y) * f.width];
        for (int col = 0; col < g.chars; ++col) {
            const std::uint8_t* bytes = &vram[address(row + col) << 2];
            for (int p = 0; p < 4; ++p) *out++ = dac[bytes[p]];
        }
    }
}

}  // namespace

Frame scan_out(Machine& machine) {
    Frame frame;
    scan_out(machine, frame);
    return frame;
}

void scan_out(Machine& machine, Frame& frame) {
    Vga& vga = vga_of(machine);
    if (vga.extension() && vga.extension()->scan_out(vga, frame)) return;
    const std::uint8_t mode = vga.ac(0x10);
    const int repeat = ((vga.crtc(0x09) & 0x1F) + 1) * (double_scanned(vga) ? 2 : 1);
    if (!(mode & 0x01)) {
        scan_text(vga, frame, machine.clock().now());
    } else if (mode & 0x40) {
        scan_256(vga, frame, repeat);
    } else {
        scan_planar16(vga, frame, repeat);
    }
    // Screen off, or the attribute controller's palette still being loaded: black.
    if ((vga.seq(0x01) & 0x20) || !vga.palette_enabled()) {
        std::fill(frame.pixels.begin(), frame.pixels.end(), 0);
    }
}

namespace {

void put_registers(const Vga& vga, Time now, std::vector<std::uint8_t>& out) {
    out.clear();
    for (int i = 0; i < 5; ++i) out.push_back(vga.seq(i));
    for (int i = 0; i < 25; ++i) out.push_back(vga.crtc(i));
    for (int i = 0; i < 21; ++i) out.push_back(vga.ac(i));
    out.push_back(vga.misc());
    out.push_back(vga.palette_enabled());
    out.push_back(vga.monochrome());
    out.push_back(vga.dac().pel_mask());
    for (int entry = 0; entry < 256; ++entry) {
        for (int c = 0; c < 3; ++c) out.push_back(vga.dac().component(entry, c));
    }
    const Timing& t = vga.timing();
    for (int value : {t.dots_per_char, t.display_chars, t.display_lines}) {
        out.push_back(static_cast<std::uint8_t>(value));
        out.push_back(static_cast<std::uint8_t>(value >> 8));
    }
    out.push_back(vga.extension() ? vga.extension()->display_mode() : 0);
    // Text blinks: the cursor every 16 frames, blinking characters every 32.
    const bool text = !(vga.ac(0x10) & 0x01);
    out.push_back(text ? static_cast<std::uint8_t>((vga.frame_number(now) >> 3) & 3) : 0);
}

}  // namespace

// Video memory is compared only when something wrote to it since the last look.
bool PictureInputs::changed(Machine& machine) {
    const Vga& vga = vga_of(machine);
    put_registers(vga, machine.clock().now(), looked_);
    const std::vector<std::uint8_t>& vram = vga.vram();
    const std::uint64_t writes = machine.memory().video_writes();
    const std::uint64_t direct = vga.direct_changes();
    const bool written = writes != writes_ || direct != direct_;
    writes_ = writes;
    direct_ = direct;
    const bool same = looked_ == registers_ &&
                      (!written || (vram.size() == vram_.size() &&
                                    std::memcmp(vram.data(), vram_.data(), vram.size()) == 0));
    if (same) return false;
    registers_.swap(looked_);
    vram_.assign(vram.begin(), vram.end());
    return true;
}

}  // namespace pc::vga
