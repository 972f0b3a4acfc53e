// Host time of the loader's picture decode on the machine: every pixel through the mode's
// pixel writer, 172,800 planar writes with a map mask each, or 256,000 banked writes.
// Also a whole Mode X run from the prompt's key to the closing screen.
#include <benchmark/benchmark.h>

#include <chrono>
#include <utility>

#include "bench/virtual_per_wall.h"
#include "host/frontend.h"
#include "host/runner.h"
#include "host/settings.h"
#include "pc/api.h"
#include "pc/board.h"
#include "pc/dos/dos.h"
#include "picsetup/assets.h"
#include "picsetup/picsetup.h"
#include "picsetup/runtime.h"

using namespace picsetup;

namespace {

void BM_DecodeModeX(benchmark::State& state) {
    auto machine = pc::build_pc(host::default_board());
    pc::MachineScope scope(*machine);
    reset_graphics();
    pcx_360x480 = asset_pcx_360x480;
    set_mode_x();
    bench::VirtualPerWall pace;
    for (auto _ : state) {
        chosen_mode = 0;
        pcx_read_pos = PCX_HEADER_BYTES;
        decode_picture();
    }
    pace.report(state);
    state.SetItemsProcessed(state.iterations() * 360 * 480);
}
BENCHMARK(BM_DecodeModeX)->Unit(benchmark::kMillisecond);

void BM_DecodeBanked(benchmark::State& state) {
    auto machine = pc::build_pc(host::default_board());
    pc::MachineScope scope(*machine);
    reset_graphics();
    pcx_640x400 = asset_pcx_640x400;
    pc::Regs r;
    r.ax = 0x0013;
    pc::intr(0x10, r);
    bench::VirtualPerWall pace;
    for (auto _ : state) {
        set_svga_640x400();
        chosen_mode = 1;
        pcx_read_pos = PCX_HEADER_BYTES;
        decode_picture();
    }
    pace.report(state);
    state.SetItemsProcessed(state.iterations() * 640 * 400);
}
BENCHMARK(BM_DecodeBanked)->Unit(benchmark::kMillisecond);

void BM_WholeModeXRun(benchmark::State& state) {
    double virtual_seconds = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        pc::BoardConfig config = host::default_board();
        config.sound.card = pc::sound::Card::none;
        config.machine.time_limit = pc::seconds(60);
        auto machine = pc::build_pc(config);
        machine->device<pc::dos::Dos>()->load(program_image(), "C:\\PICSETUP.EXE");
        // The default board's SVGA chipset brings the menu: Mode X is its second line.
        const std::pair<double, const char*> keys[] = {
            {3, "space"}, {3.5, "down"}, {4, "enter"}, {8, "enter"}};
        for (auto [at, key] : keys) {
            machine->clock().schedule(pc::seconds(at),
                                      [&machine, key] { host::press_key(*machine, key); });
        }
        if (host::run_entry(*machine, run_picsetup) != 0) state.SkipWithError("run failed");
        virtual_seconds += static_cast<double>(machine->clock().now()) / 1e9;
    }
    const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;
    state.counters["virtual_per_wall"] = virtual_seconds / wall.count();
}
BENCHMARK(BM_WholeModeXRun)->Unit(benchmark::kMillisecond);

}  // namespace
