// Whole runs of the show with a sound card: detection, the DMA double buffer, the stop.
#include <gtest/gtest.h>

#include <algorithm>
#include <span>

#include "musicshow/tests/music_support.h"
#include "musicshow/tests/show_run.h"
#include "pc/bios/bios.h"
#include "pc/sound/config.h"
#include "pc/sound/sound_blaster.h"
#include "tests/support.h"

using namespace musicshow;

namespace {

using pc::sound::Card;
using pc::sound::Fault;
using show_test::ShowRun;

// Collects what the card played, with the format of every stretch.
class Recorder : public pc::HostLink {
  public:
    void audio(std::span<const std::uint8_t> bytes, int rate, int channels) override {
        if (formats.empty() || formats.back().rate != rate || formats.back().channels != channels) {
            formats.push_back({played.size(), rate, channels});
        }
        played.insert(played.end(), bytes.begin(), bytes.end());
    }
    // When byte `index` of the stream played.
    double seconds_at(std::size_t index) const {
        double seconds = 0;
        for (std::size_t f = 0; f < formats.size(); ++f) {
            std::size_t end = f + 1 < formats.size() ? formats[f + 1].first_byte : played.size();
            std::size_t upto = std::min(index, end);
            if (upto <= formats[f].first_byte) break;
            seconds += static_cast<double>(upto - formats[f].first_byte) /
                       (formats[f].rate * formats[f].channels);
        }
        return seconds;
    }
    int channels_at(std::size_t index) const {
        int channels = 0;
        for (const Format& f : formats)
            if (f.first_byte <= index) channels = f.channels;
        return channels;
    }
    struct Format {
        std::size_t first_byte;
        int rate, channels;
    };
    std::vector<std::uint8_t> played;
    std::vector<Format> formats;
};

pc::BoardConfig board(Card card, std::uint16_t port = 0x220, int irq = 7, Fault fault = Fault::none,
                      std::uint16_t psp = 0x1000) {
    pc::BoardConfig config;
    config.sound.card = card;
    config.sound.port = port;
    config.sound.irq = irq;
    config.sound.fault = fault;
    config.dos_arena_segment = static_cast<std::uint16_t>(psp - 1);
    config.machine.time_limit = pc::seconds(60);  // a hang fails the test
    return config;
}

// A device that raises an interrupt line at given moments, as a busy neighbour card would.
class Noise : public pc::Device {
  public:
    Noise(pc::Machine& m, int line, std::vector<double> at) {
        for (double s : at) m.clock().schedule(pc::seconds(s), [&m, line] { m.raise_irq(line); });
    }
};

struct SoundRun {
    explicit SoundRun(pc::BoardConfig config, double esc = 8.0,
                      std::function<void(ShowRun&)> before = {})
        : run(config) {
        run.machine->set_host(&recorder);
        if (before) {
            pc::MachineScope scope(*run.machine);
            before(run);
        }
        vectors_before = run.vectors();
        masks_before = {run.machine->pic().mask(0), run.machine->pic().mask(1)};
        run.key_at(esc, 0x01);
        run.key_at(esc + 4.0, 0x39);
        code = run.run();
        if (auto* card = run.machine->device<pc::sound::SoundBlaster>()) {
            pc::MachineScope scope(*run.machine);
            card->flush_audio();
        }
    }

    const std::vector<pc::PortAccess>& trace() const { return run.machine->port_trace(); }
    std::vector<std::uint8_t> written(std::uint16_t port) const {
        std::vector<std::uint8_t> values;
        for (const auto& a : trace())
            if (a.write && a.port == port) values.push_back(a.value);
        return values;
    }
    std::size_t find_write(std::uint16_t port, std::uint8_t value, std::size_t from = 0) const {
        const auto& t = trace();
        for (std::size_t i = from; i < t.size(); ++i)
            if (t[i].write && t[i].port == port && t[i].value == value) return i;
        return t.size();
    }
    bool wrote(std::uint16_t port) const { return !written(port).empty(); }
    void expect_restored() const {
        EXPECT_EQ(run.vectors(), vectors_before) << "vector table";
        EXPECT_EQ(run.machine->pic().mask(0), masks_before[0]);
        EXPECT_EQ(run.machine->pic().mask(1), masks_before[1]);
    }

    ShowRun run;
    Recorder recorder;
    std::vector<std::uint8_t> vectors_before;
    std::array<std::uint8_t, 2> masks_before{};
    int code = -1;
};

std::size_t first_sound(const std::vector<std::uint8_t>& bytes) {
    return static_cast<std::size_t>(
        std::find_if(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b != 0x80; }) -
        bytes.begin());
}

bool silent(const std::vector<std::uint8_t>& bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0x80; });
}

TEST(SoundDetection, WithoutACardNothingOfTheCardIsTouched) {
    SoundRun s(board(Card::none));
    EXPECT_EQ(s.code, 0);
    EXPECT_EQ(sb_port, 0);
    for (std::uint16_t base = 0x210; base <= 0x260; base += 0x10) {
        EXPECT_FALSE(s.wrote(base + 0xC)) << std::hex << base;
        EXPECT_EQ(s.written(base + 6), (std::vector<std::uint8_t>{1, 0})) << std::hex << base;
    }
    EXPECT_FALSE(s.wrote(0x21));
    EXPECT_FALSE(s.wrote(0xA1));
    EXPECT_TRUE(silent(s.recorder.played));
    s.expect_restored();
}

TEST(SoundDetection, CardAt220OnLine7) {
    SoundRun s(board(Card::sb, 0x220, 7));
    EXPECT_EQ(sb_port, 0x220);
    EXPECT_EQ(sb_irq, 7);
    // Base 210h was tried first and failed: 2,550 status reads.
    auto reads_21c = std::count_if(s.trace().begin(), s.trace().end(), [](const pc::PortAccess& a) {
        return !a.write && a.port == 0x21C;
    });
    EXPECT_EQ(reads_21c, 2550);
    std::size_t speaker_on = s.find_write(0x22C, 0xD1);
    ASSERT_LT(speaker_on, s.trace().size());
    // Lines 3 to 7 were each asked for an interrupt: the mask bit of each line cleared
    // and put back, the whole byte as found.
    std::vector<std::uint8_t> master = s.written(0x21);
    const std::uint8_t found = s.masks_before[0];
    std::vector<std::uint8_t> expected;
    for (int line = 3; line <= 7; ++line) {
        expected.push_back(found & ~(1 << line));
        expected.push_back(found);
    }
    ASSERT_GE(master.size(), expected.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), master.begin()));
    std::vector<std::uint8_t> dsp = s.written(0x22C);
    EXPECT_EQ(std::count(dsp.begin(), dsp.end(), 0xF2), 5);
    s.expect_restored();
}

TEST(SoundDetection, LinesTestedAsQuietWaitTwoTickPeriodsEach) {
    SoundRun s(board(Card::sb, 0x220, 7));
    std::vector<pc::Time> asks;
    for (const auto& a : s.trace())
        if (a.write && a.port == 0x22C && a.value == 0xF2) asks.push_back(a.time);
    ASSERT_EQ(asks.size(), 5u);
    for (std::size_t i = 1; i < asks.size(); ++i) {
        pc::Time gap = asks[i] - asks[i - 1];  // two waits of 2-3 tick periods
        EXPECT_GE(gap, pc::milliseconds(220));
        EXPECT_LE(gap, pc::milliseconds(330));
    }
}

TEST(SoundDetection, LineTenGoesThroughTheSlaveController) {
    SoundRun s(board(Card::sb, 0x220, 10));
    EXPECT_EQ(sb_irq, 10);
    // Lines 8, 9 and 10 each open their bit of the slave's mask and put the byte back.
    std::vector<std::uint8_t> slave = s.written(0xA1);
    const std::uint8_t found = s.masks_before[1];
    std::vector<std::uint8_t> expected = {static_cast<std::uint8_t>(found & ~0x01), found,
                                          static_cast<std::uint8_t>(found & ~0x02), found,
                                          static_cast<std::uint8_t>(found & ~0x04), found};
    ASSERT_GE(slave.size(), expected.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), slave.begin()));
    // The test handler ends the interrupt at A0h, then at 20h.
    std::size_t ask = s.find_write(0x22C, 0xF2);
    for (int n = 0; n < 7; ++n) ask = s.find_write(0x22C, 0xF2, ask + 1);
    std::size_t slave_eoi = s.find_write(0xA0, 0x20, ask);
    std::size_t master_eoi = s.find_write(0x20, 0x20, ask);
    EXPECT_LT(slave_eoi, master_eoi);
    s.expect_restored();
}

TEST(SoundDetection, NoAnsweringLineOrABusyLineGivesASilentShow) {
    struct Case {
        const char* what;
        pc::BoardConfig config;
        std::vector<double> noise;  // line 5 raised at these moments
    };
    const Case cases[] = {
        {"interrupt never arrives", board(Card::sb, 0x220, 7, Fault::no_irq), {}},
        // The card is on line 5, but line 5 also interrupts before the DSP is asked.
        {"busy line", board(Card::sb, 0x220, 5), {3.10}},
    };
    for (const Case& c : cases) {
        SoundRun s(c.config, 8.0, [&](ShowRun& r) {
            if (!c.noise.empty()) r.machine->add_device<Noise>(*r.machine, 5, c.noise);
        });
        EXPECT_EQ(s.code, 0) << c.what;
        EXPECT_EQ(sb_port, 0) << c.what;
        EXPECT_TRUE(silent(s.recorder.played)) << c.what;
        s.expect_restored();
    }
}

TEST(SoundDetection, ALineThatInterruptsTwiceInOneWaitCountsAsQuiet) {
    // Line 5 interrupts twice during its first wait: quiet; then the card answers.
    SoundRun s(board(Card::sb, 0x220, 5), 8.0, [](ShowRun& r) {
        r.machine->add_device<Noise>(*r.machine, 5, std::vector<double>{2.93, 2.95});
    });
    EXPECT_EQ(sb_port, 0x220);
    EXPECT_EQ(sb_irq, 5);
}

TEST(SoundDetection, TheTickWaitEndsAtTheThirdTickOrAtMidnight) {
    struct Case {
        std::uint32_t count;  // the BIOS tick count at the call
        int ticks;            // the timer tick at which the wait ends
    };
    const Case cases[] = {
        {0x00000100, 3},
        {0x0000FFFE, 3},  // the low word runs over
        {pc::bios::kTicksPerDay - 2, 2},
        {pc::bios::kTicksPerDay - 1, 1},
    };
    const pc::Time tick = pc::seconds(65536.0 / 1193182.0);
    for (const Case& c : cases) {
        test::Pc t;
        t.machine->run_until(pc::milliseconds(20));
        pc::bios::set_tick_count(*t.machine, c.count);
        pc::sti();
        pc::Time start = pc::now();
        wait_bios_ticks();
        pc::Time waited = pc::now() - start;
        EXPECT_GT(waited, (c.ticks - 1) * tick) << std::hex << c.count;
        EXPECT_LE(waited, c.ticks * tick + pc::milliseconds(1)) << std::hex << c.count;
    }
}

TEST(SoundDriver, DspThatDoesNotResetGoesStraightToTheClosingScreen) {
    SoundRun s(board(Card::sb, 0x220, 7, Fault::no_reset));
    EXPECT_EQ(s.code, 0);
    EXPECT_FALSE(s.wrote(0x0B)) << "no DMA transfer programmed";
    EXPECT_TRUE(silent(s.recorder.played));
    // Text mode came right after the picture, without waiting for Esc.
    std::vector<show_test::Call> modes = s.run.calls(0x10, 0x00);
    auto text = std::find_if(modes.begin(), modes.end(),
                             [](const show_test::Call& c) { return c.in.ax == 0x0003; });
    ASSERT_NE(text, modes.end());
    EXPECT_LT(text->time, pc::seconds(7));  // Esc comes at 8 s
    s.expect_restored();
}

TEST(SoundDriver, PlainCardAndProAreProgrammedTheirOwnWay) {
    struct Case {
        Card card;
        std::uint16_t port;
        std::uint8_t time_constant;
        std::vector<std::uint8_t> mixer_writes;  // index, value pairs at +4/+5
        int channels;
    };
    const Case cases[] = {
        {Card::sb, 0x220, 156, {}, 1},
        {Card::sbpro, 0x240, 206, {0x0E, 0x13, 0x22, 0xFF, 0x04, 0xFF, 0x0E, 0x11}, 2},
    };
    for (const Case& c : cases) {
        SoundRun s(board(c.card, c.port, 7));
        ASSERT_EQ(sb_port, c.port);
        std::vector<std::uint8_t> dsp = s.written(c.port + 0xC);
        auto tc = std::find(dsp.begin(), dsp.end(), std::uint8_t{0x40});
        ASSERT_NE(tc, dsp.end());
        EXPECT_EQ(*(tc + 1), c.time_constant);
        // Mixer: the probe's reset and read of 22h, then the driver's writes.
        std::vector<std::uint8_t> index = s.written(c.port + 4), data = s.written(c.port + 5);
        if (c.card == Card::sbpro) {
            std::vector<std::uint8_t> writes(index.begin() + 2, index.end());
            std::vector<std::uint8_t> values(data.begin() + 1, data.end());
            std::vector<std::uint8_t> got;
            for (std::size_t i = 0; i < writes.size() && i < values.size(); ++i) {
                got.push_back(writes[i]);
                got.push_back(values[i]);
            }
            EXPECT_EQ(got, c.mixer_writes);
        } else {
            EXPECT_EQ(index, (std::vector<std::uint8_t>{0x00, 0x22}));
        }
        // Every block's transfer command.
        std::size_t transfers = 0;
        for (std::size_t i = 0; i + 3 < dsp.size(); ++i) {
            if (c.card == Card::sb && dsp[i] == 0x14) ++transfers;
            if (c.card == Card::sbpro && dsp[i] == 0x48 && dsp[i + 3] == 0x91) ++transfers;
        }
        EXPECT_GT(transfers, 20u);
        EXPECT_EQ(s.recorder.channels_at(first_sound(s.recorder.played)), c.channels);
        s.expect_restored();
    }
}

// The rows fill_half_buffer renders on its own, in the order the driver asks for them:
// half 2 first (nothing yet), half 2 again (row 0), then half 1, half 2, ...
std::vector<std::uint8_t> rendered_rows(bool stereo, int rows) {
    music_test::Player p(stereo);
    std::vector<std::uint8_t> out;
    p.fill(1);
    for (int r = 0; r < rows; ++r) {
        std::vector<std::uint8_t> half = p.fill(r % 2 == 0 ? 1 : 0);
        out.insert(out.end(), half.begin(), half.end());
    }
    return out;
}

TEST(SoundDriver, PlaysTwoSilentBlocksThenEveryRowOnceInOrder) {
    for (Card card : {Card::sb, Card::sbpro}) {
        bool stereo = card == Card::sbpro;
        SoundRun s(board(card), 16.0);
        std::vector<std::uint8_t> reference = rendered_rows(stereo, 80);
        std::size_t heard = first_sound(s.recorder.played);
        std::size_t expected = first_sound(reference);
        ASSERT_LT(heard, s.recorder.played.size());
        // The first block started at the last transfer command before any sound.
        std::vector<std::uint8_t> tail(s.recorder.played.begin() + static_cast<long>(heard),
                                       s.recorder.played.end());
        std::vector<std::uint8_t> want(reference.begin() + static_cast<long>(expected),
                                       reference.end());
        ASSERT_GE(tail.size(), want.size());
        auto [w, t] = std::mismatch(want.begin(), want.end(), tail.begin());
        EXPECT_EQ(w, want.end()) << (stereo ? "stereo" : "mono") << ": first difference at byte "
                                 << (w - want.begin()) << " of " << want.size();
        // Before row 0: silence from the first block on, two blocks of a row each.
        std::size_t row_bytes = stereo ? 2400 : 1200;
        pc::Time first_block = 0;
        for (const auto& a : s.trace()) {
            if (a.write && a.port == 0x22C && (a.value == 0x14 || a.value == 0x48)) {
                first_block = a.time;
                break;
            }
        }
        double rate = stereo ? 20000.0 : 10000.0;
        double heard_at = s.recorder.seconds_at(heard);
        double row0_at = first_block / 1e9 + 2.0 * row_bytes / rate + expected / rate;
        EXPECT_NEAR(heard_at, row0_at, 0.002) << (stereo ? "stereo" : "mono");
    }
}

// The blocks the program handed to DMA channel 1, in order.
struct Block {
    std::uint8_t page;
    std::uint16_t address, count_minus_one;
    bool operator==(const Block&) const = default;
};

std::vector<Block> dma_blocks_started(const SoundRun& s) {
    std::vector<Block> blocks;
    std::vector<std::uint8_t> address, count;
    std::uint8_t page = 0;
    for (const auto& a : s.trace()) {
        if (!a.write) continue;
        if (a.port == 0x0B) address.clear(), count.clear();
        if (a.port == 0x02) address.push_back(a.value);
        if (a.port == 0x83) page = a.value;
        if (a.port == 0x03) count.push_back(a.value);
        if (a.port == 0x0A && a.value == 0x01 && address.size() == 2 && count.size() == 2) {
            blocks.push_back({page, static_cast<std::uint16_t>(address[0] | address[1] << 8),
                              static_cast<std::uint16_t>(count[0] | count[1] << 8)});
        }
    }
    return blocks;
}

// The PSP that puts the DMA buffer at `buffer_paragraph`.
constexpr std::uint16_t psp_for_buffer(std::uint32_t buffer_paragraph) {
    return static_cast<std::uint16_t>(buffer_paragraph - 0x10 - image::IMAGE_PARAGRAPHS -
                                      STACK_PARAGRAPHS);
}

Block block_at(std::uint32_t physical, std::uint32_t bytes) {
    return {static_cast<std::uint8_t>(physical >> 16), static_cast<std::uint16_t>(physical),
            static_cast<std::uint16_t>(bytes - 1)};
}

TEST(SoundDriver, HalvesThatCrossA64KPageArePlayedAsTwoBlocks) {
    constexpr std::uint32_t row = 1200;  // mono bytes of a row at the start speed
    struct Case {
        const char* what;
        std::uint32_t buffer;  // paragraph
        std::vector<Block> first_blocks;
    };
    const std::uint32_t page = 0x70000;
    const Case cases[] = {
        {"half 1 on a page boundary",
         0x7000,
         {block_at(page, row), block_at(page, row), block_at(page + 31000, row),
          block_at(page, row)}},
        {"half 1 crossing 1024 bytes in",
         0x6FC0,
         {block_at(page - 1024, 1024), block_at(page - 1024, 1024), block_at(page, row - 1024),
          block_at(page - 1024 + 31000, row), block_at(page - 1024, 1024)}},
        {"half 1 ending at a page end",
         0x6FB5,
         {block_at(page - row, row), block_at(page - row, row), block_at(page - row + 31000, row),
          block_at(page - row, row)}},
        {"half 2 crossing 1000 bytes in",
         0x6830,
         {block_at(0x68300, row), block_at(0x68300, row), block_at(page - 1000, 1000),
          block_at(page, row - 1000), block_at(0x68300, row)}},
    };
    std::vector<std::uint8_t> reference = rendered_rows(false, 60);
    for (const Case& c : cases) {
        SoundRun s(board(Card::sb, 0x220, 7, Fault::none, psp_for_buffer(c.buffer)), 12.0);
        ASSERT_EQ(dma_buffer_seg, c.buffer) << c.what;
        std::vector<Block> blocks = dma_blocks_started(s);
        ASSERT_GE(blocks.size(), c.first_blocks.size()) << c.what;
        EXPECT_TRUE(std::equal(c.first_blocks.begin(), c.first_blocks.end(), blocks.begin()))
            << c.what;
        std::size_t heard = first_sound(s.recorder.played), expected = first_sound(reference);
        std::vector<std::uint8_t> want(reference.begin() + static_cast<long>(expected),
                                       reference.end());
        ASSERT_GE(s.recorder.played.size() - heard, want.size()) << c.what;
        EXPECT_TRUE(std::equal(want.begin(), want.end(),
                               s.recorder.played.begin() + static_cast<long>(heard)))
            << c.what;
        s.expect_restored();
    }
}

TEST(SoundDriver, EscStopsAtTheEndOfThePlayingBlock) {
    for (Card card : {Card::sb, Card::sbpro}) {
        SoundRun s(board(card), 8.0);
        std::size_t off = s.find_write(0x22C, 0xD3);
        ASSERT_LT(off, s.trace().size());
        pc::Time off_at = s.trace()[off].time;
        EXPECT_GE(off_at, pc::seconds(8));
        // The handler at the block's end: line 7 masked again, then DMA halted.
        std::size_t mask = s.find_write(0x21, s.masks_before[0] | 0x80, off);
        std::size_t halt = s.find_write(0x22C, 0xD0, off);
        ASSERT_LT(mask, halt);
        ASSERT_LT(halt, s.trace().size());
        EXPECT_LT(s.trace()[halt].time - off_at, pc::milliseconds(125));
        EXPECT_EQ(s.find_write(0x0B, 0x49, off), s.trace().size()) << "no block after the stop";
        // Then mono on the Pro, the DSP reset and ten retraces before the fade.
        std::size_t next = halt;
        if (card == Card::sbpro) {
            next = s.find_write(0x224, 0x0E, halt);
            ASSERT_LT(next + 1, s.trace().size());
            EXPECT_EQ(s.find_write(0x225, 0x11, next), next + 1 + 0) << "mixer mono";
        }
        std::size_t reset = s.find_write(0x226, 0x01, next);
        ASSERT_LT(reset, s.trace().size());
        int retraces = 0;
        bool in_retrace = false;
        std::size_t i = reset;
        for (; i < s.trace().size() && retraces < 10; ++i) {
            const auto& a = s.trace()[i];
            if (a.write || a.port != 0x3DA) continue;
            if (a.value & 0x08) in_retrace = true;
            if (!(a.value & 0x08) && in_retrace) ++retraces, in_retrace = false;
        }
        EXPECT_EQ(retraces, 10);
        s.expect_restored();
    }
}

TEST(SoundDriver, StopWithoutTheEndInterruptRestoresTheLineAfterItsBound) {
    SoundRun s(board(Card::sb, 0x220, 7, Fault::no_end_irq), 8.0);
    std::size_t off = s.find_write(0x22C, 0xD3);
    std::size_t mask = s.find_write(0x21, s.masks_before[0] | 0x80, off);
    ASSERT_LT(mask, s.trace().size());
    pc::Time waited = s.trace()[mask].time - s.trace()[off].time;
    EXPECT_GE(waited, pc::milliseconds(3100));
    EXPECT_LT(waited, pc::milliseconds(4200));
    EXPECT_LT(s.find_write(0x22C, 0xD0, mask), s.trace().size());
    s.expect_restored();
}

TEST(SoundDriver, LinesOnTheSlaveControllerPlayThroughIt) {
    struct Case {
        int line;
        std::uint8_t vector, mask_bit;
    };
    for (Case c : {Case{9, 0x71, 0x02}, Case{10, 0x72, 0x04}}) {
        pc::FarPtr playing{};
        std::uint8_t slave_mask = 0;
        SoundRun s(board(Card::sb, 0x220, c.line), 8.0, [&](ShowRun& r) {
            r.at(7.0, [&] {
                playing = r.machine->vector(c.vector);
                slave_mask = r.machine->pic().mask(1);
            });
        });
        ASSERT_EQ(sb_irq, c.line);
        EXPECT_EQ(playing.segment, s.run.process.load_segment) << c.line;
        EXPECT_EQ(slave_mask, s.masks_before[1] & ~c.mask_bit) << c.line;
        EXPECT_FALSE(silent(s.recorder.played)) << c.line;
        // The first block restarted by the handler: its end of interrupt goes to A0h, then 20h.
        std::size_t first = s.find_write(0x22C, 0x14);
        std::size_t restart = s.find_write(0x22C, 0x14, first + 1);
        ASSERT_LT(restart, s.trace().size()) << c.line;
        std::size_t slave_eoi = s.find_write(0xA0, 0x20, restart);
        std::size_t master_eoi = s.find_write(0x20, 0x20, restart);
        EXPECT_LT(slave_eoi, master_eoi) << c.line;
        EXPECT_LT(master_eoi, s.find_write(0x22C, 0x14, restart + 1)) << c.line;
        // The vector is put back and the line left masked, as it may not have been before.
        EXPECT_EQ(s.run.vectors(), s.vectors_before) << c.line;
        EXPECT_EQ(s.run.machine->pic().mask(0), s.masks_before[0]) << c.line;
        EXPECT_EQ(s.run.machine->pic().mask(1), s.masks_before[1] | c.mask_bit) << c.line;
    }
}

// The tick count runs over midnight while the stop waits: it still waits for the handler.
TEST(SoundDriver, TheStopWaitsForTheBlockEndAcrossMidnight) {
    // Esc at 8 s; the first timer tick after it ends the day.
    SoundRun s(board(Card::sb), 8.0, [](ShowRun& r) {
        r.at(7.999, [&r] { pc::bios::set_tick_count(*r.machine, pc::bios::kTicksPerDay - 1); });
    });
    std::size_t off = s.find_write(0x22C, 0xD3);
    ASSERT_LT(off, s.trace().size());
    std::size_t mask = s.find_write(0x21, s.masks_before[0] | 0x80, off);
    ASSERT_LT(mask, s.trace().size());
    // The handler acknowledged the block's end before it masked the line.
    bool acknowledged = false;
    for (std::size_t i = off; i < mask; ++i)
        acknowledged |= !s.trace()[i].write && s.trace()[i].port == 0x22E;
    EXPECT_TRUE(acknowledged);
    EXPECT_EQ(s.run.machine->memory().read(0x470), 1) << "the count ran over midnight";
    s.expect_restored();
}

TEST(SoundDriver, ASpeedChangeGivesEachHalfItsNewLengthInTurn) {
    // Speed 3 from row 2 of the first pattern: rows of 600 bytes from there on.
    auto faster = [](std::uint16_t pattern_paragraph, int pattern) {
        auto at = static_cast<std::uint16_t>(pattern * 1024 + 2 * 16 + 0 * 4);
        std::uint8_t b2 = pc::peekb(pattern_paragraph, at + 2);
        pc::pokeb(pattern_paragraph, at + 2, static_cast<std::uint8_t>((b2 & 0xF0) | 0x0F));
        pc::pokeb(pattern_paragraph, at + 3, 0x03);
    };
    SoundRun s(board(Card::sb), 12.0, [&](ShowRun& r) {
        load_segment = r.process.load_segment;  // where the container lies
        faster(music_segment(0), order_entry(0));
    });
    std::vector<Block> blocks = dma_blocks_started(s);
    std::vector<std::uint16_t> lengths;
    for (const Block& b : blocks)
        lengths.push_back(static_cast<std::uint16_t>(b.count_minus_one + 1));
    // Silence twice, rows 0 and 1 at 1200; row 2 holds F03, so half 2 gets 600 bytes at
    // the fill that mixes row 2 while half 1 still plays row 1's 1200; then 600 a row.
    std::vector<std::uint16_t> start(lengths.begin(), lengths.begin() + 8);
    EXPECT_EQ(start, (std::vector<std::uint16_t>{1200, 1200, 1200, 1200, 600, 600, 600, 600}));

    music_test::Player p;
    faster(pattern_seg, order_entry(0));
    std::vector<std::uint8_t> reference;
    p.fill(1);
    for (int r = 0; r < 60; ++r) {
        std::vector<std::uint8_t> half = p.fill(r % 2 == 0 ? 1 : 0);
        reference.insert(reference.end(), half.begin(), half.end());
    }
    std::size_t heard = first_sound(s.recorder.played), expected = first_sound(reference);
    std::vector<std::uint8_t> want(reference.begin() + static_cast<long>(expected),
                                   reference.end());
    ASSERT_GE(s.recorder.played.size() - heard, want.size());
    EXPECT_TRUE(
        std::equal(want.begin(), want.end(), s.recorder.played.begin() + static_cast<long>(heard)));
}

}  // namespace
