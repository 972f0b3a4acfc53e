// Frames per second of the intro's frame loop: on the machine (deterministic pacing, the
// window shown through video memory and the key test through INT 16h), and the same
// rasteriser drawing into plain host memory, its cycles charged to a machine; and the
// host cost of charging cycles.
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "host/settings.h"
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

// The rasteriser drawing one frame into plain host memory, its cycles charged to the
// current machine.
struct HostMemoryFrames {
    HostMemoryFrames() {
        intro_test::start_object();
        offscreen_buffer = frame.data();
        window_background = background.data();
    }
    void draw() {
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
    }
    std::vector<std::uint8_t> frame = std::vector<std::uint8_t>(OFFSCREEN_SIZE, 159);
    std::vector<std::uint8_t> background = std::vector<std::uint8_t>(BACKGROUND_SIZE, 159);
};

double host_memory_seconds_per_frame() {
    auto machine = pc::build_pc(host::default_board());
    pc::MachineScope scope(*machine);
    HostMemoryFrames frames;
    const int rounds = 100;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; ++i) frames.draw();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / rounds;
}

// By processor generation (0 = 8086 ... 4 = 486), at its default clock; "over_host_memory"
// is how many times a frame on the machine costs one drawn into host memory.
void BM_FramesOnTheMachine(benchmark::State& state) {
    pc::BoardConfig config = host::default_board();
    config.machine.cpu = static_cast<pc::Cpu>(state.range(0));
    auto machine = pc::build_pc(config);
    pc::MachineScope scope(*machine);
    intro_test::start_animation();
    pc::Time start = pc::now();
    const auto wall_start = std::chrono::steady_clock::now();
    std::int64_t frames = 0;
    for (auto _ : state) {
        draw_frame();
        advance_motion();
        benchmark::DoNotOptimize(key_waiting());
        ++frames;
    }
    const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - wall_start;
    state.SetItemsProcessed(frames);
    double virtual_seconds = static_cast<double>(pc::now() - start) / 1e9;
    state.counters["virtual_fps"] = static_cast<double>(frames) / virtual_seconds;
    state.counters["virtual_per_wall"] = virtual_seconds / wall.count();
    state.counters["over_host_memory"] =
        wall.count() / static_cast<double>(frames) / host_memory_seconds_per_frame();
}
BENCHMARK(BM_FramesOnTheMachine)->DenseRange(0, 4);

void BM_FramesInHostMemory(benchmark::State& state) {
    auto machine = pc::build_pc(host::default_board());
    pc::MachineScope scope(*machine);
    HostMemoryFrames frames;
    for (auto _ : state) frames.draw();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FramesInHostMemory);

// One call of pc::cycles as the rasteriser makes it: most add to the account, one in a
// few reaches the clock.
void BM_ChargeCycles(benchmark::State& state) {
    auto machine = pc::build_pc(host::default_board());
    pc::MachineScope scope(*machine);
    for (auto _ : state) pc::cycles(state.range(0));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ChargeCycles)->Arg(27)->Arg(1000);

}  // namespace
