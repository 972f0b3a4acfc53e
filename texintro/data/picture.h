// The backdrop: a neon dusk over a grid plain, with a framed panel for the object.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace assets {

constexpr int kWidth = 320;
constexpr int kHeight = 200;

struct Rgb {
    std::uint8_t r, g, b;  // 6-bit components, 0..63
};

using Palette = std::array<Rgb, 256>;

struct Picture {
    std::vector<std::uint8_t> pixels;  // kWidth x kHeight colour indexes
    Palette palette{};
};

// Index of the plain colour that fills the object's panel.
constexpr std::uint8_t kPanelColour = 159;

// `detail` sets how far the sky bands blend into each other (0 is hard edges); more
// detail takes more bytes to pack.
Picture draw_backdrop(int detail);

// The four glyph textures' colour ramps go into the palette beside the picture's colours.
void add_texture_ramps(Palette& palette);

}  // namespace assets
