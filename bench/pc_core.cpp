// Cost of the platform accesses every program makes.
#include <benchmark/benchmark.h>

#include "bench/virtual_per_wall.h"
#include "host/settings.h"
#include "pc/api.h"
#include "pc/board.h"

namespace {

struct Pc {
    Pc() : machine(pc::build_pc(host::default_board())), scope(*machine) {}
    std::unique_ptr<pc::Machine> machine;
    pc::MachineScope scope;
};

void PortWrite(benchmark::State& state) {
    Pc t;
    bench::VirtualPerWall pace;
    for (auto _ : state) pc::outb(0x80, 0x12);
    pace.report(state);
}
BENCHMARK(PortWrite);

void MemoryWrite(benchmark::State& state) {
    Pc t;
    std::uint16_t offset = 0;
    bench::VirtualPerWall pace;
    for (auto _ : state) pc::pokeb(0x2000, offset++, 0x34);
    pace.report(state);
}
BENCHMARK(MemoryWrite);

void SoftwareInterrupt(benchmark::State& state) {
    Pc t;
    pc::bind_code(pc::FarPtr{0, 0x3000}, [](pc::Regs& r) { ++r.bx; });
    t.machine->set_vector(0x60, pc::FarPtr{0, 0x3000});
    pc::Regs r;
    bench::VirtualPerWall pace;
    for (auto _ : state) pc::intr(0x60, r);
    pace.report(state);
    benchmark::DoNotOptimize(r.bx);
}
BENCHMARK(SoftwareInterrupt);

// A hardware request taken between two accesses: raise, deliver, EOI.
void HardwareInterrupt(benchmark::State& state) {
    Pc t;
    int count = 0;
    pc::bind_code(pc::FarPtr{0, 0x3000}, [&](pc::Regs&) {
        ++count;
        pc::outb(0x20, 0x20);
    });
    t.machine->set_vector(0x0D, pc::FarPtr{0, 0x3000});
    pc::outb(0x21, pc::inb(0x21) & ~0x20);
    bench::VirtualPerWall pace;
    for (auto _ : state) {
        t.machine->raise_irq(5);
        pc::outb(0x80, 0);
    }
    pace.report(state);
    benchmark::DoNotOptimize(count);
}
BENCHMARK(HardwareInterrupt);

}  // namespace
