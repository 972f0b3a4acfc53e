// How a headless run ends (a load failure, a capture file that cannot be written, the
// key script's end, a signal, a reset) and what it leaves in the capture folder.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "host/frontend.h"
#include "host/runner.h"
#include "host/settings.h"
#include "pc/api.h"
#include "tests/host/host_support.h"

namespace {

namespace fs = std::filesystem;
using namespace host_test;

// A program DOS cannot load is a machine fault, whatever the state of the capture folder;
// the folder is made when the settings are checked, before anything runs.
TEST(Runner, ALoadFailureIsAMachineFaultEvenInAFolderNotYetMade) {
    TempFolder temp;
    auto settings = headless_in(temp / "new" / "folder");
    settings.board.machine.memory_kib = 64;
    host::Program big = program([] { ADD_FAILURE() << "the program ran"; });
    big.image.min_extra_paragraphs = 0x2000;  // 128 KiB beyond the image
    testing::internal::CaptureStderr();
    int status = host::run_program(big, settings);
    std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, host::kMachineFaultStatus);
    EXPECT_EQ(errors, "hosttest: machine fault: not enough memory to load the program\n");
    EXPECT_TRUE(fs::exists(temp / "new" / "folder" / "console.txt"));
}

// A snapshot that cannot be written in the middle of the run ends it with one line and the
// host-error status; what else the run captured is still written.
TEST(Runner, ACaptureFileThatCannotBeWrittenIsAHostError) {
    TempFolder temp;
    fs::create_directory(temp / "snap1.png");  // in the way of the first snapshot
    auto settings = headless_in(temp.path);
    settings.keys = "1s:snap";
    bool ran_on = false;
    testing::internal::CaptureStderr();
    int status = host::run_program(program([&] {
                                       print("before");
                                       pc::Time end = pc::now() + pc::seconds(2);
                                       while (pc::now() < end) pc::poll();
                                       ran_on = true;
                                   }),
                                   settings);
    std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, host::kHostErrorStatus);
    EXPECT_FALSE(ran_on);
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
    EXPECT_NE(errors.find("snap1.png"), std::string::npos) << errors;
    EXPECT_TRUE(fs::exists(temp / "last.png"));
    EXPECT_EQ(read_text(temp / "console.txt"), "before");
}

// Nobody can press a key in a headless run: without a time limit it ends a while after the
// key script's last item.
TEST(Runner, AHeadlessRunEndsAfterItsKeyScriptWithTheTimeLimitStatus) {
    struct Case {
        const char* keys;
        pc::Time ends;
    };
    for (const Case& c : {Case{"", pc::seconds(10)}, Case{"2s:a,1s:snap", pc::seconds(12)}}) {
        SCOPED_TRACE(c.keys);
        TempFolder temp;
        auto settings = headless_in(temp.path);
        settings.keys = c.keys;
        pc::Time ended = 0;
        testing::internal::CaptureStderr();
        int status = host::run_program(program([&] {
                                           struct Note {
                                               pc::Time& at;
                                               ~Note() { at = pc::now(); }
                                           } note{ended};
                                           wait_for_ever();
                                       }),
                                       settings);
        std::string errors = testing::internal::GetCapturedStderr();
        EXPECT_EQ(status, host::kTimeLimitStatus);
        EXPECT_EQ(ended, c.ends);
        EXPECT_NE(errors.find("key script"), std::string::npos) << errors;
        EXPECT_TRUE(fs::exists(temp / "last.png"));
    }
    // A time limit of its own stands.
    TempFolder temp;
    auto settings = headless_in(temp.path);
    settings.board.machine.time_limit = pc::seconds(30);
    pc::Time ended = 0;
    EXPECT_EQ(host::run_program(program([&] {
                                    while (pc::now() < pc::seconds(25)) pc::poll();
                                    ended = pc::now();
                                }),
                                settings),
              0);
    EXPECT_GE(ended, pc::seconds(25));
}

TEST(Runner, ASignalEndsAHeadlessRunWithItsCaptureWritten) {
    for (int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        TempFolder temp;
        testing::internal::CaptureStderr();
        int status = host::run_program(program([&] {
                                           print("so far");
                                           std::raise(signal);
                                           wait_for_ever();
                                       }),
                                       headless_in(temp.path));
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(status, host::kSignalStatus + signal);
        EXPECT_TRUE(fs::exists(temp / "last.png"));
        EXPECT_EQ(read_text(temp / "console.txt"), "so far");
        struct sigaction now {};
        sigaction(signal, nullptr, &now);
        EXPECT_EQ(now.sa_handler, SIG_DFL) << "the run's handler is gone";
    }
}

// Standard output is UTF-8 text (code page 437 translated, escape sequences and line ends
// as they are); console.txt keeps the DOS bytes.
TEST(Runner, AHeadlessRunShowsWhatTheProgramPrintsOnStandardOutput) {
    TempFolder temp;
    const std::string dos =
        "Sorry, no VGA\r\n\x1b[1;31m\xDB\xB0\xC9\xCD\xBB\x01\x7F\x82\x07\x08\t\r\n";
    testing::internal::CaptureStdout();
    int status = host::run_program(program([&] { print(dos); }), headless_in(temp.path));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Sorry, no "
              "VGA\r\n\x1b[1;31m\u2588\u2591\u2554\u2550\u2557\u263A\u2302\u00E9\x07\x08\t\r\n");
    EXPECT_EQ(status, 0);
    EXPECT_EQ(read_text(temp / "console.txt"), dos);
}

// Ctrl+Alt+Del resets the machine: status 125 with its one line.
TEST(Runner, AMachineResetEndsTheRunWithItsStatusAndOneLine) {
    TempFolder temp;
    auto settings = headless_in(temp.path);
    settings.keys = "1s:ctrl+alt+del";
    testing::internal::CaptureStderr();
    int status = host::run_program(program(wait_for_ever), settings);
    std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, host::kMachineResetStatus);
    EXPECT_EQ(errors, "hosttest: the machine was reset (Ctrl+Alt+Del)\n");
    EXPECT_TRUE(fs::exists(temp / "last.png"));
}

}  // namespace
