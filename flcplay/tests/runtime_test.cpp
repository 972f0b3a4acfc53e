// The run time's timer: the BIOS tick count and the timer's count within the tick, going on
// across midnight.
#include <gtest/gtest.h>

#include "flcplay/player.h"
#include "flcplay/runtime.h"
#include "pc/api.h"
#include "pc/bios/bios.h"
#include "tests/support.h"

namespace {

TEST(RuntimeTimer, RunsOnAcrossMidnight) {
    for (std::uint32_t count : {std::uint32_t{0x100}, pc::bios::kTicksPerDay - 1}) {
        SCOPED_TRACE(count);
        flcplay::reset_flcplay();
        test::Pc t;
        t.machine->run_until(pc::milliseconds(20));
        pc::bios::set_tick_count(*t.machine, count);
        pc::sti();
        const pc::Time begun = pc::now();
        const std::uint64_t start = flcplay::timer_now();
        const pc::Time until = begun + pc::milliseconds(100);
        while (pc::now() < until) pc::poll();
        const pc::Time elapsed = pc::now() - begun;
        const std::uint64_t passed = flcplay::timer_now() - start;
        // The timer's 1.19 MHz count over the virtual time that passed, to a count or two.
        EXPECT_NEAR(static_cast<double>(passed), elapsed * 1e-9 * flcplay::TIMER_HZ, 2.0);
    }
}

}  // namespace
