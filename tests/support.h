// Helpers for tests that run code on a fresh machine.
#pragma once

#include <memory>

#include "pc/api.h"
#include "pc/board.h"

namespace test {

// A whole PC with default settings (or the given ones), current for the test's scope.
struct Pc {
    explicit Pc(pc::BoardConfig config = {}) : machine(pc::build_pc(config)), scope(*machine) {}
    std::unique_ptr<pc::Machine> machine;
    pc::MachineScope scope;
};

// What n reads of a port take on the machine: IN's cycles and the bus's time beyond them,
// to within the nanosecond the cycles' fraction may carry.
inline pc::Time port_reads_time(const pc::Machine& machine, int n) {
    const auto cycles = static_cast<std::uint64_t>(n) * machine.op_costs().in;
    return n * machine.bus_times().port +
           static_cast<pc::Time>(cycles * 1'000'000 / machine.cpu_khz());
}

}  // namespace test
