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

// 300 ms before a program first resets the card: the silence of that time has reached the
// host by then, in chunks, not in one burst at the reset (a burst the window's queue drops).
TEST(RealtimeSound, SilenceBeforeTheCardsFirstUseComesAsItPlays) {
    pc::BoardConfig config;
    config.machine.pacing = pc::Pacing::realtime;
    auto machine = pc::build_pc(config);
    Pieces host;
    machine->set_host(&host);
    pc::MachineScope scope(*machine);
    while (pc::now() < pc::milliseconds(300)) pc::poll();
    const std::size_t before = host.total;
    ASSERT_TRUE(sound_card::dsp_reset());
    machine->run_until(pc::now() + pc::milliseconds(20));
    machine->set_host(nullptr);

    const std::size_t chunk = pc::sound::kAudioChunk / pc::microseconds(100);  // 10 kHz mono
    EXPECT_GE(before, 3000 - 2 * chunk) << "what 300 ms played, as it played";
    EXPECT_LE(host.largest, 2 * chunk) << "no burst";
}

}  // namespace
