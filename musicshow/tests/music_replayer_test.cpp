// The row side of the replayer on the loaded image, with rows of the tests' own written
// over the shipped patterns.
#include <gtest/gtest.h>

#include "musicshow/tests/music_support.h"

using namespace musicshow;

namespace {

using music_test::flat;
using music_test::Player;

constexpr int SAMPLE = 1;

struct Row : Player {
    Row(bool stereo = false) : Player(stereo) {
        clear_patterns();
        set_song({0});
        set_sample(SAMPLE, flat(1000, 64), 0, 1000, 64);
    }
};

TEST(Finetune, ScalesThePeriodOfACellWithPeriodAndSample) {
    struct Case {
        std::uint8_t finetune;
        std::uint16_t period;
    };
    for (Case c : {Case{0x08, 455}, Case{0x0F, 432}, Case{0x01, 425}, Case{0x07, 405},
                   Case{0x00, 428}, Case{0xF7, 405}}) {
        Row p;
        p.set_sample(SAMPLE, flat(100, 1), 0, 0, 64, c.finetune);
        p.set_cell(0, 0, 0, 428, SAMPLE, 0, 0);
        next_row();
        EXPECT_EQ(channel_states[0].period, c.period) << "finetune byte " << int{c.finetune};
    }
}

TEST(Finetune, ASampleWithoutPeriodScalesThePeriodTheChannelHas) {
    Row p;
    p.set_sample(SAMPLE, flat(100, 1), 0, 0, 64, 0x08);
    p.set_cell(0, 0, 0, 428, 0, 0, 0);
    p.set_cell(0, 1, 0, 0, SAMPLE, 0, 0);
    p.set_cell(0, 2, 0, 428, 0, 0, 0);
    next_row();
    EXPECT_EQ(channel_states[0].period, 428);
    next_row();
    EXPECT_EQ(channel_states[0].period, 455);
    next_row();
    EXPECT_EQ(channel_states[0].period, 428);  // a period alone takes no finetune
}

TEST(StepRule, PeriodsGiveTheirStepsAtTenThousandFrames) {
    struct Case {
        std::uint16_t period;
        std::uint32_t step;
    };
    for (bool stereo : {false, true}) {
        for (Case c : {Case{428, 55812}, Case{856, 27906}, Case{113, 211397}, Case{84, 284379}}) {
            Row p(stereo);
            p.set_cell(0, 0, 0, c.period, SAMPLE, 0, 0);
            next_row();
            EXPECT_EQ(channel_states[0].active, 1);
            EXPECT_EQ(channel_states[0].step, c.step) << "period " << c.period;
        }
    }
}

TEST(StepRule, APeriodAtOrBelowTheFloorKeepsStepAndActivity) {
    for (std::uint16_t low : {80, 83}) {
        Row p;
        p.set_cell(0, 0, 0, 428, SAMPLE, 0, 0);
        p.set_cell(0, 1, 0, low, 0, 0, 0);
        next_row();
        next_row();
        const ChannelState& c = channel_states[0];
        EXPECT_EQ(c.period, low);
        EXPECT_EQ(c.prev_period, 428);
        EXPECT_EQ(c.step, 55812u);
        EXPECT_EQ(c.active, 1);
    }
}

TEST(StepRule, ARowStartSetsTheStepBackToThePeriods) {
    Row p;
    p.set_cell(0, 0, 0, 428, SAMPLE, 0, 0);
    next_row();
    channel_states[0].step = 1234;  // as a vibrato tick would leave it
    next_row();                     // an empty cell
    EXPECT_EQ(channel_states[0].step, 55812u);
}

TEST(Activation, PeriodsWithoutEverASampleLeaveTheChannelSilent) {
    Row p;
    for (int row = 0; row < 4; ++row) p.set_cell(0, row, 1, 428, 0, 0, 0);
    p.fill(1);
    for (int half : {0, 1, 0, 1}) {
        for (std::uint8_t b : p.fill(half)) ASSERT_EQ(b, 0x80);
    }
    EXPECT_EQ(channel_states[1].active, 0);
}

TEST(SpeedAndTempo, EffectFHandsOverRowLengths) {
    struct Case {
        std::uint8_t param;
        bool stereo;
        std::uint16_t row_bytes;  // 0: no new length
        std::uint16_t ticks;
    };
    for (Case c :
         {Case{0x03, false, 600, 3}, Case{0x01, false, 200, 1}, Case{0x20, false, 4686, 23},
          Case{0x20, true, 9374, 23}, Case{0x7D, false, 1200, 6}, Case{0x7D, true, 2400, 6},
          Case{0x96, false, 1000, 5}, Case{0x00, false, 0, 0}}) {
        Row p(c.stereo);
        p.set_cell(0, 1, 2, 0, 0, 0xF, c.param);
        p.fill(1);  // takes the initial length, reads row 0
        p.fill(0);  // reads row 1
        EXPECT_EQ(pending_row_bytes, c.row_bytes) << "F" << std::hex << int{c.param};
        EXPECT_EQ(ticks_per_row, c.ticks);
        EXPECT_EQ(pending_row_halves, 0);
    }
}

TEST(SpeedAndTempo, BothHalvesTakeTheNewLengthFromTheRowThatCarriesIt) {
    Row p;
    p.set_cell(0, 0, 0, 0, 0, 0xF, 0x03);
    p.fill(1);  // reads row 0 with F03
    EXPECT_EQ(p.fill(0).size(), 600u);
    EXPECT_EQ(dma_blocks[0].count_minus_one, 599);
    EXPECT_EQ(pending_row_halves, 1);
    EXPECT_EQ(p.fill(1).size(), 600u);
    EXPECT_EQ(dma_blocks[2].count_minus_one, 599);
    EXPECT_EQ(pending_row_bytes, 0);  // cleared by the row read after both took it
    EXPECT_EQ(pending_row_halves, 0);
    EXPECT_EQ(p.fill(0).size(), 600u);
}

TEST(SpeedAndTempo, RowsOfOneTickGetNoTickCalls) {
    Row p;
    p.set_cell(0, 0, 0, 0, 0, 0xF, 0x01);
    p.set_sample(2, flat(1000, 127), 0, 0, 64);
    p.set_cell(0, 1, 1, 428, 2, 0xA, 0x08);
    p.fill(1);
    p.fill(0);
    p.fill(1);  // reads row 1
    std::vector<std::uint8_t> half = p.fill(0);
    ASSERT_EQ(half.size(), 200u);
    for (std::uint8_t b : half) ASSERT_EQ(b, 0x80 + 31);  // volume 64 all through
}

// A show stopped inside a pattern delay leaves nothing of it to the next.
TEST(PatternDelay, ANewShowStartsWithoutTheDelayOfTheLast) {
    {
        Row p;
        p.set_cell(0, 0, 0, 0, 0, 0xE, 0xE3);
        p.fill(1);
        p.fill(0);
        ASSERT_EQ(cur_row, 1);  // stopped in the delay
    }
    Row q;
    q.fill(1);
    q.fill(0);
    EXPECT_EQ(cur_row, 2);
}

TEST(PatternDelay, EE3PlaysTheRowFourTimesWithItsTickEffects) {
    Row p;
    p.set_cell(0, 0, 0, 0, 0, 0xE, 0xE3);
    p.set_cell(0, 0, 1, 428, SAMPLE, 0xA, 0x01);
    p.set_cell(0, 1, 1, 0, 0, 0xC, 0x30);
    p.fill(1);
    int half = 0;
    for (int pass = 1; pass <= 3; ++pass, half ^= 1) {
        p.fill(half);
        EXPECT_EQ(cur_row, 1) << "pass " << pass;
    }
    p.fill(half);  // the fourth play, then row 1 is read
    EXPECT_EQ(cur_row, 2);
    EXPECT_EQ(channel_states[1].volume, 0x30);
    // Five ticks of -1 on each of the four plays: the row 1 read came after all of them.
    Row q;
    q.set_cell(0, 0, 0, 0, 0, 0xE, 0xE3);
    q.set_cell(0, 0, 1, 428, SAMPLE, 0xA, 0x01);
    q.fill(1);
    for (int pass = 0; pass < 4; ++pass) q.fill(pass % 2);
    EXPECT_EQ(channel_states[1].volume, 64 - 20);
}

std::vector<int> rows_read(int count) {
    std::vector<int> rows;
    for (int i = 0; i < count; ++i) {
        rows.push_back(cur_row);
        next_row();
    }
    return rows;
}

TEST(PatternLoop, E62AfterALoopStartGoesBackTwiceThenRunsOn) {
    for (int start : {0x50, 0x60}) {
        Row p;
        p.set_cell(0, 2, 3, 0, 0, 0xE, start);
        p.set_cell(0, 4, 3, 0, 0, 0xE, 0x62);
        EXPECT_EQ(rows_read(11), (std::vector<int>{0, 1, 2, 3, 4, 3, 4, 3, 4, 5, 6}))
            << "loop start E" << std::hex << start;
        EXPECT_EQ(channel_states[3].loop_count, 0);
    }
}

TEST(PatternLoop, ALoopStartOnRow63MakesTheLoopEndThePattern) {
    Row p;
    p.set_song({0, 1, 0});
    p.set_cell(0, 63, 0, 0, 0, 0xE, 0x50);
    p.set_cell(1, 3, 0, 0, 0, 0xE, 0x61);
    cur_row = 63;
    next_row();
    EXPECT_EQ(rows_read(4), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(cur_row, 0);
    EXPECT_EQ(order_pos, 2);
}

TEST(PositionJump, JumpsAndBreaksLandOnRowZeroOfTheirOrder) {
    struct Case {
        std::vector<std::array<int, 3>> cells;  // channel, effect, parameter on row 5
        std::uint8_t song_length;
        std::uint16_t order;
    };
    const Case cases[] = {
        {{{0, 0xB, 0x05}, {1, 0xD, 0x10}}, 10, 5},  // B and D on one row
        {{{0, 0xB, 0x05}, {1, 0xD, 0x10}}, 5, 0},
        {{{0, 0xB, 0x05}, {1, 0xD, 0x10}}, 3, 0},
        {{{2, 0xB, 0x00}}, 10, 0},                  // B00
        {{{0, 0xB, 0x02}, {2, 0xB, 0x07}}, 10, 7},  // the higher channel's target stands
        {{{3, 0xD, 0x10}}, 10, 4},                  // D goes to the next position
    };
    for (const Case& c : cases) {
        Row p;
        std::vector<std::uint8_t> orders(c.song_length);
        for (std::size_t i = 0; i < orders.size(); ++i)
            orders[i] = static_cast<std::uint8_t>(i % 2);
        p.set_song(orders);
        order_pos = 3;
        cur_pattern = 1;
        cur_row = 5;
        for (auto [channel, effect, param] : c.cells) {
            p.set_cell(cur_pattern, 5, channel, 0, 0, effect, param);
        }
        next_row();
        EXPECT_EQ(order_pos, c.order) << "song length " << int{c.song_length};
        EXPECT_EQ(cur_row, 0);
        EXPECT_EQ(cur_pattern, orders[c.order]);
    }
}

TEST(Song, OrderEntriesWithBit6PlayPatternZero) {
    struct Case {
        std::uint8_t entry;
        int pattern_read;
    };
    for (Case c : {Case{64, 0}, Case{127, 0}, Case{192, 0}, Case{128 + 5, 5}, Case{5, 5}}) {
        Row p;
        p.set_cell(0, 0, 0, 300, SAMPLE, 0, 0);
        p.set_cell(5, 0, 0, 500, SAMPLE, 0, 0);
        cur_pattern = c.entry;
        next_row();
        EXPECT_EQ(channel_states[0].period, c.pattern_read == 0 ? 300 : 500)
            << "entry " << int{c.entry};
    }
}

TEST(Song, LengthZeroBehavesAsOne) {
    Row p;
    p.set_song({3, 7, 9});
    pc::pokeb(load_segment, image::SONG_LENGTH, 0);
    cur_pattern = 3;
    for (int row = 0; row < 64; ++row) next_row();
    EXPECT_EQ(order_pos, 0);
    EXPECT_EQ(cur_pattern, 3);
}

TEST(Song, LoopsAfterTheLastOrder) {
    Player p;
    EXPECT_EQ(song_length(), 10);
    std::vector<int> patterns;
    for (int row = 0; row < 64 * 11; ++row) {
        if (cur_row == 0) patterns.push_back(cur_pattern);
        next_row();
    }
    EXPECT_EQ(patterns, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0}));
}

TEST(Volume, SetAndFineVolumeKeepZeroTo64) {
    struct Case {
        std::uint8_t sample_volume;
        int effect, param;
        std::uint8_t volume;
    };
    for (Case c : {Case{10, 0xC, 0x50, 64}, Case{10, 0xC, 0x20, 32}, Case{62, 0xE, 0xA5, 64},
                   Case{3, 0xE, 0xB5, 0}, Case{40, 0xE, 0xB5, 35}, Case{40, 0xE, 0xA5, 45}}) {
        Row p;
        p.set_sample(SAMPLE, flat(100, 1), 0, 0, c.sample_volume);
        p.set_cell(0, 0, 0, 428, SAMPLE, c.effect, c.param);
        next_row();
        EXPECT_EQ(channel_states[0].volume, c.volume)
            << std::hex << c.effect << c.param << " at " << std::dec << int{c.sample_volume};
        EXPECT_EQ(channel_states[0].tick_effect_on, 0);
    }
}

TEST(Volume, SlideParametersNormaliseToSignedSteps) {
    struct Case {
        std::uint8_t param;
        std::int8_t step;
    };
    for (int effect : {0x5, 0x6, 0xA}) {
        for (Case c :
             {Case{0x1F, -31}, Case{0xF1, 15}, Case{0x30, 3}, Case{0x03, -3}, Case{0x00, 0}}) {
            Row p;
            p.set_cell(0, 0, 0, 0, 0, effect, c.param);
            next_row();
            EXPECT_EQ(static_cast<std::int8_t>(channel_states[0].param), c.step)
                << std::hex << effect << int{c.param};
        }
    }
}

TEST(SampleLoad, TakesTheRecordAndRestartsWithoutANewPeriod) {
    Row p;
    p.set_sample(SAMPLE, flat(300, 5), 20, 100, 33);
    p.set_cell(0, 0, 0, 428, SAMPLE, 0, 0);
    p.set_cell(0, 2, 0, 0, SAMPLE, 0, 0);
    p.fill(1);
    const ChannelState& c = channel_states[0];
    EXPECT_EQ(c.sample_seg, music_test::TEST_SAMPLE_SEGMENT + 0x80);
    EXPECT_EQ(c.sample_start, 7);
    EXPECT_EQ(c.position, 7);
    EXPECT_EQ(c.end_offset, 307);
    EXPECT_EQ(c.repeat_start, 20);
    EXPECT_EQ(c.repeat_length, 100);
    EXPECT_EQ(c.volume, 33);
    p.fill(0);
    EXPECT_GT(c.position, 7);
    p.fill(1);  // row 2 read at the end: the sample starts again
    EXPECT_EQ(c.position, 7);
    EXPECT_EQ(c.period, 428);
}

TEST(SampleOffset, Effect9MovesThePositionOnBy256s) {
    Row p;
    p.set_cell(0, 0, 0, 428, SAMPLE, 0x9, 0x03);
    next_row();
    EXPECT_EQ(channel_states[0].position, 7 + 0x300);
    EXPECT_EQ(channel_states[0].tick_effect_on, 0);
}

}  // namespace
