// musicshow's music: one row fill against its 120 ms budget, and the whole song through
// fill_half_buffer against xmp rendering the same module (nearest, mono, 10 kHz).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "musicshow/tests/music_support.h"

using namespace musicshow;

namespace {

constexpr double ROW_BUDGET_SECONDS = 0.120;
constexpr int SONG_ROWS = 10 * 64;

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// One fill: the 80h clear, four channel mixers with their tick calls, next_row.
void fill_one_row(benchmark::State& state) {
    music_test::Player player(state.range(0) != 0);
    int half = 1;
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        player.fill(half);
        half ^= 1;
    }
    double per_row = seconds_since(start) / static_cast<double>(state.iterations());
    state.counters["percent_of_120ms"] = 100 * per_row / ROW_BUDGET_SECONDS;
}
BENCHMARK(fill_one_row)->Arg(0)->Arg(1)->ArgNames({"stereo"})->Unit(benchmark::kMicrosecond);

void whole_song_against_xmp(benchmark::State& state) {
    std::string module = std::string(MUSICSHOW_GEN) + "/music.mod";
    std::string xmp = "xmp -q -f 10000 -i nearest -m -o /dev/null " + module + " >/dev/null 2>&1";
    if (std::system("command -v xmp >/dev/null 2>&1") != 0) {
        state.SkipWithError("xmp is not installed");
        return;
    }
    double ours = 0, theirs = 0;
    for (auto _ : state) {
        music_test::Player player;
        auto start = std::chrono::steady_clock::now();
        int half = 1;
        for (int fill = 0; fill <= SONG_ROWS; ++fill, half ^= 1) player.fill(half);
        ours += seconds_since(start);
        start = std::chrono::steady_clock::now();
        if (std::system(xmp.c_str()) != 0) state.SkipWithError("xmp failed");
        theirs += seconds_since(start);
    }
    state.counters["ours_ms"] = ours * 1000 / static_cast<double>(state.iterations());
    state.counters["xmp_ms"] = theirs * 1000 / static_cast<double>(state.iterations());
    state.counters["ours_over_xmp"] = ours / theirs;
}
BENCHMARK(whole_song_against_xmp)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
