// musicshow's picture and closing screen without sound: the host time of a whole
// deterministic run, and how much faster than real time it goes.
#include <benchmark/benchmark.h>

#include <chrono>

#include "host/runner.h"
#include "musicshow/image.h"
#include "musicshow/musicshow.h"
#include "pc/board.h"
#include "pc/dos/dos.h"
#include "pc/keyboard.h"

namespace {

void press(pc::Machine& machine, double seconds, std::uint8_t key) {
    auto* keyboard = machine.device<pc::Keyboard>();
    machine.clock().schedule(pc::seconds(seconds), [=] { keyboard->key_event(key, false, true); });
    machine.clock().schedule(pc::seconds(seconds + 0.05),
                             [=] { keyboard->key_event(key, false, false); });
}

// Esc when the picture is in, a key when the closing screen is up: about 11 s of show.
void silent_show(benchmark::State& state) {
    double virtual_seconds = 0, wall_seconds = 0;
    for (auto _ : state) {
        pc::BoardConfig config;
        config.sound.card = pc::sound::Card::none;
        auto machine = pc::build_pc(config);
        machine->device<pc::dos::Dos>()->load(image::program());
        press(*machine, 4, pc::scan::kEsc);
        press(*machine, 9, pc::scan::kSpace);
        auto start = std::chrono::steady_clock::now();
        if (host::run_entry(*machine, run_musicshow) != 0) state.SkipWithError("the show failed");
        wall_seconds +=
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        virtual_seconds += static_cast<double>(machine->clock().now()) / 1e9;
    }
    state.counters["virtual_per_wall"] = virtual_seconds / wall_seconds;
}
BENCHMARK(silent_show)->Unit(benchmark::kMillisecond);

}  // namespace
