// The card's output under real-time pacing, for a host that plays it as it comes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <span>

#include "pc/api.h"
#include "pc/board.h"
#include "pc/sound/sound_blaster.h"
#include "tests/sound_card.h"

namespace {

struct Pieces : pc::HostLink {
    void audio(std::span<const std::uint8_t> bytes, int /*rate*/, int /*channels*/) override {
        largest = std::max(largest, bytes.size());
        total += bytes.size();
    }
    std::size_t largest = 0;
    std::size_t total = 0;
};

// A card nobody touches sends the host nothing under real-time pacing either (a window then
// opens no sound device); once a program resets it, what it plays comes in chunks as it
// plays, the silence before the reset handed over at the reset.
TEST(RealtimeSound, TheCardStreamsOnceUsedInChunksAsItPlays) {
    pc::BoardConfig config;
    config.machine.pacing = pc::Pacing::realtime;
    auto machine = pc::build_pc(config);
    Pieces host;
    machine->set_host(&host);
    pc::MachineScope scope(*machine);
    while (pc::now() < pc::milliseconds(300)) pc::poll();
    EXPECT_EQ(host.total, 0u) << "nothing before the first use";
    ASSERT_TRUE(sound_card::dsp_reset());
    EXPECT_GE(host.total, 3000u) << "the 300 ms before, at the reset";
    host = Pieces{};
    machine->run_until(pc::now() + pc::milliseconds(100));
    machine->set_host(nullptr);

    const std::size_t chunk = pc::sound::kAudioChunk / pc::microseconds(100);  // 10 kHz mono
    EXPECT_GE(host.total, 1000 - 2 * chunk) << "what 100 ms played, as it played";
    EXPECT_LE(host.largest, 2 * chunk) << "no burst";
}

}  // namespace
