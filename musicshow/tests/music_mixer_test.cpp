// Output set-up, the fills of the buffer halves and the channel mixers, checked on the
// bytes that land in the DMA buffer.
#include <gtest/gtest.h>

#include "musicshow/tests/music_support.h"

using namespace musicshow;

namespace {

using music_test::flat;
using music_test::Player;
using music_test::ramp;

constexpr int SAMPLE = 1;
constexpr std::uint16_t HALF_STEP_PERIOD = 729;  // step 0.5 at 10,000 frames

struct Mix : Player {
    explicit Mix(bool stereo = false) : Player(stereo) {
        clear_patterns();
        set_song({0});
    }
    // The first fill mixes nothing and reads row 0; the second mixes row 0.
    std::vector<std::uint8_t> first_row() {
        fill(1);
        return fill(0);
    }
};

TEST(SetupOutput, FixesRateStepsTicksAndMixersForTheCard) {
    struct Case {
        bool stereo;
        std::uint8_t time_constant;
        std::uint16_t rate, tick_bytes, row_bytes;
        ChannelMixer mixers[4];
    };
    const Case cases[] = {
        {false, 156, 10000, 200, 1200, {mix_mono, mix_mono, mix_mono, mix_mono}},
        {true, 206, 20000, 400, 2400, {mix_odd_side, mix_even_side, mix_even_side, mix_odd_side}},
    };
    for (const Case& c : cases) {
        Player p(c.stereo);
        EXPECT_EQ(time_constant, c.time_constant);
        EXPECT_EQ(output_rate, c.rate);
        EXPECT_EQ(step_numerator, 0x016C8000u);
        EXPECT_EQ(tick_bytes, c.tick_bytes);
        EXPECT_EQ(tick_bytes_base, c.tick_bytes);
        EXPECT_EQ(ticks_per_row, 6);
        EXPECT_EQ(pending_row_bytes, c.row_bytes);
        EXPECT_EQ(pending_row_halves, 0);
        EXPECT_EQ(half_lengths[0], c.row_bytes);
        EXPECT_EQ(half_lengths[1], c.row_bytes);
        for (int ch = 0; ch < 4; ++ch) EXPECT_EQ(channel_mixers[ch], c.mixers[ch]) << ch;
    }
}

TEST(FillHalfBuffer, OnlyARequestOf3Or4IsServed) {
    for (std::uint16_t request : {0, 1, 2, 5, 6, 7, 0xFFFF}) {
        Mix p;
        p.set_sample(SAMPLE, flat(1000, 100), 0, 1000);
        p.set_cell(0, 0, 0, 428, SAMPLE, 0, 0);
        p.fill(1);
        pc::fill(dma_buffer_seg, 0, 0x11, 2 * HALF_BUFFER_BYTES);
        fill_request = request;
        fill_half_buffer();
        EXPECT_EQ(fill_request, request);
        EXPECT_EQ(cur_row, 1);
        EXPECT_EQ(pc::peekb(dma_buffer_seg, 0), 0x11);
        EXPECT_EQ(pc::peekb(dma_buffer_seg, HALF_BUFFER_BYTES), 0x11);
    }
}

TEST(FillHalfBuffer, TakesTheRequestAndClearsFourBytesBeyondTheHalf) {
    for (int half : {0, 1}) {
        Mix p;
        p.fill(1);
        pc::fill(dma_buffer_seg, 0, 0x11, 2 * HALF_BUFFER_BYTES);
        p.fill(half);
        EXPECT_EQ(fill_request, 5 + half);
        std::uint16_t start = half_offsets[half];
        for (int i = 0; i < 1204; ++i) ASSERT_EQ(pc::peekb(dma_buffer_seg, start + i), 0x80) << i;
        EXPECT_EQ(pc::peekb(dma_buffer_seg, start + 1204), 0x11);
        EXPECT_EQ(pc::peekb(dma_buffer_seg, half_offsets[1 - half]), 0x11);
    }
}

// A looped sample of 127s sliding down by 8 a tick: the byte changes at each tick call.
std::vector<int> tick_frames(const std::vector<std::uint8_t>& half, int frame_bytes, int at) {
    std::vector<int> frames;
    for (std::size_t i = frame_bytes; i < half.size(); i += frame_bytes) {
        if (half[i + at] != half[i + at - frame_bytes])
            frames.push_back(static_cast<int>(i) / frame_bytes);
    }
    return frames;
}

TEST(Mixers, TickCallsComeEvery201FramesInBothModes) {
    for (bool stereo : {false, true}) {
        for (int channel = 0; channel < 4; ++channel) {
            Mix p(stereo);
            p.set_sample(SAMPLE, flat(1000, 127), 0, 1000, 64);
            p.set_cell(0, 0, channel, HALF_STEP_PERIOD, SAMPLE, 0xA, 0x08);
            std::vector<std::uint8_t> half = p.first_row();
            int at = stereo && (channel == 0 || channel == 3) ? 1 : 0;
            EXPECT_EQ(tick_frames(half, stereo ? 2 : 1, at),
                      (std::vector<int>{201, 402, 603, 804, 1005}))
                << (stereo ? "stereo" : "mono") << " channel " << channel;
            EXPECT_EQ(channel_states[channel].volume, 64 - 5 * 8);
        }
    }
}

TEST(Mixers, ContributionsAtVolume64) {
    struct Case {
        bool stereo;
        std::int8_t sample;
        std::uint8_t byte;
    };
    for (Case c : {Case{false, -128, 0x60}, Case{false, 127, 0x80 + 31}, Case{false, -1, 0x7F},
                   Case{true, -128, 0x40}, Case{true, 127, 0x80 + 63}, Case{true, 1, 0x80}}) {
        Mix p(c.stereo);
        p.set_sample(SAMPLE, flat(1000, c.sample), 0, 1000, 64);
        p.set_cell(0, 0, 1, 428, SAMPLE, 0, 0);
        std::vector<std::uint8_t> half = p.first_row();
        EXPECT_EQ(half[0], c.byte) << int{c.sample} << (c.stereo ? " stereo" : " mono");
        EXPECT_EQ(half[half.size() - 2], c.byte);
    }
}

TEST(Mixers, FourFullChannelsNeverWrap) {
    for (bool stereo : {false, true}) {
        for (std::int8_t s : {std::int8_t{-128}, std::int8_t{127}}) {
            Mix p(stereo);
            p.set_sample(SAMPLE, flat(1000, s), 0, 1000, 64);
            for (int ch = 0; ch < 4; ++ch) p.set_cell(0, 0, ch, 428, SAMPLE, 0, 0);
            std::vector<std::uint8_t> half = p.first_row();
            int expected = s < 0 ? 0x00 : 0x80 + (stereo ? 126 : 124);
            EXPECT_EQ(half[0], expected) << int{s};
            if (stereo) {
                EXPECT_EQ(half[1], expected);
            }
        }
    }
}

TEST(Mixers, VolumeZeroStillAdvancesAndTicks) {
    Mix p;
    p.set_sample(SAMPLE, flat(1000, 127), 0, 0, 0);
    p.set_cell(0, 0, 0, HALF_STEP_PERIOD, SAMPLE, 0xA, 0x20);
    std::vector<std::uint8_t> half = p.first_row();
    EXPECT_EQ(half[0], 0x80);
    EXPECT_EQ(half[1199], 0x80 + 127 * 10 / 256);  // volume 10 after five ticks of +2
    EXPECT_EQ(channel_states[0].position, 7 + 600);
}

TEST(StereoPairing, ChannelsZeroAndThreeTakeTheSecondByte) {
    for (int channel = 0; channel < 4; ++channel) {
        Mix p(true);
        p.set_sample(SAMPLE, flat(1000, 127), 0, 1000, 64);
        for (int row = 0; row < 2; ++row) p.set_cell(0, row, channel, 428, SAMPLE, 0, 0);
        bool second = channel == 0 || channel == 3;
        p.fill(1);
        for (int half : {0, 1}) {
            std::vector<std::uint8_t> bytes = p.fill(half);
            ASSERT_EQ(bytes.size(), 2400u);
            for (std::size_t i = 0; i < bytes.size(); i += 2) {
                ASSERT_EQ(bytes[i], second ? 0x80 : 0x80 + 63) << channel << " at " << i;
                ASSERT_EQ(bytes[i + 1], second ? 0x80 + 63 : 0x80) << channel << " at " << i;
            }
        }
    }
}

TEST(DmaBlocks, AHalfAcrossA64KPageBecomesTwoBlocks) {
    struct Case {
        std::uint16_t buffer_seg;
        DmaBlock first, rest;
        DmaBlock second_half;
    };
    const Case cases[] = {
        {0x6FE0, {6, 0xFE00, 511, 1, 3}, {7, 0, 687, 2, 0}, {7, 0x7718, 1199, 0, 4}},
        {0x7000, {7, 0x0000, 1199, 2, 3}, {}, {7, 0x7918, 1199, 0, 4}},
        {0x6800, {6, 0x8000, 1199, 2, 3}, {}, {6, 0xF918, 1199, 0, 4}},
    };
    for (const Case& c : cases) {
        Mix p;
        dma_buffer_seg = c.buffer_seg;
        build_dma_blocks();
        auto same = [](const DmaBlock& a, const DmaBlock& b) {
            return a.page == b.page && a.address == b.address &&
                   a.count_minus_one == b.count_minus_one && a.next_block == b.next_block &&
                   a.request == b.request;
        };
        EXPECT_TRUE(same(dma_blocks[0], c.first)) << std::hex << c.buffer_seg;
        if (c.first.next_block == 1) {
            EXPECT_TRUE(same(dma_blocks[1], c.rest)) << std::hex << c.buffer_seg;
        }
        EXPECT_TRUE(same(dma_blocks[2], c.second_half)) << std::hex << c.buffer_seg;
        EXPECT_TRUE(pc::interrupts_enabled());
    }
}

TEST(EndRule, AOneShotEndsWithinTheHalf) {
    Mix p;
    p.set_sample(SAMPLE, flat(100, 64), 0, 0, 64);
    p.set_cell(0, 0, 2, HALF_STEP_PERIOD, SAMPLE, 0, 0);
    std::vector<std::uint8_t> half = p.first_row();
    for (int frame = 0; frame < 200; ++frame) ASSERT_EQ(half[frame], 0x80 + 16) << frame;
    for (int frame = 200; frame < 1200; ++frame) ASSERT_EQ(half[frame], 0x80) << frame;
    // The next row start sets it active again; the end rule stops it at once.
    EXPECT_EQ(channel_states[2].active, 1);
    for (std::uint8_t b : p.fill(1)) ASSERT_EQ(b, 0x80);
}

TEST(EndRule, ALoopGoesOnFromItsRepeatStart) {
    Mix p;
    p.set_sample(SAMPLE, ramp(100), 50, 50, 64);  // byte i is i, adding i / 4
    p.set_cell(0, 0, 0, HALF_STEP_PERIOD, SAMPLE, 0, 0);
    std::vector<std::uint8_t> half = p.first_row();
    EXPECT_EQ(half[199], 0x80 + 99 / 4);  // the last byte below the end
    EXPECT_EQ(half[200], 0x80 + 50 / 4);  // then the repeat start
    EXPECT_EQ(half[299], 0x80 + 99 / 4);
    EXPECT_EQ(half[300], 0x80 + 50 / 4);
    EXPECT_EQ(channel_states[0].end_offset, 7 + 100);
    EXPECT_EQ(channel_states[0].active, 1);
}

TEST(EndRule, AnEmptySampleAddsNothing) {
    Mix p;
    p.set_sample(SAMPLE, {}, 0, 0, 64);
    p.set_cell(0, 0, 0, 428, SAMPLE, 0, 0);
    for (std::uint8_t b : p.first_row()) ASSERT_EQ(b, 0x80);
    for (std::uint8_t b : p.fill(1)) ASSERT_EQ(b, 0x80);
}

}  // namespace
