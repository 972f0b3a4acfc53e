// musicshow's program image as its executable carries it, and where its pieces lie once
// DOS has loaded it at `load_segment`.
#pragma once

#include <cstdint>

#include "image_layout.h"
#include "pc/api.h"

namespace musicshow::image {

extern const std::uint8_t bytes[IMAGE_BYTES];
extern const std::uint32_t relocations[RELOCATIONS];

// The load module: the image, its relocations, 33 extra paragraphs, the stack behind it.
pc::dos::ProgramImage program();

// Segment and offset (below 16) of byte `at` of the loaded image.
std::uint16_t segment_of(std::uint32_t at);
constexpr std::uint16_t offset_of(std::uint32_t at) {
    return static_cast<std::uint16_t>(at % 16);
}

std::uint16_t palette_segment();
std::uint16_t palette_offset();
// Band b of the picture, read from offset 0.
std::uint16_t band_segment(int band);

}  // namespace musicshow::image
