// The loader's pictures as an outside decoder sees them: netpbm's pcxtoppm.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "picsetup/picsetup.h"

namespace outside {

using namespace picsetup;

struct Rgb {
    int width = 0, height = 0;
    std::vector<std::uint8_t> pixels;  // red, green, blue, rows top to bottom
};

inline std::string picture_path(const char* name) {
    return std::string(PICSETUP_GEN) + "/" + name + ".pcx";
}

// Empty when pcxtoppm is missing or fails.
inline Rgb pcxtoppm(const std::string& path) {
    Rgb image;
    std::FILE* pipe = popen(("pcxtoppm " + path + " 2>/dev/null").c_str(), "r");
    if (!pipe) return image;
    int max = 0;
    if (std::fscanf(pipe, "P6 %d %d %d", &image.width, &image.height, &max) == 3 && max == 255) {
        std::fgetc(pipe);
        image.pixels.resize(std::size_t(image.width) * image.height * 3);
        if (std::fread(image.pixels.data(), 1, image.pixels.size(), pipe) != image.pixels.size())
            image.pixels.clear();
    }
    pclose(pipe);
    return image;
}

// Colour indices through a PCX file's 8-bit palette.
inline std::vector<std::uint8_t> through_palette(const std::vector<std::uint8_t>& indices,
                                                 const std::uint8_t* palette) {
    std::vector<std::uint8_t> rgb;
    rgb.reserve(indices.size() * 3);
    for (std::uint8_t i : indices) rgb.insert(rgb.end(), palette + i * 3, palette + i * 3 + 3);
    return rgb;
}

}  // namespace outside
