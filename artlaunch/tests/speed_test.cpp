// How long the extraction and the fades take on each processor at its usual clock: the
// runs are deterministic, so the figures are exact.
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "artlaunch/tests/launch_run.h"

namespace {

using launch_test::LaunchRun;

constexpr int kFadeSteps = 63;

// Each fade-out, from its first step's first read of the DAC to its last step's last
// write.
std::vector<pc::Time> fade_lengths(const std::vector<pc::PortAccess>& trace) {
    std::vector<pc::Time> lengths;
    int steps = 0;
    pc::Time start = 0;
    for (std::size_t i = 0; i < trace.size(); ++i) {
        const pc::PortAccess& a = trace[i];
        if (!a.write || a.port != 0x3C7) continue;
        if (a.value == 1 && steps++ == 0) start = a.time;
        if (a.value != 254 || steps != kFadeSteps) continue;
        int data = 0;
        for (std::size_t j = i + 1; j < trace.size(); ++j) {
            if (trace[j].port == 0x3C9 && trace[j].write && ++data == 3) {
                lengths.push_back(trace[j].time - start);
                break;
            }
        }
        steps = 0;
    }
    return lengths;
}

// In milliseconds: the extraction (from the open of the program's own file to the menu's
// key) and the two fade-outs (the menu's, the logo's).
struct Figures {
    double extraction, menu_fade, logo_fade;
    bool operator==(const Figures&) const = default;
};

Figures figures(pc::Cpu cpu) {
    pc::BoardConfig config = launch_test::board();
    config.machine.cpu = cpu;
    LaunchRun run(config);
    run.machine->trace_ports(true);
    run.key_at(0.01, "b");      // the logo
    run.key_at(0.02, "space");  // and on past it
    EXPECT_EQ(run.run(), 0);
    auto ms = [](pc::Time t) { return static_cast<double>(t / 10'000) / 100; };
    std::vector<pc::Time> fades = fade_lengths(run.machine->port_trace());
    EXPECT_EQ(fades.size(), 2u);
    auto opens = run.calls(0x21, 0x3D);
    auto keys = run.calls(0x21, 0x08);
    if (fades.size() != 2 || opens.empty() || keys.empty()) return {};
    return {ms(keys[0].time - opens[0].time), ms(fades[0]), ms(fades[1])};
}

TEST(Speed, TheExtractionAndTheFadesTakeTheirTimeOnEachProcessor) {
    struct Case {
        pc::Cpu cpu;
        const char* name;
        Figures expected;
    };
    const Case cases[] = {
        {pc::Cpu::i8086, "8086 at 4.77 MHz", {14346.16, 6196.17, 6196.19}},
        {pc::Cpu::i80186, "186 at 8 MHz", {6226.74, 2657.19, 2657.20}},
        {pc::Cpu::i80286, "286 at 12 MHz", {2446.98, 886.71, 886.72}},
        {pc::Cpu::i80386, "386 at 33 MHz", {1326.67, 886.80, 886.80}},
        {pc::Cpu::i80486, "486 at 33 MHz", {1000.05, 887.02, 887.02}},
    };
    for (const Case& c : cases) {
        Figures f = figures(c.cpu);
        std::printf("%s: extraction %.2f ms, fade-outs %.2f ms and %.2f ms\n", c.name, f.extraction,
                    f.menu_fade, f.logo_fade);
        EXPECT_EQ(f, c.expected) << c.name;
    }
}

}  // namespace
