// The sound card driver. This build has none yet: the show runs as without a card.
#include "musicshow/musicshow.h"

void reset_driver() {}

std::uint16_t start_music(std::uint16_t /*dma_buffer_paragraph*/) {
    sb_port = 0;
    return 0;
}

void stop_music() {}

// Never called while sb_port is 0; the mixers' own definition replaces this one.
[[gnu::weak]] void fill_half_buffer() {}
