// Draws the art musicshow carries: the 360x480 picture in 256 colours, its palette of
// 6-bit DAC values and the 80x50 closing text screen.
//
//   musicshow_artgen OUTDIR [PREVIEW.ppm]
//
// Writes OUTDIR/picture.bin (172,800 bytes, rows top to bottom), OUTDIR/palette.bin (768)
// and OUTDIR/closing.bin (8,000). PREVIEW gets the picture as a 640x480 PPM.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "tools/asset_files.h"

namespace {

// --- geometry: a stroke font drawn as distance fields ---

struct Point {
    double x, y;
};

// Glyphs on a grid 4 wide (2 for I) and 6 tall, y down; each stroke a polyline.
struct Glyph {
    char ch;
    double width;
    std::vector<std::vector<Point>> strokes;
};

const std::vector<Glyph>& glyphs() {
    static const std::vector<Glyph> table = {
        {'A', 4, {{{0, 6}, {0, 1}, {1, 0}, {3, 0}, {4, 1}, {4, 6}}, {{0, 3.2}, {4, 3.2}}}},
        {'B',
         4,
         {{{0, 0}, {0, 6}, {3, 6}, {4, 5}, {4, 4}, {3, 3}, {0, 3}},
          {{0, 0}, {3, 0}, {4, 1}, {4, 2}, {3, 3}}}},
        {'D', 4, {{{0, 0}, {0, 6}, {3, 6}, {4, 5}, {4, 1}, {3, 0}, {0, 0}}}},
        {'F', 4, {{{4, 0}, {0, 0}, {0, 6}}, {{0, 3}, {3, 3}}}},
        {'G',
         4,
         {{{4, 1}, {3, 0}, {1, 0}, {0, 1}, {0, 5}, {1, 6}, {3, 6}, {4, 5}, {4, 3.2}, {2.2, 3.2}}}},
        {'H', 4, {{{0, 0}, {0, 6}}, {{4, 0}, {4, 6}}, {{0, 3}, {4, 3}}}},
        {'I', 2, {{{1, 0}, {1, 6}}, {{0, 0}, {2, 0}}, {{0, 6}, {2, 6}}}},
        {'L', 4, {{{0, 0}, {0, 6}, {4, 6}}}},
        {'M', 4, {{{0, 6}, {0, 0}, {2, 2.6}, {4, 0}, {4, 6}}}},
        {'N', 4, {{{0, 6}, {0, 0}, {4, 6}, {4, 0}}}},
        {'O', 4, {{{1, 0}, {3, 0}, {4, 1}, {4, 5}, {3, 6}, {1, 6}, {0, 5}, {0, 1}, {1, 0}}}},
        {'R',
         4,
         {{{0, 6}, {0, 0}, {3, 0}, {4, 1}, {4, 2}, {3, 3}, {0, 3}}, {{3, 3}, {4, 4}, {4, 6}}}},
        {'S',
         4,
         {{{4, 1},
           {3, 0},
           {1, 0},
           {0, 1},
           {0, 2},
           {1, 3},
           {3, 3},
           {4, 4},
           {4, 5},
           {3, 6},
           {1, 6},
           {0, 5}}}},
        {'T', 4, {{{0, 0}, {4, 0}}, {{2, 0}, {2, 6}}}},
        {' ', 2, {}},
    };
    return table;
}

const Glyph& glyph(char ch) {
    for (const Glyph& g : glyphs()) {
        if (g.ch == ch) return g;
    }
    std::fprintf(stderr, "musicshow_artgen: no glyph for '%c'\n", ch);
    std::exit(1);
}

struct Segment {
    Point a, b;
};

double distance_to(const Segment& s, Point p) {
    double dx = s.b.x - s.a.x, dy = s.b.y - s.a.y;
    double length2 = dx * dx + dy * dy;
    double t = length2 > 0 ? ((p.x - s.a.x) * dx + (p.y - s.a.y) * dy) / length2 : 0;
    t = std::clamp(t, 0.0, 1.0);
    double ex = s.a.x + t * dx - p.x, ey = s.a.y + t * dy - p.y;
    return std::sqrt(ex * ex + ey * ey);
}

// A line of lettering placed in a square-pixel drawing space.
struct Lettering {
    std::vector<Segment> segments;
    double top = 0, bottom = 0;

    double distance(Point p) const {
        double best = 1e9;
        for (const Segment& s : segments) best = std::min(best, distance_to(s, p));
        return best;
    }
    // 0 at the top of the letters, 1 at their baseline.
    double height_fraction(double y) const { return (y - top) / (bottom - top); }
};

// Centred on centre_x; cell is the size of one grid unit; slant shears the tops right.
Lettering set_text(std::string_view text, double centre_x, double top, double cell_x, double cell_y,
                   double gap, double slant = 0) {
    double width = 0;
    for (char ch : text) width += glyph(ch).width + gap;
    width -= gap;
    Lettering l;
    l.top = top;
    l.bottom = top + 6 * cell_y;
    double pen = centre_x - width * cell_x / 2;
    for (char ch : text) {
        const Glyph& g = glyph(ch);
        auto place = [&](Point q) {
            return Point{pen + q.x * cell_x + slant * (6 - q.y) * cell_y, top + q.y * cell_y};
        };
        for (const auto& stroke : g.strokes) {
            for (std::size_t i = 0; i + 1 < stroke.size(); ++i) {
                l.segments.push_back({place(stroke[i]), place(stroke[i + 1])});
            }
        }
        pen += (g.width + gap) * cell_x;
    }
    return l;
}

// --- the palette ---

struct Rgb {
    double r, g, b;
};

using Palette = std::array<std::uint8_t, 768>;

struct Ramp {
    int first, count;
    int at(double t) const { return first + std::clamp(static_cast<int>(t * count), 0, count - 1); }
};

constexpr Ramp SKY{1, 36};
constexpr Ramp STARS{37, 6};
constexpr Ramp SUN{43, 30};
constexpr Ramp FAR_HILLS{73, 10};
constexpr Ramp NEAR_HILLS{83, 10};
constexpr Ramp FLOOR{93, 8};
constexpr Ramp GRID{101, 16};
constexpr Ramp CHROME_SKY{117, 16};
constexpr Ramp CHROME_EARTH{133, 16};
constexpr int BACKGROUND = 0;  // black: outlines and the picture's background colour
constexpr Ramp SHADOW{149, 4};
constexpr Ramp NEON{153, 16};

void fill_ramp(Palette& p, Ramp ramp, std::vector<Rgb> stops) {
    for (int i = 0; i < ramp.count; ++i) {
        double t = ramp.count == 1 ? 0 : static_cast<double>(i) / (ramp.count - 1);
        double pos = t * (stops.size() - 1);
        std::size_t k = std::min(static_cast<std::size_t>(pos), stops.size() - 2);
        double f = pos - k;
        const Rgb& a = stops[k];
        const Rgb& b = stops[k + 1];
        std::uint8_t* e = &p[3 * (ramp.first + i)];
        e[0] = static_cast<std::uint8_t>(std::lround(a.r + (b.r - a.r) * f));
        e[1] = static_cast<std::uint8_t>(std::lround(a.g + (b.g - a.g) * f));
        e[2] = static_cast<std::uint8_t>(std::lround(a.b + (b.b - a.b) * f));
    }
}

Palette make_palette() {
    Palette p{};
    fill_ramp(p, SKY, {{0, 0, 6}, {6, 1, 20}, {22, 3, 34}, {46, 8, 40}, {58, 22, 36}});
    fill_ramp(p, STARS, {{20, 20, 30}, {63, 63, 63}});
    fill_ramp(p, SUN, {{63, 62, 28}, {63, 44, 12}, {62, 22, 18}, {54, 6, 36}});
    fill_ramp(p, FAR_HILLS, {{30, 8, 40}, {12, 3, 24}});
    fill_ramp(p, NEAR_HILLS, {{18, 4, 28}, {3, 0, 9}});
    fill_ramp(p, FLOOR, {{14, 2, 22}, {2, 0, 6}});
    fill_ramp(p, GRID, {{6, 2, 16}, {10, 30, 46}, {30, 56, 63}, {56, 63, 63}});
    fill_ramp(p, CHROME_SKY, {{4, 10, 34}, {18, 36, 58}, {44, 56, 63}, {63, 63, 63}});
    fill_ramp(p, CHROME_EARTH, {{14, 5, 2}, {36, 16, 4}, {60, 38, 12}, {63, 60, 44}});
    fill_ramp(p, SHADOW, {{5, 0, 12}, {16, 2, 24}});
    fill_ramp(p, NEON, {{12, 0, 20}, {36, 2, 40}, {63, 16, 52}, {63, 56, 63}});
    return p;
}

// --- the picture: 360x480 pixels shown at 4:3, drawn in 640x480 square units ---

constexpr int WIDTH = 360;
constexpr int HEIGHT = 480;
constexpr double SPACE_WIDTH = 640;
constexpr double HORIZON = 300;
constexpr double SUN_X = 320, SUN_Y = 222, SUN_RADIUS = 118;

const double BAYER[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

double dither(int x, int y) {
    return (BAYER[y & 3][x & 3] + 0.5) / 16;
}

// A smooth gradient over a ramp, ordered-dithered between neighbouring entries.
int shade(Ramp ramp, double t, int x, int y) {
    double pos = std::clamp(t, 0.0, 1.0) * (ramp.count - 1);
    int base = static_cast<int>(pos);
    if (pos - base > dither(x, y)) ++base;
    return ramp.first + std::min(base, ramp.count - 1);
}

std::uint32_t hash(std::uint32_t v) {
    v ^= v >> 16;
    v *= 0x7FEB352D;
    v ^= v >> 15;
    v *= 0x846CA68B;
    v ^= v >> 16;
    return v;
}

double far_ridge(double u) {
    return HORIZON - 44 - 22 * std::sin(u * 0.011 + 1.3) - 14 * std::sin(u * 0.029 + 0.4) -
           6 * std::sin(u * 0.083 + 2.0);
}

double near_ridge(double u) {
    double valley = std::abs(u - 320) / 320;  // lower in the middle, so the sun shows
    return HORIZON - 8 - 34 * valley * valley - 9 * std::sin(u * 0.043 + 0.7) -
           4 * std::sin(u * 0.13 + 1.1);
}

int star_at(int x, int y) {
    if (y >= 200) return -1;
    std::uint32_t h = hash(static_cast<std::uint32_t>(y * WIDTH + x) * 2654435761u);
    if (h % 1000 < 6) return STARS.first + static_cast<int>(h / 1000 % STARS.count);
    return -1;
}

int sun_pixel(double u, double v, int x, int y) {
    double dx = u - SUN_X, dy = v - SUN_Y;
    if (dx * dx + dy * dy > SUN_RADIUS * SUN_RADIUS) return -1;
    double t = (v - (SUN_Y - SUN_RADIUS)) / (2 * SUN_RADIUS);
    // Bands cut out of the lower half, wider towards the horizon.
    if (v > SUN_Y - 10) {
        double depth = (v - (SUN_Y - 10)) / (SUN_RADIUS + 10);
        double period = 22 - 8 * depth;
        double gap = 1.5 + 7 * depth;
        if (std::fmod(v - (SUN_Y - 10), period) > period - gap) return -1;
    }
    return shade(SUN, t, x, y);
}

int sky_pixel(double u, double v, int x, int y) {
    if (int sun = sun_pixel(u, v, x, y); sun >= 0) return sun;
    if (int star = star_at(x, y); star >= 0) return star;
    return shade(SKY, v / HORIZON, x, y);
}

int hills_pixel(double u, double v, int x, int y) {
    double near_top = near_ridge(u);
    if (v >= near_top) {
        if (v < near_top + 1.5) return NEAR_HILLS.first;  // rim light
        return shade(NEAR_HILLS, 0.15 + (v - near_top) / (HORIZON - near_top + 1), x, y);
    }
    double far_top = far_ridge(u);
    if (v >= far_top) {
        if (v < far_top + 1.5) return FAR_HILLS.first;
        return shade(FAR_HILLS, 0.1 + (v - far_top) / (HORIZON - far_top + 1), x, y);
    }
    return -1;
}

// The floor: a grid running to the vanishing point on the horizon.
int floor_pixel(double u, double v, int x, int y) {
    double below = v - HORIZON;
    double depth = 60 / below;  // world distance of this line of the screen
    double world_x = (u - SUN_X) * depth / 60;
    double along = depth * 6;
    double fade = std::clamp(below / 180, 0.0, 1.0);
    // How close this pixel lies to a grid line, in pixels.
    double across_line = std::abs(world_x - std::round(world_x)) * 60 / depth;
    double depth_line = std::abs(along - std::round(along)) / (6 * 60 / (below * below));
    // Lines closer together than a few pixels would merge into a band: let them fade.
    double depth_spacing = below * below / 360;
    double across_spacing = 60 / depth;
    double depth_glow = std::clamp(1.4 - depth_line / 1.6, 0.0, 1.0) *
                        std::clamp((depth_spacing - 1.5) / 6, 0.0, 1.0);
    double across_glow = std::clamp(1.4 - across_line / 1.6, 0.0, 1.0) *
                         std::clamp((across_spacing - 1.0) / 4, 0.0, 1.0);
    double glow = std::max(depth_glow, across_glow) * (0.3 + 0.7 * fade);
    if (glow > 0.08) return shade(GRID, glow, x, y);
    return shade(FLOOR, fade, x, y);
}

struct Art {
    Lettering logo, subtitle;
};

int logo_pixel(const Lettering& logo, double u, double v) {
    constexpr double stroke = 10.5, outline = 3.0;
    double d = logo.distance({u, v});
    if (d < stroke) {
        double t = logo.height_fraction(v);
        int index = t < 0.52 ? CHROME_SKY.at(std::clamp(t / 0.52, 0.0, 1.0))
                             : CHROME_EARTH.at((t - 0.52) / 0.48);
        if (d < stroke * 0.3) {  // sheen along the middle of the strokes
            const Ramp& ramp = t < 0.52 ? CHROME_SKY : CHROME_EARTH;
            index = std::min(index + 2, ramp.first + ramp.count - 1);
        }
        return index;
    }
    if (d < stroke + outline) return BACKGROUND;
    double shadow = logo.distance({u - 7, v - 7});
    if (shadow < stroke) return SHADOW.first + 1;
    if (shadow < stroke + outline) return SHADOW.first;
    return -1;
}

int subtitle_pixel(const Lettering& text, double u, double v, int x, int y) {
    double d = text.distance({u, v});
    if (d < 1.6) return NEON.first + NEON.count - 1;
    if (d < 3.2) return NEON.first + NEON.count - 2;
    if (d > 12) return -1;
    double glow = 1 - (d - 3.2) / 8.8;
    int index = shade(Ramp{NEON.first, NEON.count - 2}, glow * glow, x, y);
    return index == NEON.first ? -1 : index;  // the faintest glow leaves the floor
}

std::vector<std::uint8_t> draw_picture(const Art& art) {
    std::vector<std::uint8_t> pixels(WIDTH * HEIGHT);
    for (int y = 0; y < HEIGHT; ++y) {
        for (int x = 0; x < WIDTH; ++x) {
            double u = (x + 0.5) * SPACE_WIDTH / WIDTH, v = y + 0.5;
            int index = logo_pixel(art.logo, u, v);
            if (index < 0) index = subtitle_pixel(art.subtitle, u, v, x, y);
            if (index < 0 && v < HORIZON) index = hills_pixel(u, v, x, y);
            if (index < 0) index = v < HORIZON ? sky_pixel(u, v, x, y) : floor_pixel(u, v, x, y);
            pixels[y * WIDTH + x] = static_cast<std::uint8_t>(index);
        }
    }
    return pixels;
}

// --- the closing screen: 80x50 text cells, character then attribute ---

constexpr int COLUMNS = 80, ROWS = 50;
constexpr std::uint8_t UPPER_HALF = 0xDF, LOWER_HALF = 0xDC, FULL_BLOCK = 0xDB;
constexpr std::uint8_t BLACK = 0x0, DARK_GREY = 0x8, LIGHT_GREY = 0x7, WHITE = 0xF;

struct TextScreen {
    std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(COLUMNS * ROWS * 2, 0);
    TextScreen() {
        for (int i = 0; i < COLUMNS * ROWS; ++i) {
            bytes[2 * i] = ' ';
            bytes[2 * i + 1] = LIGHT_GREY;
        }
    }
    void put(int column, int row, std::uint8_t ch, std::uint8_t attribute) {
        if (column < 0 || column >= COLUMNS || row < 0 || row >= ROWS) return;
        bytes[2 * (row * COLUMNS + column)] = ch;
        bytes[2 * (row * COLUMNS + column) + 1] = attribute;
    }
    void write(int column, int row, std::string_view text, std::uint8_t attribute) {
        for (char ch : text) put(column++, row, static_cast<std::uint8_t>(ch), attribute);
    }
    void centre(int row, std::string_view text, std::uint8_t attribute) {
        write((COLUMNS - static_cast<int>(text.size())) / 2, row, text, attribute);
    }
};

// Two pixels of one cell, each black, dark grey, light grey or white, as a half block.
// The background can only be black or light grey: a white over dark grey cell keeps the top.
void put_pixels(TextScreen& s, int column, int row, std::uint8_t top, std::uint8_t bottom) {
    if (top == bottom) {
        if (top == BLACK) return;
        s.put(column, row, FULL_BLOCK, top);
    } else if (bottom == BLACK) {
        s.put(column, row, UPPER_HALF, top);
    } else if (top == BLACK) {
        s.put(column, row, LOWER_HALF, bottom);
    } else if (bottom == LIGHT_GREY) {
        s.put(column, row, UPPER_HALF, static_cast<std::uint8_t>(LIGHT_GREY << 4 | top));
    } else if (top == LIGHT_GREY) {
        s.put(column, row, LOWER_HALF, static_cast<std::uint8_t>(LIGHT_GREY << 4 | bottom));
    } else {
        s.put(column, row, UPPER_HALF, top);
    }
}

// Block letters drawn with half blocks: a cell is 8 units wide, a half cell 4.8 tall.
void draw_block_logo(TextScreen& s) {
    constexpr double cell_w = 8, half_h = 4.8;
    const Lettering lines[] = {set_text("STAR", 320, 3.7 * half_h, 26, 14, 0.9, 0.1),
                               set_text("FALL", 320, 28.6 * half_h, 26, 14, 0.9, 0.1)};
    auto pixel = [&](int column, int half_row) -> std::uint8_t {
        Point p{(column + 0.5) * cell_w, (half_row + 0.5) * half_h};
        for (const Lettering& l : lines) {
            if (l.distance(p) >= 10.5) continue;
            double t = l.height_fraction(p.y);
            if (t < 0.42) return WHITE;
            if (t < 0.72) return LIGHT_GREY;
            return DARK_GREY;
        }
        return BLACK;
    };
    for (int row = 0; row < 25; ++row) {
        for (int column = 0; column < COLUMNS; ++column) {
            std::uint8_t top = pixel(column, 2 * row), bottom = pixel(column, 2 * row + 1);
            put_pixels(s, column, row, top, bottom);
            // A shaded shadow down and to the right of the letters.
            bool lit = top != BLACK || bottom != BLACK;
            if (!lit && row > 0 && column > 1 &&
                (pixel(column - 2, 2 * row - 2) != BLACK ||
                 pixel(column - 2, 2 * row - 1) != BLACK)) {
                s.put(column, row, 0xB0, DARK_GREY);
            }
        }
    }
    // A few stars around the letters.
    const struct {
        int column, row;
        std::uint8_t ch, attribute;
    } stars[] = {{3, 1, '*', 0x0E},   {74, 3, '+', 0x0B}, {8, 12, 0xFA, 0x0B},
                 {70, 13, '*', 0x0D}, {5, 22, '+', 0x09}, {76, 23, '*', 0x0E}};
    for (const auto& star : stars) s.put(star.column, star.row, star.ch, star.attribute);
}

void dotted_rule(TextScreen& s, int row) {
    for (int column = 2; column < COLUMNS - 2; ++column) s.put(column, row, 0xFA, DARK_GREY);
}

TextScreen make_closing_screen() {
    TextScreen s;
    draw_block_logo(s);
    dotted_rule(s, 26);
    s.centre(27, "S T A R F A L L   p r e s e n t s   M I D N I G H T   O R B I T", WHITE);
    dotted_rule(s, 28);
    const char* advert[] = {
        "Tired of slow boards?  Dial into the freshest files in the galaxy:",
        "",
        "\xAF\xAF  T H E   N E O N   A T T I C  \xAE\xAE",
        "",
        "+1 (555) 013-2048  \xFA  2400-14400 baud  \xFA  24 hours a day",
        "2 GB of demos, music disks and graphics  \xFA  no ratios for artists",
        "Sysop: Cobalt  \xFA  Co-sysops: Static and Hex",
        "",
        "STARFALL world headquarters  \xFA  member boards wanted!",
    };
    for (int i = 0; i < 9; ++i) {
        std::uint8_t attribute = i == 2 ? WHITE : (i == 8 ? DARK_GREY : LIGHT_GREY);
        if (i == 2) {
            s.centre(29 + i, advert[i], 0x0D);  // the board's name in colour
        } else {
            s.centre(29 + i, advert[i], attribute);
        }
    }
    dotted_rule(s, 38);
    const char* credits[][2] = {
        {"code", "Quill of Starfall"},          {"music", "Arpeggio of Starfall"},
        {"graphics", "Pixelwitch of Starfall"}, {"closing screen", "Static"},
        {"support", "Hex, Cobalt, Lumen"},      {"released", "at the Midnight Orbit party"},
    };
    for (int i = 0; i < 6; ++i) {
        int row = 40 + i;
        std::string label = credits[i][0];
        s.write(18, row, label, LIGHT_GREY);
        for (int c = 18 + static_cast<int>(label.size()) + 1; c < 37; ++c)
            s.put(c, row, 0xFA, DARK_GREY);
        s.write(38, row, credits[i][1], WHITE);
    }
    s.centre(47, "greetings to every crew that still codes for the bare metal", DARK_GREY);
    return s;
}

// --- output ---

bool write_preview(const std::string& path, const std::vector<std::uint8_t>& pixels,
                   const Palette& palette) {
    std::string out = "P6\n640 480\n255\n";
    for (int y = 0; y < HEIGHT; ++y) {
        for (int u = 0; u < 640; ++u) {
            const std::uint8_t* e = &palette[3 * pixels[y * WIDTH + u * WIDTH / 640]];
            for (int c = 0; c < 3; ++c) out.push_back(static_cast<char>(e[c] * 255 / 63));
        }
    }
    return asset_files::write_file(path, out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: musicshow_artgen OUTDIR [PREVIEW.ppm]\n");
        return 2;
    }
    std::string dir = argv[1];
    Art art{set_text("STARFALL", 320, 34, 12.5, 15, 1.5, 0.18),
            set_text("MIDNIGHT ORBIT", 320, 398, 6.5, 7, 1.6)};
    std::vector<std::uint8_t> picture = draw_picture(art);
    Palette palette = make_palette();
    TextScreen closing = make_closing_screen();
    bool ok = asset_files::write_file(dir + "/picture.bin", picture) &&
              asset_files::write_file(dir + "/palette.bin", {palette.begin(), palette.end()}) &&
              asset_files::write_file(dir + "/closing.bin", closing.bytes);
    if (ok && argc == 3) ok = write_preview(argv[2], picture, palette);
    return ok ? 0 : 1;
}
