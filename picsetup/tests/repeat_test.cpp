// picsetup run twice in one process gives the same run.
#include <gtest/gtest.h>

#include "picsetup/program.h"
#include "tests/harness/repeat.h"

namespace {

TEST(Repeat, PicsetupRunsTheSameTwiceInOneProcess) {
    test::expect_same_twice(
        {{"picsetup", "PICSETUP.EXE", "", {{3.0, "space"}, {7.0, "enter"}}, 12.0, 0, {}}},
        {picsetup_program()});
}

}  // namespace
