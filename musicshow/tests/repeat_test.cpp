// musicshow run twice in one process gives the same run, stopped mid-show (by the time
// limit) and to its end (Esc, then a key once the closing screen is up).
#include <gtest/gtest.h>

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

}  // namespace
