#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "pc/api.h"
#include "pc/sound/sound_blaster.h"
#include "tests/sound_card.h"
#include "tests/support.h"

namespace {

using pc::FarPtr;
using pc::Regs;
using pc::sound::Card;
using pc::sound::Fault;
using pc::sound::SoundConfig;
using namespace sound_card;

// The played stream as the host gets it.
struct Capture : pc::HostLink {
    void audio(std::span<const std::uint8_t> chunk, int r, int c) override {
        if (!bytes.empty() && (r != rate || c != channels)) formats_changed = true;
        bytes.insert(bytes.end(), chunk.begin(), chunk.end());
        largest = std::max(largest, chunk.size());
        rate = r;
        channels = c;
    }
    std::vector<std::uint8_t> bytes;
    std::size_t largest = 0;  // bytes in the largest piece handed over
    int rate = 0;
    int channels = 0;
    bool formats_changed = false;
};

class SoundTest : public ::testing::Test {
  protected:
    void build(SoundConfig sound) {
        pc::BoardConfig config;
        config.sound = sound;
        if (pc_) machine().set_host(nullptr);
        pc_.reset();  // its scope ends before the next one begins
        pc_ = std::make_unique<test::Pc>(config);
        machine().set_host(&capture);
        capture = Capture{};
        std::fill(std::begin(interrupts), std::end(interrupts), 0);
        interrupt_times.clear();
    }
    void TearDown() override {
        if (pc_) machine().set_host(nullptr);
    }

    pc::Machine& machine() { return *pc_->machine; }
    pc::sound::SoundBlaster& card() { return *machine().device<pc::sound::SoundBlaster>(); }

    // Counts interrupts on `line`; the handler acknowledges the DSP unless told not to.
    void count_interrupts(int line, bool acknowledge = true) {
        FarPtr at{static_cast<std::uint16_t>(0x100 + line * 4), 0x2000};
        pc::bind_code(at, [this, line, acknowledge](Regs&) {
            ++interrupts[line];
            interrupt_times.push_back(pc::now());
            if (acknowledge) pc::inb(kBase + 0xE);
            end_of_interrupt(line);
        });
        machine().set_vector(line_vector(line), at);
        unmask(line);
    }

    void wait(pc::Time t) { machine().run_until(pc::now() + t); }

    // Played bytes up to now.
    const std::vector<std::uint8_t>& played() {
        card().flush_audio();
        return capture.bytes;
    }

    void load(std::uint32_t physical, const std::vector<std::uint8_t>& bytes) {
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            machine().memory().write(physical + static_cast<std::uint32_t>(i), bytes[i]);
        }
    }

    Capture capture;
    int interrupts[16] = {};
    std::vector<pc::Time> interrupt_times;

  private:
    std::unique_ptr<test::Pc> pc_;
};

TEST_F(SoundTest, ResetHandshake) {
    struct Case {
        Card card;
        Fault fault;
        bool answers;
    };
    const Case cases[] = {
        {Card::sb, Fault::none, true},
        {Card::sbpro, Fault::none, true},
        {Card::sbpro, Fault::no_irq, true},
        {Card::sbpro, Fault::no_reset, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.card) * 10 + static_cast<int>(c.fault));
        build({.card = c.card, .fault = c.fault});
        pc::outb(kBase + 6, 1);
        pc::outb(kBase + 6, 0);
        pc::Time released = pc::now();
        int reads = 0;
        while (reads < 12000 && !(pc::inb(kBase + 0xE) & 0x80)) ++reads;
        if (c.answers) {
            EXPECT_LT(reads, 10) << "the poll skips ahead to the answer";
            EXPECT_GE(pc::now() - released, pc::sound::kResetTime);
            EXPECT_LT(pc::now() - released, pc::sound::kResetTime + pc::microseconds(5));
            EXPECT_EQ(pc::inb(kBase + 0xA), 0xAA);
            EXPECT_FALSE(pc::inb(kBase + 0xE) & 0x80) << "nothing more waits";
        } else {
            EXPECT_EQ(reads, 12000);
            EXPECT_NEAR(pc::now() - released, test::port_reads_time(machine(), 12000), 1)
                << "a status that never changes costs its reads, not a jump";
        }
        EXPECT_FALSE(pc::inb(kBase + 0xC) & 0x80) << "the DSP takes commands after its reset";
    }
}

TEST_F(SoundTest, NoCardLeavesEveryCandidatePortReadingFF) {
    build({.card = Card::none});
    for (std::uint16_t base = 0x210; base <= 0x260; base += 0x10) {
        for (std::uint16_t offset : {0x4, 0x5, 0x6, 0xA, 0xC, 0xE}) {
            EXPECT_EQ(pc::inb(base + offset), 0xFF) << std::hex << base + offset;
        }
        EXPECT_FALSE(dsp_reset(base));
    }
}

TEST_F(SoundTest, WriteStatusIsBusyJustAfterAByte) {
    build({});
    ASSERT_TRUE(dsp_reset());
    pc::outb(kBase + 0xC, 0xD1);
    EXPECT_TRUE(pc::inb(kBase + 0xC) & 0x80);
    int reads = 0;
    while (pc::inb(kBase + 0xC) & 0x80) ++reads;
    EXPECT_LT(reads, 3);
    EXPECT_TRUE(card().speaker_on());
}

TEST_F(SoundTest, VersionAndSpeakerStatus) {
    struct Case {
        Card card;
        std::uint8_t major, minor;
    };
    for (const Case& c : {Case{Card::sb, 1, 5}, Case{Card::sbpro, 3, 2}}) {
        build({.card = c.card});
        ASSERT_TRUE(dsp_reset());
        dsp_write(0xE1);
        EXPECT_EQ(pc::inb(kBase + 0xA), c.major);
        EXPECT_EQ(pc::inb(kBase + 0xA), c.minor);
        dsp_write(0xD8);
        EXPECT_EQ(pc::inb(kBase + 0xA), 0x00) << "the speaker is off after a reset";
        dsp_write(0xD1);
        dsp_write(0xD8);
        EXPECT_EQ(pc::inb(kBase + 0xA), 0xFF);
    }
}

TEST_F(SoundTest, ForcedInterruptRaisesTheConfiguredLineOnly) {
    for (int line : {3, 5, 7, 9, 10}) {
        SCOPED_TRACE(line);
        build({.irq = line});
        for (int l = 3; l <= 10; ++l) count_interrupts(l);
        ASSERT_TRUE(dsp_reset());
        dsp_write(0xF2);
        wait(pc::milliseconds(1));
        for (int l = 3; l <= 10; ++l) EXPECT_EQ(interrupts[l], l == line ? 1 : 0) << "line " << l;
    }
}

TEST_F(SoundTest, LineStaysUpUntilTheStatusPortIsRead) {
    build({});
    count_interrupts(7, /*acknowledge=*/false);
    ASSERT_TRUE(dsp_reset());
    dsp_write(0xF2);
    wait(pc::milliseconds(1));
    dsp_write(0xF2);
    wait(pc::milliseconds(1));
    EXPECT_EQ(interrupts[7], 1) << "no new edge while the line is up";
    pc::inb(kBase + 0xE);
    dsp_write(0xF2);
    wait(pc::milliseconds(1));
    EXPECT_EQ(interrupts[7], 2);
}

TEST_F(SoundTest, AcknowledgeWithdrawsARequestHeldOnAMaskedLine) {
    for (bool acknowledge : {false, true}) {
        SCOPED_TRACE(acknowledge);
        build({});
        ASSERT_TRUE(dsp_reset());
        count_interrupts(7);
        pc::outb(0x21, pc::inb(0x21) | 0x80);
        dsp_write(0xF2);
        wait(pc::milliseconds(1));
        if (acknowledge) pc::inb(kBase + 0xE);
        unmask(7);
        wait(pc::milliseconds(1));
        EXPECT_EQ(interrupts[7], acknowledge ? 0 : 1);
    }
}

TEST_F(SoundTest, NoInterruptFaults) {
    struct Case {
        Fault fault;
        int forced, at_end;
    };
    for (const Case& c : {Case{Fault::no_irq, 0, 0}, Case{Fault::no_end_irq, 1, 0}}) {
        build({.card = Card::sb, .fault = c.fault});
        count_interrupts(7);
        ASSERT_TRUE(dsp_reset());
        dsp_write(0xF2);
        wait(pc::milliseconds(1));
        EXPECT_EQ(interrupts[7], c.forced);
        dsp_write(0xD1);
        dsp_write(0x40);
        dsp_write(156);
        program_channel_1(0x30000, 99);
        start_block(false, 99);
        wait(pc::milliseconds(20));
        EXPECT_EQ(interrupts[7], c.forced + c.at_end);
        EXPECT_FALSE(card().playing()) << "the bytes still play";
    }
}

// A single-cycle transfer of n bytes at time constant 156, with the speaker on or off.
TEST_F(SoundTest, MonoTransferPlaysItsBytesAtTheRateAndInterruptsOnceAtTheEnd) {
    const std::size_t n = 1234;
    const pc::Time period = pc::microseconds(100);
    for (bool speaker : {true, false}) {
        SCOPED_TRACE(speaker);
        build({.card = Card::sb});
        count_interrupts(7);
        std::vector<std::uint8_t> bytes = pattern(n, 3);
        load(0x30000, bytes);
        ASSERT_TRUE(dsp_reset());
        if (speaker) dsp_write(0xD1);
        dsp_write(0x40);
        dsp_write(156);
        program_channel_1(0x30000, n - 1);
        start_block(false, n - 1);
        pc::Time started = pc::now();
        wait(pc::milliseconds(200));
        ASSERT_EQ(interrupts[7], 1);
        pc::Time took = interrupt_times[0] - started;
        EXPECT_GT(took, static_cast<pc::Time>(n - 1) * period);
        EXPECT_LE(took, static_cast<pc::Time>(n) * period) << "n / 10,000 s";

        const auto& out = played();
        EXPECT_EQ(capture.rate, 10000);
        EXPECT_EQ(capture.channels, 1);
        EXPECT_FALSE(capture.formats_changed);
        std::size_t total = static_cast<std::size_t>(pc::now() / period);
        ASSERT_EQ(out.size(), total) << "one byte for every period of virtual time";
        std::size_t first = first_byte_index(started, period);
        auto expected =
            concat({silence(first), speaker ? bytes : silence(n), silence(total - first - n)});
        EXPECT_EQ(out, expected);
    }
}

// Starts a mono transfer of `bytes` at time constant 156 from 30000h.
void start_mono(const std::vector<std::uint8_t>& bytes) {
    ASSERT_TRUE(dsp_reset());
    dsp_write(0xD1);
    dsp_write(0x40);
    dsp_write(156);
    program_channel_1(0x30000, static_cast<std::uint16_t>(bytes.size() - 1));
    start_block(false, static_cast<std::uint16_t>(bytes.size() - 1));
}

// Nobody touches the card for ten minutes, in mono, then in stereo: the silence reaches the
// host in small pieces, never held whole, and the transfer that follows starts at its byte.
TEST_F(SoundTest, LongSilenceBeforeTheFirstUseIsHandedOverInSmallPieces) {
    const pc::Time idle = pc::seconds(600) + pc::microseconds(37);
    for (bool stereo : {false, true}) {
        SCOPED_TRACE(stereo);
        build({.card = Card::sbpro});
        if (stereo) mixer_write(0x0E, 0x13);
        wait(idle);
        auto bytes = pattern(100, 6);
        load(0x30000, bytes);
        start_mono(bytes);
        pc::Time started = pc::now();
        wait(pc::milliseconds(20));
        const auto& out = played();
        EXPECT_LE(capture.largest, pc::sound::AudioOut::kMaxPiece);
        const pc::Time period = pc::microseconds(100);
        std::size_t first = first_byte_index(started, period);
        if (stereo) first += first % 2;  // a transfer from idle begins on a left byte
        auto ticks = static_cast<std::size_t>(pc::now() / period);
        ASSERT_EQ(out.size(), stereo ? ticks - ticks % 2 : ticks) << "whole frames";
        EXPECT_EQ(std::vector(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(first)),
                  silence(first));
        EXPECT_EQ(std::vector(out.begin() + static_cast<std::ptrdiff_t>(first),
                              out.begin() + static_cast<std::ptrdiff_t>(first + bytes.size())),
                  bytes);
    }
}

TEST_F(SoundTest, HaltPausesTheTransferAndContinueResumesWhereItStopped) {
    build({.card = Card::sb});
    count_interrupts(7);
    const std::size_t n = 1000;
    auto bytes = pattern(n, 4);
    load(0x30000, bytes);
    start_mono(bytes);
    pc::Time started = pc::now();
    wait(pc::milliseconds(30));
    dsp_write(0xD0);
    pc::Time halted = pc::now();
    wait(pc::milliseconds(20));
    EXPECT_EQ(interrupts[7], 0);
    dsp_write(0xD4);
    pc::Time paused = pc::now() - halted;
    wait(pc::milliseconds(200));
    ASSERT_EQ(interrupts[7], 1);
    pc::Time took = interrupt_times[0] - started - paused;
    EXPECT_GT(took, static_cast<pc::Time>(n - 2) * pc::microseconds(100));
    EXPECT_LE(took, static_cast<pc::Time>(n + 1) * pc::microseconds(100));
    std::vector<std::uint8_t> heard;
    for (std::uint8_t b : played()) {
        if (b != kSilence) heard.push_back(b);
    }
    EXPECT_EQ(heard, bytes) << "every byte once, in order";
}

TEST_F(SoundTest, ResetEndsATransferWithoutAnInterrupt) {
    build({.card = Card::sb});
    count_interrupts(7);
    auto bytes = pattern(1000, 4);
    load(0x30000, bytes);
    start_mono(bytes);
    wait(pc::milliseconds(30));
    ASSERT_TRUE(dsp_reset());
    EXPECT_FALSE(card().playing());
    std::size_t heard_before = played().size();
    wait(pc::milliseconds(200));
    EXPECT_EQ(interrupts[7], 0);
    const auto& out = played();
    EXPECT_TRUE(std::all_of(out.begin() + static_cast<long>(heard_before), out.end(),
                            [](std::uint8_t b) { return b == kSilence; }));
}

TEST_F(SoundTest, BytesAreFetchedAsTheyPlay) {
    build({.card = Card::sb});
    const std::size_t n = 2000;
    std::vector<std::uint8_t> bytes = pattern(n, 1);
    load(0x30000, bytes);
    ASSERT_TRUE(dsp_reset());
    dsp_write(0xD1);
    dsp_write(0x40);
    dsp_write(156);
    program_channel_1(0x30000, n - 1);
    start_block(false, n - 1);
    pc::Time started = pc::now();
    wait(pc::milliseconds(50));
    pc::pokeb(0x3000, 1500, 0x11);  // plays at about 150 ms
    pc::pokeb(0x3000, 100, 0x22);   // played at about 10 ms
    wait(pc::milliseconds(200));
    const auto& out = played();
    std::size_t first = first_byte_index(started, pc::microseconds(100));
    ASSERT_GE(out.size(), first + n);
    EXPECT_EQ(out[first + 1500], 0x11) << "rewritten before its turn: heard rewritten";
    EXPECT_EQ(out[first + 100], bytes[100]) << "rewritten after its turn: heard as it was";
}

TEST_F(SoundTest, MixerReadBack) {
    build({.card = Card::sbpro, .port = 0x240});
    struct Step {
        std::uint8_t index;
        int write;  // -1: read only
        std::uint8_t reads;
    };
    const Step steps[] = {
        {0x22, 0x33, 0x33}, {0x00, 0x00, 0xFF},  // a reset...
        {0x22, -1, 0x99},   {0x04, -1, 0x99},    // ...gives 9 of 15 on both sides
        {0x0E, -1, 0x00},   {0x0E, 0x13, 0x13}, {0x22, 0xFF, 0xFF},
        {0x04, 0xFF, 0xFF}, {0x50, 0x12, 0xFF},  // a register the chip does not decode
    };
    for (const Step& s : steps) {
        if (s.write >= 0) mixer_write(s.index, static_cast<std::uint8_t>(s.write), 0x240);
        if (s.index == 0x00) continue;
        EXPECT_EQ(mixer_read(s.index, 0x240), s.reads) << std::hex << int{s.index};
    }
    build({.card = Card::sb});
    mixer_write(0x00, 0x00);
    EXPECT_EQ(mixer_read(0x22) & 0x0F, 0x0F) << "the plain card has no mixer";
}

TEST_F(SoundTest, ProHighSpeedStereoAlternatesSidesLeftFirst) {
    const std::size_t n = 1000;
    const pc::Time period = pc::microseconds(50);
    build({.card = Card::sbpro});
    count_interrupts(7);
    std::vector<std::uint8_t> bytes = pattern(n, 5);
    load(0x41000, bytes);
    mixer_write(0x00, 0x00);
    mixer_write(0x0E, 0x13);
    ASSERT_TRUE(dsp_reset());
    dsp_write(0xD1);
    dsp_write(0x40);
    dsp_write(206);
    wait(pc::milliseconds(1));  // the new rate takes over at the next frame
    program_channel_1(0x41000, n - 1);
    start_block(true, n - 1);
    pc::Time started = pc::now();
    wait(pc::milliseconds(100));
    ASSERT_EQ(interrupts[7], 1);
    EXPECT_LE(interrupt_times[0] - started, static_cast<pc::Time>(n + 1) * period);
    EXPECT_GT(interrupt_times[0] - started, static_cast<pc::Time>(n - 1) * period);

    mixer_write(0x0E, 0x11);
    wait(pc::milliseconds(10));
    card().flush_audio();
    EXPECT_EQ(capture.rate, 20000) << "mono bytes at the same time constant";
    EXPECT_EQ(capture.channels, 1);
    // Find the stereo stretch: a frame starts at an even byte, the first byte is left.
    const auto& out = capture.bytes;
    auto at = std::search(out.begin(), out.end(), bytes.begin(), bytes.end());
    ASSERT_NE(at, out.end()) << "the block plays whole";
    EXPECT_EQ((at - out.begin()) % 2, 0) << "its first byte is the first of a frame";
}

TEST_F(SoundTest, StereoFramesGoToTheHostWholeAndLeftFirst) {
    build({.card = Card::sbpro});
    mixer_write(0x0E, 0x13);
    ASSERT_TRUE(dsp_reset());
    dsp_write(0xD1);
    dsp_write(0x40);
    dsp_write(206);
    wait(pc::milliseconds(3));
    capture.bytes.clear();
    card().flush_audio();
    capture.bytes.clear();
    std::vector<std::uint8_t> bytes = pattern(6, 9);  // three frames
    load(0x41000, bytes);
    program_channel_1(0x41000, 5);
    start_block(true, 5);
    wait(pc::milliseconds(2));
    card().flush_audio();
    EXPECT_EQ(capture.channels, 2);
    EXPECT_EQ(capture.rate, 10000);
    EXPECT_EQ(capture.bytes.size() % 2, 0u);
    auto at = std::search(capture.bytes.begin(), capture.bytes.end(), bytes.begin(), bytes.end());
    ASSERT_NE(at, capture.bytes.end());
    EXPECT_EQ((at - capture.bytes.begin()) % 2, 0) << "each transfer starts on the left";
}

TEST_F(SoundTest, PlainCardHasNoHighSpeedOutput) {
    build({.card = Card::sb});
    count_interrupts(7);
    ASSERT_TRUE(dsp_reset());
    program_channel_1(0x30000, 99);
    start_block(true, 99);
    wait(pc::milliseconds(30));
    EXPECT_EQ(interrupts[7], 0);
    EXPECT_FALSE(card().playing());
}

// Two single-cycle blocks, the second started by the handler of the first one's interrupt.
TEST_F(SoundTest, BlocksRestartedFromTheHandlerPlayWithoutAGap) {
    struct Case {
        Card card;
        std::uint8_t time_constant;
        bool stereo;
    };
    for (const Case& c : {Case{Card::sb, 156, false}, Case{Card::sbpro, 206, true}}) {
        SCOPED_TRACE(c.stereo);
        build({.card = c.card});
        const std::size_t n1 = 800, n2 = 600;
        auto first = pattern(n1, 11);
        auto second = pattern(n2, 99);
        load(0x2F000, first);
        load(0x50000, second);
        int blocks_done = 0;
        pc::bind_code(FarPtr{0, 0x2100}, [&](Regs&) {
            pc::inb(kBase + 0xE);
            if (++blocks_done == 1) {
                program_channel_1(0x50000, n2 - 1);
                start_block(c.stereo, n2 - 1);
            }
            pc::outb(0x20, 0x20);
        });
        machine().set_vector(0x0F, FarPtr{0, 0x2100});
        unmask(7);
        if (c.stereo) mixer_write(0x0E, 0x13);
        ASSERT_TRUE(dsp_reset());
        dsp_write(0xD1);
        dsp_write(0x40);
        dsp_write(c.time_constant);
        program_channel_1(0x2F000, n1 - 1);
        start_block(c.stereo, n1 - 1);
        wait(pc::milliseconds(300));
        EXPECT_EQ(blocks_done, 2);
        const auto& out = played();
        auto both = concat({first, second});
        EXPECT_NE(std::search(out.begin(), out.end(), both.begin(), both.end()), out.end())
            << "the second block follows the first byte for byte";
    }
}

}  // namespace
