// The capture folder: made and checked before a run, and cleared of the files of the
// capture's own names only.
#include <gtest/gtest.h>
#include <filesystem>
#include <string>

#include "host/runner.h"
#include "host/settings.h"
#include "tests/host/host_support.h"

namespace {

namespace fs = std::filesystem;
using namespace host_test;

TEST(CaptureFolder, ABadFolderIsASettingError) {
    TempFolder temp;
    std::ofstream(temp / "a-file") << "x";
    // /sys/kernel refuses new files even to root, whom the permissions let in.
    for (const fs::path& bad : {fs::path("/proc/nope"), fs::path("/sys/kernel"), temp / "a-file",
                                temp / "a-file" / "sub"}) {
        SCOPED_TRACE(bad.string());
        if (!fs::exists(bad.parent_path())) continue;
        auto settings = headless_in(bad);
        EXPECT_THROW(host::run_program(program([] {}), settings), host::SettingError);
    }
    // A window run that takes no snap leaves the folder alone.
    auto window = headless_in("/proc/nope");
    window.frontend = host::FrontendKind::window;
    EXPECT_NO_THROW(host::prepare_capture_folder(window));
    window.keys = "1s:snap";
    EXPECT_THROW(host::prepare_capture_folder(window), host::SettingError);
}

TEST(CaptureFolder, ARunRemovesTheFilesOfItsOwnNamesOnly) {
    TempFolder temp;
    const std::vector<std::string> own = {"snap1.png",      "snap2.png",    "snap17.png",
                                          "last.png",       "console.txt",  "audio.wav",
                                          "snap3.png.part", "last.png.part"};
    // Names a run never writes: snapshots are numbered from 1, without leading zeros.
    const std::vector<std::string> others = {
        "snap.png",  "snapx.png",  "snap2.png.bak", "Last.png", "notes.txt",    "audio.wav~",
        "snap0.png", "snap01.png", "snap000.png",   "x.part",   "snap.png.part"};
    for (const auto& name : own) std::ofstream(temp / name) << "old";
    for (const auto& name : others) std::ofstream(temp / name) << "mine";
    fs::create_directory(temp / "keep");
    std::ofstream(temp / "keep" / "last.png") << "mine";

    ASSERT_EQ(host::run_program(program([] { print("new"); }), headless_in(temp.path)), 0);
    for (const auto& name :
         {"snap1.png", "snap2.png", "snap17.png", "audio.wav", "snap3.png.part", "last.png.part"}) {
        EXPECT_FALSE(fs::exists(temp / name)) << name;
    }
    EXPECT_NE(read_text(temp / "last.png"), "old");
    EXPECT_EQ(read_text(temp / "console.txt"), "new");
    for (const auto& name : others) EXPECT_EQ(read_text(temp / name), "mine") << name;
    EXPECT_EQ(read_text(temp / "keep" / "last.png"), "mine");
}

// A window run writes only snapshots: an earlier headless run's other files stay.
TEST(CaptureFolder, AWindowRunRemovesOnlyTheSnapshotsItWrites) {
    TempFolder temp;
    for (const char* name : {"snap1.png", "snap4.png", "last.png", "console.txt", "audio.wav"}) {
        std::ofstream(temp / name) << "old";
    }
    auto window = headless_in(temp.path);
    window.frontend = host::FrontendKind::window;
    window.keys = "1s:snap";
    host::check_capture_folder(window);
    EXPECT_TRUE(fs::exists(temp / "snap1.png")) << "checking removes nothing";
    host::prepare_capture_folder(window);
    EXPECT_FALSE(fs::exists(temp / "snap1.png"));
    EXPECT_FALSE(fs::exists(temp / "snap4.png"));
    for (const char* name : {"last.png", "console.txt", "audio.wav"}) {
        EXPECT_EQ(read_text(temp / name), "old") << name;
    }
}

}  // namespace
