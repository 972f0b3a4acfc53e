// Virtual time over host time from its making to report(): how many times faster than the
// modelled PC a benchmark's loop ran on the current machine (below 1 the host cannot keep
// the PC's pace).
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>

#include "pc/api.h"

namespace bench {

class VirtualPerWall {
  public:
    void report(benchmark::State& state) const {
        const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start_;
        state.counters["virtual_per_wall"] =
            static_cast<double>(pc::now() - virtual_start_) / 1e9 / wall.count();
    }

  private:
    pc::Time virtual_start_ = pc::now();
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

}  // namespace bench
