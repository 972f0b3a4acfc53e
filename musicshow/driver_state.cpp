// The playback driver's variables that the fill side shares, and the DMA block table.
#include "musicshow/musicshow.h"
#include "pc/api.h"

namespace musicshow {

namespace {

constexpr std::array<DmaBlock, 4> INITIAL_DMA_BLOCKS = {{
    {0, 0, 0, 2, 3},
    {0, 0, 0, 2, 0},
    {0, 0, 0, 0, 4},
    {0, 0, 0, 0, 0},
}};

struct PagePlace {
    std::uint8_t page;
    std::uint16_t address;
    std::uint32_t bytes_left;  // to the end of the 64 KB page
};

PagePlace linear_page(std::uint16_t paragraph, std::uint16_t offset) {
    std::uint32_t physical = std::uint32_t{paragraph} * 16 + offset;
    auto address = static_cast<std::uint16_t>(physical);
    return {static_cast<std::uint8_t>(physical >> 16), address, 0x10000u - address};
}

// Blocks `first` and `first` + 1 for one half; the second only when the half crosses a page.
void build_half_blocks(int half, int first) {
    PagePlace place = linear_page(dma_buffer_seg, half_offsets[half]);
    std::uint32_t length = half_lengths[half];
    DmaBlock& lead = dma_blocks[first];
    lead.page = place.page;
    lead.address = place.address;
    if (place.bytes_left >= length) {
        lead.count_minus_one = static_cast<std::uint16_t>(length - 1);
        lead.next_block = half == 0 ? 2 : 0;
        return;
    }
    lead.count_minus_one = static_cast<std::uint16_t>(place.bytes_left - 1);
    lead.next_block = static_cast<std::uint8_t>(first + 1);
    DmaBlock& rest = dma_blocks[first + 1];
    rest.page = static_cast<std::uint8_t>(place.page + 1);
    rest.address = 0;
    rest.count_minus_one = static_cast<std::uint16_t>(length - place.bytes_left - 1);
}

}  // namespace

std::uint16_t fill_request = 4;
std::array<std::uint16_t, 2> half_offsets = {0, HALF_BUFFER_BYTES};
std::array<std::uint16_t, 2> half_lengths = {0, 0};
std::uint16_t dma_buffer_seg = 0;
std::uint8_t sb_pro_flag = 0;
std::uint16_t pattern_seg = 0;
std::array<DmaBlock, 4> dma_blocks = INITIAL_DMA_BLOCKS;

void reset_driver_state() {
    fill_request = 4;
}

void build_dma_blocks() {
    pc::cli();
    build_half_blocks(0, 0);
    build_half_blocks(1, 2);
    pc::sti();
}

}  // namespace musicshow
