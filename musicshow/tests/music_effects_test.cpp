// The per-tick effects: a row is read from the loaded image, then the test makes the
// mixer's tick calls for the channel, or lets a whole fill make them.
#include <gtest/gtest.h>

#include "musicshow/tests/music_support.h"

using namespace musicshow;

namespace {

using music_test::flat;
using music_test::Player;

constexpr int SAMPLE = 1;

struct Ticks : Player {
    Ticks() {
        clear_patterns();
        set_song({0});
        set_sample(SAMPLE, flat(2000, 64), 0, 2000, 64);
    }

    // Reads the rows so far written, one next_row for each.
    void read_rows(int rows) {
        for (int i = 0; i < rows; ++i) next_row();
    }

    // The steps after each of `count` tick calls, as one mixer call would make them.
    std::vector<std::uint32_t> tick_steps(int channel, int count = 5) {
        ChannelState& c = channel_states[channel];
        voice = {std::uint32_t{c.position} << 16, c.end_offset, c.step, c.volume};
        std::vector<std::uint32_t> steps;
        for (tick_count = 0; tick_count < count; ++tick_count) {
            tick_effects(channel, voice);
            steps.push_back(voice.step);
        }
        return steps;
    }

    MixVoice voice{};
};

std::vector<std::uint32_t> steps_of(std::initializer_list<int> periods) {
    std::vector<std::uint32_t> steps;
    for (int period : periods) steps.push_back(step_numerator / static_cast<std::uint32_t>(period));
    return steps;
}

TEST(Waves, TablesFollowTheirRules) {
    const std::int16_t sine_quarter[] = {0,   24,  49,  74,  97,  120, 141, 161, 180,
                                         197, 212, 224, 235, 244, 250, 253, 255};
    for (int i = 0; i <= 16; ++i) EXPECT_EQ(sine_wave[i], sine_quarter[i]) << i;
    for (int i = 17; i < 32; ++i) EXPECT_EQ(sine_wave[i], sine_wave[32 - i]) << i;
    for (int i = 0; i < 32; ++i) EXPECT_EQ(sine_wave[i + 32], -sine_wave[i]) << i;

    const std::int16_t trapezoid_start[] = {0, 128, 196};
    for (const Wave* wave : {&trapezoid_wave_1, &trapezoid_wave_2}) {
        for (int i = 0; i < 3; ++i) EXPECT_EQ((*wave)[i], trapezoid_start[i]);
        for (int i = 3; i <= 29; ++i) EXPECT_EQ((*wave)[i], 255);
        EXPECT_EQ((*wave)[30], 196);
        EXPECT_EQ((*wave)[31], 128);
        for (int i = 0; i < 32; ++i) EXPECT_EQ((*wave)[i + 32], -(*wave)[i]);
    }
}

TEST(Glissando, GridFallsFrom832To298) {
    const std::uint16_t first[] = {832, 824, 816, 808, 800, 792, 785, 777};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(glissando_grid[i], first[i]);
    const std::uint16_t last[] = {302, 301, 300, 299, 298};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(glissando_grid[175 + i], last[i]);
    for (int i = 1; i < GLISSANDO_ENTRIES; ++i) EXPECT_LT(glissando_grid[i], glissando_grid[i - 1]);
}

TEST(Glissando, SnapsPeriodsAbove300WhenOn) {
    struct Case {
        std::uint8_t on;
        std::uint16_t q, snapped;
    };
    for (Case c : {Case{1, 856, 832}, Case{1, 1000, 832}, Case{1, 428, 426}, Case{1, 832, 832},
                   Case{1, 301, 301}, Case{1, 300, 300}, Case{1, 200, 200}, Case{0, 428, 428}}) {
        Ticks p;
        channel_states[2].glissando = c.on;
        EXPECT_EQ(glissando_snap(2, c.q), c.snapped) << c.q;
    }
}

TEST(Glissando, VibratoAndPortamentoPlayTheGrid) {
    Ticks p;
    p.set_cell(0, 0, 0, 428, SAMPLE, 0xE, 0x31);
    p.set_cell(0, 1, 0, 0, 0, 0x4, 0x02);  // speed 0: the base period
    p.set_cell(0, 2, 1, 856, SAMPLE, 0, 0);
    p.set_cell(0, 3, 1, 0, 0, 0xE, 0x31);
    p.set_cell(0, 4, 1, 900, 0, 0x3, 0x01);  // toward 900 from 856
    p.read_rows(2);
    EXPECT_EQ(p.tick_steps(0, 1), steps_of({426}));
    p.read_rows(3);
    EXPECT_EQ(p.tick_steps(1, 1), steps_of({832}));  // 857 moved to, 832 played
    EXPECT_EQ(channel_states[1].period, 856);        // kept at the ceiling
}

TEST(TickEffects, OffChangesNothing) {
    for (auto [effect, param] : {std::pair{0xC, 0x20}, std::pair{0x0, 0x00}}) {
        Ticks p;
        p.set_cell(0, 0, 0, 428, SAMPLE, effect, param);
        p.read_rows(1);
        ChannelState before = channel_states[0];
        EXPECT_EQ(p.tick_steps(0), std::vector<std::uint32_t>(5, before.step));
        EXPECT_EQ(channel_states[0].period, before.period);
        EXPECT_EQ(channel_states[0].arpeggio_phase, before.arpeggio_phase);
    }
}

TEST(TickEffects, PitchEffectsStepThroughTheirPeriods) {
    struct Case {
        const char* what;
        std::uint16_t start_period;  // row 0, with the sample
        std::uint16_t period;        // row 1
        int effect, param;
        std::initializer_list<int> periods;
    };
    const Case cases[] = {
        {"arpeggio 037", 428, 0, 0x0, 0x37, {435, 428, 431, 435, 428}},
        {"vibrato A4", 428, 0, 0x4, 0xA4, {431, 431, 428, 425, 424}},
        {"vibrato 4A2", 428, 0, 0x4, 0xA2, {429, 429, 428, 426, 426}},
        {"vibrato speed 0", 428, 0, 0x4, 0x0F, {428, 428, 428, 428, 428}},
        {"tone portamento 310", 428, 400, 0x3, 0x10, {412, 400, 400, 400, 400}},
        {"tone portamento up", 400, 428, 0x3, 0x10, {416, 428, 428, 428, 428}},
        {"porta up 102", 428, 0, 0x1, 0x02, {426, 424, 422, 420, 418}},
        {"porta down 203", 428, 0, 0x2, 0x03, {431, 434, 437, 440, 443}},
        {"porta down 201 from 900", 900, 0, 0x2, 0x01, {856, 856, 856, 856, 856}},
        {"fine porta up E13", 428, 0, 0xE, 0x13, {425, 425, 425, 425, 425}},
        {"fine porta down E25", 428, 0, 0xE, 0x25, {433, 433, 433, 433, 433}},
    };
    for (const Case& c : cases) {
        Ticks p;
        p.set_cell(0, 0, 3, c.start_period, SAMPLE, 0, 0);
        p.set_cell(0, 1, 3, c.period, 0, c.effect, c.param);
        p.read_rows(2);
        EXPECT_EQ(p.tick_steps(3), steps_of(c.periods)) << c.what;
    }
}

TEST(TickEffects, VibratoStartsItsWaveAgainOnEveryRow) {
    Ticks p;
    p.set_cell(0, 0, 0, 428, SAMPLE, 0x4, 0xA2);
    p.set_cell(0, 1, 0, 0, 0, 0x4, 0xA2);
    p.read_rows(1);
    auto first = p.tick_steps(0);
    p.read_rows(1);
    EXPECT_EQ(p.tick_steps(0), first);
    EXPECT_EQ(channel_states[0].period, 428);
}

TEST(TickEffects, TonePortamentoEndsAtItsTargetAndKeepsTheStep) {
    Ticks p;
    p.set_cell(0, 0, 0, 428, SAMPLE, 0, 0);
    p.set_cell(0, 1, 0, 400, 0, 0x3, 0x10);
    p.read_rows(2);
    EXPECT_EQ(channel_states[0].step, step_numerator / 400);  // the new note's until a tick
    EXPECT_EQ(channel_states[0].porta_target, 400);
    EXPECT_EQ(channel_states[0].period, 428);
    p.tick_steps(0, 2);
    EXPECT_EQ(channel_states[0].tick_effect_on, 0);

    Ticks q;  // already at the target on the first tick
    q.set_cell(0, 0, 0, 428, SAMPLE, 0, 0);
    q.set_cell(0, 1, 0, 428, 0, 0x3, 0x10);
    q.read_rows(2);
    channel_states[0].step = 777;
    EXPECT_EQ(q.tick_steps(0, 1), std::vector<std::uint32_t>{777});
    EXPECT_EQ(channel_states[0].tick_effect_on, 0);
}

TEST(TickEffects, TonePortamentoWithoutAPeriodSlidesAgainFromTheNoteBefore) {
    Ticks p;
    p.set_cell(0, 0, 0, 428, SAMPLE, 0, 0);
    p.set_cell(0, 1, 0, 400, 0, 0x3, 0x10);
    p.set_cell(0, 2, 0, 0, 0, 0x3, 0x10);
    p.read_rows(2);
    EXPECT_EQ(p.tick_steps(0, 2), steps_of({412, 400}));
    p.read_rows(1);
    EXPECT_EQ(channel_states[0].porta_target, 400);
    EXPECT_EQ(channel_states[0].period, 428);
    EXPECT_EQ(p.tick_steps(0, 2), steps_of({412, 400}));

    Ticks q;  // a channel that never had a period: nothing to slide
    q.set_cell(0, 0, 1, 0, SAMPLE, 0x3, 0x10);
    q.read_rows(1);
    EXPECT_EQ(channel_states[1].tick_effect_on, 0);
    EXPECT_EQ(channel_states[1].porta_target, 0);
}

TEST(TickEffects, PortaUpStopsAtTheFloorWithTheStepItHad) {
    Ticks p;
    p.set_cell(0, 0, 0, 200, SAMPLE, 0, 0);
    p.set_cell(0, 1, 0, 0, 0, 0x1, 0xFF);
    p.read_rows(2);
    std::uint32_t step_of_200 = step_numerator / 200;
    EXPECT_EQ(p.tick_steps(0), std::vector<std::uint32_t>(5, step_of_200));
    EXPECT_EQ(channel_states[0].period, PERIOD_FLOOR);
}

TEST(TickEffects, VolumeEffectsKeepZeroTo64) {
    struct Case {
        const char* what;
        std::uint8_t volume;
        int effect, param;
        std::initializer_list<int> volumes;
        std::uint8_t still_on;
    };
    const Case cases[] = {
        {"slide A0F from 20", 20, 0xA, 0x0F, {5, 0, 0, 0, 0}, 0},
        {"slide A30 from 55", 55, 0xA, 0x30, {58, 61, 64, 64, 64}, 0},
        {"slide 60F with vibrato", 20, 0x6, 0x0F, {5, 0, 0, 0, 0}, 0},
        {"tremolo 8F at 60", 60, 0x7, 0x8F, {64, 64, 64, 60, 49}, 1},
        {"tremolo 8F at 4", 4, 0x7, 0x8F, {14, 18, 14, 4, 0}, 1},
    };
    for (const Case& c : cases) {
        Ticks p;
        p.set_sample(SAMPLE, flat(2000, 64), 0, 2000, c.volume);
        p.set_cell(0, 0, 1, 500, SAMPLE, 0, 0);
        p.set_cell(0, 1, 1, 400, 0, 0x3, 0x08);
        p.set_cell(0, 2, 1, 0, 0, 0x4, 0x44);
        p.set_cell(0, 3, 1, 0, 0, c.effect, c.param);
        p.read_rows(4);
        std::vector<int> volumes;
        ChannelState& ch = channel_states[1];
        p.voice = {std::uint32_t{ch.position} << 16, ch.end_offset, ch.step, ch.volume};
        for (tick_count = 0; tick_count < 5; ++tick_count) {
            tick_effects(1, p.voice);
            volumes.push_back(p.voice.volume);
            EXPECT_EQ(p.voice.volume, ch.volume);
        }
        EXPECT_EQ(volumes, std::vector<int>(c.volumes)) << c.what;
        EXPECT_EQ(ch.tick_effect_on, c.still_on) << c.what;
    }
}

TEST(TickEffects, ASlideThatEndsStopsItsPortamentoToo) {
    Ticks p;
    p.set_sample(SAMPLE, flat(2000, 64), 0, 2000, 20);
    p.set_cell(0, 0, 0, 500, SAMPLE, 0, 0);
    p.set_cell(0, 1, 0, 400, 0, 0x3, 0x01);
    p.set_cell(0, 2, 0, 0, 0, 0x5, 0xF0);  // +15 a tick, and 15 periods a tick
    p.read_rows(3);
    p.tick_steps(0, 5);
    EXPECT_EQ(channel_states[0].volume, 64);
    EXPECT_EQ(channel_states[0].period, 500 - 3 * 15);  // the slide hit 64 on the third tick

    Ticks q;  // and the other way: the portamento reaches its target first
    q.set_sample(SAMPLE, flat(2000, 64), 0, 2000, 20);
    q.set_cell(0, 0, 0, 500, SAMPLE, 0, 0);
    q.set_cell(0, 1, 0, 400, 0, 0x3, 0x01);
    q.set_cell(0, 2, 0, 0, 0, 0x5, 0x0F);  // -15 a tick; the speed 241 jumps to 400
    q.read_rows(3);
    q.tick_steps(0, 5);
    EXPECT_EQ(channel_states[0].period, 400);
    EXPECT_EQ(channel_states[0].volume, 5);
}

TEST(TickEffects, AWaveSelectionHoldsForAllChannels) {
    Ticks p;
    p.set_cell(0, 0, 2, 0, 0, 0xE, 0x41);
    p.set_cell(0, 0, 3, 0, 0, 0xE, 0x72);
    p.read_rows(1);
    EXPECT_EQ(vibrato_wave, &trapezoid_wave_1);
    EXPECT_EQ(tremolo_wave, &trapezoid_wave_2);
    p.set_cell(0, 1, 0, 428, SAMPLE, 0x4, 0x18);
    p.read_rows(1);
    // Entry 1 of the trapezoid is 128: 8 x 128 / 256 = 4 periods down.
    EXPECT_EQ(p.tick_steps(0, 1), steps_of({432}));
    p.set_cell(0, 2, 1, 0, 0, 0xE, 0x43);
    p.read_rows(1);
    EXPECT_EQ(vibrato_wave, &sine_wave);
}

// The waves a show selected are not the next show's: it starts on the sine again.
TEST(TickEffects, ANewShowStartsOnTheSineWave) {
    {
        Ticks p;
        p.set_cell(0, 0, 2, 0, 0, 0xE, 0x41);
        p.set_cell(0, 0, 3, 0, 0, 0xE, 0x72);
        p.read_rows(1);
    }
    Ticks q;
    EXPECT_EQ(vibrato_wave, &sine_wave);
    EXPECT_EQ(tremolo_wave, &sine_wave);
}

// Step 0.5 (period 729): the position after a fill tells when the sample restarted.
TEST(Retrigger, E9yRestartsTheSampleAtTickY) {
    struct Case {
        int y;
        std::uint16_t position;
    };
    for (Case c : {Case{0, 507}, Case{3, 205}, Case{4, 105}, Case{5, 607}, Case{15, 607}}) {
        Ticks p;
        p.set_cell(0, 0, 0, 729, SAMPLE, 0xE, 0x90 | c.y);
        p.fill(1);
        p.fill(0);
        EXPECT_EQ(channel_states[0].position, c.position) << "E9" << c.y;
        EXPECT_EQ(channel_states[0].end_offset, 2007);
    }
}

TEST(JumpToEnd, ECyLoopsALoopedSampleAndStopsAOneShot) {
    for (bool looped : {true, false}) {
        Ticks p;
        p.set_sample(SAMPLE, flat(2000, 64), 100, looped ? 200 : 0, 64);
        p.set_cell(0, 0, 0, 729, SAMPLE, 0xE, 0xC2);
        p.fill(1);
        std::vector<std::uint8_t> half = p.fill(0);
        for (int frame = 0; frame < 603; ++frame) ASSERT_EQ(half[frame], 0x80 + 16) << frame;
        for (int frame = 603; frame < 1200; ++frame)
            ASSERT_EQ(half[frame], looped ? 0x80 + 16 : 0x80) << frame;
        if (looped) {
            EXPECT_EQ(channel_states[0].end_offset, 7 + 100 + 200);
        }
    }
}

TEST(NoteDelay, EDyHoldsTheChannelUntilTickY) {
    struct Case {
        int y;
        int first_frame;  // -1: silent all row
    };
    for (Case c : {Case{0, 201}, Case{2, 603}, Case{4, 1005}, Case{5, -1}}) {
        Ticks p;
        p.set_cell(0, 0, 2, 428, SAMPLE, 0xE, 0xD0 | c.y);
        p.fill(1);
        std::vector<std::uint8_t> half = p.fill(0);
        int first = -1;
        for (int frame = 0; frame < 1200 && first < 0; ++frame) {
            if (half[frame] != 0x80) first = frame;
        }
        EXPECT_EQ(first, c.first_frame) << "ED" << c.y;
        EXPECT_EQ(channel_states[2].note_delayed, c.first_frame < 0 ? 1 : 0);
    }
}

TEST(NoteDelay, AHeldChannelStillRunsItsTicksOnLaterRows) {
    Ticks p;
    p.set_cell(0, 0, 2, 428, SAMPLE, 0xE, 0xD7);
    p.set_cell(0, 1, 2, 0, 0, 0xA, 0x01);
    p.fill(1);
    p.fill(0);
    p.fill(1);  // row 1: still held, the slide runs
    EXPECT_EQ(channel_states[2].note_delayed, 1);
    EXPECT_EQ(channel_states[2].volume, 59);
}

}  // namespace
