// Whole deterministic runs of musicshow, silent and with the music: host time, and how
// much faster than real time they go.
#include <benchmark/benchmark.h>

#include <chrono>

#include "host/runner.h"
#include "host/settings.h"
#include "musicshow/image.h"
#include "musicshow/musicshow.h"
#include "pc/board.h"
#include "pc/dos/dos.h"
#include "pc/keyboard.h"

using namespace musicshow;

namespace {

void press(pc::Machine& machine, double seconds, std::uint8_t key) {
    auto* keyboard = machine.device<pc::Keyboard>();
    machine.clock().schedule(pc::seconds(seconds), [=] { keyboard->key_event(key, false, true); });
    machine.clock().schedule(pc::seconds(seconds + 0.05),
                             [=] { keyboard->key_event(key, false, false); });
}

double run_show(pc::sound::Card card, double esc_at, double& virtual_seconds) {
    pc::BoardConfig config = host::default_board();
    config.sound.card = card;
    auto machine = pc::build_pc(config);
    machine->device<pc::dos::Dos>()->load(image::program());
    press(*machine, esc_at, pc::scan::kEsc);
    press(*machine, esc_at + 5, pc::scan::kSpace);
    auto start = std::chrono::steady_clock::now();
    int code = host::run_entry(*machine, run_musicshow);
    virtual_seconds += static_cast<double>(machine->clock().now()) / 1e9;
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return code == 0 ? wall : -1;
}

// Esc when the picture is in, a key when the closing screen is up: about 11 s of show.
void silent_show(benchmark::State& state) {
    double virtual_seconds = 0, wall_seconds = 0;
    for (auto _ : state) {
        double wall = run_show(pc::sound::Card::none, 4, virtual_seconds);
        if (wall < 0) state.SkipWithError("the show failed");
        wall_seconds += wall;
    }
    state.counters["virtual_per_wall"] = virtual_seconds / wall_seconds;
}
BENCHMARK(silent_show)->Unit(benchmark::kMillisecond);

// A minute of music through the Sound Blaster Pro, then the closing screen.
void show_with_music(benchmark::State& state) {
    double virtual_seconds = 0, wall_seconds = 0;
    for (auto _ : state) {
        double wall = run_show(pc::sound::Card::sbpro, 60, virtual_seconds);
        if (wall < 0) state.SkipWithError("the show failed");
        wall_seconds += wall;
    }
    state.counters["virtual_per_wall"] = virtual_seconds / wall_seconds;
}
BENCHMARK(show_with_music)->Unit(benchmark::kMillisecond);

}  // namespace
