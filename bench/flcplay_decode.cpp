// Decoding one 640x480 BYTE_RUN frame: through the platform into the banked window of VBE
// mode 101h (ET4000), and the same decoder writing into plain host memory. The first
// reports how many times slower it is than the second ("ratio") and the virtual time one
// frame takes on the machine ("virtual_ms").
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "flcplay/flic.h"
#include "flcplay/screen.h"
#include "flcplay/tests/flic_maker.h"
#include "host/settings.h"
#include "pc/api.h"
#include "pc/board.h"

namespace {

const flctest::Bytes& frame_chunk() {
    static const flctest::Bytes frame =
        flctest::frame({flctest::byte_run(flctest::pattern(640, 480, 3))});
    return frame;
}

std::vector<std::uint8_t> host_frame(640 * 480);

void host_fill(int x, int y, int count, std::uint8_t value) {
    std::fill_n(&host_frame[static_cast<std::size_t>(y) * 640 + x], count, value);
}

void host_copy(int x, int y, const std::uint8_t* pixels, int count) {
    std::copy_n(pixels, count, &host_frame[static_cast<std::size_t>(y) * 640 + x]);
}

void no_colours(int, const std::uint8_t*, int) {}

const flcplay::Canvas host_canvas{640, 480, host_fill, host_copy, no_colours};

double host_seconds_per_frame() {
    const auto& frame = frame_chunk();
    const int rounds = 200;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; ++i) {
        flcplay::decode_frame(frame.data(), frame.size(), host_canvas);
        benchmark::DoNotOptimize(host_frame.data());
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / rounds;
}

void BM_ByteRunFrameThroughTheBankedWindow(benchmark::State& state) {
    pc::BoardConfig config = host::default_board();
    auto machine = pc::build_pc(config);
    pc::MachineScope scope(*machine);
    flcplay::reset_screen();
    const flcplay::Canvas canvas = flcplay::open_screen(640, 480);
    if (flcplay::screen_kind != flcplay::ScreenKind::vbe) state.SkipWithError("no VBE mode");
    const auto& frame = frame_chunk();
    std::size_t frames = 0;
    const pc::Time virtual_start = pc::now();
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        flcplay::decode_frame(frame.data(), frame.size(), canvas);
        ++frames;
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / frames;
    state.counters["ratio"] = seconds / host_seconds_per_frame();
    state.counters["frame_bytes"] = static_cast<double>(frame.size());
    state.counters["virtual_ms"] = static_cast<double>(pc::now() - virtual_start) / 1e6 / frames;
    state.counters["virtual_per_wall"] =
        static_cast<double>(pc::now() - virtual_start) / 1e9 / (seconds * frames);
}
BENCHMARK(BM_ByteRunFrameThroughTheBankedWindow)->Unit(benchmark::kMillisecond);

void BM_ByteRunFrameIntoHostMemory(benchmark::State& state) {
    const auto& frame = frame_chunk();
    for (auto _ : state) {
        flcplay::decode_frame(frame.data(), frame.size(), host_canvas);
        benchmark::DoNotOptimize(host_frame.data());
    }
}
BENCHMARK(BM_ByteRunFrameIntoHostMemory)->Unit(benchmark::kMillisecond);

}  // namespace
