// A headless run of the built program: its snapshots of the picture and the closing screen.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "host/keyscript.h"
#include "musicshow/tests/show_run.h"
#include "pc/vga/scanout.h"
#include "tests/harness/files.h"
#include "tests/harness/headless.h"
#include "tests/harness/png.h"

using namespace musicshow;

namespace {

namespace fs = std::filesystem;

// The colour the picture gives pixel (x, y) through picture_palette.
std::uint32_t picture_colour(int x, int y) {
    const std::uint8_t* e =
        image::bytes + image::PICTURE_PALETTE + 3 * image::bytes[image::BANDS + 360 * y + x];
    auto widen = [](std::uint32_t v) { return (v << 2) | (v >> 4); };
    return widen(e[0]) << 16 | widen(e[1]) << 8 | widen(e[2]);
}

// Compares a snapshot with the frame it shows, whatever size the snapshot was written at.
void expect_shows(const pc::vga::Frame& snap, int width, int height,
                  const std::function<std::uint32_t(int, int)>& expected) {
    ASSERT_GT(snap.width, 0);
    int mismatches = 0;
    for (int y = 0; y < snap.height; ++y) {
        for (int x = 0; x < snap.width; ++x) {
            std::uint32_t want = expected(x * width / snap.width, y * height / snap.height);
            if (snap.pixels[static_cast<std::size_t>(y) * snap.width + x] != want) ++mismatches;
        }
    }
    // A scaled snapshot may blend the pixels on the edges between its source pixels.
    bool native = snap.width == width && snap.height == height;
    EXPECT_LE(mismatches, native ? 0 : snap.width * snap.height / 4);
}

TEST(ShowCapture, HeadlessRunOfTheProgramSnapsThePictureAndTheClosingScreen) {
    fs::path program = MUSICSHOW_EXE;
    ASSERT_TRUE(fs::exists(program)) << program << " is not built";
    fs::path capture = fs::path(MUSICSHOW_GEN).parent_path() / "show_capture";
    fs::remove_all(capture);
    ASSERT_EQ(test::run_headless(program, {{"PC_TIME_LIMIT", "60"},
                                           {"PC_CAPTURE", capture.string()},
                                           {"PC_KEYS", "3s:snap,5s:esc,9s:snap,10s:space"}}),
              0);

    expect_shows(test::read_png(capture / "snap1.png"), 360, 480, picture_colour);

    // The closing screen as the same show shows it in-process.
    show_test::ShowRun run(show_test::silent_board());
    run.key_at(5, pc::scan::kEsc);
    run.key_at(10, pc::scan::kSpace);
    pc::vga::Frame closing;
    run.at(9, [&] { closing = pc::vga::scan_out(*run.machine); });
    ASSERT_EQ(run.run(), 0);
    ASSERT_EQ(closing.width, 720);
    ASSERT_EQ(closing.height, 400);
    expect_shows(test::read_png(capture / "snap2.png"), 720, 400, [&](int x, int y) {
        return closing.pixels[static_cast<std::size_t>(y) * 720 + x];
    });
    EXPECT_TRUE(fs::exists(capture / "last.png"));
}

// The key script's snaps only look: a show with a snap every quarter millisecond plays,
// draws and reads its ports exactly as one with none, at the same moments.
TEST(ShowCapture, SnapsChangeNothingOfTheShow) {
    struct Seen {
        std::vector<pc::PortAccess> trace;
        std::vector<std::uint8_t> sound;
        std::vector<std::uint64_t> frames;  // a hash of each retrace's picture
        std::string console;
    };
    auto show = [](const std::string& script) {
        pc::BoardConfig board;
        board.machine.time_limit = pc::seconds(20);
        show_test::ShowRun run(board);
        Seen seen;
        host::play_key_script(*run.machine, host::parse_key_script(script), {[] {}, {}});
        run.recorder.on_retrace = [&] {
            std::uint64_t hash = 14695981039346656037u;
            for (std::uint32_t pixel : pc::vga::scan_out(*run.machine).pixels)
                hash = (hash ^ pixel) * 1099511628211u;
            seen.frames.push_back(hash);
        };
        EXPECT_EQ(run.run(), 0);
        seen.trace = run.machine->port_trace();
        seen.sound = run.recorder.sound();
        seen.console = run.console();
        return seen;
    };
    const std::string keys = "5s:esc,10s:space";
    const Seen plain = show(keys);
    std::string snaps;
    for (int us = 0; us < 10'000'000; us += 250) {
        char item[24];
        std::snprintf(item, sizeof item, "%d.%02dms:snap,", us / 1000, us % 1000 / 10);
        snaps += item;
    }
    const Seen snapped = show(snaps + keys);
    ASSERT_FALSE(plain.sound.empty());
    EXPECT_TRUE(snapped.trace == plain.trace) << "the port trace differs";
    EXPECT_TRUE(snapped.sound == plain.sound) << "the sound differs";
    EXPECT_TRUE(snapped.frames == plain.frames) << "the frames differ";
    EXPECT_EQ(snapped.console, plain.console);
}

// The window front end and SDL's libraries stay unloaded in a headless run, as the dynamic
// loader's own account of what it loaded shows.
TEST(ShowCapture, HeadlessRunLoadsNoWindowLibraries) {
    const fs::path folder = fs::path(MUSICSHOW_GEN).parent_path() / "headless_libraries";
    fs::remove_all(folder);
    fs::create_directories(folder);
    ASSERT_EQ(test::run_headless(MUSICSHOW_EXE, {{"PC_TIME_LIMIT", "0.1"},
                                                 {"PC_CAPTURE", (folder / "capture").string()},
                                                 {"LD_DEBUG", "libs"},
                                                 {"LD_DEBUG_OUTPUT", (folder / "ld").string()}}),
              124);
    std::string account;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().filename().string().rfind("ld.", 0) == 0)
            account += test::file_text(entry.path());
    }
    EXPECT_NE(account.find("libpng"), std::string::npos) << "no account of the libraries";
    EXPECT_EQ(account.find("libSDL2"), std::string::npos);
    EXPECT_EQ(account.find("window_module"), std::string::npos);
}

}  // namespace
