// Frames per second of the intro's frame loop: on the machine (deterministic pacing, the
// window shown through video memory and the key test through INT 16h), and the same
// rasteriser drawing into plain host memory, its cycles charged to a machine; and the
// host cost of charging cycles.
#include <benchmark/benchmark.h>

#include <vector>

#include "pc/api.h"
#include "pc/board.h"
#include "texintro/assets.h"
#include "texintro/iffpic.h"
#include "texintro/intro.h"
#include "texintro/rot3d.h"
#include "texintro/tests/animation.h"
#include "texintro/vgautil.h"

namespace {

using namespace texintro;

// By processor generation (0 = 8086 ... 4 = 486), at its default clock.
void BM_FramesOnTheMachine(benchmark::State& state) {
    pc::BoardConfig config;
    config.machine.cpu = static_cast<pc::Cpu>(state.range(0));
    auto machine = pc::build_pc(config);
    pc::MachineScope scope(*machine);
    intro_test::start_animation();
    pc::Time start = pc::now();
    std::int64_t frames = 0;
    for (auto _ : state) {
        draw_frame();
        advance_motion();
        benchmark::DoNotOptimize(key_waiting());
        ++frames;
    }
    state.SetItemsProcessed(frames);
    double virtual_seconds = static_cast<double>(pc::now() - start) / 1e9;
    state.counters["virtual_fps"] = static_cast<double>(frames) / virtual_seconds;
}
BENCHMARK(BM_FramesOnTheMachine)->DenseRange(0, 4);

void BM_FramesInHostMemory(benchmark::State& state) {
    auto machine = pc::build_pc({});
    pc::MachineScope scope(*machine);
    intro_test::start_object();
    std::vector<std::uint8_t> frame(OFFSCREEN_SIZE, 159), background(BACKGROUND_SIZE, 159);
    offscreen_buffer = frame.data();
    window_background = background.data();
    std::int64_t frames = 0;
    for (auto _ : state) {
        transform_object();
        order_faces();
        for (std::uint8_t face : face_order) {
            const ImageRef& t = face_textures[face - 1];
            cur_tex_pixels = t.pixels;
            cur_tex_width = t.width;
            cur_tex_last_row = static_cast<std::uint8_t>(t.height - 1);
            draw_face(face);
        }
        benchmark::DoNotOptimize(frame.data());
        restore_window();
        advance_motion();
        ++frames;
    }
    state.SetItemsProcessed(frames);
}
BENCHMARK(BM_FramesInHostMemory);

// One call of pc::cycles as the rasteriser makes it: most add to the account, one in a
// few reaches the clock.
void BM_ChargeCycles(benchmark::State& state) {
    auto machine = pc::build_pc({});
    pc::MachineScope scope(*machine);
    for (auto _ : state) pc::cycles(state.range(0));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ChargeCycles)->Arg(27)->Arg(1000);

}  // namespace
