// Ctrl-Break and Ctrl-C at each moment of a run: one pressed during the launcher's own
// steps gets its notice and the run goes on; one pressed while a command runs belongs to
// that command. Neither reaches a later program.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "artlaunch/tests/launch_run.h"
#include "pc/bios/keyboard.h"
#include "pc/keyboard.h"

namespace {

using launch_test::Call;
using launch_test::LaunchRun;
namespace fs = std::filesystem;

const std::string kThanks = "Thank you for your patients dude.......... Hope you Enjoy it!!\r\n";
const std::string kNotice = "STOP PRESSING CTRL-BREAK\r\n";
const std::string kMenuEnd = "blah...\r\n_";

// On the default 486 the menu waits from 1.0 s (the extraction's end); the key at 2 s ends
// it, the 200 ms wait follows, then the text fade until 3.1 s. The player or the logo then
// shows until the space at 4.5 s; the logo's fade lasts until 5.4 s.
constexpr double kMenuKey = 2.0, kSpace = 4.5;

// Where the launcher's notice comes in the console, if at all.
enum class Notice { none, before_thanks, after_thanks };

struct Moment {
    const char* name;
    const char* road;  // the menu key
    const char* key;   // ctrl+break or ctrl+c, pressed at `at`
    double at = 0;
    // Instead: the key pressed at the first call this picks.
    bool (*trigger)(const Call&) = nullptr;
    Notice notice = Notice::after_thanks;
    bool shown_until_space = true;  // the player's picture or the logo waits for the space
    const char* after = nullptr;    // a key typed 20 ms behind the break
    bool typed = true;              // the ANSI screen typed to its end
};

void PrintTo(const Moment& m, std::ostream* os) {
    *os << m.name;
}

bool creating_flc(const Call& c) {
    return c.in.ah() == 0x3C && c.text == "flc.flc";
}
bool menu_read(const Call& c) {
    return c.in.ah() == 0x08;
}
// The interpreter of "type ansi.ans" opens the file; the launcher only creates it.
bool typing(const Call& c) {
    return c.in.ah() == 0x3D && c.text == "ansi.ans";
}

// DOS services run with interrupts off, and the interpreter types the file in one write
// that starts a few microseconds after the exec: Ctrl goes down and the E0h of the Break
// key is sent during the logo's fade, so that the last byte (46h) lands as the interpreter
// opens the file.
void break_in_type(LaunchRun& run) {
    auto& keyboard = *run.machine->device<pc::Keyboard>();
    run.at(5.0, [&keyboard] { keyboard.send({pc::scan::kCtrl, pc::scan::kExtendedPrefix}); });
    bool sent = false;
    run.on_call([&keyboard, sent](const Call& c) mutable {
        if (sent || !typing(c)) return;
        sent = true;
        keyboard.send({pc::scan::kScrollLock, pc::scan::kExtendedPrefix,
                       pc::scan::kScrollLock | pc::scan::kBreakBit,
                       pc::scan::kCtrl | pc::scan::kBreakBit});
    });
}

class BreakMoment : public ::testing::TestWithParam<Moment> {};

TEST_P(BreakMoment, NoticeWhenTheLauncherRunsAndNoBreakReachesALaterProgram) {
    const Moment m = GetParam();
    LaunchRun run;
    bool pressed = false;
    if (m.trigger) {
        run.on_call([&](const Call& c) {
            if (pressed || !m.trigger(c)) return;
            pressed = true;
            pc::press_key(*run.machine, m.key);
        });
    } else if (m.at > 0) {
        run.key_at(m.at, m.key);
        if (m.after) run.key_at(m.at + 0.02, m.after);
    } else {
        break_in_type(run);
    }
    run.key_at(kMenuKey, m.road);
    run.key_at(kSpace, "space");
    EXPECT_EQ(run.run(), 0);

    const std::string& console = run.console();
    std::size_t notice = console.find(kNotice), thanks = console.find(kThanks);
    ASSERT_NE(thanks, std::string::npos);
    if (m.notice == Notice::none) {
        EXPECT_EQ(notice, std::string::npos) << console;
    } else {
        ASSERT_NE(notice, std::string::npos);
        EXPECT_EQ(console.find(kNotice, notice + 1), std::string::npos) << "twice";
        EXPECT_EQ(console.substr(notice - 4, 4), "^C\r\n");
        EXPECT_EQ(notice < thanks, m.notice == Notice::before_thanks);
    }
    // The menu was shown whole; the ANSI screen was typed to its end, or the break ended
    // the interpreter that typed it.
    EXPECT_NE(console.find(kMenuEnd), std::string::npos);
    launch_test::Bytes ansi = launch_test::gen_file("ansi.ans");
    std::string typed(ansi.begin(), ansi.end());
    if (m.typed) {
        ASSERT_GE(console.size(), typed.size());
        EXPECT_EQ(console.substr(console.size() - typed.size()), typed);
    } else {
        EXPECT_EQ(console.substr(thanks + kThanks.size()), "^C\r\n");
    }

    // The picture or the logo stayed until the space: no keystroke was left for it.
    if (m.shown_until_space) {
        // The type command after the player, or text mode after the logo.
        std::vector<Call> after =
            std::string(m.road) == "a" ? run.calls(0x21, 0x4B) : run.video_calls(0x0003);
        ASSERT_FALSE(after.empty());
        EXPECT_GE(after.back().time, pc::seconds(kSpace));
    }
    EXPECT_EQ(pc::bios::peek_keystroke(*run.machine), std::nullopt);
    EXPECT_FALSE(fs::exists(run.root() / "sample"));
}

INSTANTIATE_TEST_SUITE_P(
    Moments, BreakMoment,
    ::testing::Values(
        Moment{.name = "Extraction",
               .road = "a",
               .key = "ctrl+break",
               .trigger = creating_flc,
               .notice = Notice::before_thanks},
        Moment{.name = "ExtractionCtrlC",
               .road = "a",
               .key = "ctrl+c",
               .trigger = creating_flc,
               .notice = Notice::before_thanks},
        Moment{.name = "Menu",
               .road = "a",
               .key = "ctrl+break",
               .trigger = menu_read,
               .notice = Notice::before_thanks},
        Moment{.name = "MenuCtrlC",
               .road = "a",
               .key = "ctrl+c",
               .trigger = menu_read,
               .notice = Notice::before_thanks},
        Moment{.name = "Wait", .road = "a", .key = "ctrl+break", .at = 2.1},
        Moment{.name = "WaitCtrlC", .road = "a", .key = "ctrl+c", .at = 2.1},
        Moment{.name = "WaitLogoRoad", .road = "b", .key = "ctrl+break", .at = 2.1},
        Moment{.name = "TextFade", .road = "a", .key = "ctrl+break", .at = 2.6},
        // DOS flushes the keys typed behind a Ctrl-C when it meets it.
        Moment{
            .name = "TextFadeCtrlCAndAKey", .road = "a", .key = "ctrl+c", .at = 2.6, .after = "x"},
        Moment{.name = "Logo", .road = "b", .key = "ctrl+break", .at = 3.8},
        Moment{.name = "LogoCtrlC", .road = "b", .key = "ctrl+c", .at = 3.8},
        Moment{.name = "LogoFade",
               .road = "b",
               .key = "ctrl+break",
               .at = 4.9,
               .shown_until_space = false},
        Moment{.name = "LogoFadeCtrlC",
               .road = "b",
               .key = "ctrl+c",
               .at = 4.9,
               .shown_until_space = false},
        // The player takes the break's keystroke, or the Ctrl-C, as its key and ends.
        Moment{.name = "Player",
               .road = "a",
               .key = "ctrl+break",
               .at = 3.8,
               .notice = Notice::none,
               .shown_until_space = false},
        Moment{.name = "PlayerCtrlC",
               .road = "a",
               .key = "ctrl+c",
               .at = 3.8,
               .notice = Notice::none,
               .shown_until_space = false},
        // The interpreter meets it at its write: its handler ends it.
        Moment{.name = "Type",
               .road = "b",
               .key = "ctrl+break",
               .notice = Notice::none,
               .shown_until_space = false,
               .typed = false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
