#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "pc/api.h"
#include "pc/keyboard.h"
#include "tests/support.h"

namespace {

using pc::Regs;

// A wait for a key that never comes ends the run instead of the test.
pc::BoardConfig limited_board() {
    pc::BoardConfig config;
    config.machine.time_limit = pc::seconds(600);
    return config;
}

constexpr std::uint16_t kTextSegment = 0xB800;
constexpr std::uint16_t kBufferSegment = 0x3000;

class Transcript : public pc::HostLink {
  public:
    void console(std::string_view text) override { text_.append(text); }
    std::string text_;
};

class ConsoleTest : public ::testing::Test {
  protected:
    ConsoleTest() { pc_.machine->set_host(&transcript_); }
    ~ConsoleTest() override { pc_.machine->set_host(nullptr); }

    pc::Machine& machine() { return *pc_.machine; }

    // Standard output, as a program writes it (INT 21h AH=40h, handle 1).
    void print(std::string_view text) {
        pc::copy_to(kBufferSegment, 0, text.data(), text.size());
        Regs r;
        r.ax = 0x4000;
        r.bx = 1;
        r.cx = static_cast<std::uint16_t>(text.size());
        r.ds = kBufferSegment;
        pc::intr(0x21, r);
        ASSERT_FALSE(r.carry());
        ASSERT_EQ(r.ax, text.size());
    }
    Regs dos(std::uint16_t ax, std::uint16_t dx = 0) {
        Regs r;
        r.ax = ax;
        r.dx = dx;
        pc::intr(0x21, r);
        return r;
    }
    void press(const std::string& word) {
        pc::press_key(machine(), word);
        machine().run_until(pc::now() + pc::milliseconds(100));
    }

    std::string row_text(int row, int from = 0, int length = 80) {
        std::string s;
        for (int col = from; col < from + length; ++col) {
            s += static_cast<char>(
                pc::peekb(kTextSegment, static_cast<std::uint16_t>((row * 80 + col) * 2)));
        }
        return s;
    }
    std::uint8_t attribute(int row, int col) {
        return pc::peekb(kTextSegment, static_cast<std::uint16_t>((row * 80 + col) * 2 + 1));
    }
    std::pair<int, int> cursor() {
        Regs r;
        r.ax = 0x0300;
        pc::intr(0x10, r);
        return {r.dh(), r.dl()};
    }

    test::Pc pc_{limited_board()};
    Transcript transcript_;
};

TEST_F(ConsoleTest, TeletypeRulesAndTheTranscript) {
    print("abc\rX\n\tY\bZ");
    EXPECT_EQ(row_text(0, 0, 4), "Xbc ");
    EXPECT_EQ(row_text(1, 0, 10), "        Z ") << "LF keeps the column; tab to column 8; BS";
    EXPECT_EQ(cursor(), std::make_pair(1, 9));
    EXPECT_EQ(transcript_.text_, "abc\rX\n\tY\bZ");

    print("\r\n" + std::string(80, '=') + "next");
    EXPECT_EQ(row_text(2), std::string(80, '='));
    EXPECT_EQ(row_text(3, 0, 4), "next") << "the 81st character wraps";
}

TEST_F(ConsoleTest, TheBottomRowScrollsTheScreenUpInTheCurrentAttribute) {
    print("\x1b[44mtop\r\n");
    for (int i = 1; i < 25; ++i) print("line " + std::to_string(i) + "\r\n");
    EXPECT_EQ(row_text(0, 0, 6), "line 1");
    EXPECT_EQ(row_text(23, 0, 7), "line 24");
    EXPECT_EQ(row_text(24, 0, 3), "   ");
    EXPECT_EQ(attribute(24, 79), 0x17);
    EXPECT_EQ(cursor(), std::make_pair(24, 0));
}

TEST_F(ConsoleTest, EscapeSequencesMoveTheCursor) {
    struct Case {
        const char* text;
        int row, col;
    };
    const Case cases[] = {
        {"\x1b[5;10H", 4, 9},
        {"\x1b[5;10f", 4, 9},
        {"\x1b[H", 0, 0},
        {"\x1b[;7H", 0, 6},
        {"\x1b[99;99H", 24, 79},
        {"\x1b[10;10H\x1b[3A", 6, 9},
        {"\x1b[2;2H\x1b[9A", 0, 1},
        {"\x1b[10;10H\x1b[B", 10, 9},
        {"\x1b[10;10H\x1b[5C", 9, 14},
        {"\x1b[10;10H\x1b[D", 9, 8},
        {"\x1b[1;78H\x1b[9C", 0, 79},
        {"\x1b[3;4H\x1b[s\x1b[H\x1b[u", 2, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.text + 1)));
        print(c.text);
        EXPECT_EQ(cursor(), std::make_pair(c.row, c.col));
    }
}

TEST_F(ConsoleTest, GraphicRenditionSetsTheAttribute) {
    struct Case {
        const char* sequence;
        std::uint8_t attribute;
    };
    const Case cases[] = {
        {"\x1b[0m", 0x07},  {"\x1b[1m", 0x0F},         {"\x1b[1;33;44m", 0x1E},
        {"\x1b[31m", 0x04}, {"\x1b[32;41m", 0x42},     {"\x1b[34;47m", 0x71},
        {"\x1b[5m", 0x87},  {"\x1b[7m", 0x70},         {"\x1b[36;40;7m", 0x30},
        {"\x1b[m", 0x07},   {"\x1b[1;37;45;5m", 0xDF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.sequence + 1)));
        print(std::string("\x1b[0m\x1b[H") + c.sequence + "x");
        EXPECT_EQ(row_text(0, 0, 1), "x");
        EXPECT_EQ(attribute(0, 0), c.attribute);
    }
}

TEST_F(ConsoleTest, EraseDisplayAndLine) {
    for (int i = 0; i < 4; ++i) print(std::string(80, 'a' + i));
    print("\x1b[2;11H\x1b[K");
    EXPECT_EQ(row_text(1), std::string(10, 'b') + std::string(70, ' '));
    print("\x1b[3;11H\x1b[1K");
    EXPECT_EQ(row_text(2), std::string(11, ' ') + std::string(69, 'c'));
    EXPECT_EQ(cursor(), std::make_pair(2, 10)) << "erasing a line keeps the cursor";
    print("\x1b[3;41H\x1b[J");
    EXPECT_EQ(row_text(2), std::string(11, ' ') + std::string(29, 'c') + std::string(40, ' '));
    EXPECT_EQ(row_text(3), std::string(80, ' '));
    EXPECT_EQ(row_text(0), std::string(80, 'a'));

    print("\x1b[42m\x1b[2J");
    for (int row : {0, 12, 24}) EXPECT_EQ(row_text(row), std::string(80, ' '));
    EXPECT_EQ(attribute(0, 0), 0x27);
    EXPECT_EQ(attribute(24, 79), 0x27);
    EXPECT_EQ(cursor(), std::make_pair(0, 0));
}

TEST_F(ConsoleTest, WhatIsNoSequenceShowsAsText) {
    print(
        "\x1b"
        "x\x1b[5;5Z!");
    EXPECT_EQ(row_text(0, 0, 3), "\x1bx!") << "an unknown final byte ends the sequence unseen";
    print("\x1b[?7hA\x1b[=3hB");
    EXPECT_EQ(row_text(0, 3, 2), "AB");
}

TEST_F(ConsoleTest, The80x50ScreenUsesAllItsRows) {
    Regs r;
    r.ax = 0x1112;
    pc::intr(0x10, r);
    print("\x1b[99;1Hbottom");
    EXPECT_EQ(cursor(), std::make_pair(49, 6));
    print("\r\n");
    EXPECT_EQ(cursor(), std::make_pair(49, 0));
    EXPECT_EQ(pc::peekb(kTextSegment, 48 * 160), 'b');
}

TEST_F(ConsoleTest, StringAndCharacterOutputGoThroughTheDriver) {
    pc::copy_to(kBufferSegment, 0, "\x1b[2;3Hhi$", 10);
    Regs r;
    r.ax = 0x0900;
    r.ds = kBufferSegment;
    pc::intr(0x21, r);
    dos(0x0200, '!');
    dos(0x0600, '?');
    EXPECT_EQ(row_text(1, 2, 4), "hi!?");
    EXPECT_EQ(transcript_.text_, "\x1b[2;3Hhi!?");
    r = {};
    r.ax = 0x4000;
    r.bx = 5;
    pc::intr(0x21, r);
    EXPECT_TRUE(r.carry());
    EXPECT_EQ(r.ax, 6) << "other handles are not the console";
}

TEST_F(ConsoleTest, AStringWithoutItsDollarEndsAfterOneSegment) {
    pc::fill(kBufferSegment, 0, 'x', 0x10000);
    Regs r;
    r.ax = 0x0900;
    r.ds = kBufferSegment;
    pc::intr(0x21, r);
    EXPECT_EQ(transcript_.text_, std::string(0x10000, 'x'));
}

TEST_F(ConsoleTest, KeyInputGivesExtendedKeysAsZeroThenTheScanCode) {
    for (const char* word : {"a", "up", "f1", "shift+z"}) press(word);
    EXPECT_EQ(dos(0x0B00).al(), 0xFF);
    EXPECT_EQ(dos(0x0800).al(), 'a');
    EXPECT_EQ(dos(0x0700).al(), 0x00);
    EXPECT_EQ(dos(0x0B00).al(), 0xFF) << "the scan code still waits";
    EXPECT_EQ(dos(0x0700).al(), 0x48);
    EXPECT_EQ(dos(0x0800).al(), 0x00);
    Regs r = dos(0x0600, 0xFF);
    EXPECT_FALSE(r.zero());
    EXPECT_EQ(r.al(), 0x3B);
    EXPECT_EQ(dos(0x0100).al(), 'Z');
    EXPECT_EQ(dos(0x0B00).al(), 0x00);
    r = dos(0x0600, 0xFF);
    EXPECT_TRUE(r.zero());
    EXPECT_EQ(transcript_.text_, "Z") << "only AH=01h echoes";
    EXPECT_EQ(row_text(0, 0, 2), "Z ");
}

TEST_F(ConsoleTest, KeyInputWaitsForTheKey) {
    machine().clock().schedule(pc::seconds(5), [&] { pc::press_key(machine(), "x"); });
    EXPECT_EQ(dos(0x0800).al(), 'x');
    EXPECT_GE(pc::now(), pc::seconds(5));
}

TEST_F(ConsoleTest, CtrlCAndCtrlBreakCallInt23InConsoleCallsOnly) {
    int breaks = 0;
    machine().set_vector(0x23, pc::native_code([&](Regs&) { ++breaks; }));
    press("ctrl+c");
    EXPECT_EQ(dos(0x0700).al(), 0x03) << "direct input reads Ctrl-C as a character";
    EXPECT_EQ(breaks, 0);

    press("ctrl+c");
    press("b");  // typed behind the Ctrl-C: DOS flushes it when it meets the Ctrl-C
    machine().clock().schedule(pc::now() + pc::seconds(1), [&] { pc::press_key(machine(), "d"); });
    EXPECT_EQ(dos(0x0800).al(), 'd');
    EXPECT_EQ(breaks, 1);

    press("ctrl+break");
    dos(0x0600, '-');
    EXPECT_EQ(breaks, 1) << "direct output does not look";
    dos(0x0200, '!');
    EXPECT_EQ(breaks, 2);
    EXPECT_EQ(transcript_.text_, "^C\r\n-^C\r\n!");
    EXPECT_EQ(dos(0x0B00).al(), 0x00) << "the break left no key behind";
}

TEST_F(ConsoleTest, TheDefaultBreakHandlerEndsTheProgram) {
    try {
        press("ctrl+break");
        dos(0x0200, '!');
        ADD_FAILURE() << "the program went on";
    } catch (const pc::ProgramExit& exit) {
        EXPECT_EQ(exit.code, 0);
    }
    EXPECT_EQ(transcript_.text_, "^C\r\n");
}

}  // namespace
