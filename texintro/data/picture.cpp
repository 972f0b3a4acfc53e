#include "picture.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace assets {

namespace {

constexpr int kHorizon = 122;
constexpr int kPanelLeft = 209, kPanelRight = 278, kPanelTop = 1, kPanelBottom = 70;
constexpr int kBevel = 4;

// Colour indexes the picture may take: not the glyph ramps, not the panel colour, and not
// 42h, which must not appear between the palette chunk and the body.
bool reserved(int index) {
    return index == 0 || index == 0x42 || index == kPanelColour || (index >= 33 && index <= 39) ||
           (index >= 97 && index <= 103) || (index >= 129 && index <= 135) ||
           (index >= 177 && index <= 183);
}

class Colours {
  public:
    explicit Colours(Palette& palette) : palette_(palette) {}
    std::uint8_t add(Rgb rgb) {
        while (reserved(next_)) ++next_;
        if (next_ > 255) throw std::runtime_error("palette full");
        palette_[next_] = rgb;
        return static_cast<std::uint8_t>(next_++);
    }
    std::vector<std::uint8_t> ramp(Rgb from, Rgb to, int count) {
        std::vector<std::uint8_t> out;
        for (int i = 0; i < count; ++i)
            out.push_back(add(mix(from, to, count == 1 ? 0.0 : double(i) / (count - 1))));
        return out;
    }
    static Rgb mix(Rgb a, Rgb b, double t) {
        auto m = [t](int x, int y) {
            return static_cast<std::uint8_t>(std::lround(x + (y - x) * t));
        };
        return {m(a.r, b.r), m(a.g, b.g), m(a.b, b.b)};
    }

  private:
    Palette& palette_;
    int next_ = 1;
};

// A fixed pseudo-random sequence, so that every build draws the same picture.
class Random {
  public:
    explicit Random(std::uint32_t seed) : state_(seed) {}
    std::uint32_t next() {
        state_ = state_ * 1664525u + 1013904223u;
        return state_ >> 8;
    }
    double unit() { return (next() & 0xFFFF) / 65536.0; }

  private:
    std::uint32_t state_;
};

constexpr int kBayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

// A ridge line by midpoint displacement: heights above the horizon for every column.
std::vector<double> ridge(std::uint32_t seed, double base, double roughness, double spread) {
    constexpr int kSpan = 512;
    std::vector<double> h(kSpan + 1, base);
    Random random(seed);
    h[0] = base + spread * (random.unit() - 0.5);
    h[kSpan] = base + spread * (random.unit() - 0.5);
    double amplitude = spread;
    for (int step = kSpan; step > 1; step /= 2) {
        for (int i = step / 2; i < kSpan; i += step) {
            h[i] = (h[i - step / 2] + h[i + step / 2]) / 2 + amplitude * (random.unit() - 0.5);
        }
        amplitude *= roughness;
    }
    return {h.begin(), h.begin() + kWidth};
}

struct Scene {
    Picture picture;
    Colours colours{picture.palette};
    std::uint8_t& at(int x, int y) { return picture.pixels[y * kWidth + x]; }
};

void draw_sky(Scene& s, int detail) {
    auto bands = s.colours.ramp({2, 1, 11}, {22, 4, 30}, 10);
    auto lower = s.colours.ramp({27, 5, 32}, {62, 36, 22}, 10);
    bands.insert(bands.end(), lower.begin(), lower.end());
    int count = static_cast<int>(bands.size());
    for (int y = 0; y < kHorizon; ++y) {
        // Bands grow narrower toward the horizon, where the glow changes fastest.
        double t = std::pow(double(y) / kHorizon, 0.8) * count;
        int band = std::min(count - 1, static_cast<int>(t));
        double into = t - band;
        double blend_rows = detail * 0.25;
        double rows_left = (1.0 - into) * (double(kHorizon) / count);
        for (int x = 0; x < kWidth; ++x) {
            std::uint8_t c = bands[band];
            if (band + 1 < count && rows_left < blend_rows) {
                double share = 0.5 * (1.0 - rows_left / blend_rows);
                if (kBayer[y & 3][x & 3] < share * 16) c = bands[band + 1];
            }
            s.at(x, y) = c;
        }
    }
}

void draw_stars(Scene& s) {
    auto shades = s.colours.ramp({28, 24, 42}, {63, 63, 63}, 4);
    Random random(0x5EED);
    for (int i = 0; i < 46; ++i) {
        int x = static_cast<int>(random.next() % kWidth);
        int y = static_cast<int>(random.next() % 52);
        int shade = static_cast<int>(random.next() % 4);
        if (x >= kPanelLeft - kBevel - 3 && x <= kPanelRight + kBevel + 3 &&
            y <= kPanelBottom + kBevel + 3)
            continue;
        s.at(x, y) = shades[shade];
        if (shade == 3 && x > 0 && x < kWidth - 1 && y > 0) {
            s.at(x - 1, y) = s.at(x + 1, y) = s.at(x, y - 1) = s.at(x, y + 1) = shades[0];
        }
    }
}

// Long thin streaks of cloud, drawn over the sky and the sun.
void draw_clouds(Scene& s) {
    auto shades = s.colours.ramp({40, 12, 40}, {16, 3, 26}, 3);
    Random random(0xC10D);
    for (int i = 0; i < 22; ++i) {
        int y = 30 + static_cast<int>(random.next() % 80);
        int length = 30 + static_cast<int>(random.next() % 110);
        int x = static_cast<int>(random.next() % (kWidth + length)) - length;
        int shade = y < 60 ? 2 : (y < 90 ? 1 : 0);
        for (int row = 0; row < 2; ++row) {
            int inset = row * (4 + length / 8);
            for (int px = x + inset; px < x + length - inset; ++px) {
                bool in_frame = px >= kPanelLeft - kBevel - 2 && px <= kPanelRight + kBevel + 2 &&
                                y + row <= kPanelBottom + kBevel + 2;
                if (px >= 0 && px < kWidth && !in_frame) s.at(px, y + row) = shades[shade];
            }
        }
    }
}

void draw_sun(Scene& s) {
    auto shades = s.colours.ramp({63, 62, 24}, {63, 16, 44}, 10);
    constexpr int cx = 104, cy = 88, radius = 44;
    for (int y = cy - radius; y < kHorizon; ++y) {
        int dy = y - cy;
        // Cuts across the lower half, thicker toward the horizon.
        if (dy > -8) {
            int k = (dy + 8) / 8;
            if ((dy + 8) % 8 < k) continue;
        }
        double half = std::sqrt(std::max(0.0, double(radius * radius - dy * dy)));
        int band = std::clamp((y - (cy - radius)) * 10 / (2 * radius), 0, 9);
        for (int x = static_cast<int>(std::ceil(cx - half)); x <= cx + half; ++x)
            s.at(x, y) = shades[band];
    }
}

void draw_mountains(Scene& s) {
    auto far = s.colours.ramp({30, 10, 42}, {20, 6, 34}, 2);
    auto back = s.colours.ramp({20, 6, 32}, {12, 3, 24}, 2);
    auto front = s.colours.ramp({10, 2, 20}, {5, 1, 12}, 2);
    auto far_ridge = ridge(11, 24, 0.62, 46);
    auto back_ridge = ridge(7, 18, 0.58, 40);
    auto near_ridge = ridge(23, 8, 0.6, 18);
    auto range = [&](const std::vector<double>& h, const std::vector<std::uint8_t>& c, int rim) {
        for (int x = 0; x < kWidth; ++x) {
            int top = kHorizon - static_cast<int>(std::lround(std::max(2.0, h[x])));
            for (int y = top; y < kHorizon; ++y) s.at(x, y) = y < top + rim ? c[0] : c[1];
        }
    };
    range(far_ridge, far, 1);
    range(back_ridge, back, 2);
    range(near_ridge, front, 1);
}

void draw_ground(Scene& s) {
    auto floor = s.colours.ramp({11, 1, 19}, {2, 0, 6}, 6);
    auto lines = s.colours.ramp({30, 5, 38}, {63, 22, 60}, 5);
    auto glow = s.colours.add({63, 44, 56});
    auto reflection = s.colours.ramp({63, 52, 30}, {48, 12, 40}, 5);
    constexpr int depth = kHeight - kHorizon;
    for (int y = kHorizon; y < kHeight; ++y) {
        int row = y - kHorizon;
        int band = std::min(5, row * 6 / depth);
        for (int x = 0; x < kWidth; ++x) s.at(x, y) = floor[band];
    }
    // Reflection of the sun: streaks that shorten with distance from the horizon.
    for (int k = 0; k < 9; ++k) {
        int y = kHorizon + 2 + k * 3 + k * k / 3;
        int half = 30 - k * 3;
        for (int x = 104 - half; x <= 104 + half; ++x) s.at(x, y) = reflection[std::min(4, k / 2)];
    }
    // Cross lines of the grid, in perspective.
    for (int k = 0; k < 12; ++k) {
        double z = 1.0 + k * 0.85;
        int y = kHorizon + static_cast<int>(std::lround((depth + 6) / z)) - 6;
        if (y <= kHorizon || y >= kHeight) continue;
        std::uint8_t c = lines[std::min(4, (y - kHorizon) * 5 / depth)];
        for (int x = 0; x < kWidth; ++x) s.at(x, y) = c;
        if (y - kHorizon > 40 && y + 1 < kHeight) {
            for (int x = 0; x < kWidth; ++x) s.at(x, y + 1) = c;
        }
    }
    // Lines toward the vanishing point.
    for (int i = -9; i <= 9; ++i) {
        for (int y = kHorizon + 1; y < kHeight; ++y) {
            double t = double(y - kHorizon) / depth;
            double x = 160 + i * 54 * t;
            int width = t > 0.55 ? 2 : 1;
            std::uint8_t c = lines[std::min(4, static_cast<int>(t * 5))];
            for (int w = 0; w < width; ++w) {
                int px = static_cast<int>(std::lround(x)) + w;
                if (px >= 0 && px < kWidth) s.at(px, y) = c;
            }
        }
    }
    for (int x = 0; x < kWidth; ++x) s.at(x, kHorizon) = glow;
}

// The panel the object spins over: a plain square in a bevelled frame.
void draw_panel(Scene& s) {
    auto light = s.colours.ramp({40, 36, 58}, {26, 22, 44}, 2);
    auto dark = s.colours.ramp({12, 9, 24}, {7, 5, 15}, 2);
    auto outline = s.colours.add({1, 0, 4});
    s.picture.palette[kPanelColour] = {3, 3, 11};
    int left = kPanelLeft - kBevel, right = kPanelRight + kBevel, bottom = kPanelBottom + kBevel;
    for (int y = 0; y <= bottom + 1; ++y) {
        for (int x = left - 1; x <= right + 1; ++x) {
            std::uint8_t c;
            if (x == left - 1 || x == right + 1 || y == bottom + 1) {
                c = outline;
            } else if (x >= kPanelLeft && x <= kPanelRight && y >= kPanelTop && y <= kPanelBottom) {
                c = kPanelColour;
            } else {
                int from_left = x - left, from_right = right - x, from_bottom = bottom - y;
                int from_top = y + kBevel - kPanelTop;
                int nearest = std::min({from_left, from_right, from_bottom, from_top});
                bool lit = nearest == from_left || nearest == from_top;
                if (from_bottom < kBevel && from_bottom <= from_left) lit = false;
                if (from_right < kBevel && from_right <= from_top) lit = false;
                c = lit ? light[nearest < 2 ? 0 : 1] : dark[nearest < 2 ? 1 : 0];
            }
            s.at(x, y) = c;
        }
    }
}

}  // namespace

Picture draw_backdrop(int detail) {
    Scene s;
    s.picture.pixels.assign(kWidth * kHeight, 0);
    draw_sky(s, detail);
    draw_stars(s);
    draw_sun(s);
    draw_clouds(s);
    draw_mountains(s);
    draw_ground(s);
    draw_panel(s);
    return std::move(s.picture);
}

void add_texture_ramps(Palette& palette) {
    struct Ramp {
        int first;
        Rgb dark, light;
    };
    const Ramp ramps[] = {
        {97, {22, 12, 0}, {63, 60, 36}},   // gold
        {33, {26, 2, 8}, {63, 44, 50}},    // rose
        {129, {2, 20, 8}, {44, 63, 42}},   // green
        {177, {0, 14, 26}, {44, 60, 63}},  // ice
    };
    for (const Ramp& r : ramps) {
        for (int i = 0; i < 7; ++i) palette[r.first + i] = Colours::mix(r.dark, r.light, i / 6.0);
    }
}

}  // namespace assets
