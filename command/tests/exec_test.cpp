// External commands: found in the current directory and on PATH, run by exec with their
// tail, with redirection of their standard handles, and their failures.
#include <string>
#include <vector>

#include "interpreter.h"
#include "pc/keyboard.h"

namespace {

using command_test::file_text;
using command_test::InterpreterTest;
using command_test::probe_image;
using command_test::put_file;
using command_test::put_program;
namespace fs = std::filesystem;

constexpr std::uint16_t kDevice = 0x80;  // AH=44h: a device, not a file

using ExternalCommand = InterpreterTest;
using Redirection = InterpreterTest;

TEST_F(ExternalCommand, ChildGetsItsTailTheEnvironmentAndTheConsole) {
    EXPECT_EQ(run(" /C probe echo  a,b;c=d /x"), 0);
    EXPECT_EQ(probe::seen.runs, 1);
    EXPECT_EQ(probe::seen.tail, " echo  a,b;c=d /x");
    EXPECT_EQ(probe::seen.program_path, "D:\\PROBE.EXE");
    EXPECT_EQ(probe::seen.environment,
              (std::vector<std::string>{"COMSPEC=D:\\COMMAND.COM", "PATH=D:\\"}));
    for (int h = 0; h < 3; ++h) EXPECT_TRUE(probe::seen.device_info[h] & kDevice) << h;
    EXPECT_EQ(transcript(), "probe: echo  a,b;c=d /x\r\n");
}

TEST_F(ExternalCommand, ExitCodeIsTheChilds) {
    EXPECT_EQ(run(" /C probe exit7"), 7);
    EXPECT_EQ(run(" /C probe exit0"), 0);
    EXPECT_EQ(run(" /C probe exit255"), 255);
    EXPECT_EQ(probe::seen.runs, 3);
}

// COM before EXE in each directory; the current directory before PATH, whose entries are
// taken in order; a name with an extension or a path as given.
TEST_F(ExternalCommand, SearchOrder) {
    auto probe_at = [this](const fs::path& p) { put_program(p, "probe", probe_image()); };
    fs::create_directories(dir_ / "bin");
    fs::create_directories(dir_ / "sub");
    fs::create_directories(dir_ / "tools" / "probe.com");  // a directory is passed over
    probe_at(dir_ / "bin" / "probe.exe");
    probe_at(dir_ / "sub" / "probe.exe");
    struct Case {
        const char* line;
        const char* ran;  // nullptr: Bad command or file name
    } on_path[] = {
        {"probe", "C:\\BIN\\PROBE.EXE"}, {"PROBE.EXE", "C:\\BIN\\PROBE.EXE"},
        {"probe.com", nullptr},          {"sub\\probe", "C:\\SUB\\PROBE.EXE"},
        {"D:\\probe", "D:\\PROBE.EXE"},  {"D:probe.exe", "D:\\PROBE.EXE"},
        {"tools\\probe", nullptr},       {"C:\\probe", nullptr},
        {"probe.bat", nullptr},
    };
    dos().set_environment({"COMSPEC=D:\\COMMAND.COM", "PATH=C:\\TOOLS;;C:\\NONE; C:\\BIN\\;D:\\"});
    for (const Case& c : on_path) {
        SCOPED_TRACE(c.line);
        probe::seen = {};
        transcript_.clear_console();
        int code = run(std::string(" /C ") + c.line);
        if (c.ran) {
            EXPECT_EQ(code, 0);
            EXPECT_EQ(probe::seen.program_path, c.ran);
            EXPECT_EQ(transcript(), "");
        } else {
            EXPECT_EQ(code, command::EXIT_FAILED);
            EXPECT_EQ(probe::seen.runs, 0);
            EXPECT_EQ(transcript(), "Bad command or file name\r\n");
        }
    }

    probe_at(dir_ / "probe.exe");
    run(" /C probe");
    EXPECT_EQ(probe::seen.program_path, "C:\\PROBE.EXE");
    probe_at(dir_ / "Probe.Com");
    run(" /C probe");
    EXPECT_EQ(probe::seen.program_path, "C:\\PROBE.COM");
    run(" /C probe.exe");
    EXPECT_EQ(probe::seen.program_path, "C:\\PROBE.EXE");
}

// DOS cuts a name to eight characters and its extension to three.
TEST_F(ExternalCommand, LongNamesAreCutToEightDotThree) {
    put_program(system_ / "PROBELON.EXE", "probe", probe_image());
    for (const char* line : {"probelongname", "d:\\probelongname.exes", "probe.exex"}) {
        SCOPED_TRACE(line);
        probe::seen = {};
        EXPECT_EQ(run(std::string(" /C ") + line + " exit4"), 4);
        EXPECT_EQ(probe::seen.runs, 1);
    }
    EXPECT_EQ(probe::seen.program_path, "D:\\PROBE.EXE");
    EXPECT_EQ(transcript(), "");
}

TEST_F(ExternalCommand, FoundThroughPathFromAnotherDirectory) {
    fs::create_directories(dir_ / "work");
    pc::Regs r;
    pc::copy_to(0x9000, 0, "WORK", 5);
    r.ax = 0x3B00;
    r.ds = 0x9000;
    pc::intr(0x21, r);
    ASSERT_FALSE(r.carry());
    EXPECT_EQ(run(" /C probe echo >out.txt"), 0);
    EXPECT_EQ(probe::seen.program_path, "D:\\PROBE.EXE");
    EXPECT_EQ(file_text(dir_ / "work" / "out.txt"), "probe: echo\r\n");
}

// What exec refuses, in DOS's words; the interpreter goes on to its end.
TEST_F(ExternalCommand, ExecFailuresGiveDosMessages) {
    put_file(dir_ / "text.exe", "not a program");
    put_program(dir_ / "other.exe", "nosuchprog", probe_image());
    static const std::vector<std::uint8_t> big(0x100, 0);
    put_program(dir_ / "big.exe", "probe", pc::dos::ProgramImage{big, {}, 0xF000, 0xF000});
    put_program(top_ / "outside.exe", "probe", probe_image());
    fs::create_symlink(top_ / "outside.exe", dir_ / "link.exe");
    put_file(dir_ / "mz.exe", "MZ");
    std::vector<std::uint8_t> header = pc::dos::make_executable("probe", probe_image());
    header.resize(pc::dos::kHeaderBytes);
    test::write_file(dir_ / "header.exe", header);
    put_file(dir_ / "out.txt", "keep\r\n");
    struct Case {
        const char* line;
        const char* message;
    } cases[] = {
        {"text", "Invalid format\r\n"},
        {"mz", "Invalid format\r\n"},
        {"header", "Invalid format\r\n"},
        {"big", "Not enough memory\r\n"},
        {"nosuch", "Bad command or file name\r\n"},
        {"link", "Access denied\r\n"},
        {"type", "Required parameter missing\r\n"},
        {"type a b", "Too many parameters\r\n"},
        {"type nosuch.txt", "File not found\r\n"},
    };
    // The program is checked before any file is opened: the files stay as they were.
    for (const Case& c : cases) {
        for (const char* output : {" >out.txt", " >>out.txt", " >new.txt"}) {
            SCOPED_TRACE(std::string(c.line) + output);
            transcript_.clear_console();
            EXPECT_EQ(run(std::string(" /C ") + c.line + output), command::EXIT_FAILED);
            EXPECT_EQ(transcript(), c.message);
            EXPECT_EQ(probe::seen.runs, 0);
            EXPECT_EQ(file_text(dir_ / "out.txt"), "keep\r\n");
            EXPECT_FALSE(fs::exists(dir_ / "new.txt"));
        }
    }
    // Only exec knows which programs this binary links: a file the redirection made is
    // taken back when it refuses.
    transcript_.clear_console();
    EXPECT_EQ(run(" /C other >new.txt"), command::EXIT_FAILED);
    EXPECT_EQ(transcript(), "Invalid format\r\n");
    EXPECT_FALSE(fs::exists(dir_ / "new.txt"));
    // Nothing of the interpreter is left behind: the same memory for the next child.
    EXPECT_EQ(run(" /C probe exit3"), 3);
}

// Even when the interpreter's caller lets Ctrl-Break go on (its INT 23h returns with carry
// clear), the child ends; the caller's handler is back afterwards.
TEST_F(ExternalCommand, CtrlBreakEndsTheChildNotTheInterpretersCaller) {
    pc::FarPtr going_on = pc::native_code([](pc::Regs& r) { r.set_carry(false); });
    machine_->set_vector(0x23, going_on);
    machine_->clock().schedule(pc::milliseconds(500),
                               [this] { pc::press_key(*machine_, "ctrl+break"); });
    EXPECT_EQ(run(" /C probe key exit3"), 0);
    EXPECT_EQ(probe::seen.runs, 1);
    EXPECT_FALSE(probe::seen.finished);
    EXPECT_EQ(transcript(), "^C\r\n");
    EXPECT_EQ(machine_->vector(0x23), going_on);
}

// The interpreter's check of the memory a program needs is exec's own: the largest program
// that the check lets run, runs, and one paragraph more leaves the output file alone.
TEST_F(Redirection, TheMemoryCheckAgreesWithExec) {
    put_file(dir_ / "out.txt", "keep\r\n");
    auto sized = [this](std::uint16_t extra) {
        put_program(dir_ / "sized.exe", "probe",
                    pc::dos::ProgramImage{probe::image_bytes, {}, extra, extra});
        probe::seen = {};
        transcript_.clear_console();
        return run(" /C sized exit0 >out.txt");
    };
    std::uint16_t runs = 0, refused = 0xFFF0;  // the largest that ran, the smallest refused
    ASSERT_EQ(sized(runs), 0);
    while (refused - runs > 1) {
        auto middle = static_cast<std::uint16_t>((runs + refused) / 2);
        (sized(middle) == 0 ? runs : refused) = middle;
    }
    put_file(dir_ / "out.txt", "keep\r\n");
    EXPECT_EQ(sized(refused), command::EXIT_FAILED);
    EXPECT_EQ(transcript(), "Not enough memory\r\n");
    EXPECT_EQ(file_text(dir_ / "out.txt"), "keep\r\n");
    EXPECT_EQ(sized(runs), 0);
    EXPECT_EQ(probe::seen.runs, 1);
}

TEST_F(Redirection, OutputIntoAFileAndNoneOnTheConsole) {
    put_file(dir_ / "out.txt", "an older and longer text\r\n");
    EXPECT_EQ(run(" /C probe echo one >out.txt"), 0);
    EXPECT_EQ(file_text(dir_ / "out.txt"), "probe: echo one\r\n");
    EXPECT_EQ(probe::seen.tail, " echo one");
    EXPECT_FALSE(probe::seen.device_info[1] & kDevice);
    EXPECT_TRUE(probe::seen.device_info[0] & kDevice);
    EXPECT_TRUE(probe::seen.device_info[2] & kDevice);
    EXPECT_EQ(transcript(), "");
    for (int row = 0; row < 25; ++row) EXPECT_EQ(row_text(row), "") << row;
}

TEST_F(Redirection, AppendOpensOrCreatesAndWritesAtTheEnd) {
    EXPECT_EQ(run(" /C probe echo one >>log.txt"), 0);
    EXPECT_EQ(run(" /C probe echo two>>log.txt"), 0);
    EXPECT_EQ(run(" /C >> log.txt probe echo three"), 0);
    EXPECT_EQ(file_text(dir_ / "log.txt"),
              "probe: echo one\r\nprobe: echo two\r\nprobe: echo three\r\n");
    EXPECT_EQ(transcript(), "");
}

TEST_F(Redirection, InputFeedsAChildThatReadsHandleZero) {
    std::string text = "first line\r\nsecond\x1a line\r\n";
    put_file(dir_ / "in.txt", text);
    EXPECT_EQ(run(" /C probe cat <in.txt >copy.txt"), 0);
    EXPECT_EQ(file_text(dir_ / "copy.txt"), text);
    EXPECT_FALSE(probe::seen.device_info[0] & kDevice);
    EXPECT_EQ(run(" /C probe cat < in.txt"), 0);
    EXPECT_EQ(transcript(), text);
}

// A redirection that cannot be set up runs nothing.
TEST_F(Redirection, FailuresRunNothing) {
    fs::create_directories(dir_ / "sub");
    put_file(dir_ / "in.txt", "x");
    struct Case {
        const char* line;
        const char* message;
    } cases[] = {
        {"probe echo <missing.txt", "File not found\r\n"},
        {"probe echo <sub", "Access denied\r\n"},
        {"probe echo >D:\\OUT.TXT", "File creation error\r\n"},
        {"probe echo >>D:\\PROBE.EXE", "File creation error\r\n"},
        {"probe echo <in.txt >nodir\\out.txt", "File creation error\r\n"},
        {"probe echo >sub", "File creation error\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        transcript_.clear_console();
        EXPECT_EQ(run(std::string(" /C ") + c.line), command::EXIT_FAILED);
        EXPECT_EQ(transcript(), c.message);
        EXPECT_EQ(probe::seen.runs, 0);
    }
    EXPECT_FALSE(fs::exists(system_ / "OUT.TXT"));
}

// An interpreter run by the interpreter: each keeps its own redirections and exit code.
TEST_F(Redirection, NestedInterpreter) {
    put_file(dir_ / "a.txt", "text of a\r\n");
    EXPECT_EQ(run(" /C command /c type a.txt >out.txt"), 0);
    EXPECT_EQ(file_text(dir_ / "out.txt"), "text of a\r\n");
    EXPECT_EQ(run(" /C command /c probe exit9 >out.txt"), 9);
    EXPECT_EQ(run(" /C command /c nosuch >out.txt"), command::EXIT_FAILED);
    EXPECT_EQ(file_text(dir_ / "out.txt"), "");
    EXPECT_EQ(transcript(), "Bad command or file name\r\n");
}

TEST_F(Redirection, TypeIntoAFile) {
    put_file(dir_ / "a.txt", std::string("abc\r\n\x1b[2J\x1a") + "tail");
    EXPECT_EQ(run(" /C type a.txt >b.txt"), 0);
    EXPECT_EQ(file_text(dir_ / "b.txt"), "abc\r\n\x1b[2J");
    EXPECT_EQ(transcript(), "");
}

// A full disk takes part of a write: type says so and fails.
TEST_F(Redirection, TypeIntoAFullDisk) {
    std::string text(3 * command::DATA_BYTES, 'x');
    put_file(dir_ / "big.txt", text);
    files().set_disk_bytes(5000);
    EXPECT_EQ(run(" /C type big.txt >out.txt"), command::EXIT_FAILED);
    EXPECT_EQ(fs::file_size(dir_ / "out.txt"), 5000u);
    EXPECT_EQ(transcript(), "Insufficient disk space\r\n");
}

}  // namespace
