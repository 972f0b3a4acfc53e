// The processor's own work as the current machine counts it, read by pc::cycles() and
// pc::op_costs() without a call: the programs charge it in their innermost loops.
#pragma once

#include <cstdint>

#include "pc/timing.h"

namespace pc {

struct CycleAccount {
    std::uint64_t pending = 0;  // charged, not yet on the clock
    std::uint64_t settle = 1;   // how many may wait for the next access
    const OpCosts* costs = nullptr;
};

namespace detail {
inline CycleAccount* g_cycles = nullptr;  // the current machine's, set with it
[[noreturn]] void no_current_machine();
void settle_cycles();  // puts the pending cycles on the current machine's clock
}  // namespace detail

}  // namespace pc
