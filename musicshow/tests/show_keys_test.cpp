// The keyboard during the show: only Esc reaches the BIOS, typed-ahead keys, the final key.
#include <gtest/gtest.h>

#include <algorithm>

#include "musicshow/tests/show_run.h"

using namespace musicshow;

namespace {

using show_test::Call;
using show_test::ShowRun;
using Tokens = std::vector<std::string>;

constexpr std::uint16_t kEscKeystroke = 0x011B;
constexpr std::uint16_t kSpaceKeystroke = 0x3920;

pc::BoardConfig with_time_limit(double seconds) {
    pc::BoardConfig config = show_test::silent_board();
    config.machine.time_limit = pc::seconds(seconds);
    return config;
}

// The script with runs of empty-buffer polls counted as one: how many passes the main
// loop makes depends on how many events fall into the show.
Tokens collapse_polls(const Tokens& tokens) {
    Tokens out;
    for (const std::string& t : tokens) {
        if (t == "INT16:11" && !out.empty() && out.back() == "INT16:11") continue;
        out.push_back(t);
    }
    return out;
}

// The keystroke reads (INT 16h AH=00h) with what they gave.
std::vector<std::uint16_t> keystrokes_read(const ShowRun& run) {
    std::vector<std::uint16_t> read;
    for (const Call& c : run.calls(0x16, 0x00)) read.push_back(c.out.ax);
    return read;
}

double time_of_first(const ShowRun& run, std::uint8_t vector, int ah, double after = 0) {
    for (const Call& c : run.calls(vector, ah)) {
        if (c.time > pc::seconds(after)) return static_cast<double>(c.time) / 1e9;
    }
    return -1;
}

TEST(ShowKeys, KeysOtherThanEscReachNeitherTheBufferNorTheShiftState) {
    ShowRun run(show_test::silent_board());
    const std::uint8_t keys[] = {pc::scan::kA,     pc::scan::kEnter,    pc::scan::kSpace,
                                 pc::scan::kF1,    pc::scan::kCapsLock, pc::scan::kNumLock,
                                 pc::scan::kInsert};
    double t = 0.3;
    for (std::uint8_t key : keys) {
        run.key_at(t, key);
        t += 0.4;
    }
    run.key_at(t, pc::scan::kUp, true);
    std::size_t waiting = 99;
    std::uint8_t shift_flags = 0xFF;
    run.at(3.95, [&] {
        waiting = run.keystrokes_waiting();
        shift_flags = run.machine->memory().read(0x417);
    });
    run.key_at(4, pc::scan::kEsc);
    run.key_at(9, pc::scan::kSpace);
    ASSERT_EQ(run.run(), 0);
    EXPECT_EQ(waiting, 0u);
    EXPECT_EQ(shift_flags, 0x00);
    EXPECT_EQ(keystrokes_read(run), (std::vector<std::uint16_t>{kEscKeystroke, kSpaceKeystroke}));
    // Each dropped byte is acknowledged on port 61h: 8 keys, make and break, E0 prefixes.
    EXPECT_GE(run.keyboard->acknowledge_pulses(), 2 * 8 + 2 + 1);  // and Esc's break code
}

TEST(ShowKeys, TypedAheadKeysAreDroppedOnePerPassAndATypedAheadEscEndsTheShow) {
    struct Case {
        std::vector<std::uint16_t> typed;
        std::vector<std::uint16_t> read_by_the_loop;
    };
    const Case cases[] = {
        {{0x2D78, 0x1579}, {0x2D78, 0x1579, kEscKeystroke}},  // x, y; Esc pressed at 4 s
        {{0x2D78, kEscKeystroke}, {0x2D78, kEscKeystroke}},   // x, Esc: the show ends at once
    };
    for (const Case& c : cases) {
        ShowRun run(with_time_limit(30));
        for (std::uint16_t k : c.typed) pc::bios::store_keystroke(*run.machine, k);
        run.key_at(4, pc::scan::kEsc);
        run.key_at(12, pc::scan::kSpace);
        ASSERT_EQ(run.run(), 0);
        Tokens s = run.script();
        auto first = std::find(s.begin(), s.end(), "INT21:4A") + 1;
        Tokens loop;
        for (auto it = first; it != s.end() && it->rfind("INT16", 0) == 0; ++it) {
            if (loop.empty() || *it != "INT16:11" || loop.back() != "INT16:11") loop.push_back(*it);
        }
        Tokens expected;
        for (std::size_t i = 0; i < c.read_by_the_loop.size(); ++i) {
            expected.push_back("INT16:11");
            expected.push_back("INT16:00");
        }
        EXPECT_EQ(loop, expected) << "one keystroke per pass";
        std::vector<std::uint16_t> read = keystrokes_read(run);
        ASSERT_GE(read.size(), c.read_by_the_loop.size());
        read.resize(c.read_by_the_loop.size());
        EXPECT_EQ(read, c.read_by_the_loop);
        if (c.typed.back() == kEscKeystroke) {
            // The Esc pressed at 4 s, during the closing fade, ends the final wait.
            EXPECT_EQ(keystrokes_read(run).back(), kEscKeystroke);
        }
    }
}

TEST(ShowKeys, EscDuringTheFadeInEndsTheShowOnTheFirstPass) {
    ShowRun run(show_test::silent_board());
    run.key_at(1.5, pc::scan::kEsc);
    run.key_at(9, pc::scan::kSpace);
    ASSERT_EQ(run.run(), 0);
    Tokens s = run.script();
    auto resize = std::find(s.begin(), s.end(), "INT21:4A");
    ASSERT_NE(resize, s.end());
    EXPECT_EQ(Tokens(resize + 1, resize + 6), (Tokens{"INT16:11", "INT16:00", "R", "D0:384", "R"}));
    EXPECT_LT(time_of_first(run, 0x16, 0x00), 1.5 + 1.2) << "read as the fade-in ends";
}

TEST(ShowKeys, EscDuringTheClosingSlideEndsTheFinalWaitAtOnce) {
    ShowRun reference(show_test::silent_board());
    reference.key_at(4, pc::scan::kEsc);
    reference.key_at(9, pc::scan::kSpace);
    ASSERT_EQ(reference.run(), 0);
    double slide_start = static_cast<double>(reference.calls(0x10, 0x11).at(0).time) / 1e9;

    ShowRun run(with_time_limit(30));
    run.key_at(4, pc::scan::kEsc);
    run.key_at(slide_start + 0.3, pc::scan::kEsc);
    ASSERT_EQ(run.run(), 0) << "no other key needed";
    EXPECT_EQ(keystrokes_read(run), (std::vector<std::uint16_t>{kEscKeystroke, kEscKeystroke}));
    EXPECT_EQ(reference.script(), run.script());
}

// Ctrl+Alt+Del, Ctrl+Break, Pause and Print Screen, from the first fade to the closing slide.
TEST(ShowKeys, SystemKeysHaveNoEffectDuringTheShow) {
    ShowRun reference(show_test::silent_board());
    reference.key_at(4, pc::scan::kEsc);
    reference.key_at(9, pc::scan::kSpace);
    ASSERT_EQ(reference.run(), 0);
    double slide_start = static_cast<double>(reference.calls(0x10, 0x11).at(0).time) / 1e9;

    ShowRun run(show_test::silent_board());
    pc::Keyboard& kb = *run.keyboard;
    int print_screens = 0, breaks = 0;
    for (auto [vector, counter] :
         {std::pair{std::uint8_t{0x05}, &print_screens}, {0x1B, &breaks}}) {
        pc::FarPtr previous = run.machine->vector(vector);
        run.machine->set_vector(vector,
                                run.machine->bind_platform([&, previous, counter](pc::Regs& r) {
                                    ++*counter;
                                    run.machine->jump(previous, r);
                                }));
    }
    auto system_keys = [&](double t) {
        run.at(t, [&] {
            kb.key_event(pc::scan::kCtrl, false, true);
            kb.key_event(pc::scan::kAlt, false, true);
            kb.key_event(pc::scan::kDelete, true, true);
            kb.key_event(pc::scan::kDelete, true, false);
            kb.key_event(pc::scan::kAlt, false, false);
            kb.key_event(pc::scan::kScrollLock, true, true);  // Ctrl+Break
            kb.key_event(pc::scan::kScrollLock, true, false);
            kb.key_event(pc::scan::kCtrl, false, false);
        });
        run.at(t + 0.1, [&] { kb.pause(); });
        run.at(t + 0.2, [&] {
            kb.print_screen(true);
            kb.print_screen(false);
        });
    };
    for (double t : {0.2, 1.6, 3.0, slide_start + 0.1, slide_start + 0.4}) system_keys(t);
    std::size_t waiting = 99;
    run.at(3.9, [&] { waiting = run.keystrokes_waiting(); });
    run.key_at(4, pc::scan::kEsc);
    run.key_at(9, pc::scan::kSpace);
    ASSERT_EQ(run.run(), 0) << "no reset";
    EXPECT_EQ(print_screens, 0);
    EXPECT_EQ(breaks, 0);
    EXPECT_EQ(waiting, 0u);
    EXPECT_EQ(run.machine->memory().read(0x471) & 0x80, 0) << "no Ctrl-Break flag";
    EXPECT_EQ(keystrokes_read(run), (std::vector<std::uint16_t>{kEscKeystroke, kSpaceKeystroke}));
    EXPECT_EQ(collapse_polls(run.script()), collapse_polls(reference.script()));
    // The handlers of the system keys cost their own microseconds; a pause would cost more.
    EXPECT_NEAR(time_of_first(run, 0x16, 0x00, 5), time_of_first(reference, 0x16, 0x00, 5), 0.001)
        << "no pause held the show up";
}

TEST(ShowKeys, ShiftCtrlOrAltAloneDoNotEndTheFinalWait) {
    ShowRun run(show_test::silent_board());
    run.key_at(4, pc::scan::kEsc);
    run.key_at(9.0, pc::scan::kLeftShift);
    run.key_at(9.2, pc::scan::kCtrl);
    run.key_at(9.4, pc::scan::kAlt);
    run.key_at(9.6, pc::scan::kRightShift);
    run.key_at(9.8, pc::scan::kCtrl, true);
    run.key_at(10.0, pc::scan::kAlt, true);
    run.key_at(11.0, pc::scan::kSpace);
    ASSERT_EQ(run.run(), 0);
    EXPECT_EQ(keystrokes_read(run), (std::vector<std::uint16_t>{kEscKeystroke, kSpaceKeystroke}));
    auto modes = run.calls(0x10, 0x00);
    ASSERT_FALSE(modes.empty());
    EXPECT_GT(modes.back().time, pc::seconds(11.0)) << "80x25 only after the space bar";
}

}  // namespace
