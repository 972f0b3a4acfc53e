// The launcher, the interpreter and the player, each run twice in one process, give the
// same run.
#include <gtest/gtest.h>

#include <string>

#include "artlaunch/program.h"
#include "command/program.h"
#include "flcplay/program.h"
#include "tests/harness/repeat.h"

namespace {

TEST(Repeat, LauncherInterpreterAndPlayerRunTheSameTwiceInOneProcess) {
    const std::string flc = std::string(ARTLAUNCH_GEN) + "/flc.flc";
    const std::string ansi = std::string(ARTLAUNCH_GEN) + "/ansi.ans";
    test::expect_same_twice(
        {
            {"artlaunch",
             "ARTLAUNC.EXE",
             "",
             {{3.0, "a"}, {6.0, "esc"}, {9.0, "space"}},
             14.0,
             0,
             {}},
            {"command", "COMMAND.COM", " /C TYPE ART.ANS", {}, 2.0, 0, {{"ART.ANS", ansi}}},
            {"flcplay", "FLCPLAY.EXE", " PIC.FLC", {{2.0, "esc"}}, 4.0, 0, {{"PIC.FLC", flc}}},
        },
        {artlaunch_program(), command_program(), flcplay_program()});
}

}  // namespace
