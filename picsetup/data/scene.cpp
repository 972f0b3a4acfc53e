#include "picsetup/data/scene.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "pc/vga/font.h"

namespace scene {

namespace {

// Palette: ramps of colours, each drawn in horizontal bands so that lines compress well.
constexpr int SKY = 1, SKY_COLOURS = 63;
constexpr int SUN = 64, SUN_COLOURS = 32;
constexpr int FAR_LIT = 96, FAR_SHADE = 112, FAR_COLOURS = 16;
constexpr int NEAR_LIT = 128, NEAR_SHADE = 144, NEAR_COLOURS = 16;
constexpr int WATER = 160, WATER_COLOURS = 32;
constexpr int CHROME = 192, CHROME_COLOURS = 32;
constexpr int GLINT = 224, GLINT_COLOURS = 8;
constexpr int STAR = 232, STAR_COLOURS = 8;
constexpr int SHADOW = 248, CAPTION = 249, CAPTION_DIM = 250, SNOW_LIT = 251, SNOW_SHADE = 252;

constexpr double HORIZON = 0.60;
constexpr double SUN_U = 2.0 / 3.0, SUN_V = 0.41, SUN_RADIUS = 0.21;

struct Rgb {
    double r, g, b;
};

Rgb mix(Rgb a, Rgb b, double t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

// A ramp through evenly spaced key colours.
Rgb ramp(std::initializer_list<Rgb> keys, double t) {
    std::vector<Rgb> k(keys);
    t = std::clamp(t, 0.0, 1.0) * double(k.size() - 1);
    auto i = std::min<std::size_t>(static_cast<std::size_t>(t), k.size() - 2);
    return mix(k[i], k[i + 1], t - double(i));
}

void set(pcx::Image& image, int index, Rgb c) {
    auto byte = [](double v) { return static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0)); };
    image.palette[index * 3] = byte(c.r);
    image.palette[index * 3 + 1] = byte(c.g);
    image.palette[index * 3 + 2] = byte(c.b);
}

void fill_palette(pcx::Image& image) {
    for (int i = 0; i < SKY_COLOURS; ++i)
        set(image, SKY + i,
            ramp({{8, 4, 36},
                  {52, 16, 96},
                  {150, 36, 128},
                  {236, 84, 96},
                  {252, 164, 84},
                  {255, 224, 150}},
                 i / double(SKY_COLOURS - 1)));
    for (int i = 0; i < SUN_COLOURS; ++i)
        set(image, SUN + i,
            ramp({{255, 252, 184}, {255, 200, 72}, {252, 120, 48}, {228, 40, 96}},
                 i / double(SUN_COLOURS - 1)));
    for (int i = 0; i < FAR_COLOURS; ++i) {
        double t = i / double(FAR_COLOURS - 1);
        set(image, FAR_LIT + i, ramp({{150, 84, 164}, {112, 52, 132}, {150, 70, 120}}, t));
        set(image, FAR_SHADE + i, ramp({{84, 40, 116}, {64, 28, 100}, {100, 40, 100}}, t));
    }
    for (int i = 0; i < NEAR_COLOURS; ++i) {
        double t = i / double(NEAR_COLOURS - 1);
        set(image, NEAR_LIT + i, ramp({{60, 24, 80}, {36, 12, 56}}, t));
        set(image, NEAR_SHADE + i, ramp({{28, 8, 48}, {16, 4, 32}}, t));
    }
    for (int i = 0; i < WATER_COLOURS; ++i)
        set(image, WATER + i,
            ramp({{212, 96, 120}, {120, 40, 120}, {40, 16, 84}, {8, 4, 32}},
                 i / double(WATER_COLOURS - 1)));
    for (int i = 0; i < CHROME_COLOURS; ++i)
        set(image, CHROME + i,
            ramp({{24, 56, 176},
                  {112, 176, 252},
                  {244, 248, 255},
                  {96, 44, 24},
                  {216, 136, 48},
                  {255, 232, 140}},
                 i / double(CHROME_COLOURS - 1)));
    for (int i = 0; i < GLINT_COLOURS; ++i)
        set(image, GLINT + i,
            ramp({{255, 236, 150}, {248, 96, 84}}, i / double(GLINT_COLOURS - 1)));
    for (int i = 0; i < STAR_COLOURS; ++i)
        set(image, STAR + i,
            ramp({{255, 255, 255}, {140, 100, 180}}, i / double(STAR_COLOURS - 1)));
    set(image, SHADOW, {12, 0, 28});
    set(image, CAPTION, {236, 236, 255});
    set(image, CAPTION_DIM, {172, 148, 220});
    set(image, SNOW_LIT, {236, 220, 248});
    set(image, SNOW_SHADE, {176, 150, 212});
}

// A hash of two integers, 0 to 1.
double noise(int a, int b) {
    std::uint32_t h =
        static_cast<std::uint32_t>(a) * 374761393u + static_cast<std::uint32_t>(b) * 668265263u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return double((h ^ (h >> 16)) & 0xFFFFFF) / double(0x1000000);
}

int band(double t, int colours) {
    return std::clamp(static_cast<int>(t * colours), 0, colours - 1);
}

double far_ridge(double u) {
    return HORIZON - (0.085 + 0.075 * std::fabs(std::sin(u * 4.1 + 0.3)) +
                      0.03 * std::fabs(std::sin(u * 11.3 + 1.0)) + 0.008 * std::sin(u * 37.0));
}

double near_ridge(double u) {
    auto hill = [u](double centre, double half_width, double height) {
        double d = std::max(0.0, 1.0 - std::fabs(u - centre) / half_width);
        return height * d * d;
    };
    return HORIZON -
           (hill(0.05, 0.42, 0.17) + hill(1.30, 0.36, 0.14) + 0.006 * std::sin(u * 53.0) + 0.004);
}

// A slope facing the sun is lit; the sun stands at SUN_U.
bool lit(double (*ridge)(double), double u) {
    double slope = ridge(u + 0.03) - ridge(u - 0.03);  // > 0: the ground falls to the right
    return u < SUN_U ? slope > 0 : slope < 0;
}

int sky_or_sun(double u, double v, int x, int y) {
    double du = u - SUN_U, dv = v - SUN_V;
    if (du * du + dv * dv < SUN_RADIUS * SUN_RADIUS) {
        // Bands cut out of the lower half, wider toward the horizon.
        double below = v - (SUN_V - 0.03);
        bool gap = false;
        if (below > 0) {
            double period = 0.036, width = 0.004 + below * 0.09;
            gap = std::fmod(below, period) < width;
        }
        if (!gap) return SUN + band((v - (SUN_V - SUN_RADIUS)) / (2 * SUN_RADIUS), SUN_COLOURS);
    }
    if (v < 0.36 && noise(x, y) < 0.0016 * (1.0 - v / 0.36))
        return STAR + band(v / 0.36 + noise(y, x) * 0.3, STAR_COLOURS);
    return SKY + band(v / HORIZON, SKY_COLOURS);
}

int land(double u, double v) {
    double near = near_ridge(u);
    if (v > near) {
        int depth = band((v - (HORIZON - 0.18)) / 0.18, NEAR_COLOURS);
        return (lit(near_ridge, u) ? NEAR_LIT : NEAR_SHADE) + depth;
    }
    double far = far_ridge(u);
    if (v > far) {
        bool sunny = lit(far_ridge, u);
        if (v - far < 0.014 && far < HORIZON - 0.13) return sunny ? SNOW_LIT : SNOW_SHADE;
        int depth = band((v - (HORIZON - 0.2)) / 0.2, FAR_COLOURS);
        return (sunny ? FAR_LIT : FAR_SHADE) + depth;
    }
    return -1;
}

// The lake mirrors the hills and the sun, broken up by ripples.
int water(double u, double v, int y, int height) {
    double below = (v - HORIZON) / (1.0 - HORIZON);
    int row = y;
    int base = WATER + band(below, WATER_COLOURS);
    double ripple_cell = std::floor(u * (18 + below * 30));
    bool ripple = noise(row / 2, static_cast<int>(ripple_cell)) < 0.18;
    double mirror = HORIZON - (v - HORIZON) * 0.9;
    if (mirror > near_ridge(u) && !ripple) return NEAR_SHADE + NEAR_COLOURS - 1;
    double half_width = 0.05 + 0.32 * below;
    if (std::fabs(u - SUN_U) < half_width) {
        double cell = std::floor((u - SUN_U) * (40 - below * 20));
        if (noise(row / (1 + height / 240), static_cast<int>(cell) + 1000) < 0.55 - 0.35 * below)
            return GLINT + band(below * 1.4, GLINT_COLOURS);
    }
    if (ripple) return std::max(WATER, base - 3);
    return base;
}

// Text in the ROM font, each font pixel a block of scale_x by scale_y; colour by row.
template <class Colour>
void draw_text(pcx::Image& image, const std::string& text, int left, int top, int scale_x,
               int scale_y, Colour colour) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const std::uint8_t* glyph = &pc::vga::kFont8x16[static_cast<std::uint8_t>(text[i]) * 16];
        for (int gy = 0; gy < 16 * scale_y; ++gy) {
            for (int gx = 0; gx < 8 * scale_x; ++gx) {
                if (!(glyph[gy / scale_y] & (0x80 >> (gx / scale_x)))) continue;
                int x = left + int(i) * 8 * scale_x + gx, y = top + gy;
                if (x < 0 || y < 0 || x >= image.width || y >= image.height) continue;
                image.pixels[std::size_t(y) * image.width + x] =
                    static_cast<std::uint8_t>(colour(gy, 16 * scale_y));
            }
        }
    }
}

int text_width(const std::string& text, int scale_x) {
    return int(text.size()) * 8 * scale_x;
}

}  // namespace

pcx::Image draw(const Layout& l) {
    pcx::Image image;
    image.width = l.width;
    image.height = l.height;
    image.pixels.resize(std::size_t(l.width) * l.height);
    fill_palette(image);

    for (int y = 0; y < l.height; ++y) {
        double v = (y + 0.5) / l.height;
        for (int x = 0; x < l.width; ++x) {
            double u = (x + 0.5) / l.width * 4.0 / 3.0;
            int colour;
            if (v >= HORIZON) {
                colour = water(u, v, y, l.height);
            } else {
                colour = land(u, v);
                if (colour < 0) colour = sky_or_sun(u, v, x, y);
            }
            image.pixels[std::size_t(y) * l.width + x] = static_cast<std::uint8_t>(colour);
        }
    }

    const std::string title = "LUMEN";
    int shadow = std::max(2, l.title_scale_x * 2 / 3);
    draw_text(image, title, l.title_x + shadow, l.title_y + shadow, l.title_scale_x,
              l.title_scale_y, [](int, int) { return SHADOW; });
    draw_text(image, title, l.title_x, l.title_y, l.title_scale_x, l.title_scale_y,
              [](int row, int rows) { return CHROME + band((row + 0.5) / rows, CHROME_COLOURS); });

    const std::string subtitle = "PICTURE  LOADER";
    int sub_x = (l.width - text_width(subtitle, l.subtitle_scale_x)) / 2;
    draw_text(image, subtitle, sub_x + 1, l.subtitle_y + 1, l.subtitle_scale_x, l.subtitle_scale_y,
              [](int, int) { return SHADOW; });
    draw_text(image, subtitle, sub_x, l.subtitle_y, l.subtitle_scale_x, l.subtitle_scale_y,
              [](int, int) { return CAPTION; });

    int caption_y = l.height - 16 * l.caption_scale_y - 6;
    int caption_x = l.width - text_width(l.caption, 1) - 8;
    draw_text(image, l.caption, caption_x, caption_y, 1, l.caption_scale_y,
              [](int, int) { return CAPTION_DIM; });
    return image;
}

}  // namespace scene
