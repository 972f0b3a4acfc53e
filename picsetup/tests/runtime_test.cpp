// The run time's clock: milliseconds by the BIOS tick count since the start.
#include <gtest/gtest.h>

#include "pc/api.h"
#include "pc/bios/bios.h"
#include "picsetup/picsetup.h"
#include "picsetup/runtime.h"
#include "tests/support.h"

using namespace picsetup;

namespace {

// The tick count starts again at midnight; the clock goes on from the start all the same.
TEST(RuntimeClock, CountsTicksSinceTheStartAcrossMidnight) {
    for (std::uint32_t count : {std::uint32_t{0x100}, pc::bios::kTicksPerDay - 2}) {
        SCOPED_TRACE(count);
        reset_picsetup();
        test::Pc t;
        t.machine->run_until(pc::milliseconds(20));
        pc::bios::set_tick_count(*t.machine, count);
        start_runtime();
        pc::sti();
        const pc::Time until = pc::now() + pc::milliseconds(300);
        while (pc::now() < until) pc::poll();
        // 300 ms is five or six ticks of 54.9 ms.
        EXPECT_GE(clock_ms(), 5 * MS_PER_TICK);
        EXPECT_LE(clock_ms(), 6 * MS_PER_TICK);
    }
}

}  // namespace
