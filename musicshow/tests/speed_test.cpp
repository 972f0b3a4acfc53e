// How long the show's fades take on the 386 and the 486 at their usual clock: the runs are
// deterministic, so the figures are exact.
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "musicshow/tests/show_run.h"

namespace {

using show_test::ShowRun;

// Each DAC burst (an index written to 3C7h or 3C8h, then its data): its start and the time
// of its last data byte.
struct Burst {
    pc::Time start, end;
};

std::vector<Burst> bursts(const std::vector<pc::PortAccess>& trace) {
    std::vector<Burst> found;
    for (const pc::PortAccess& a : trace) {
        if (a.write && (a.port == 0x3C8 || a.port == 0x3C7)) {
            found.push_back({a.time, a.time});
        } else if (a.port == 0x3C9 && !found.empty()) {
            found.back().end = a.time;
        }
    }
    return found;
}

// In milliseconds: the DOS screen's fade-out, the picture's fade-in, the fade-out after Esc
// and the closing screen's, each from its first step's start to its last step's end.
struct Figures {
    double dos_screen, picture_in, picture_out, closing;
    bool operator==(const Figures&) const = default;
};

Figures figures(pc::Cpu cpu) {
    pc::BoardConfig config = show_test::silent_board();
    config.machine.cpu = cpu;
    ShowRun run(config);
    run.key_at(4, pc::scan::kEsc);
    run.key_at(9, pc::scan::kSpace);
    EXPECT_EQ(run.run(), 0);
    // 1 read + 64 loads (the DOS screen), 2 black halves, 64 loads (the picture), then twice
    // 2 half reads + 64 steps of two halves.
    std::vector<Burst> b = bursts(run.machine->port_trace());
    EXPECT_EQ(b.size(), 1u + 64 + 2 + 64 + 130 + 130);
    if (b.size() != 1u + 64 + 2 + 64 + 130 + 130) return {};
    auto ms = [](pc::Time t) { return static_cast<double>(t / 10'000) / 100; };
    auto span = [&](std::size_t first, std::size_t last) {
        return ms(b[last].end - b[first].start);
    };
    return {span(1, 64), span(67, 130), span(133, 260), span(263, 390)};
}

TEST(Speed, TheShowsFadesTakeTheirTimeOnThe386AndThe486) {
    struct Case {
        pc::Cpu cpu;
        const char* name;
        Figures expected;
    };
    const Case cases[] = {
        {pc::Cpu::i80386, "386 at 33 MHz", {899.69, 1051.16, 2117.78, 1812.44}},
        {pc::Cpu::i80486, "486 at 33 MHz", {899.81, 1051.27, 2117.84, 1812.50}},
    };
    for (const Case& c : cases) {
        Figures f = figures(c.cpu);
        std::printf("%s: DOS screen %.2f ms, picture in %.2f ms, out %.2f ms, closing %.2f ms\n",
                    c.name, f.dos_screen, f.picture_in, f.picture_out, f.closing);
        EXPECT_EQ(f, c.expected) << c.name;
    }
}

}  // namespace
