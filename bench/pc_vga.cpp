// Host cost of the VGA paths the programs lean on: pixel writes through the memory logic,
// the scan-out of a whole frame and the input status poll.
#include <benchmark/benchmark.h>

#include "bench/virtual_per_wall.h"
#include "host/settings.h"
#include "pc/api.h"
#include "pc/board.h"
#include "pc/vga/scanout.h"

namespace {

struct Pc {
    Pc() : machine(pc::build_pc(host::default_board())), scope(*machine) {}
    std::unique_ptr<pc::Machine> machine;
    pc::MachineScope scope;
};

void set_mode(std::uint16_t ax) {
    pc::Regs r;
    r.ax = ax;
    pc::intr(0x10, r);
}

// Unchained 256 colours: one map mask write and one byte per pixel.
void set_unchained() {
    set_mode(0x0013);
    pc::outw(0x3C4, 0x0604);
}

// A 360x480 picture as the programs copy it.
void ModeXPicture(benchmark::State& state) {
    Pc t;
    set_unchained();
    pc::outb(0x3C4, 0x02);
    bench::VirtualPerWall pace;
    for (auto _ : state) {
        for (std::uint32_t i = 0; i < 360 * 480; ++i) {
            pc::outb(0x3C5, static_cast<std::uint8_t>(1 << (i % 4)));
            pc::pokeb(0xA000, static_cast<std::uint16_t>(i / 4), static_cast<std::uint8_t>(i));
        }
    }
    pace.report(state);
    state.SetItemsProcessed(state.iterations() * 360 * 480);
}
BENCHMARK(ModeXPicture)->Unit(benchmark::kMillisecond);

void Mode13hFrame(benchmark::State& state) {
    Pc t;
    set_mode(0x0013);
    bench::VirtualPerWall pace;
    for (auto _ : state) {
        for (std::uint16_t i = 0; i < 64000; ++i)
            pc::pokeb(0xA000, i, static_cast<std::uint8_t>(i));
    }
    pace.report(state);
    state.SetItemsProcessed(state.iterations() * 64000);
}
BENCHMARK(Mode13hFrame)->Unit(benchmark::kMillisecond);

void ScanOut(benchmark::State& state) {
    Pc t;
    switch (state.range(0)) {
        case 0:
            set_mode(0x0003);
            break;
        case 1:
            set_mode(0x0012);
            break;
        case 2:
            set_mode(0x0013);
            break;
        default:
            set_unchained();
            break;
    }
    pc::vga::Frame frame;  // reused, as the window does
    for (auto _ : state) {
        pc::vga::scan_out(*t.machine, frame);
        benchmark::DoNotOptimize(frame.pixels.data());
    }
}
BENCHMARK(ScanOut)->ArgName("mode")->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

// A whole second of retrace waits in virtual time.
void RetraceWaitsPerVirtualSecond(benchmark::State& state) {
    Pc t;
    set_mode(0x0013);
    bench::VirtualPerWall pace;
    for (auto _ : state) {
        for (int frame = 0; frame < 70; ++frame) {
            while (!(pc::inb(0x3DA) & 0x08)) {
            }
            while (pc::inb(0x3DA) & 0x08) {
            }
        }
    }
    pace.report(state);
}
BENCHMARK(RetraceWaitsPerVirtualSecond)->Iterations(1000)->Unit(benchmark::kMicrosecond);

}  // namespace
