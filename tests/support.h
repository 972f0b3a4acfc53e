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

}  // namespace test
