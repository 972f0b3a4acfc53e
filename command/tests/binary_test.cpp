// The built interpreter runs the other programs' files from the system drive: each line's
// program shows and writes what it does when its own binary runs it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/harness/files.h"
#include "tests/harness/headless.h"

namespace {

namespace fs = std::filesystem;

struct Ended {
    int status = -1;
    std::string console, snap, last;  // the files' bytes
};

Ended run_binary(const char* binary, const test::Settings& settings,
                 const std::vector<std::string>& tail) {
    test::TempDir folder{"command"};
    const fs::path capture = folder / "capture";
    test::Settings all{{"PC_TIME_LIMIT", "60"}, {"PC_CAPTURE", capture.string()}};
    all.insert(all.end(), settings.begin(), settings.end());
    Ended r;
    r.status = test::run_headless(binary, all, folder.path(), tail);
    r.console = test::file_text(capture / "console.txt");
    r.snap = test::file_text(capture / "snap1.png");
    r.last = test::file_text(capture / "last.png");
    return r;
}

TEST(CommandBinary, RunsOtherProgramsFilesAsTheirOwnBinariesDo) {
    struct Case {
        const char* name;  // on the command line
        const char* binary;
        test::Settings settings;
    };
    const Case cases[] = {
        {"texintro", TEXINTRO_BIN, {{"PC_KEYS", "0.5s:snap,1s:space"}}},
        {"picsetup",
         PICSETUP_BIN,
         {{"PC_SVGA", "none"}, {"PC_KEYS", "3s:space,7s:snap,7.5s:enter"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Ended alone = run_binary(c.binary, c.settings, {});
        const Ended through = run_binary(COMMAND_BIN, c.settings, {"/C", c.name});
        ASSERT_EQ(alone.status, 0);
        EXPECT_EQ(through.status, 0);
        ASSERT_FALSE(alone.snap.empty());
        EXPECT_TRUE(through.console == alone.console);
        EXPECT_TRUE(through.snap == alone.snap);
        EXPECT_TRUE(through.last == alone.last);
    }
}

}  // namespace
