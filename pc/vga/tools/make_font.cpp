// Builds the code page 437 fonts of the VGA (8x16 and 8x8) from Linux console fonts.
//
//   make_font OUTPUT.cpp --16 FONT... --8 FONT...
//
// Each glyph is looked up through the fonts' Unicode tables, first font first. Block,
// shade and line-drawing characters are always drawn here, so that they join seamlessly;
// the few symbols no font has are drawn here too.
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/asset_files.h"

namespace {

using Glyph = std::vector<std::uint8_t>;  // one byte per row, bit 7 leftmost

// Unicode of each code page 437 character, with look-alikes that fonts use instead.
const std::vector<std::vector<char32_t>> kCp437 = [] {
    const char32_t low[32] = {0x0000, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
                              0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
                              0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
                              0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC};
    const char32_t high[128] = {
        0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8,
        0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2,
        0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1,
        0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD,
        0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562,
        0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534,
        0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560,
        0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
        0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393,
        0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6,
        0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0,
        0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};
    std::vector<std::vector<char32_t>> table(256);
    for (int c = 0; c < 32; ++c) table[c] = {low[c]};
    for (int c = 32; c < 127; ++c) table[c] = {static_cast<char32_t>(c)};
    table[0x7F] = {0x2302};
    for (int c = 0; c < 128; ++c) table[128 + c] = {high[c]};
    table[0xE1].push_back(0x03B2);
    table[0xE4].push_back(0x2211);
    table[0xE6].push_back(0x03BC);
    table[0xEA].push_back(0x2126);
    table[0xEE].push_back(0x2208);
    table[0xF9].push_back(0x00B7);
    table[0xFF] = {0x00A0, 0x0020};
    return table;
}();

struct ConsoleFont {
    int height = 0;
    std::vector<Glyph> glyphs;
    std::map<char32_t, int> by_unicode;
};

std::vector<std::uint8_t> read_gzip(const std::string& path) {
    gzFile file = gzopen(path.c_str(), "rb");
    if (!file) throw std::runtime_error("cannot open " + path);
    std::vector<std::uint8_t> bytes;
    std::uint8_t buffer[65536];
    int n;
    while ((n = gzread(file, buffer, sizeof buffer)) > 0)
        bytes.insert(bytes.end(), buffer, buffer + n);
    gzclose(file);
    if (n < 0) throw std::runtime_error("cannot read " + path);
    return bytes;
}

std::uint32_t le32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return b.at(at) | b.at(at + 1) << 8 | b.at(at + 2) << 16 | std::uint32_t{b.at(at + 3)} << 24;
}

// Decodes one UTF-8 sequence at `at`, moving past it.
char32_t utf8(const std::vector<std::uint8_t>& b, std::size_t& at) {
    std::uint8_t lead = b.at(at++);
    int extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
    char32_t c = extra ? lead & (0x3F >> extra) : lead;
    while (extra-- > 0) c = c << 6 | (b.at(at++) & 0x3F);
    return c;
}

// PSF version 1 or 2, 8 pixels wide, with a Unicode table.
ConsoleFont load_font(const std::string& path) {
    std::vector<std::uint8_t> b = read_gzip(path);
    ConsoleFont font;
    std::size_t count, header, glyph_bytes;
    bool psf2 = b.size() >= 32 && le32(b, 0) == 0x864AB572;
    if (psf2) {
        header = le32(b, 8);
        count = le32(b, 16);
        glyph_bytes = le32(b, 20);
        font.height = static_cast<int>(le32(b, 24));
        if (le32(b, 28) != 8 || !(le32(b, 12) & 1))
            throw std::runtime_error(path + ": not 8 wide with a Unicode table");
    } else if (b.size() >= 4 && b[0] == 0x36 && b[1] == 0x04) {
        header = 4;
        count = (b[2] & 1) ? 512 : 256;
        glyph_bytes = b[3];
        font.height = b[3];
        if (!(b[2] & 2)) throw std::runtime_error(path + ": no Unicode table");
    } else {
        throw std::runtime_error(path + ": not a PSF font");
    }
    for (std::size_t g = 0; g < count; ++g) {
        auto first = b.begin() + static_cast<long>(header + g * glyph_bytes);
        font.glyphs.emplace_back(first, first + font.height);
    }
    std::size_t at = header + count * glyph_bytes;
    for (int g = 0; g < static_cast<int>(count) && at < b.size(); ++g) {
        bool sequence = false;  // combining sequences are of no use here
        if (psf2) {
            while (b.at(at) != 0xFF) {
                if (b[at] == 0xFE) {
                    sequence = true;
                    ++at;
                    continue;
                }
                char32_t c = utf8(b, at);
                if (!sequence) font.by_unicode.emplace(c, g);
            }
            ++at;
        } else {
            for (;;) {
                char32_t c = b.at(at) | b.at(at + 1) << 8;
                at += 2;
                if (c == 0xFFFF) break;
                if (c == 0xFFFE)
                    sequence = true;
                else if (!sequence)
                    font.by_unicode.emplace(c, g);
            }
        }
    }
    return font;
}

// ---- glyphs drawn here

void set(Glyph& g, int x, int y) {
    g[y] |= static_cast<std::uint8_t>(0x80 >> x);
}

// Box drawing: the weight of each arm, 0 none, 1 single, 2 double: up, down, left, right.
struct Arms {
    int up, down, left, right;
};
const std::map<int, Arms> kBoxes = {
    {0xB3, {1, 1, 0, 0}}, {0xB4, {1, 1, 1, 0}}, {0xB5, {1, 1, 2, 0}}, {0xB6, {2, 2, 1, 0}},
    {0xB7, {0, 2, 1, 0}}, {0xB8, {0, 1, 2, 0}}, {0xB9, {2, 2, 2, 0}}, {0xBA, {2, 2, 0, 0}},
    {0xBB, {0, 2, 2, 0}}, {0xBC, {2, 0, 2, 0}}, {0xBD, {2, 0, 1, 0}}, {0xBE, {1, 0, 2, 0}},
    {0xBF, {0, 1, 1, 0}}, {0xC0, {1, 0, 0, 1}}, {0xC1, {1, 0, 1, 1}}, {0xC2, {0, 1, 1, 1}},
    {0xC3, {1, 1, 0, 1}}, {0xC4, {0, 0, 1, 1}}, {0xC5, {1, 1, 1, 1}}, {0xC6, {1, 1, 0, 2}},
    {0xC7, {2, 2, 0, 1}}, {0xC8, {2, 0, 0, 2}}, {0xC9, {0, 2, 0, 2}}, {0xCA, {2, 0, 2, 2}},
    {0xCB, {0, 2, 2, 2}}, {0xCC, {2, 2, 0, 2}}, {0xCD, {0, 0, 2, 2}}, {0xCE, {2, 2, 2, 2}},
    {0xCF, {1, 0, 2, 2}}, {0xD0, {2, 0, 1, 1}}, {0xD1, {0, 1, 2, 2}}, {0xD2, {0, 2, 1, 1}},
    {0xD3, {2, 0, 0, 1}}, {0xD4, {1, 0, 0, 2}}, {0xD5, {0, 1, 0, 2}}, {0xD6, {0, 2, 0, 1}},
    {0xD7, {2, 2, 1, 1}}, {0xD8, {1, 1, 2, 2}}, {0xD9, {1, 0, 1, 0}}, {0xDA, {0, 1, 0, 1}},
};

int offset(int weight) {
    return weight == 2 ? 1 : 0;
}

// Where a line of an arm ends near the centre `c`. The arm points away from the centre
// in direction `sign`; `side` is the line's offset across it (-1, 0, +1); `before` and
// `after` are the weights of the crossing arms on the -1 and +1 sides; `opposite` the
// weight of the arm that continues it.
int arm_end(int c, int sign, int side, int before, int after, int opposite) {
    int near_arm = side < 0 ? before : side > 0 ? after : std::max(before, after);
    int far_arm = side < 0 ? after : before;
    if (side == 0) {
        if (before && after) return opposite ? c : c + sign * offset(near_arm);
        if (before || after) return c - sign * offset(before | after);
        return c;
    }
    if (near_arm) return c + sign * offset(near_arm);
    if (far_arm) return c - sign * offset(far_arm);
    return c;
}

void draw_arm_lines(Glyph& g, int weight, bool horizontal, int sign, const Arms& a, int cx, int cy,
                    int height) {
    if (!weight) return;
    std::vector<int> sides = weight == 2 ? std::vector<int>{-1, 1} : std::vector<int>{0};
    for (int side : sides) {
        if (horizontal) {
            int end = arm_end(cx, sign, side, a.up, a.down, sign > 0 ? a.left : a.right);
            int y = cy + side;
            for (int x = sign > 0 ? end : 0; x <= (sign > 0 ? 7 : end); ++x) set(g, x, y);
        } else {
            int end = arm_end(cy, sign, side, a.left, a.right, sign > 0 ? a.up : a.down);
            int x = cx + side;
            for (int y = sign > 0 ? end : 0; y <= (sign > 0 ? height - 1 : end); ++y) set(g, x, y);
        }
    }
}

Glyph box(const Arms& a, int height) {
    Glyph g(height, 0);
    const int cx = 3, cy = height / 2;
    draw_arm_lines(g, a.right, true, +1, a, cx, cy, height);
    draw_arm_lines(g, a.left, true, -1, a, cx, cy, height);
    draw_arm_lines(g, a.down, false, +1, a, cx, cy, height);
    draw_arm_lines(g, a.up, false, -1, a, cx, cy, height);
    return g;
}

std::optional<Glyph> block(int ch, int height) {
    Glyph g(height, 0);
    for (int y = 0; y < height; ++y) {
        switch (ch) {
            case 0xB0:
                g[y] = y % 2 ? 0x88 : 0x22;
                break;
            case 0xB1:
                g[y] = y % 2 ? 0xAA : 0x55;
                break;
            case 0xB2:
                g[y] = y % 2 ? 0x77 : 0xDD;
                break;
            case 0xDB:
                g[y] = 0xFF;
                break;
            case 0xDC:
                g[y] = y >= height / 2 ? 0xFF : 0x00;
                break;
            case 0xDD:
                g[y] = 0xF0;
                break;
            case 0xDE:
                g[y] = 0x0F;
                break;
            case 0xDF:
                g[y] = y < height / 2 ? 0xFF : 0x00;
                break;
            default:
                return std::nullopt;
        }
    }
    return g;
}

// The pointing triangles of 10h and 11h.
Glyph triangle(bool right, int height) {
    Glyph g(height, 0);
    int top = height == 16 ? 2 : 0, rows = height == 16 ? 11 : 7, mid = top + rows / 2;
    for (int y = top; y < top + rows; ++y) {
        int width = (rows / 2 - std::abs(y - mid)) * 7 / (rows / 2) + 1;
        for (int x = 0; x < width; ++x) set(g, right ? x : 7 - x, y);
    }
    return g;
}

// Symbols small fonts lack, drawn 8x8.
const std::map<int, std::array<std::uint8_t, 8>> kSmallSymbols = {
    {0x9E, {0xF8, 0xCC, 0xCC, 0xFA, 0xC6, 0xCF, 0xC6, 0xC7}},  // peseta sign
    {0xA9, {0x00, 0x00, 0x00, 0xFC, 0xC0, 0xC0, 0x00, 0x00}},  // reversed not sign
    {0xEC, {0x00, 0x00, 0x6C, 0x92, 0x92, 0x6C, 0x00, 0x00}},  // infinity
    {0xEF, {0x00, 0x38, 0x6C, 0xC6, 0xC6, 0xC6, 0xC6, 0x00}},  // intersection
    {0xF0, {0x00, 0xFE, 0x00, 0xFE, 0x00, 0xFE, 0x00, 0x00}},  // identical to
};

std::optional<Glyph> from_fonts(int ch, const std::vector<ConsoleFont>& fonts) {
    for (const ConsoleFont& font : fonts) {
        for (char32_t u : kCp437[ch]) {
            auto it = font.by_unicode.find(u);
            if (it != font.by_unicode.end()) return font.glyphs[it->second];
        }
    }
    return std::nullopt;
}

// Fits a glyph of another height: rows doubled, or pairs of rows merged.
Glyph resize(const Glyph& g, int height) {
    Glyph out(height, 0);
    for (int y = 0; y < height; ++y) {
        if (g.size() * 2 == static_cast<std::size_t>(height))
            out[y] = g[y / 2];
        else if (g.size() == static_cast<std::size_t>(height) * 2)
            out[y] = g[2 * y] | g[2 * y + 1];
        else
            out[y] = g[y * g.size() / height];
    }
    return out;
}

std::vector<Glyph> build(int height, const std::vector<ConsoleFont>& fonts,
                         const std::vector<ConsoleFont>& others) {
    std::vector<Glyph> glyphs;
    for (int ch = 0; ch < 256; ++ch) {
        std::optional<Glyph> g;
        if (auto it = kBoxes.find(ch); it != kBoxes.end()) g = box(it->second, height);
        if (!g) g = block(ch, height);
        if (!g && (ch == 0 || ch == 0x20 || ch == 0xFF)) g = Glyph(height, 0);
        if (!g) g = from_fonts(ch, fonts);
        if (!g && (ch == 0x10 || ch == 0x11)) g = triangle(ch == 0x10, height);
        if (!g) {
            if (auto it = kSmallSymbols.find(ch); it != kSmallSymbols.end()) {
                g = resize(Glyph(it->second.begin(), it->second.end()), height);
            }
        }
        if (!g) {
            if (auto other = from_fonts(ch, others)) g = resize(*other, height);
        }
        if (!g) throw std::runtime_error("no glyph for character " + std::to_string(ch));
        if (static_cast<int>(g->size()) != height) g = resize(*g, height);
        glyphs.push_back(*g);
    }
    return glyphs;
}

void write_table(std::ostream& out, const char* name, const std::vector<Glyph>& glyphs) {
    std::size_t height = glyphs[0].size();
    out << "const std::uint8_t " << name << "[" << 256 * height << "] = {\n";
    for (int ch = 0; ch < 256; ++ch) {
        out << "   ";
        for (std::uint8_t row : glyphs[ch]) {
            char text[8];
            std::snprintf(text, sizeof text, " 0x%02X,", row);
            out << text;
        }
        out << "  // " << ch << "\n";
    }
    out << "};\n\n";
}

}  // namespace

int main(int argc, char** argv) {
    try {
        if (argc < 2)
            throw std::runtime_error("usage: make_font OUTPUT.cpp --16 FONT... --8 FONT...");
        std::vector<ConsoleFont> tall, small;
        std::vector<ConsoleFont>* into = nullptr;
        for (int i = 2; i < argc; ++i) {
            std::string arg = argv[i];
            if (arg == "--16")
                into = &tall;
            else if (arg == "--8")
                into = &small;
            else if (!into)
                throw std::runtime_error("a font before --16 or --8: " + arg);
            else
                into->push_back(load_font(arg));
        }
        auto font16 = build(16, tall, small);
        auto font8 = build(8, small, tall);
        std::ostringstream out;
        out << "// Generated by make_font from Linux console fonts; do not edit.\n"
               "#include \"pc/vga/font.h\"\n\nnamespace pc::vga {\n\n";
        write_table(out, "kFont8x16", font16);
        write_table(out, "kFont8x8", font8);
        out << "}  // namespace pc::vga\n";
        if (!asset_files::write_file(argv[1], out.str())) return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_font: %s\n", e.what());
        return 1;
    }
    return 0;
}
