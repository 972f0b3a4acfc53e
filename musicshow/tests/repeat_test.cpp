// musicshow run twice in one process gives the same run, stopped mid-show (by the time
// limit) and to its end (Esc, then a key once the closing screen is up).
#include <gtest/gtest.h>

#include <vector>

#include "musicshow/program.h"
#include "tests/harness/repeat.h"

namespace {

TEST(Repeat, MusicshowRunsTheSameTwiceInOneProcess) {
    test::expect_same_twice(
        {
            {"musicshow mid-show", "MUSICSHO.EXE", "", {}, 3.0, host::kTimeLimitStatus, {}},
            {"musicshow to its end",
             "MUSICSHO.EXE",
             "",
             {{5.0, "esc"}, {10.0, "space"}},
             14.0,
             0,
             {}},
        },
        {musicshow_program()});
}

// A run stopped anywhere (detecting the card, fading in, playing, stopping the music after
// Esc, sliding up the closing screen, waiting for the key) leaves nothing that the next
// run sees.
TEST(Repeat, MusicshowRunsTheSameAfterARunStoppedAnywhere) {
    const test::RepeatCase whole{
        "musicshow", "MUSICSHO.EXE", "", {{5.0, "esc"}, {10.0, "space"}}, 14.0, 0, {}};
    const std::vector<host::Program> programs{musicshow_program()};
    test::RepeatOutcome first = test::run_once(whole, programs);
    ASSERT_EQ(first.status, 0);
    for (double stop : {0.02, 0.3, 1.0, 2.2, 3.0, 5.02, 5.2, 6.5, 9.0}) {
        SCOPED_TRACE(stop);
        test::RepeatCase stopped = whole;
        stopped.seconds = stop;
        EXPECT_EQ(test::run_once(stopped, programs).status, host::kTimeLimitStatus);
        test::RepeatOutcome again = test::run_once(whole, programs);
        EXPECT_EQ(again.status, 0);
        test::expect_same(first, again);
    }
}

}  // namespace
