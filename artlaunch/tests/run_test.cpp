// Whole runs of the launcher: the menu's roads, the work directory and its clean-up, the
// stops, the extraction and Ctrl-Break.
#include <gtest/gtest.h>

#include <algorithm>

#include "artlaunch/assets.h"
#include "artlaunch/tests/launch_run.h"

namespace {

using launch_test::Bytes;
using launch_test::Call;
using launch_test::LaunchRun;
using launch_test::Trailer;
using launch_test::tree;
namespace fs = std::filesystem;

const std::string kNotices =
    "Please wait.....Determining Computer System Configuration...\r\n"
    "Lame Systems : If Not Enough memory..you may remove some TSR's to free some mem.\r\n";
const std::string kPatience = "Have patients dude... Just a little more buddy....\r\n";
const std::string kMenu =
    "\r\nWhat would you like to view the artwork in dude? \r\na. 640x480x256"
    "\r\nb. the other mode...blah...\r\n_";
const std::string kThanks = "Thank you for your patients dude.......... Hope you Enjoy it!!\r\n";
const std::string kPlayer = " /C play flc.flc >a";
const std::string kType = " /C type ansi.ans";

// The menu waits from well before 1.5 s (the extraction takes 1 s); the logo is up by 3 s.
constexpr double kAtMenu = 1.5;
constexpr double kLogoShown = 3.3;

// The launcher's texts, then what "type ansi.ans" wrote when the interpreter ran.
void expect_console(const LaunchRun& run, const std::string& texts) {
    const std::string& console = run.console();
    EXPECT_EQ(console.substr(0, texts.size()), texts);
    std::string rest = console.size() > texts.size() ? console.substr(texts.size()) : "";
    Bytes ansi = launch_test::gen_file("ansi.ans");
    std::string typed(ansi.begin(), ansi.end());
    if (run.exec_served())
        EXPECT_TRUE(rest.size() >= typed.size() &&
                    rest.substr(rest.size() - typed.size()) == typed);
    else
        EXPECT_EQ(rest, "");
}

std::vector<std::string> names(const std::vector<Call>& calls) {
    std::vector<std::string> n;
    for (const Call& c : calls) n.push_back(c.text);
    return n;
}

struct KeyCase {
    const char* key;
    bool player;
};

// gtest prints the parameter into the test's listing: its key, not its bytes.
void PrintTo(const KeyCase& c, std::ostream* os) {
    *os << c.key;
}

class MenuKey : public ::testing::TestWithParam<KeyCase> {};

TEST_P(MenuKey, ChoosesThePlayerForAAndTheLogoForAnythingElse) {
    const KeyCase c = GetParam();
    LaunchRun run;
    run.key_at(kAtMenu, c.key);
    run.key_at(4.0, "space");  // ends the logo, or the player
    EXPECT_EQ(run.run(), 0);
    expect_console(run, kNotices + kPatience + kMenu + kThanks);
    std::vector<std::string> expected{kType};
    if (c.player) expected.insert(expected.begin(), kPlayer);
    EXPECT_EQ(run.commands(), expected);
    EXPECT_EQ(run.video_calls(0x0013).size(), c.player ? 0u : 1u);
    EXPECT_EQ(run.video_calls(0x0003).size(), c.player ? 0u : 1u);
}

INSTANTIATE_TEST_SUITE_P(Keys, MenuKey,
                         ::testing::Values(KeyCase{"a", true}, KeyCase{"shift+a", true},
                                           KeyCase{"b", false}, KeyCase{"shift+b", false},
                                           KeyCase{"space", false}, KeyCase{"enter", false},
                                           KeyCase{"esc", false}, KeyCase{"9", false}),
                         [](const auto& info) {
                             std::string n = info.param.key;
                             std::replace(n.begin(), n.end(), '+', '_');
                             return "key_" + n;
                         });

TEST(LauncherMenu, AnExtendedKeyShowsTheLogoAndItsScanCodeEndsTheLogoAtOnce) {
    LaunchRun run;
    run.key_at(kAtMenu, "up");  // nothing else is pressed
    EXPECT_EQ(run.run(), 0);
    EXPECT_EQ(run.commands(), std::vector<std::string>{kType});
    auto logo = run.video_calls(0x0013), text = run.video_calls(0x0003);
    ASSERT_EQ(logo.size(), 1u);
    ASSERT_EQ(text.size(), 1u);
    // The key wait on the logo took the waiting scan code: only the fade lies between.
    auto reads = run.calls(0x21, 0x08);
    ASSERT_EQ(reads.size(), 2u);
    EXPECT_EQ(reads[0].out.al(), 0);
    EXPECT_EQ(reads[1].out.al(), 0x48);
    EXPECT_LT(text[0].time - logo[0].time, pc::seconds(1.0));
}

// The BIOS's standard key read passes over the keys only its enhanced read knows.
TEST(LauncherMenu, F11F12AndCtrlUpChooseNothing) {
    LaunchRun run;
    run.key_at(kAtMenu, "f11");
    run.key_at(kAtMenu + 0.1, "f12");
    run.key_at(kAtMenu + 0.2, "ctrl+up");
    run.key_at(kAtMenu + 0.5, "a");
    run.key_at(4.0, "space");
    EXPECT_EQ(run.run(), 0);
    EXPECT_EQ(run.commands(), (std::vector<std::string>{kPlayer, kType}));
    auto reads = run.calls(0x21, 0x08);
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_EQ(reads[0].out.al(), 'a');
}

TEST(LauncherMenu, TheLogoShowsItsBitmapWithItsPaletteInMode13h) {
    LaunchRun run;
    std::vector<std::uint8_t> frame, dac;
    run.key_at(kAtMenu, "b");
    run.at(kLogoShown, [&] {
        for (std::uint32_t i = 0; i < 64000; ++i) frame.push_back(run.vga->read(0xA0000 + i));
        for (int i = 0; i < 768; ++i) dac.push_back(run.vga->dac().component(i / 3, i % 3));
    });
    run.key_at(4.0, "space");
    EXPECT_EQ(run.run(), 0);
    EXPECT_EQ(frame, Bytes(tlbmp, tlbmp + 64000));
    EXPECT_EQ(dac, Bytes(tlpal, tlpal + 768));
    auto loads = run.video_calls(0x1012);
    ASSERT_EQ(loads.size(), 1u);
    EXPECT_EQ(loads[0].in.bx, 0);
    EXPECT_EQ(loads[0].in.cx, 256);
    for (int i = 0; i < 768; ++i)
        ASSERT_EQ(
            run.machine->memory().read(pc::Memory::linear(loads[0].in.es, loads[0].in.dx) + i),
            tlpal[i]);
    // Faded to black, then text mode.
    EXPECT_EQ(run.machine->memory().read(0x449), 0x03);
}

// Through the command interpreter's "type", on the text screen the logo road leaves.
TEST(AnsiRun, TheTypedScreenHoldsTheCharactersAndColoursOfTheFile) {
    LaunchRun run;
    run.key_at(kAtMenu, "b");
    run.key_at(4.0, "space");
    EXPECT_EQ(run.run(), 0);
    if (!run.exec_served()) GTEST_SKIP() << "needs the command interpreter on the system drive";
    Bytes expected = launch_test::gen_file("ansi_cells.bin");
    for (int row = 0; row < 25; ++row)
        for (int column = 0; column < 80; ++column)
            for (int byte = 0; byte < 2; ++byte)
                ASSERT_EQ(run.text_cell(row, column, byte),
                          expected[(row * 80 + column) * 2 + byte])
                    << "row " << row << " column " << column;
}

TEST(Extraction, EachFileEqualsItsPartOfTheTrailer) {
    LaunchRun run;
    std::map<std::string, Bytes> extracted;
    run.at(kAtMenu - 0.1, [&] {
        for (const auto& e : fs::directory_iterator(run.root() / "sample"))
            extracted[e.path().filename().string()] = launch_test::read_file(e.path());
    });
    run.key_at(kAtMenu, "b");
    run.key_at(4.0, "space");
    EXPECT_EQ(run.run(), 0);
    Trailer t;
    Bytes all = t.flc;
    all.insert(all.end(), t.ansi.begin(), t.ansi.end());
    all.insert(all.end(), t.player.begin(), t.player.end());
    EXPECT_NE(std::count(all.begin(), all.end(), 0x00), 0);
    EXPECT_NE(std::count(all.begin(), all.end(), 0x1A), 0);
    ASSERT_EQ(extracted.size(), 3u);
    EXPECT_EQ(extracted["flc.flc"], t.flc);
    EXPECT_EQ(extracted["ansi.ans"], t.ansi);
    EXPECT_EQ(extracted["play.exe"], t.player);
}

TEST(Extraction, CtrlBreakPrintsTheNoticeAndTheExtractionGoesOn) {
    LaunchRun run;
    run.on_call([&](const Call& c) {
        if (c.in.ah() == 0x3C && c.text == "play.exe") pc::press_key(*run.machine, "ctrl+break");
    });
    std::map<std::string, Bytes> extracted;
    run.at(kAtMenu - 0.1, [&] {
        for (const auto& e : fs::directory_iterator(run.root() / "sample"))
            extracted[e.path().filename().string()] = launch_test::read_file(e.path());
    });
    run.key_at(kAtMenu, "ctrl+c");  // at the menu too: the key read goes on
    run.key_at(kAtMenu + 0.2, "b");
    run.key_at(4.2, "space");
    EXPECT_EQ(run.run(), 0);
    const std::string notice = "^C\r\nSTOP PRESSING CTRL-BREAK\r\n";
    expect_console(run, kNotices + notice + kPatience + kMenu + notice + kThanks);
    Trailer t;
    EXPECT_EQ(extracted["flc.flc"], t.flc);
    EXPECT_EQ(extracted["ansi.ans"], t.ansi);
    EXPECT_EQ(extracted["play.exe"], t.player);
    EXPECT_FALSE(fs::exists(run.root() / "sample"));
}

// The start directory holds files of the user's with the names the clean-up deletes.
class CompleteRun : public ::testing::TestWithParam<bool> {};

TEST_P(CompleteRun, LeavesNothingBehindAndEndsInTheStartDirectory) {
    const bool player = GetParam();
    LaunchRun run;
    fs::create_directory(run.root() / "art");
    for (const char* name : {"a", "play.exe", "notes.txt"})
        launch_test::write_file(run.root() / "art" / name, {1, 2, 3});
    pc::Regs r;
    r.ax = 0x3B00;
    pc::copy_to(0x9000, 0, "ART", 4);
    r.ds = 0x9000;
    r.dx = 0;
    run.machine->interrupt(0x21, r);
    ASSERT_EQ(run.current_directory(), "ART");
    const auto before = tree(run.root());

    bool work_dir_seen = false;
    run.at(kAtMenu - 0.1, [&] { work_dir_seen = fs::is_directory(run.root() / "art" / "sample"); });
    run.key_at(kAtMenu, player ? "a" : "b");
    run.key_at(4.0, "space");
    EXPECT_EQ(run.run(), 0);
    EXPECT_TRUE(work_dir_seen);
    EXPECT_EQ(tree(run.root()), before);
    EXPECT_EQ(run.current_directory(), "ART");
    std::vector<std::string> deleted{"play.exe", "flc.flc", "ansi.ans"};
    if (player && run.exec_served()) deleted.push_back("a");
    EXPECT_EQ(names(run.calls(0x21, 0x41)), deleted);
    EXPECT_EQ(names(run.calls(0x21, 0x3A)), std::vector<std::string>{"sample"});
}

INSTANTIATE_TEST_SUITE_P(Roads, CompleteRun, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Player" : "Logo"; });

struct Leftover {
    const char* name;
    bool directory;
};

void PrintTo(const Leftover& c, std::ostream* os) {
    *os << c.name;
}

class LeftoverSample : public ::testing::TestWithParam<Leftover> {};

TEST_P(LeftoverSample, StopsTheRunWithNothingWrittenAndNothingDeleted) {
    LaunchRun run;
    if (GetParam().directory) {
        fs::create_directory(run.root() / "sample");
        for (const char* name : {"a", "play.exe", "flc.flc"})
            launch_test::write_file(run.root() / "sample" / name, {7, 0, 0x1A});
    } else {
        launch_test::write_file(run.root() / "SAMPLE", {'m', 'i', 'n', 'e'});
    }
    const auto before = tree(run.root());
    EXPECT_EQ(run.run(), artlaunch::EXIT_WORK_DIR);
    EXPECT_EQ(run.console(),
              kNotices + "Stopped: a file or directory named sample is in the way.\r\n");
    EXPECT_EQ(tree(run.root()), before);
    for (int ah : {0x3A, 0x3B, 0x3C, 0x41}) EXPECT_TRUE(run.calls(0x21, ah).empty()) << ah;
    EXPECT_EQ(run.current_directory(), "");
}

INSTANTIATE_TEST_SUITE_P(Kinds, LeftoverSample,
                         ::testing::Values(Leftover{"Directory", true}, Leftover{"File", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Stops, AMissingOrShortOwnFileStopsBeforeAnythingIsMade) {
    for (std::uintmax_t size :
         {std::uintmax_t{0}, std::uintmax_t{1000}, std::uintmax_t{0xFFFFFFFF}}) {
        LaunchRun run;
        fs::path own = run.root() / "ARTLAUNC.EXE";
        std::string cause = "is too short to hold the artwork";
        if (size == 0xFFFFFFFF) {
            fs::remove(own);
            cause = "cannot be opened";
        } else {
            fs::resize_file(own, size);
        }
        const auto before = tree(run.root());
        EXPECT_EQ(run.run(), artlaunch::EXIT_OWN_FILE) << size;
        EXPECT_EQ(run.console(), kNotices + "Stopped: the program's own file " + cause + ".\r\n");
        EXPECT_EQ(tree(run.root()), before);
        EXPECT_TRUE(run.calls(0x21, 0x39).empty());
    }
}

TEST(Stops, AFileThatCannotBeCreatedStopsTheRunAndOnlyWhatItMadeGoes) {
    LaunchRun run;
    // Something not of the launcher's making takes the name of the second file.
    run.on_call([&](const Call& c) {
        if (c.in.ah() == 0x3C && c.text == "flc.flc")
            fs::create_directory(run.root() / "sample" / "flc.flc");
    });
    EXPECT_EQ(run.run(), artlaunch::EXIT_WRITE);
    EXPECT_EQ(run.console(),
              kNotices + "Stopped: flc.flc cannot be created in the work directory.\r\n");
    EXPECT_EQ(names(run.calls(0x21, 0x41)), std::vector<std::string>{"play.exe"});
    EXPECT_TRUE(fs::is_directory(run.root() / "sample" / "flc.flc"));
    EXPECT_FALSE(fs::exists(run.root() / "sample" / "play.exe"));
    EXPECT_EQ(run.current_directory(), "");
}

TEST(Stops, AFullDiskStopsTheRunAndRemovesWhatItWrote) {
    LaunchRun run;
    run.machine->device<pc::dos::Files>()->set_disk_bytes(PLAYER_FILE_BYTES + 1000);
    const auto before = tree(run.root());
    EXPECT_EQ(run.run(), artlaunch::EXIT_WRITE);
    EXPECT_EQ(run.console(), kNotices + "Stopped: flc.flc cannot be written (disk full?).\r\n");
    EXPECT_EQ(names(run.calls(0x21, 0x41)), (std::vector<std::string>{"play.exe", "flc.flc"}));
    EXPECT_EQ(tree(run.root()), before);
    EXPECT_EQ(run.current_directory(), "");
}

TEST(LauncherMemory, TheRunGivesBackEveryParagraphBeyondItsOwn) {
    LaunchRun run;
    run.key_at(kAtMenu, "b");
    run.key_at(4.0, "space");
    EXPECT_EQ(run.run(), 0);
    auto resizes = run.calls(0x21, 0x4A);
    ASSERT_FALSE(resizes.empty());
    EXPECT_FALSE(resizes[0].out.carry());
    auto* dos = run.machine->device<pc::dos::Dos>();
    EXPECT_EQ(dos->block_size(dos->process().psp),
              0x10 + (artlaunch::IMAGE_BYTES + 15) / 16 + artlaunch::STACK_PARAGRAPHS);
}

}  // namespace
