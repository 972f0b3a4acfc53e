// The four glyph textures: bevelled letters drawn inside the triangle that a face shows.
#pragma once

#include <cstdint>
#include <vector>

namespace assets {

struct Texture {
    int width = 0, height = 0;
    std::vector<std::uint8_t> pixels;  // 0 is transparent
    double transparent_share() const;
};

// Texture n (1..4) of the packed list.
Texture draw_glyph_texture(int n);

}  // namespace assets
