// The animation's speed is the machine's drawing speed: frames per virtual second follow
// the processor and its clock, as the frame's cycle counts and bus accesses say.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>

#include "animation.h"
#include "intro_support.h"
#include "texintro/assets.h"
#include "texintro/intro.h"
#include "texintro/rot3d.h"
#include "texintro/vgautil.h"

namespace {

using namespace texintro;

pc::BoardConfig clocked(pc::Cpu cpu, std::uint32_t khz = 0) {
    pc::BoardConfig config = intro_test::board();
    config.machine.cpu = cpu;
    config.machine.cpu_khz = khz;
    return config;
}

// The frames of the loop on a machine of its own, from the program's start state: the
// cycles they charge and their time, and the part of that time on the bus and in the
// key test's interrupt.
struct FrameCost {
    std::uint64_t cycles = 0;
    pc::Time time = 0, bus = 0;
    // Cycles of the frame's parts: rotation, face order, window shown, window restored,
    // motion (the faces are the rest).
    std::array<std::uint64_t, 5> parts{};
};

FrameCost frame_costs(const pc::BoardConfig& config, int first, int count) {
    FrameCost cost;
    {
        auto machine = pc::build_pc(config);
        pc::MachineScope scope(*machine);
        intro_test::start_animation();
        for (int frame = 1; frame < first + count; ++frame) {
            std::uint64_t cycles = machine->cycles_charged();
            pc::Time start = pc::now();
            draw_frame();
            advance_motion();
            key_waiting();
            if (frame < first) continue;
            cost.cycles += machine->cycles_charged() - cycles;
            cost.time += pc::now() - start;
        }
        cost.bus = cost.time - static_cast<pc::Time>(cost.cycles * 1'000'000 / machine->cpu_khz());
    }
    auto machine = pc::build_pc(config);
    pc::MachineScope scope(*machine);
    intro_test::start_animation();
    for (int frame = 1; frame < first + count; ++frame) {
        void (*const parts[])() = {transform_object, order_faces, show_window, restore_window,
                                   advance_motion};
        for (std::size_t i = 0; i < cost.parts.size(); ++i) {
            std::uint64_t cycles = machine->cycles_charged();
            parts[i]();
            if (frame >= first) cost.parts[i] += machine->cycles_charged() - cycles;
        }
    }
    return cost;
}

// Frames the whole program draws in its first second, and the time from the end of the
// first to the end of the last.
struct FirstSecond {
    int frames = 0;
    pc::Time first_end = 0, last_end = 0;
};

FirstSecond run_for_a_second(const pc::BoardConfig& config) {
    intro_test::Intro intro(config);
    FirstSecond run;
    pc::FarPtr bios = intro.machine->vector(0x16);
    intro.machine->set_vector(0x16, intro.machine->bind_platform([&, bios](pc::Regs& r) {
        if (r.ah() == 0x01) {
            if (++run.frames == 1) run.first_end = pc::now();
            run.last_end = pc::now();
        }
        intro.machine->jump(bios, r);
    }));
    intro.press_at(pc::seconds(1), "space");
    EXPECT_EQ(intro.run(), 0);
    return run;
}

TEST(Speed, FramesPerSecondOfTheDefault486AreWhatItsFramesCost) {
    FirstSecond run = run_for_a_second(intro_test::board());
    ASSERT_GT(run.frames, 50) << "a rotation, not a flicker";
    EXPECT_LT(run.frames, 1000);
    FrameCost frames = frame_costs(intro_test::board(), 2, run.frames - 1);
    // Each frame shows the window as 70 rows of 35 words on the card; the BIOS's timer
    // ticks come on top.
    const pc::Time per_frame =
        ANIM_SIZE * ANIM_SIZE / 2 * pc::build_pc(intro_test::board())->bus_times().video_word;
    EXPECT_NEAR(frames.bus, per_frame * (run.frames - 1), 0.01 * per_frame * (run.frames - 1));
    double loop = static_cast<double>(run.last_end - run.first_end);
    EXPECT_NEAR(loop, static_cast<double>(frames.time), 0.005 * loop);
    int n = run.frames - 1;
    auto per = [n](std::uint64_t cycles) { return static_cast<double>(cycles) / n; };
    std::uint64_t faces = frames.cycles;
    for (std::uint64_t part : frames.parts) faces -= part;
    std::printf(
        "486 at 33 MHz: %d frames in the first second; frames 2-%d: %.0f cycles a frame "
        "(rotation %.0f, face order %.0f, faces and the key test %.0f, window shown %.0f, "
        "restored %.0f, motion %.0f) = %.1f us, and %.1f us on the bus: "
        "%.1f us a frame, %.1f frames/s\n",
        run.frames, run.frames, per(frames.cycles), per(frames.parts[0]), per(frames.parts[1]),
        per(faces), per(frames.parts[2]), per(frames.parts[3]), per(frames.parts[4]),
        per(frames.cycles) / 33, frames.bus / 1e3 / n, frames.time / 1e3 / n,
        1e9 * n / static_cast<double>(frames.time));
}

// The cycles scale with the clock, the bus's time does not.
TEST(Speed, A386At16MHzDrawsTheFramesItsClockGives) {
    FrameCost at16 = frame_costs(clocked(pc::Cpu::i80386, 16000), 2, 100);
    FrameCost at33 = frame_costs(clocked(pc::Cpu::i80386, 33000), 2, 100);
    // The longer run takes a few more timer ticks, whose handler's accesses count too.
    EXPECT_NEAR(at16.cycles, at33.cycles, at33.cycles * 0.0001);
    EXPECT_NEAR(at16.bus, at33.bus, at33.bus * 0.003);
    double implied = (at16.cycles / 16e6 + at16.bus / 1e9) / (at33.cycles / 33e6 + at33.bus / 1e9);
    int slow = run_for_a_second(clocked(pc::Cpu::i80386, 16000)).frames;
    int fast = run_for_a_second(clocked(pc::Cpu::i80386, 33000)).frames;
    std::printf("386: %d frames in the first second at 16 MHz, %d at 33 MHz\n", slow, fast);
    EXPECT_NEAR(static_cast<double>(fast) / slow, implied, implied * 0.03);
    EXPECT_EQ(slow, 35);
    EXPECT_EQ(fast, 67);
}

// Frames per virtual second over frames 2-41 at each processor's usual clock, to the
// hundredth: the runs are deterministic.
TEST(Speed, EachProcessorDrawsItsFramesPerSecond) {
    struct Case {
        pc::Cpu cpu;
        const char* name;
        double fps;
    };
    const Case cases[] = {
        {pc::Cpu::i8086, "8086 at 4.77 MHz", 3.20}, {pc::Cpu::i80186, "186 at 8 MHz", 11.00},
        {pc::Cpu::i80286, "286 at 12 MHz", 26.79},  {pc::Cpu::i80386, "386 at 33 MHz", 71.36},
        {pc::Cpu::i80486, "486 at 33 MHz", 136.54},
    };
    for (const Case& c : cases) {
        FrameCost frames = frame_costs(clocked(c.cpu), 2, 40);
        double fps = std::round(40e11 / static_cast<double>(frames.time)) / 100;
        std::printf("%s: %.2f frames/s\n", c.name, fps);
        EXPECT_EQ(fps, c.fps) << c.name;
    }
}

}  // namespace
