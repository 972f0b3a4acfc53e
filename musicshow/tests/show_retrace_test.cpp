// wait_retrace on its own: it returns at the end of the retrace it is in, or of the next one.
#include <gtest/gtest.h>

#include "musicshow/musicshow.h"
#include "pc/api.h"
#include "pc/vga/vga.h"
#include "tests/support.h"

using namespace musicshow;

namespace {

TEST(WaitRetrace, ReturnsAtTheEndOfTheRetraceItIsCalledInOrOfTheNextOne) {
    struct Case {
        const char* name;
        pc::Time from_retrace_start;  // when wait_retrace is called
        int retraces_later;           // the retrace whose end it returns at
    };
    const Case cases[] = {
        {"in the middle of a retrace", pc::microseconds(20), 0},
        {"just before a retrace", -pc::microseconds(50), 0},
        {"just after a retrace", pc::milliseconds(1), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::Pc t;
        pc::Regs r;
        r.ax = 0x0013;
        pc::intr(0x10, r);
        pc::vga::Vga& vga = pc::vga::vga_of(*t.machine);
        const pc::vga::Timing& timing = vga.timing();
        pc::Time start = vga.next_retrace(pc::now() + pc::milliseconds(5));
        t.machine->run_until(start + c.from_retrace_start);
        wait_retrace();
        pc::Time line = timing.dots_per_line() * 1'000'000'000 / timing.dot_hz;
        pc::Time end = start + c.retraces_later * vga.frame_period() +
                       (timing.retrace_end - timing.retrace_start) * line;
        EXPECT_GE(pc::now(), end);
        EXPECT_LT(pc::now(), end + pc::microseconds(5));
    }
}

TEST(WaitRetraces, TenEndWithTheTenthRetraceCountingOneUnderWay) {
    struct Case {
        const char* name;
        pc::Time from_retrace_start;  // when wait_retraces(10) is called
        int last_retrace;  // the retrace, counted from the first, whose end it returns at
    };
    const Case cases[] = {
        {"in the middle of a retrace", pc::microseconds(20), 9},
        {"just after a retrace", pc::milliseconds(1), 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::Pc t;
        pc::Regs r;
        r.ax = 0x0013;
        pc::intr(0x10, r);
        pc::vga::Vga& vga = pc::vga::vga_of(*t.machine);
        const pc::vga::Timing& timing = vga.timing();
        pc::Time start = vga.next_retrace(pc::now() + pc::milliseconds(5));
        t.machine->run_until(start + c.from_retrace_start);
        wait_retraces(10);
        pc::Time line = timing.dots_per_line() * 1'000'000'000 / timing.dot_hz;
        pc::Time end = start + c.last_retrace * vga.frame_period() +
                       (timing.retrace_end - timing.retrace_start) * line;
        EXPECT_GE(pc::now(), end);
        EXPECT_LT(pc::now(), end + pc::microseconds(5));
    }
}

}  // namespace
