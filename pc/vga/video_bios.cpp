#include "pc/vga/video_bios.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "pc/bios/bios.h"
#include "pc/vga/font.h"
#include "pc/vga/vga.h"

namespace pc::bios {

namespace {

using vga::Display;
using vga::Vga;
namespace bda = video_data;

struct ModeTable {
    std::uint8_t mode;
    bool text;
    int columns, rows, char_height;
    std::uint8_t misc;
    std::array<std::uint8_t, 5> seq;
    std::array<std::uint8_t, 25> crtc;
    std::array<std::uint8_t, 9> gc;
    std::array<std::uint8_t, 21> ac;
};

// The standard register sets.
constexpr ModeTable kModes[] = {
    {0x03,
     true,
     80,
     25,
     16,
     0x67,
     {0x03, 0x00, 0x03, 0x00, 0x02},
     {0x5F, 0x4F, 0x50, 0x82, 0x55, 0x81, 0xBF, 0x1F, 0x00, 0x4F, 0x0D, 0x0E, 0x00,
      0x00, 0x00, 0x00, 0x9C, 0x8E, 0x8F, 0x28, 0x1F, 0x96, 0xB9, 0xA3, 0xFF},
     {0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x0E, 0x00, 0xFF},
     {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07, 0x38, 0x39, 0x3A,
      0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x0C, 0x00, 0x0F, 0x08, 0x00}},
    {0x12,
     false,
     80,
     30,
     16,
     0xE3,
     {0x03, 0x01, 0x0F, 0x00, 0x06},
     {0x5F, 0x4F, 0x50, 0x82, 0x54, 0x80, 0x0B, 0x3E, 0x00, 0x40, 0x00, 0x00, 0x00,
      0x00, 0x00, 0x00, 0xEA, 0x8C, 0xDF, 0x28, 0x00, 0xE7, 0x04, 0xE3, 0xFF},
     {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05, 0x0F, 0xFF},
     {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07, 0x38, 0x39, 0x3A,
      0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x01, 0x00, 0x0F, 0x00, 0x00}},
    {0x13,
     false,
     40,
     25,
     8,
     0x63,
     {0x03, 0x01, 0x0F, 0x00, 0x0E},
     {0x5F, 0x4F, 0x50, 0x82, 0x54, 0x80, 0xBF, 0x1F, 0x00, 0x41, 0x00, 0x00, 0x00,
      0x00, 0x00, 0x00, 0x9C, 0x8E, 0x8F, 0x28, 0x40, 0x96, 0xB9, 0xA3, 0xFF},
     {0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x05, 0x0F, 0xFF},
     {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A,
      0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x41, 0x00, 0x0F, 0x00, 0x00}},
};

const ModeTable* find_mode(std::uint8_t mode) {
    for (const ModeTable& t : kModes) {
        if (t.mode == mode) return &t;
    }
    return nullptr;
}

using Rgb = std::array<std::uint8_t, 3>;

// The 64 colours of the EGA: bits 0-2 blue, green, red at two thirds, bits 3-5 at one third.
Rgb ega_colour(int i) {
    auto level = [&](int high, int low) {
        return static_cast<std::uint8_t>(((i >> high) & 1) * 42 + ((i >> low) & 1) * 21);
    };
    return {level(2, 5), level(1, 4), level(0, 3)};
}

// The 256-colour default: the sixteen colours, a grey ramp, then three saturations of a
// 24-step colour wheel at three brightnesses, and black.
std::array<Rgb, 256> default_256_colours() {
    std::array<Rgb, 256> p{};
    static constexpr std::uint8_t kSixteen[] = {0,  1,  2,  3,  4,  5,  20, 7,
                                                56, 57, 58, 59, 60, 61, 62, 63};
    for (int i = 0; i < 16; ++i) p[i] = ega_colour(kSixteen[i]);
    static constexpr std::uint8_t kGreys[] = {0x00, 0x05, 0x08, 0x0B, 0x0E, 0x11, 0x14, 0x18,
                                              0x1C, 0x20, 0x24, 0x28, 0x2D, 0x32, 0x38, 0x3F};
    for (int i = 0; i < 16; ++i) p[16 + i] = {kGreys[i], kGreys[i], kGreys[i]};
    // Levels from the low component to the full one, per brightness and saturation.
    static constexpr std::uint8_t kLevels[3][3][5] = {
        {{0x00, 0x10, 0x1F, 0x2F, 0x3F},
         {0x1F, 0x27, 0x2F, 0x37, 0x3F},
         {0x2D, 0x31, 0x36, 0x3A, 0x3F}},
        {{0x00, 0x07, 0x0E, 0x15, 0x1C},
         {0x0E, 0x11, 0x15, 0x18, 0x1C},
         {0x14, 0x16, 0x18, 0x1A, 0x1C}},
        {{0x00, 0x04, 0x08, 0x0C, 0x10},
         {0x08, 0x0A, 0x0C, 0x0E, 0x10},
         {0x0B, 0x0C, 0x0D, 0x0F, 0x10}},
    };
    int n = 32;
    for (const auto& brightness : kLevels) {
        for (const auto& l : brightness) {
            // Around the wheel from blue: red rises, blue falls, green rises, red falls,
            // blue rises, green falls; each step one level.
            for (int step = 0; step < 24; ++step) {
                int phase = step / 4, k = step % 4;
                std::uint8_t up = l[k], down = l[4 - k], lo = l[0], hi = l[4];
                switch (phase) {
                    case 0:
                        p[n++] = {up, lo, hi};
                        break;
                    case 1:
                        p[n++] = {hi, lo, down};
                        break;
                    case 2:
                        p[n++] = {hi, up, lo};
                        break;
                    case 3:
                        p[n++] = {down, hi, lo};
                        break;
                    case 4:
                        p[n++] = {lo, hi, up};
                        break;
                    default:
                        p[n++] = {lo, down, hi};
                        break;
                }
            }
        }
    }
    return p;  // 248-255 stay black
}

std::uint32_t bda_address(std::uint16_t offset) {
    return kDataSegment * 16u + offset;
}

class VideoBios : public Device {
  public:
    VideoBios(Machine& machine, Vga& vga, Display display)
        : memory_(machine.memory()), vga_(vga), display_(display) {}

    void service(Regs& r);
    bool set_mode(std::uint8_t al);

  private:
    std::uint8_t byte(std::uint16_t offset) { return memory_.read(bda_address(offset)); }
    std::uint16_t word(std::uint16_t offset) { return byte(offset) | byte(offset + 1) << 8; }
    void set_byte(std::uint16_t offset, std::uint8_t v) { memory_.write(bda_address(offset), v); }
    void set_word(std::uint16_t offset, std::uint16_t v) {
        set_byte(offset, v & 0xFF);
        set_byte(offset + 1, v >> 8);
    }
    bool is_vga() const { return display_ != Display::ega; }
    bool text_mode() const { return !(vga_.ac(0x10) & 0x01); }

    void load_dac(int first, const Rgb& rgb);
    void load_default_dac(const ModeTable& t);
    void load_font(const std::uint8_t* glyphs, int height, int block, int first = 0,
                   int count = 256);
    void set_char_height(int height);
    void clear_memory(const ModeTable& t);

    // Text screen.
    int columns() { return word(bda::kColumns); }
    int rows() { return byte(bda::kRowsMinusOne) + 1; }
    std::uint32_t cell_address(int page, int row, int col) {
        return 0xB8000 + page * word(bda::kPageSize) + (row * columns() + col) * 2;
    }
    void cursor(int page, int& row, int& col) {
        std::uint16_t p = word(bda::kCursor + 2 * (page & 7));
        row = p >> 8;
        col = p & 0xFF;
    }
    void set_cursor(int page, int row, int col);
    void sync_cursor();
    void set_page(int page);
    void scroll(Regs& r, bool up);
    void write_chars(std::uint8_t ch, std::uint8_t attr, int page, int count, bool with_attr);
    void teletype(std::uint8_t ch, std::uint8_t colour, int page);

    // Characters in the graphics modes: glyphs of the ROM fonts in cells of 8 pixels by
    // the character height.
    enum class Pixels { none, linear256, planar16 };
    Pixels pixels();
    void draw_glyph(int row, int col, std::uint8_t ch, std::uint8_t colour);
    void move_cell_lines(int to_row, int from_row, int left, int right, bool blank,
                         std::uint8_t colour);
    void write_pixel(int x, int y, std::uint8_t colour);
    std::uint8_t read_pixel(int x, int y);

    void palette_service(Regs& r);
    void font_service(Regs& r);
    void alternate_select(Regs& r);

    Memory& memory_;
    Vga& vga_;
    Display display_;
};

void VideoBios::load_dac(int entry, const Rgb& rgb) {
    Rgb c = rgb;
    if (display_ == Display::vga_mono) {  // summed to grey for the monochrome monitor
        auto grey = static_cast<std::uint8_t>((30 * c[0] + 59 * c[1] + 11 * c[2] + 50) / 100);
        c = {grey, grey, grey};
    }
    vga_.dac().set_entry(entry, c[0], c[1], c[2]);
}

void VideoBios::load_default_dac(const ModeTable& t) {
    vga_.dac().set_pel_mask(0xFF);
    if (t.mode == 0x13) {
        auto colours = default_256_colours();
        for (int i = 0; i < 256; ++i) load_dac(i, colours[i]);
    } else {
        for (int i = 0; i < 256; ++i) load_dac(i, i < 64 ? ega_colour(i) : Rgb{0, 0, 0});
    }
}

void VideoBios::load_font(const std::uint8_t* glyphs, int height, int block, int first, int count) {
    static constexpr std::uint32_t kBlocks[] = {0x0000, 0x4000, 0x8000, 0xC000,
                                                0x2000, 0x6000, 0xA000, 0xE000};
    std::uint32_t base = kBlocks[block & 7];
    for (int i = 0; i < count; ++i) {
        std::uint32_t at = base + ((first + i) & 0xFF) * 32u;
        for (int row = 0; row < 32; ++row) {
            vga_.set_plane(2, at + row, row < height ? glyphs[i * height + row] : 0);
        }
    }
}

// The rows that fit the displayed scan lines with characters of `height` lines.
void VideoBios::set_char_height(int height) {
    vga_.set_crtc(0x09, (vga_.crtc(0x09) & 0xE0) | (height - 1));
    vga_.set_crtc(0x0A, height - 2);
    vga_.set_crtc(0x0B, height - 1);
    vga_.set_crtc(0x14, height - 1);
    int lines = vga_.timing().display_lines;
    int rows = lines / height;
    set_byte(bda::kRowsMinusOne, static_cast<std::uint8_t>(rows - 1));
    set_word(bda::kCharHeight, static_cast<std::uint16_t>(height));
    set_word(bda::kPageSize, static_cast<std::uint16_t>((rows * columns() * 2 + 255) & ~255));
    set_word(bda::kCursorShape, static_cast<std::uint16_t>((height - 2) << 8 | (height - 1)));
}

// Planes 0 and 1 hold the text's characters and attributes (plane 2 the font); every
// plane is cleared in the graphics modes. Video memory is plane-interleaved.
void VideoBios::clear_memory(const ModeTable& t) {
    std::vector<std::uint8_t>& vram = vga_.vram();
    if (!t.text) {
        std::fill(vram.begin(), vram.end(), 0);
        return;
    }
    for (std::size_t at = 0; at < vram.size(); at += 4) {
        vram[at] = 0x20;
        vram[at + 1] = 0x07;
    }
}

bool VideoBios::set_mode(std::uint8_t al) {
    const ModeTable* t = find_mode(al & 0x7F);
    if (!t) return false;
    const bool keep_memory = al & 0x80;

    vga_.set_seq(0x00, 0x01);
    vga_.set_misc(t->misc);
    for (int i = 1; i < 5; ++i) vga_.set_seq(i, t->seq[i]);
    vga_.set_seq(0x01, t->seq[1] | 0x20);  // screen off while the rest is loaded
    vga_.set_seq(0x00, 0x03);
    for (int i = 0; i < 25; ++i) vga_.set_crtc(i, t->crtc[i]);
    for (int i = 0; i < 9; ++i) vga_.set_gc(i, t->gc[i]);
    vga_.enable_palette(false);
    for (int i = 0; i < 21; ++i) vga_.set_ac(i, t->ac[i]);
    load_default_dac(*t);
    if (!keep_memory) clear_memory(*t);
    if (t->text) load_font(vga::kFont8x16, 16, 0);

    set_byte(bda::kMode, t->mode);
    set_word(bda::kColumns, static_cast<std::uint16_t>(t->columns));
    set_byte(bda::kRowsMinusOne, static_cast<std::uint8_t>(t->rows - 1));
    set_word(bda::kCharHeight, static_cast<std::uint16_t>(t->char_height));
    int page_bytes = t->text ? t->columns * t->rows * 2 : t->mode == 0x13 ? 64000 : 38400;
    set_word(bda::kPageSize, static_cast<std::uint16_t>((page_bytes + 255) & ~255));
    set_word(bda::kPageStart, 0);
    for (int p = 0; p < 8; ++p) set_word(bda::kCursor + 2 * p, 0);
    set_byte(bda::kActivePage, 0);
    set_word(bda::kCrtcBase, 0x3D4);
    set_word(bda::kCursorShape, 0x0607);
    set_byte(bda::kVideoControl, static_cast<std::uint8_t>(0x60 | (keep_memory ? 0x80 : 0)));

    vga_.set_seq(0x01, t->seq[1]);
    vga_.enable_palette(true);
    return true;
}

// ---- text screen

void VideoBios::set_cursor(int page, int row, int col) {
    set_word(bda::kCursor + 2 * (page & 7), static_cast<std::uint16_t>(row << 8 | col));
    if ((page & 7) == byte(bda::kActivePage)) sync_cursor();
}

void VideoBios::sync_cursor() {
    int row, col;
    int page = byte(bda::kActivePage);
    cursor(page, row, col);
    std::uint16_t at =
        static_cast<std::uint16_t>(word(bda::kPageStart) / 2 + row * columns() + col);
    vga_.set_crtc(0x0E, at >> 8);
    vga_.set_crtc(0x0F, at & 0xFF);
}

void VideoBios::set_page(int page) {
    if (!text_mode()) return;  // the graphics modes have one page
    page &= 7;
    set_byte(bda::kActivePage, static_cast<std::uint8_t>(page));
    std::uint16_t start = static_cast<std::uint16_t>(page * word(bda::kPageSize));
    set_word(bda::kPageStart, start);
    vga_.set_crtc(0x0C, (start / 2) >> 8);
    vga_.set_crtc(0x0D, (start / 2) & 0xFF);
    sync_cursor();
}

void VideoBios::scroll(Regs& r, bool up) {
    if (!text_mode() && pixels() == Pixels::none) return;
    int top = r.ch(), left = r.cl();
    int bottom = std::min<int>(r.dh(), rows() - 1), right = std::min<int>(r.dl(), columns() - 1);
    if (top > bottom || left > right) return;
    int height = bottom - top + 1;
    int lines = r.al() == 0 || r.al() > height ? height : r.al();
    int page = byte(bda::kActivePage);
    for (int i = 0; i < height; ++i) {
        int row = up ? top + i : bottom - i;
        int from = up ? row + lines : row - lines;
        bool blank = up ? from > bottom : from < top;
        if (!text_mode()) {
            move_cell_lines(row, from, left, right, blank, r.bh());
            continue;
        }
        for (int col = left; col <= right; ++col) {
            std::uint32_t to = cell_address(page, row, col);
            if (blank) {
                memory_.write(to, ' ');
                memory_.write(to + 1, r.bh());
            } else {
                std::uint32_t src = cell_address(page, from, col);
                memory_.write(to, memory_.read(src));
                memory_.write(to + 1, memory_.read(src + 1));
            }
        }
    }
}

void VideoBios::write_chars(std::uint8_t ch, std::uint8_t attr, int page, int count,
                            bool with_attr) {
    int row, col;
    cursor(page, row, col);
    if (!text_mode()) {  // the colour comes in BL for both functions
        for (int i = 0; i < count && col + i < columns(); ++i) draw_glyph(row, col + i, ch, attr);
        return;
    }
    std::uint32_t at = cell_address(page, row, col);
    std::uint32_t end = cell_address(page, rows(), 0);
    for (int i = 0; i < count && at < end; ++i, at += 2) {
        memory_.write(at, ch);
        if (with_attr) memory_.write(at + 1, attr);
    }
}

void VideoBios::teletype(std::uint8_t ch, std::uint8_t colour, int page) {
    int row, col;
    cursor(page, row, col);
    switch (ch) {
        case 0x07:
            return;  // bell: nothing to show
        case 0x08:
            if (col > 0) --col;
            break;
        case 0x0A:
            ++row;
            break;
        case 0x0D:
            col = 0;
            break;
        default:
            if (text_mode()) {
                memory_.write(cell_address(page, row, col), ch);
            } else {
                draw_glyph(row, col, ch, colour);
            }
            if (++col >= columns()) {
                col = 0;
                ++row;
            }
            break;
    }
    if (row >= rows()) {
        row = rows() - 1;
        // The new line takes the attribute of the cell the cursor is on (colour 0 in the
        // graphics modes).
        std::uint8_t attr = text_mode() ? memory_.read(cell_address(page, row, col) + 1) : 0;
        Regs s;
        s.ax = 0x0601;
        s.bx = static_cast<std::uint16_t>(attr << 8);
        s.cx = 0;
        s.dx = static_cast<std::uint16_t>((rows() - 1) << 8 | (columns() - 1));
        scroll(s, true);
    }
    set_cursor(page, row, col);
}

// ---- characters in the graphics modes

VideoBios::Pixels VideoBios::pixels() {
    if (text_mode()) return Pixels::none;
    switch (byte(bda::kMode)) {
        case 0x12:
            return Pixels::planar16;
        case 0x13:
            return Pixels::linear256;
        default:
            return Pixels::none;
    }
}

void VideoBios::draw_glyph(int row, int col, std::uint8_t ch, std::uint8_t colour) {
    const int height = word(bda::kCharHeight);
    if ((height != 8 && height != 16) || col < 0 || col >= columns()) return;
    const std::uint8_t* glyph = (height == 8 ? vga::kFont8x8 : vga::kFont8x16) + ch * height;
    const Pixels kind = pixels();
    for (int y = 0; y < height; ++y) {
        const int line = row * height + y;
        if (kind == Pixels::linear256) {
            for (int x = 0; x < 8; ++x) {
                std::uint32_t at = 320u * line + col * 8 + x;
                if (at < 64000) memory_.write(0xA0000 + at, (glyph[y] & (0x80 >> x)) ? colour : 0);
            }
        } else if (kind == Pixels::planar16) {
            std::uint32_t at = 80u * line + col;
            for (int p = 0; p < 4; ++p) {
                std::uint8_t bits = (colour >> p) & 1 ? glyph[y] : 0;
                // Bit 7 of the colour draws with exclusive or.
                vga_.set_plane(p, at, (colour & 0x80) ? vga_.plane(p, at) ^ bits : bits);
            }
        }
    }
}

void VideoBios::move_cell_lines(int to_row, int from_row, int left, int right, bool blank,
                                std::uint8_t colour) {
    const int height = word(bda::kCharHeight);
    const Pixels kind = pixels();
    for (int y = 0; y < height; ++y) {
        const std::uint32_t to = to_row * height + y, from = from_row * height + y;
        if (kind == Pixels::linear256) {
            for (int x = left * 8; x < (right + 1) * 8; ++x) {
                std::uint8_t v = blank ? colour : memory_.read(0xA0000 + 320 * from + x);
                memory_.write(0xA0000 + 320 * to + x, v);
            }
        } else if (kind == Pixels::planar16) {
            for (int col = left; col <= right; ++col) {
                for (int p = 0; p < 4; ++p) {
                    std::uint8_t v =
                        blank ? ((colour >> p) & 1 ? 0xFF : 0x00) : vga_.plane(p, 80 * from + col);
                    vga_.set_plane(p, 80 * to + col, v);
                }
            }
        }
    }
}

// AH=0Ch and 0Dh; bit 7 of the colour draws with exclusive or in the 16-colour mode.
void VideoBios::write_pixel(int x, int y, std::uint8_t colour) {
    if (pixels() == Pixels::linear256 && x < 320 && y < 200) {
        memory_.write(0xA0000 + 320 * y + x, colour);
    } else if (pixels() == Pixels::planar16 && x < 640 && y < 480) {
        const std::uint32_t at = 80u * y + x / 8;
        const std::uint8_t bit = 0x80 >> (x % 8);
        for (int p = 0; p < 4; ++p) {
            std::uint8_t v = vga_.plane(p, at);
            bool on = (colour >> p) & 1;
            if (colour & 0x80)
                v = on ? v ^ bit : v;
            else
                v = on ? v | bit : v & ~bit;
            vga_.set_plane(p, at, v);
        }
    }
}

std::uint8_t VideoBios::read_pixel(int x, int y) {
    if (pixels() == Pixels::linear256 && x < 320 && y < 200)
        return memory_.read(0xA0000 + 320 * y + x);
    if (pixels() != Pixels::planar16 || x >= 640 || y >= 480) return 0;
    std::uint8_t colour = 0;
    for (int p = 0; p < 4; ++p) {
        if (vga_.plane(p, 80u * y + x / 8) & (0x80 >> (x % 8))) colour |= 1 << p;
    }
    return colour;
}

// ---- AH=10h: palette registers and the DAC

void VideoBios::palette_service(Regs& r) {
    if (r.al() >= 0x10 && !is_vga()) return;
    const std::uint32_t table = Memory::linear(r.es, r.dx);
    switch (r.al()) {
        case 0x00:
            if (r.bl() < 16) vga_.set_ac(r.bl(), r.bh());
            break;
        case 0x01:
            vga_.set_ac(0x11, r.bh());
            break;
        case 0x02:
            for (int i = 0; i < 16; ++i) vga_.set_ac(i, memory_.read(table + i));
            vga_.set_ac(0x11, memory_.read(table + 16));
            break;
        case 0x03: {
            std::uint8_t mode = vga_.ac(0x10) & ~0x08;
            vga_.set_ac(0x10, r.bl() ? mode | 0x08 : mode);
            break;
        }
        case 0x07:
            if (r.bl() < 16) r.set_bh(vga_.ac(r.bl()));
            break;
        case 0x08:
            r.set_bh(vga_.ac(0x11));
            break;
        case 0x10:
            load_dac(r.bl(), {r.dh(), r.ch(), r.cl()});
            break;
        case 0x12:
            for (int i = 0; i < r.cx; ++i) {
                std::uint32_t a = table + 3u * i;
                load_dac((r.bx + i) & 0xFF,
                         {memory_.read(a), memory_.read(a + 1), memory_.read(a + 2)});
            }
            break;
        case 0x15: {
            const vga::Dac& dac = vga_.dac();
            r.set_dh(dac.component(r.bl(), 0));
            r.set_ch(dac.component(r.bl(), 1));
            r.set_cl(dac.component(r.bl(), 2));
            break;
        }
        case 0x17:
            for (int i = 0; i < r.cx; ++i) {
                for (int c = 0; c < 3; ++c) {
                    memory_.write(table + 3u * i + c, vga_.dac().component((r.bx + i) & 0xFF, c));
                }
            }
            break;
        default:
            break;
    }
}

// ---- AH=11h: fonts

void VideoBios::font_service(Regs& r) {
    int block = r.bl() & 7;
    switch (r.al()) {
        case 0x02:
        case 0x12:
            load_font(vga::kFont8x8, 8, block);
            break;
        case 0x04:
        case 0x14:
            load_font(vga::kFont8x16, 16, block);
            break;
        case 0x00:
        case 0x10: {
            std::vector<std::uint8_t> glyphs(static_cast<std::size_t>(r.cx) * r.bh());
            std::uint32_t from = Memory::linear(r.es, r.bp);
            for (std::size_t i = 0; i < glyphs.size(); ++i) glyphs[i] = memory_.read(from + i);
            load_font(glyphs.data(), r.bh(), block, r.dx, r.cx);
            break;
        }
        case 0x03:
            vga_.set_seq(0x03, r.bl());
            return;
        case 0x30: {
            r.cx = word(bda::kCharHeight);
            r.set_dl(byte(bda::kRowsMinusOne));
            r.es = kVideoRomSegment;
            r.bp = r.bh() == 0x06   ? kRomFont8x16
                   : r.bh() == 0x04 ? kRomFont8x8 + 1024
                                    : kRomFont8x8;
            return;
        }
        default:
            return;
    }
    // The 1xh forms recalculate the rows for the new character height.
    if (r.al() >= 0x10 && text_mode()) {
        int height = r.al() == 0x12 ? 8 : r.al() == 0x14 ? 16 : r.bh();
        if (height > 0 && height <= 32) set_char_height(height);
    }
}

// ---- AH=12h: alternate select

void VideoBios::alternate_select(Regs& r) {
    switch (r.bl()) {
        case 0x10:  // configuration: colour, 256 KiB, switches
            r.bx = 0x0003;
            r.cx = byte(bda::kSwitches);
            break;
        case 0x30: {  // scan lines for the next text mode set
            // Only the 400 lines that every text mode here has are offered.
            if (!is_vga() || r.al() != 0x02) return;
            set_byte(bda::kVgaFlags,
                     static_cast<std::uint8_t>((byte(bda::kVgaFlags) & ~0x80) | 0x10));
            r.set_al(0x12);
            break;
        }
        default:
            break;
    }
}

void VideoBios::service(Regs& r) {
    const int page = r.bh() & 7;
    switch (r.ah()) {
        case 0x00:
            set_mode(r.al());
            break;
        case 0x01:
            set_word(bda::kCursorShape, r.cx);
            vga_.set_crtc(0x0A, r.ch() & 0x3F);
            vga_.set_crtc(0x0B, r.cl() & 0x1F);
            break;
        case 0x02:
            set_cursor(page, r.dh(), r.dl());
            break;
        case 0x03: {
            int row, col;
            cursor(page, row, col);
            r.dx = static_cast<std::uint16_t>(row << 8 | col);
            r.cx = word(bda::kCursorShape);
            break;
        }
        case 0x05:
            set_page(r.al());
            break;
        case 0x06:
            scroll(r, true);
            break;
        case 0x07:
            scroll(r, false);
            break;
        case 0x08: {
            if (!text_mode()) break;
            int row, col;
            cursor(page, row, col);
            std::uint32_t at = cell_address(page, row, col);
            r.ax = static_cast<std::uint16_t>(memory_.read(at + 1) << 8 | memory_.read(at));
            break;
        }
        case 0x09:
            write_chars(r.al(), r.bl(), page, r.cx, true);
            break;
        case 0x0A:
            write_chars(r.al(), r.bl(), page, r.cx, false);
            break;
        case 0x0E:
            teletype(r.al(), r.bl(), byte(bda::kActivePage));
            break;
        case 0x0C:
            write_pixel(r.cx, r.dx, r.al());
            break;
        case 0x0D:
            r.set_al(read_pixel(r.cx, r.dx));
            break;
        case 0x0F:
            r.set_al(
                static_cast<std::uint8_t>(byte(bda::kMode) | (byte(bda::kVideoControl) & 0x80)));
            r.set_ah(static_cast<std::uint8_t>(columns()));
            r.set_bh(byte(bda::kActivePage));
            break;
        case 0x10:
            palette_service(r);
            break;
        case 0x11:
            font_service(r);
            break;
        case 0x12:
            alternate_select(r);
            break;
        case 0x1A:
            if (r.al() > 1 || display_ == Display::none) break;
            if (r.al() == 0) {
                r.bx = display_ == Display::vga        ? 0x0008
                       : display_ == Display::vga_mono ? 0x0007
                                                       : 0x0004;
            }
            r.set_al(0x1A);
            break;
        default:
            break;  // unknown functions leave the registers as they were
    }
}

// The video ROM: its signature and the fonts that AX=1130h points at.
void load_video_rom(Machine& machine) {
    std::vector<std::uint8_t> rom(kRomFont8x16 + sizeof vga::kFont8x16, 0);
    rom[0] = 0x55;
    rom[1] = 0xAA;
    rom[2] = static_cast<std::uint8_t>((rom.size() + 511) / 512);
    std::memcpy(&rom[kRomFont8x8], vga::kFont8x8, sizeof vga::kFont8x8);
    std::memcpy(&rom[kRomFont8x16], vga::kFont8x16, sizeof vga::kFont8x16);
    machine.memory().load_rom(kVideoRomSegment * 16u, rom);
}

}  // namespace

void install_video(Machine& machine, Display display) {
    Vga& vga = machine.add_device<Vga>(machine);
    vga.set_monochrome(display == Display::vga_mono);
    vga.attach();
    VideoBios& bios = machine.add_device<VideoBios>(machine, vga, display);
    load_video_rom(machine);
    machine.set_vector(0x10, machine.bind_platform([&bios](Regs& r) { bios.service(r); }));
    machine.set_vector(0x43, FarPtr{kRomFont8x8, kVideoRomSegment});
    machine.memory().write(bda_address(bda::kSwitches), 0x09);
    machine.memory().write(bda_address(bda::kVgaFlags), 0x11);
    bios.set_mode(0x03);
}

bool set_video_mode(Machine& machine, std::uint8_t mode) {
    VideoBios* bios = machine.device<VideoBios>();
    if (!bios) throw MachineFault("this machine has no video BIOS");
    return bios->set_mode(mode);
}

}  // namespace pc::bios
