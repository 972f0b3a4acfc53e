// A machine with musicshow's image loaded and the music set up as start_music leaves it,
// with the test playing the sound card's part. Cells and samples can be written over the
// loaded container to play a few rows of one's own.
#pragma once

#include <cstdint>
#include <vector>

#include "musicshow/image.h"
#include "musicshow/musicshow.h"
#include "pc/api.h"
#include "pc/dos/dos.h"
#include "tests/support.h"

namespace music_test {

using namespace musicshow;

inline pc::BoardConfig board_with_psp(std::uint16_t psp) {
    pc::BoardConfig config;
    config.dos_arena_segment = static_cast<std::uint16_t>(psp - 1);
    return config;
}

// Free memory for the fixture's own samples, far from the image and the DMA buffer.
inline constexpr std::uint16_t TEST_SAMPLE_SEGMENT = 0x9000;  // 2 KB a sample

struct Player {
    explicit Player(bool stereo = false, std::uint16_t psp = 0x1000) : pc(board_with_psp(psp)) {
        process = pc.machine->device<pc::dos::Dos>()->load(image::program());
        psp_segment = process.psp;
        load_segment = process.load_segment;
        stack_segment = process.stack_segment;
        reset_musicshow();
        hard_pan = 1;
        output_rate = MIX_RATE;
        master_volume = 256;
        sb_pro_flag = stereo ? 1 : 0;
        // What start_music does before the card is started.
        pattern_seg = music_segment(0);
        dma_buffer_seg = static_cast<std::uint16_t>(stack_segment + STACK_PARAGRAPHS);
        half_offsets = {0, HALF_BUFFER_BYTES};
        pc::fill(dma_buffer_seg, 0, 0x80, 2 * HALF_BUFFER_BYTES);
        setup_output();
        build_dma_blocks();
        cur_row = order_pos = 0;
        cur_pattern = order_entry(0);
    }

    // The handler's post of a request for half 0 or 1, then the main loop's fill.
    std::vector<std::uint8_t> fill(int half) {
        fill_request = static_cast<std::uint16_t>(3 + half);
        fill_half_buffer();
        return bytes(half);
    }

    std::vector<std::uint8_t> bytes(int half) const {
        std::vector<std::uint8_t> out(half_lengths[half]);
        pc::copy_from(out.data(), dma_buffer_seg, half_offsets[half], out.size());
        return out;
    }

    // --- writing over the loaded container ---

    void set_cell(int pattern, int row, int channel, std::uint16_t period, int sample, int effect,
                  int param) {
        auto at = static_cast<std::uint16_t>(pattern * 1024 + row * 16 + channel * 4);
        pc::pokeb(pattern_seg, at, static_cast<std::uint8_t>((sample & 0x10) | period >> 8));
        pc::pokeb(pattern_seg, at + 1, static_cast<std::uint8_t>(period));
        pc::pokeb(pattern_seg, at + 2, static_cast<std::uint8_t>((sample & 0x0F) << 4 | effect));
        pc::pokeb(pattern_seg, at + 3, static_cast<std::uint8_t>(param));
    }

    void clear_patterns() { pc::fill(pattern_seg, 0, 0, image::PATTERN_COUNT * 1024); }

    void set_song(std::vector<std::uint8_t> orders) {
        pc::pokeb(load_segment, image::SONG_LENGTH, static_cast<std::uint8_t>(orders.size()));
        for (std::size_t i = 0; i < orders.size(); ++i)
            pc::pokeb(load_segment, static_cast<std::uint16_t>(image::ORDER_TABLE + i), orders[i]);
    }

    // Sample s with the given bytes at offset `first_byte` of its own segment.
    void set_sample(int s, const std::vector<std::int8_t>& data, std::uint16_t repeat_start = 0,
                    std::uint16_t repeat_length = 0, std::uint8_t volume = 64,
                    std::uint8_t finetune = 0, std::uint16_t first_byte = 7) {
        auto segment = static_cast<std::uint16_t>(TEST_SAMPLE_SEGMENT + s * 0x80);
        pc::copy_to(segment, first_byte, data.data(), data.size());
        pc::pokew(load_segment, static_cast<std::uint16_t>(image::MUSIC_SEGMENTS + 2 * s), segment);
        pc::pokew(load_segment, static_cast<std::uint16_t>(image::SAMPLE_OFFSETS + 2 * (s - 1)),
                  first_byte);
        auto header = static_cast<std::uint16_t>(image::SAMPLE_HEADERS + 30 * (s - 1));
        pc::pokew(load_segment, header + 22, static_cast<std::uint16_t>(data.size()));
        pc::pokeb(load_segment, header + 24, finetune);
        pc::pokeb(load_segment, header + 25, volume);
        pc::pokew(load_segment, header + 26, repeat_start);
        pc::pokew(load_segment, header + 28, repeat_length);
    }

    test::Pc pc;
    pc::dos::Process process;
};

// A sample of n equal bytes.
inline std::vector<std::int8_t> flat(std::size_t n, std::int8_t value) {
    return std::vector<std::int8_t>(n, value);
}

// A sample whose byte i is i mod 128, so the byte read tells the position.
inline std::vector<std::int8_t> ramp(std::size_t n) {
    std::vector<std::int8_t> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::int8_t>(i % 128);
    return v;
}

}  // namespace music_test
