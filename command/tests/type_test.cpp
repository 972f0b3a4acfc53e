// The internal "type", and the lines the interpreter refuses, in whole runs.
#include <string>

#include "host/runner.h"
#include "interpreter.h"

namespace {

using command_test::InterpreterTest;
using command_test::put_file;

using TypeCommand = InterpreterTest;
using InterpreterLine = InterpreterTest;

// CR LF moves to the next line, the ANSI driver takes the escape sequences, and nothing
// behind the first 1Ah is shown.
TEST_F(TypeCommand, BytesReachTheConsoleUpToTheEndOfFileMark) {
    std::string shown = "one\r\n\x1b[1;31mred\x1b[0m plain\r\n\x1b[5;10Hat\r\n";
    put_file(dir_ / "ansi.ans", shown + "\x1a" + "hidden\r\n");
    EXPECT_EQ(run(" /C type ansi.ans"), 0);
    EXPECT_EQ(transcript(), shown);
    EXPECT_EQ(row_text(0), "one");
    EXPECT_EQ(row_text(1), "red plain");
    EXPECT_EQ(attribute(1, 0), 0x0C);  // bright red on black
    EXPECT_EQ(attribute(1, 4), 0x07);
    EXPECT_EQ(row_text(4), "         at");
    EXPECT_EQ(transcript().find("hidden"), std::string::npos);
    for (int row = 5; row < 25; ++row) EXPECT_EQ(row_text(row), "") << row;
}

// Larger than the interpreter's buffer, in any case of the name, from a directory.
TEST_F(TypeCommand, LongFileInPiecesAndNameInAnyCase) {
    std::string text;
    for (int i = 0; i < 600; ++i) text += "line " + std::to_string(i) + "\r\n";
    ASSERT_GT(text.size(), command::DATA_BYTES);
    std::filesystem::create_directory(dir_ / "docs");
    put_file(dir_ / "docs" / "Long.TXT", text);
    EXPECT_EQ(run(" /c TYPE docs\\long.txt"), 0);
    EXPECT_EQ(transcript(), text);
}

TEST_F(TypeCommand, FailuresGiveDosMessages) {
    std::filesystem::create_directory(dir_ / "sub");
    struct Case {
        const char* tail;
        const char* message;
    } cases[] = {
        {" /C type missing.txt", "File not found\r\n"},
        {" /C type nodir\\a.txt", "Path not found\r\n"},
        {" /C type sub", "Access denied\r\n"},
        {" /C type", "Required parameter missing\r\n"},
        {" /C type a b", "Too many parameters\r\n"},
        {" /C type <missing.txt", "File not found\r\n"},
        {" /C type longname1.txt", "File not found\r\n"},  // LONGNAME.TXT
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tail);
        transcript_.clear_console();
        EXPECT_EQ(run(c.tail), command::EXIT_FAILED);
        EXPECT_EQ(transcript(), c.message);
    }
}

// A write that fails ends type with DOS's words for its error.
TEST_F(TypeCommand, AFailedWriteGivesItsMessage) {
    put_file(dir_ / "a.txt", "text");
    pc::Regs r;
    r.ax = 0x3E00;  // the interpreter's standard output is closed before it starts
    r.bx = command::STANDARD_OUTPUT;
    pc::intr(0x21, r);
    ASSERT_FALSE(r.carry());
    EXPECT_EQ(run(" /C type a.txt"), command::EXIT_FAILED);
    EXPECT_EQ(transcript(), "Access denied\r\n") << "a.txt took handle 1, for reading";
}

// Nothing is run and no file is made for a line the interpreter cannot take.
TEST_F(InterpreterLine, RefusedLinesRunNothing) {
    put_file(dir_ / "a.txt", "text");
    const char* tails[] = {
        " /C type a.txt >",      " /C type a.txt >out >out2", " /C type \"a.txt\" >out",
        " /C type a.txt | more", " /C type a.txt >\"out\"",   " /C type a.txt >out\x1b",
        " /C type a.txt\r>out",
    };
    for (const char* tail : tails) {
        SCOPED_TRACE(tail);
        transcript_.clear_console();
        EXPECT_EQ(run(tail), command::EXIT_FAILED);
        EXPECT_EQ(transcript().find("text"), std::string::npos);
        EXPECT_GT(transcript().size(), 2u);
        EXPECT_EQ(transcript().substr(transcript().size() - 2), "\r\n");
        EXPECT_FALSE(std::filesystem::exists(dir_ / "out"));
    }
}

TEST_F(InterpreterLine, WithoutSlashCOrWithAnEmptyLineEndsAtOnce) {
    for (const char* tail : {"", " ", " /C", " /C   ", " type a.txt"}) {
        SCOPED_TRACE(tail);
        EXPECT_EQ(run(tail), 0);
    }
    EXPECT_EQ(transcript(), "");
}

TEST_F(InterpreterLine, TailLongerThanATailHoldsIsRefused) {
    std::uint16_t psp = dos().load(command::program_image(), "D:\\COMMAND.COM").psp;
    pc::pokeb(psp, 0x80, 0x90);
    pc::fill(psp, 0x81, 'a', 0x7F);
    EXPECT_EQ(host::run_entry(*machine_, command::run_command), command::EXIT_FAILED);
    EXPECT_EQ(transcript(), "Line too long\r\n");
}

TEST_F(InterpreterLine, UnknownCommandIsABadCommand) {
    for (const char* tail : {" /C nosuch", " /C nosuch.exe a", " /C a.txt", " /C ,x"}) {
        SCOPED_TRACE(tail);
        transcript_.clear_console();
        put_file(dir_ / "a.txt", "text");
        EXPECT_EQ(run(tail), command::EXIT_FAILED);
        EXPECT_EQ(transcript(), "Bad command or file name\r\n");
    }
}

}  // namespace
