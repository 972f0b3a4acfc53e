// texintro run twice in one process gives the same run.
#include <gtest/gtest.h>

#include "tests/harness/repeat.h"
#include "texintro/program.h"

namespace {

TEST(Repeat, TexintroRunsTheSameTwiceInOneProcess) {
    test::expect_same_twice({{"texintro", "TEXINTRO.EXE", "", {{2.0, "space"}}, 6.0, 0, {}}},
                            {texintro_program()});
}

}  // namespace
