// The interpreter's line: its switch, the command's name and arguments, redirections, and
// the lines it refuses.
#include <gtest/gtest.h>

#include <string>

#include "command/cmdline.h"

namespace {

using command::CommandLine;
using command::line_after_switch;
using command::parse_line;

TEST(CommandSwitch, LineStartsBehindSlashCInAnyCase) {
    struct Case {
        const char* tail;
        const char* line;  // nullptr: no /C
    } cases[] = {
        {" /C type a.txt", " type a.txt"},
        {" /c play x", " play x"},
        {"\t/Cdir", "dir"},
        {" /C", ""},
        {"", nullptr},
        {"   ", nullptr},
        {" type a.txt", nullptr},
        {" /K type a", nullptr},
        {" /", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tail);
        auto line = line_after_switch(c.tail);
        if (!c.line) {
            EXPECT_FALSE(line);
        } else {
            ASSERT_TRUE(line);
            EXPECT_EQ(*line, c.line);
        }
    }
}

TEST(CommandLine, NameArgumentsAndRedirections) {
    struct Case {
        const char* line;
        const char* name;
        const char* arguments;
        const char* input;
        const char* output;
        bool append;
    } cases[] = {
        {" play flc.flc >a", "play", " flc.flc", "", "a", false},
        {"play flc.flc>a", "play", " flc.flc", "", "a", false},
        {"play > a flc.flc", "play", "   flc.flc", "", "a", false},
        {">a play x", "play", " x", "", "a", false},
        {"sort <in.txt >>out.txt", "sort", "", "in.txt", "out.txt", true},
        {"sort>>out<in", "sort", "", "in", "out", true},
        {"  type  ansi.ans  ", "type", "  ansi.ans", "", "", false},
        {"dir/w", "dir", "/w", "", "", false},
        {"D:\\FLCPLAY.EXE pic.flc", "D:\\FLCPLAY.EXE", " pic.flc", "", "", false},
        {"prog a,b;c=d", "prog", " a,b;c=d", "", "", false},
        {"", "", "", "", "", false},
        {"   ", "", "", "", "", false},
        {">x", "", "", "", "x", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        CommandLine parsed;
        ASSERT_EQ(parse_line(c.line, parsed), "");
        EXPECT_EQ(parsed.name, c.name);
        EXPECT_EQ(parsed.arguments, c.arguments);
        EXPECT_EQ(parsed.input.file, c.input);
        EXPECT_EQ(parsed.output.file, c.output);
        EXPECT_EQ(parsed.output.append, c.append);
        EXPECT_FALSE(parsed.input.append);
    }
}

TEST(CommandLine, LinesThatCannotBeRunSafelyGiveAMessage) {
    struct Case {
        std::string line;
        const char* message;
    } cases[] = {
        {"play x >", "Missing file name after >"},
        {"play x >>  ", "Missing file name after >>"},
        {"sort < >out", "Missing file name after <"},
        {"play >a >b", "Standard output redirected twice"},
        {"play >a >>b", "Standard output redirected twice"},
        {"sort <a <b", "Standard input redirected twice"},
        {"type \"a b.txt\"", "Quotes are not supported"},
        {"type a | more", "Pipes are not supported"},
        {"type a\x01", "Invalid character in line"},
        {"type a.txt >\"o.txt\"", "Quotes are not supported"},
        {"texintro <\"a.txt\"", "Quotes are not supported"},
        {"type a.txt >o.txt\x1b", "Invalid character in line"},
        {"texintro >o\a", "Invalid character in line"},
        {"type a.txt\r>o.txt", "Invalid character in line"},
        {"type a <b|c", "Pipes are not supported"},
        {std::string("type a\0b", 8), "Invalid character in line"},
        {std::string(127, 'a'), "Line too long"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        CommandLine parsed;
        EXPECT_EQ(parse_line(c.line, parsed), c.message);
    }
    CommandLine longest;
    EXPECT_EQ(parse_line(std::string(126, 'a'), longest), "");
}

}  // namespace
