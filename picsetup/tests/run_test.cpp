// Whole runs of the loader on the default machine: no SVGA chipset, so the Mode X road.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "picsetup/assets.h"
#include "picsetup/data/pcx.h"
#include "picsetup/tests/loader_run.h"
#include "picsetup/tests/outside.h"
#include "tests/harness/files.h"
#include "tests/harness/headless.h"
#include "tests/harness/png.h"

using namespace picsetup;

namespace {

using loader_test::LoaderRun;
using loader_test::Palette;

const std::string kCheck =
    "\x1b[15;8HPerforming Systems Check..."
    "\x1b[16;10HComputer CPU... :"
    "\x1b[17;10HMonitor........ :                 (SVGA *NOT* Required)"
    "\x1b[16;8H\xFE"
    "\x1b[16;28H";
const std::string kPrompt = "\x1b[20;8H\xFE Press [Esc] to exit, [Anything Else] to continue.";

// Seconds into a run: the set-up screen is up and waiting at the prompt by 3 s; a key
// pressed then shows the picture, fully faded in by 6 s.
constexpr double kAtPrompt = 3.0;
constexpr double kPictureShown = 7.0;

TEST(ModeXRun, GoesFromTheSetUpScreenThroughThePictureToTheClosingScreen) {
    LoaderRun run;
    std::vector<std::string> prompt_rows;
    Palette shown{};
    std::vector<std::uint8_t> frame;
    std::uint8_t mode_during_picture = 0;
    run.at(kAtPrompt - 0.1, [&] {
        for (int row = 0; row < 25; ++row) prompt_rows.push_back(run.text_row(row));
    });
    run.key_at(kAtPrompt, "space");
    run.at(kPictureShown, [&] {
        shown = run.dac();
        mode_during_picture = run.machine->memory().read(0x449);
        for (int y = 0; y < 480; ++y)
            for (int x = 0; x < 360; ++x) frame.push_back(run.mode_x_pixel(x, y));
    });
    run.key_at(kPictureShown + 0.5, "enter");

    EXPECT_EQ(run.run(), 0);
    EXPECT_EQ(run.console(), kCheck + "80386/80486" + "\x1b[17;8H\xFE\x1b[17;28HVGA" + kPrompt);
    EXPECT_EQ(chosen_mode, 0);

    // The set-up screen with the system check in its frame.
    ASSERT_EQ(prompt_rows.size(), 25u);
    EXPECT_EQ(prompt_rows[14].substr(7, 27), "Performing Systems Check...");
    EXPECT_EQ(prompt_rows[15].substr(7, 31), "\xFE Computer CPU... : 80386/80486");
    EXPECT_EQ(prompt_rows[16].substr(7, 57),
              "\xFE Monitor........ : VGA             (SVGA *NOT* Required)");
    EXPECT_EQ(prompt_rows[19].substr(7, 51),
              "\xFE Press [Esc] to exit, [Anything Else] to continue.");
    for (int row : {0, 5, 9, 10, 11})
        for (int c = 0; c < 80; ++c)
            EXPECT_EQ(static_cast<std::uint8_t>(prompt_rows[row][c]),
                      asset_setup_screen[(row * 80 + c) * 2])
                << "row " << row << " column " << c;

    // The picture, decoded into the unchained frame and faded in.
    EXPECT_EQ(mode_during_picture, 0x13);
    EXPECT_EQ(shown, loader_test::faded_in(asset_pcx_360x480 + PCX_360X480_PALETTE));
    outside::Rgb expected = outside::pcxtoppm(outside::picture_path("pcx_360x480"));
    ASSERT_EQ(expected.width, 360) << "pcxtoppm (netpbm) is needed";
    EXPECT_EQ(outside::through_palette(frame, asset_pcx_360x480 + PCX_360X480_PALETTE),
              expected.pixels);
    EXPECT_EQ(pcx_read_pos, 48239);

    // The closing screen, slid up to text row 1; row 0 blank from the mode set.
    EXPECT_EQ(run.machine->memory().read(0x449), 0x03);
    EXPECT_EQ(run.text_memory(160, 3840),
              std::vector<std::uint8_t>(asset_closing_screen, asset_closing_screen + 3840));
    for (std::uint8_t byte : run.text_memory(0, 160)) EXPECT_TRUE(byte == ' ' || byte == 0x07);
}

// The built program, headless: its snapshot of the picture is the PCX file's pixels in the
// faded-in colours, stretched to 640x480.
TEST(ModeXRun, HeadlessRunOfTheProgramWritesThePictureAndTheConsole) {
    test::TempDir folder("picsetup");
    const auto capture = folder / "capture";
    ASSERT_EQ(test::run_headless(PICSETUP_EXE, {{"PC_SVGA", "none"},
                                                {"PC_KEYS", "3s:space,7s:snap,7.5s:enter"},
                                                {"PC_CAPTURE", capture.string()}}),
              0);

    pc::vga::Frame snap = test::read_png(capture / "snap1.png");
    ASSERT_EQ(snap.width, 640);
    ASSERT_EQ(snap.height, 480);
    pcx::Image picture = pcx::decode(
        std::vector<std::uint8_t>(asset_pcx_360x480, asset_pcx_360x480 + PCX_360X480_SIZE));
    Palette dac = loader_test::faded_in(picture.palette.data());
    auto widen = [](std::uint32_t v) { return (v << 2) | (v >> 4); };
    for (int y = 0; y < 480; ++y) {
        for (int x = 0; x < 640; ++x) {
            std::uint8_t index = picture.pixels[y * 360 + x * 360 / 640];
            std::uint32_t rgb = widen(dac[index * 3]) << 16 | widen(dac[index * 3 + 1]) << 8 |
                                widen(dac[index * 3 + 2]);
            ASSERT_EQ(snap.pixels[y * 640 + x], rgb) << x << "," << y;
        }
    }
    EXPECT_EQ(test::read_png(capture / "last.png").width, 720);  // text mode

    EXPECT_EQ(test::file_text(capture / "console.txt"),
              kCheck + "80386/80486" + "\x1b[17;8H\xFE\x1b[17;28HVGA" + kPrompt);
}

}  // namespace
