// How long the loader's fades and its decoding take on each processor at its usual clock:
// the runs are deterministic, so the figures are exact.
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "picsetup/tests/loader_run.h"

namespace {

using loader_test::LoaderRun;

constexpr int kFadeSteps = 32;

// Each full DAC load's start (3C8h := 0) and end (its 768th data byte).
struct Load {
    pc::Time start, end;
};

std::vector<Load> load_times(const std::vector<pc::PortAccess>& trace) {
    std::vector<Load> loads;
    for (std::size_t i = 0; i < trace.size(); ++i) {
        if (!(trace[i].write && trace[i].port == 0x3C8 && trace[i].value == 0)) continue;
        int n = 0;
        for (std::size_t j = i + 1; j < trace.size(); ++j) {
            if (trace[j].port != 0x3C9 || !trace[j].write) continue;
            if (++n == 768) {
                loads.push_back({trace[i].time, trace[j].time});
                break;
            }
        }
    }
    return loads;
}

// In milliseconds: the set-up screen's flash (its two fades), the picture's decoding (from
// the black palette to the fade-in's first step), the fade-in and the fade-out.
struct Figures {
    double flash, decode, fade_in, fade_out;
    bool operator==(const Figures&) const = default;
};

// On a plain VGA the picture is the 360x480 one in Mode X; on the ET4000 the menu's first
// line, the 640x400 one.
Figures figures(pc::Cpu cpu, pc::vga::svga::Model svga) {
    pc::BoardConfig config = loader_test::board(cpu);
    config.svga = svga;
    LoaderRun run(config);
    run.key_at(0.05, "space");                                          // read at the prompt
    if (svga != pc::vga::svga::Model::none) run.key_at(0.06, "enter");  // and at the menu
    run.key_at(45, "enter");  // after the fade-in on every processor
    EXPECT_EQ(run.run(), 0);
    std::vector<Load> loads = load_times(run.machine->port_trace());
    // The flash's two fades, the set-up screen's fade to black, the black palette, the
    // picture's fade-in and fade-out.
    EXPECT_EQ(loads.size(), 5u * kFadeSteps + 1);
    if (loads.size() != 5u * kFadeSteps + 1) return {};
    auto ms = [](pc::Time t) { return static_cast<double>(t / 10'000) / 100; };
    const Load* flash = &loads[0];
    const Load& black = loads[3 * kFadeSteps];
    const Load* fade_in = &loads[3 * kFadeSteps + 1];
    const Load* fade_out = fade_in + kFadeSteps;
    return {ms(flash[2 * kFadeSteps - 1].end - flash[0].start), ms(fade_in[0].start - black.end),
            ms(fade_in[kFadeSteps - 1].end - fade_in[0].start),
            ms(fade_out[kFadeSteps - 1].end - fade_out[0].start)};
}

TEST(Speed, TheLoadersFadesAndDecodingTakeTheirTimeOnEachProcessor) {
    struct Case {
        pc::Cpu cpu;
        const char* name;
        Figures mode_x, svga;
    };
    const Case cases[] = {
        {pc::Cpu::i8086,
         "8086 at 4.77 MHz",
         {1813.49, 15487.08, 1035.13, 1035.13},
         {1813.49, 20901.35, 886.07, 886.07}},
        {pc::Cpu::i80186,
         "186 at 8 MHz",
         {914.38, 4550.30, 518.06, 518.06},
         {914.38, 6362.35, 443.53, 443.53}},
        {pc::Cpu::i80286,
         "286 at 12 MHz",
         {899.63, 1699.82, 517.58, 517.58},
         {899.63, 2282.15, 443.05, 443.05}},
        {pc::Cpu::i80386,
         "386 at 33 MHz",
         {899.69, 799.45, 517.64, 517.64},
         {899.69, 969.42, 443.12, 443.12}},
        {pc::Cpu::i80486,
         "486 at 33 MHz",
         {899.81, 665.96, 517.76, 517.76},
         {899.81, 726.74, 443.24, 443.23}},
    };
    for (const Case& c : cases) {
        for (auto svga : {pc::vga::svga::Model::none, pc::vga::svga::Model::et4000}) {
            const bool mode_x = svga == pc::vga::svga::Model::none;
            Figures f = figures(c.cpu, svga);
            std::printf(
                "%s, %s: flash %.2f ms, decoding %.2f ms, fade-in %.2f ms, fade-out %.2f ms\n",
                c.name, mode_x ? "Mode X" : "640x400", f.flash, f.decode, f.fade_in, f.fade_out);
            EXPECT_EQ(f, mode_x ? c.mode_x : c.svga)
                << c.name << (mode_x ? ", Mode X" : ", 640x400");
        }
    }
}

}  // namespace
