#include "musicshow/image.h"

#include "musicshow/musicshow.h"

namespace musicshow::image {

static_assert(VGA_MESSAGE > CPU_MESSAGE && PALETTE_MARKER <= VARIABLES + VARIABLES_BYTES);
static_assert(BANDS % 16 == 0 && BAND_BYTES % 16 == 0 && PATTERNS % 16 == 0);

pc::dos::ProgramImage program() {
    pc::dos::ProgramImage module;
    module.bytes = {bytes, IMAGE_BYTES};
    module.relocations.assign(relocations, relocations + RELOCATIONS);
    module.min_extra_paragraphs = EXTRA_PARAGRAPHS;
    module.max_extra_paragraphs = EXTRA_PARAGRAPHS;
    module.stack_segment = IMAGE_PARAGRAPHS;
    module.stack_pointer = STACK_POINTER;
    return module;
}

std::uint16_t segment_of(std::uint32_t at) {
    return static_cast<std::uint16_t>(load_segment + at / 16);
}

std::uint16_t palette_segment() {
    return segment_of(PICTURE_PALETTE);
}
std::uint16_t palette_offset() {
    return offset_of(PICTURE_PALETTE);
}
std::uint16_t band_segment(int band) {
    return segment_of(BANDS + static_cast<std::uint32_t>(band) * BAND_BYTES);
}

}  // namespace musicshow::image
