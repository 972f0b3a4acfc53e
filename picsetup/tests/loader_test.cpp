// Whole runs of the loader: the roads out of the set-up screen, the fades, the menu on a
// machine with a stand-in SVGA chipset, and the picture in both modes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "picsetup/assets.h"
#include "picsetup/tests/loader_run.h"
#include "picsetup/tests/outside.h"
#include "picsetup/tests/standin.h"

using namespace picsetup;

namespace {

using loader_test::board;
using loader_test::LoaderRun;
using loader_test::Palette;

const std::string kCheck =
    "\x1b[15;8HPerforming Systems Check..."
    "\x1b[16;10HComputer CPU... :"
    "\x1b[17;10HMonitor........ :                 (SVGA *NOT* Required)"
    "\x1b[16;8H\xFE"
    "\x1b[16;28H";
const std::string kBullet17 = "\x1b[17;8H\xFE\x1b[17;28H";
const std::string kPrompt = "\x1b[20;8H\xFE Press [Esc] to exit, [Anything Else] to continue.";
const std::string kNoVga = "\xFE No VGA Found!  Get a VGA, Cheap-o! [Enter]:";

std::string scroll_off() {
    std::string s;
    for (int i = 0; i < 30; ++i) s += "\r\n";
    return s;
}

std::string menu() {
    std::string s;
    for (int row = 15; row <= 20; ++row)
        s += "\x1b[" + std::to_string(row) + ";8H" + std::string(60, ' ');
    return s +
           "\x1b[15;8HSelect your personal preference:"
           "\x1b[16;10HSVGA Mode   (640x400x256) \xF0 Obviously, SVGA Required."
           "\x1b[17;10HVGA  Mode X (360x480x256) \xF0 Only a VGA Required.";
}

// The set-up screen waits at its prompt by this time; a key then leads to the picture,
// faded in well before kPictureShown.
constexpr double kAtPrompt = 3.0;
constexpr double kPictureShown = 7.0;

// --- the roads out of the set-up screen ---

TEST(SetupScreen, EscAtThePromptScrollsTheScreenOffAndEndsWithoutAGraphicsMode) {
    LoaderRun run;
    Palette start = run.dac();
    run.key_at(kAtPrompt, "esc");
    EXPECT_EQ(run.run(), 0);
    EXPECT_EQ(run.console(), kCheck + "80386/80486" + kBullet17 + "VGA" + kPrompt + scroll_off());
    EXPECT_FALSE(run.video_call(0x0013));
    EXPECT_EQ(run.dac(), start);
    for (int row = 0; row < 25; ++row) EXPECT_EQ(run.text_row(row), std::string(80, ' ')) << row;
}

TEST(SetupScreen, WithoutAVgaTheMessageWaitsForAKeyBeforeTheNewlines) {
    LoaderRun run(board(pc::Cpu::i80486, pc::vga::Display::ega));
    std::string before_key;
    run.at(kAtPrompt - 0.1, [&] { before_key = run.console(); });
    run.key_at(kAtPrompt, "enter");
    EXPECT_EQ(run.run(), 0);
    const std::string message = kCheck + "80386/80486" + kBullet17 + kNoVga;
    EXPECT_EQ(before_key, message);
    EXPECT_EQ(run.console(), message + scroll_off());
    EXPECT_FALSE(run.video_call(0x0013));
}

TEST(SetupScreen, TheProcessorLineNamesTheGeneration) {
    struct Case {
        pc::Cpu cpu;
        const char* line;
    };
    for (const Case& c :
         {Case{pc::Cpu::i8086, "8086"}, Case{pc::Cpu::i80286, "80286"},
          Case{pc::Cpu::i80386, "80386/80486"}, Case{pc::Cpu::i80486, "80386/80486"}}) {
        LoaderRun run(board(c.cpu));
        run.key_at(kAtPrompt, "esc");
        EXPECT_EQ(run.run(), 0);
        EXPECT_EQ(run.console(), kCheck + c.line + kBullet17 + "VGA" + kPrompt + scroll_off());
    }
}

// The flash and the return move components by 2 a step, 32 steps each, and end exactly on
// the palette the loader found; the text fade-out then stops odd components at 1.
TEST(SetupScreen, FadesTakeEachComponentByItsRule) {
    LoaderRun run;
    Palette start{};
    const std::uint8_t samples[] = {0, 1, 2, 33, 60, 61, 62, 63};
    for (int i = 0; i < 768; ++i) start[i] = samples[i % 8];
    run.set_dac(start);
    run.key_at(kAtPrompt, "space");
    run.key_at(kPictureShown, "enter");
    EXPECT_EQ(run.run(), 0);

    std::vector<Palette> loads = run.dac_loads();
    ASSERT_GE(loads.size(), 96u);
    EXPECT_EQ(loads[29][0], 60);  // a 0 reaches 62 in 31 steps
    EXPECT_EQ(loads[30][0], 62);
    for (int i = 0; i < 768; ++i) {
        std::uint8_t v = start[i];
        EXPECT_EQ(loads[31][i], v >= 62 ? v : v % 2 ? 63 : 62) << i;
        EXPECT_EQ(loads[63][i], v) << i;
        EXPECT_EQ(loads[95][i], v % 2) << i;
    }
}

// --- the picture ---

TEST(Picture, KeysTypedBeforeItIsFadedInAreDropped) {
    LoaderRun run;
    run.key_at(kAtPrompt, "space");
    bool pressed = false;
    for (double t = kAtPrompt; t < kPictureShown; t += 0.02) {
        run.at(t, [&] {
            if (pressed || run.machine->memory().read(0x449) != 0x13) return;
            pressed = true;  // during the decode or the fade-in
            pc::press_key(*run.machine, "a");
            pc::press_key(*run.machine, "up");
        });
    }
    Palette shown{};
    std::uint8_t mode_shown = 0;
    run.at(kPictureShown, [&] {
        shown = run.dac();
        mode_shown = run.machine->memory().read(0x449);
    });
    run.key_at(kPictureShown + 0.5, "enter");
    EXPECT_EQ(run.run(), 0);
    EXPECT_TRUE(pressed);
    EXPECT_EQ(mode_shown, 0x13);
    EXPECT_EQ(shown, loader_test::faded_in(asset_pcx_360x480 + PCX_360X480_PALETTE));
    // The fade-out ends in black, and text mode follows.
    std::vector<Palette> loads = run.dac_loads();
    ASSERT_FALSE(loads.empty());
    EXPECT_EQ(loads.back(), Palette{});
}

TEST(Picture, AnExtendedKeyEndsTheWaitWithItsFirstCode) {
    LoaderRun run;
    run.key_at(kAtPrompt, "space");
    run.key_at(kPictureShown, "right");
    EXPECT_EQ(run.run(), 0);
    EXPECT_EQ(run.machine->memory().read(0x449), 0x03);
}

TEST(Picture, WithoutHeapMemoryTheLoaderShowsItAllWithoutFades) {
    LoaderRun run;
    pc::Regs largest;
    largest.ax = 0x4800;
    largest.bx = 0xFFFF;
    pc::intr(0x21, largest);
    pc::Regs take;
    take.ax = 0x4800;
    take.bx = largest.bx;
    pc::intr(0x21, take);
    ASSERT_FALSE(take.carry());

    Palette shown{};
    run.at(kPictureShown, [&] { shown = run.dac(); });
    run.key_at(kAtPrompt, "space");
    run.key_at(kPictureShown + 0.5, "enter");
    EXPECT_EQ(run.run(), 0);
    Palette target;
    for (int i = 0; i < 768; ++i) target[i] = asset_pcx_360x480[PCX_360X480_PALETTE + i] >> 2;
    EXPECT_EQ(shown, target);
    EXPECT_EQ(run.dac_loads().size(), 1u);  // the picture's palette, once
    EXPECT_EQ(run.text_memory(160, 3840),
              std::vector<std::uint8_t>(asset_closing_screen, asset_closing_screen + 3840));
}

// --- the menu, on a machine with a stand-in Trident chipset ---

// Sequencer 0Bh names a Trident chip; its 640x400 mode maps the window at A0000h onto
// linear video memory in the bank sequencer 0Eh selects (with bit 1 inverted).
struct TridentRun : LoaderRun {
    TridentRun() {
        chipset.set(pc::vga::Controller::sequencer, 0x0B, 0x03);
        chipset.set(pc::vga::Controller::sequencer, 0x0E, 0x02);
        bios.answer(0x005C, [this](pc::Regs&) {
            pc::Regs mode;
            mode.ax = 0x0013;
            pc::intr(0x10, mode);
            svga_mode = true;
        });
        bios.answer(0x0003, [this](pc::Regs& r) {
            svga_mode = false;
            bios.pass_on(r);
        });
        chipset.window = [this](std::uint32_t offset) -> std::optional<std::uint32_t> {
            if (!svga_mode) return std::nullopt;
            std::uint8_t bank = *chipset.get(pc::vga::Controller::sequencer, 0x0E) ^ 0x02;
            return bank * 0x10000u + offset;
        };
    }
    bool svga_mode_set() const {
        for (const pc::Regs& r : bios.calls)
            if (r.ax == 0x005C) return true;
        return false;
    }
    standin::Chipset& chipset = machine->add_device<standin::Chipset>(*machine);
    standin::VideoBios bios{*machine};
    bool svga_mode = false;
};

struct MenuCase {
    const char* name;
    std::vector<std::string> keys;  // after the prompt's key
    std::uint16_t mode;
    std::string markers;  // the marker writes, in order
};

void PrintTo(const MenuCase& c, std::ostream* os) {
    *os << c.name;
}

const std::string kMark16 = "\x1b[16;8H\xFE", kMark17 = "\x1b[17;8H\xFE";
const std::string kBlank16 = "\x1b[16;8H ", kBlank17 = "\x1b[17;8H ";

class Menu : public ::testing::TestWithParam<MenuCase> {};

TEST_P(Menu, UpDownAndEnterChooseTheMode) {
    const MenuCase& c = GetParam();
    TridentRun run;
    run.key_at(kAtPrompt, "space");
    double t = kAtPrompt + 0.2;
    for (const std::string& key : c.keys) run.key_at(t += 0.2, key);
    run.key_at(t + 5, "space");
    EXPECT_EQ(run.run(), 0);
    EXPECT_EQ(chosen_mode, c.mode);
    EXPECT_EQ(run.console(),
              kCheck + "80386/80486" + kBullet17 + "Trident SVGA" + kPrompt + menu() + c.markers);
    EXPECT_EQ(run.svga_mode_set(), c.mode == 1);
    EXPECT_TRUE(run.video_call(0x0013));
}

INSTANTIATE_TEST_SUITE_P(
    Keys, Menu,
    // The 0 that opens an arrow key only draws the marker again; its scan code moves it.
    ::testing::Values(
        MenuCase{"Enter", {"enter"}, 1, kMark16},
        MenuCase{"DownEnter", {"down", "enter"}, 0, kMark16 + kMark16 + kBlank16 + kMark17},
        MenuCase{"DownDownEnter",
                 {"down", "down", "enter"},
                 1,
                 kMark16 + kMark16 + kBlank16 + kMark17 + kMark17 + kBlank17 + kMark16},
        MenuCase{"UpEnter", {"up", "enter"}, 0, kMark16 + kMark16 + kBlank16 + kMark17},
        MenuCase{"CapitalPIsDown", {"shift+p", "enter"}, 0, kMark16 + kBlank16 + kMark17},
        MenuCase{"SmallPRedraws", {"p", "enter"}, 1, kMark16 + kMark16},
        MenuCase{"CapitalHIsUp", {"shift+h", "enter"}, 0, kMark16 + kBlank16 + kMark17}),
    [](const ::testing::TestParamInfo<MenuCase>& info) { return std::string(info.param.name); });

// The scan code of an arrow pressed at the prompt is the menu's first key.
TEST(MenuRun, AnArrowAtThePromptMovesTheMarkerAtOnce) {
    TridentRun run;
    run.key_at(kAtPrompt, "down");
    run.key_at(kAtPrompt + 0.5, "enter");
    run.key_at(kAtPrompt + 5, "space");
    EXPECT_EQ(run.run(), 0);
    EXPECT_EQ(chosen_mode, 0);
    EXPECT_NE(run.console().find(menu() + kMark16 + kBlank16 + kMark17), std::string::npos);
}

TEST(MenuRun, TheSvgaPictureIsDecodedThroughTheBanksIntoLinearMemory) {
    TridentRun run;
    Palette shown{};
    std::vector<std::uint8_t> frame;
    run.key_at(kAtPrompt, "space");
    run.key_at(kAtPrompt + 0.5, "enter");
    run.at(kPictureShown, [&] {
        shown = run.dac();
        frame.assign(run.vga->vram().begin(), run.vga->vram().begin() + 256000);
    });
    run.key_at(kPictureShown + 0.5, "space");
    EXPECT_EQ(run.run(), 0);
    EXPECT_EQ(chosen_mode, 1);
    EXPECT_EQ(shown, loader_test::faded_in(asset_pcx_640x400 + PCX_640X400_PALETTE));
    EXPECT_EQ(pcx_read_pos, 56717);

    EXPECT_TRUE(run.svga_mode_set());
    outside::Rgb expected = outside::pcxtoppm(outside::picture_path("pcx_640x400"));
    ASSERT_EQ(expected.width, 640) << "pcxtoppm (netpbm) is needed";
    EXPECT_EQ(outside::through_palette(frame, asset_pcx_640x400 + PCX_640X400_PALETTE),
              expected.pixels);
    EXPECT_EQ(run.machine->memory().read(0x449), 0x03);
}

// A card found by its extension test alone is named "VGA" and offered the menu, but has no
// 640x400 mode: its SVGA line shows the Mode X picture.
TEST(MenuRun, ACardKnownOnlyByItsExtensionTestShowsModeXFromEitherLine) {
    LoaderRun run;
    auto& chipset = run.machine->add_device<standin::Chipset>(*run.machine);
    chipset.answer_extension_test(0x8A);
    run.key_at(kAtPrompt, "space");
    run.key_at(kAtPrompt + 0.5, "enter");
    run.key_at(kPictureShown + 1, "space");
    EXPECT_EQ(run.run(), 0);
    EXPECT_EQ(svga_present, 1);
    EXPECT_EQ(chosen_mode, 0);
    EXPECT_EQ(run.console(),
              kCheck + "80386/80486" + kBullet17 + "VGA" + kPrompt + menu() + kMark16);
    EXPECT_TRUE(run.video_call(0x0013));
    EXPECT_EQ(run.text_memory(160, 3840),
              std::vector<std::uint8_t>(asset_closing_screen, asset_closing_screen + 3840));
}

}  // namespace
