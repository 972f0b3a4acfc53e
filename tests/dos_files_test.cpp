#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "pc/api.h"
#include "pc/dos/files.h"
#include "pc/keyboard.h"
#include "tests/harness/files.h"
#include "tests/support.h"

namespace {

namespace fs = std::filesystem;
using pc::Regs;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint16_t kBuffer = 0x3000;  // names at 3000:0000, data at 3000:1000
constexpr std::uint16_t kData = 0x1000;

// Every path below `dir` with the contents of its files.
std::set<std::pair<std::string, Bytes>> snapshot(const fs::path& dir) {
    std::set<std::pair<std::string, Bytes>> s;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        s.insert({e.path().string(), e.is_regular_file() ? test::read_file(e.path()) : Bytes{}});
    }
    return s;
}

class DosFilesTest : public ::testing::Test {
  protected:
    DosFilesTest() {
        root_ = top_ / "root";
        outside_ = top_ / "outside";
        fs::create_directories(root_);
        fs::create_directories(outside_);
        test::write_file(outside_ / "secret.txt", "keep");
        files().set_root(root_);
    }
    ~DosFilesTest() override {
        std::error_code ec;
        fs::permissions(root_ / "locked.txt", fs::perms::owner_all, ec);
    }

    pc::dos::Files& files() { return *pc_.machine->device<pc::dos::Files>(); }

    // INT 21h with the ASCIZ `path` at DS:DX.
    Regs call(std::uint16_t ax, std::string_view path, std::uint16_t cx = 0) {
        std::string z(path);
        pc::copy_to(kBuffer, 0, z.c_str(), z.size() + 1);
        Regs r;
        r.ax = ax;
        r.cx = cx;
        r.ds = kBuffer;
        pc::intr(0x21, r);
        return r;
    }
    Regs call(std::uint16_t ax, std::uint16_t bx, std::uint16_t cx, std::uint16_t dx) {
        Regs r;
        r.ax = ax;
        r.bx = bx;
        r.cx = cx;
        r.dx = dx;
        r.ds = kBuffer;
        pc::intr(0x21, r);
        return r;
    }
    std::uint16_t handle(std::uint16_t ax, std::string_view path) {
        Regs r = call(ax, path);
        EXPECT_FALSE(r.carry()) << path << ": error " << r.ax;
        return r.ax;
    }
    void write(std::uint16_t h, const Bytes& bytes) {
        pc::copy_to(kBuffer, kData, bytes.data(), bytes.size());
        Regs r = call(0x4000, h, static_cast<std::uint16_t>(bytes.size()), kData);
        ASSERT_FALSE(r.carry());
        ASSERT_EQ(r.ax, bytes.size());
    }
    Bytes read(std::uint16_t h, std::uint16_t count) {
        Regs r = call(0x3F00, h, count, kData);
        EXPECT_FALSE(r.carry());
        Bytes bytes(r.ax);
        pc::copy_from(bytes.data(), kBuffer, kData, bytes.size());
        return bytes;
    }
    std::uint32_t seek(std::uint16_t h, std::uint8_t origin, std::int32_t offset) {
        auto o = static_cast<std::uint32_t>(offset);
        Regs r = call(static_cast<std::uint16_t>(0x4200 | origin), h,
                      static_cast<std::uint16_t>(o >> 16), static_cast<std::uint16_t>(o));
        EXPECT_FALSE(r.carry());
        return std::uint32_t{r.dx} << 16 | r.ax;
    }
    void ok(std::uint16_t ax, std::string_view path) {
        Regs r = call(ax, path);
        EXPECT_FALSE(r.carry()) << path << ": error " << r.ax;
    }
    std::string current() {
        Regs r;
        r.ax = 0x4700;
        r.ds = kBuffer;
        r.si = 0x0800;
        pc::intr(0x21, r);
        EXPECT_FALSE(r.carry());
        char text[65] = {};
        pc::copy_from(text, kBuffer, 0x0800, 64);
        return text;
    }

    // A read of the console that finds no key ends the run instead of the test.
    static pc::BoardConfig limited_board() {
        pc::BoardConfig config;
        config.machine.time_limit = pc::seconds(600);
        return config;
    }

    test::Pc pc_{limited_board()};
    test::TempDir top_{"dos_files"};
    fs::path root_, outside_;
};

TEST_F(DosFilesTest, CreateWriteSeekReadCloseDelete) {
    Bytes bytes;
    for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<std::uint8_t>(i ^ 0x1A));
    std::uint16_t h = handle(0x3C00, "DATA.BIN");
    EXPECT_GE(h, 5) << "handles 0-4 are the standard devices";
    write(h, bytes);
    EXPECT_EQ(seek(h, 2, -6), 250u);
    EXPECT_EQ(read(h, 100), Bytes(bytes.end() - 6, bytes.end()));
    EXPECT_EQ(seek(h, 0, 0), 0u);
    EXPECT_EQ(read(h, 256), bytes) << "00h and 1Ah pass like any other byte";
    EXPECT_EQ(read(h, 10), Bytes{}) << "end of file";
    EXPECT_FALSE(call(0x3E00, h, 0, 0).carry());
    EXPECT_EQ(test::read_file(root_ / "data.bin"), bytes) << "made in lower case";

    h = handle(0x3D00, "data.bin");
    EXPECT_EQ(seek(h, 1, 16), 16u);
    EXPECT_EQ(read(h, 4), Bytes(bytes.begin() + 16, bytes.begin() + 20));
    EXPECT_EQ(seek(h, 1, -20), 0u);
    EXPECT_EQ(seek(h, 2, 0), 256u);
    EXPECT_FALSE(call(0x3E00, h, 0, 0).carry());

    ok(0x4100, "C:\\Data.Bin");
    EXPECT_FALSE(fs::exists(root_ / "data.bin"));
    EXPECT_EQ(call(0x3D00, "DATA.BIN").ax, pc::dos::kErrorFileNotFound);
}

// A file's bytes take the disk's transfer and DOS's move of them, REP MOVSW a word, on top
// of the call itself (what a call of no bytes takes).
TEST_F(DosFilesTest, AFilesBytesTakeTheDisksTransferAndTheirMove) {
    pc::cli();  // no timer ticks among the calls
    std::uint16_t h = handle(0x3C00, "DATA.BIN");
    auto timed = [&](std::uint16_t ax, std::uint16_t count) {
        pc::Time before = pc::now();
        Regs r = call(ax, h, count, kData);
        EXPECT_FALSE(r.carry());
        EXPECT_EQ(r.ax, count);
        return pc::now() - before;
    };
    const std::uint16_t n = 10'000;
    const pc::Time bytes = n * pc::timing::kDiskByte +
                           static_cast<pc::Time>(std::uint64_t{n / 2} * pc::op_costs().move_word *
                                                 1'000'000 / pc::current_machine().cpu_khz());
    EXPECT_NEAR(timed(0x4000, n) - timed(0x4000, 0), bytes, 2) << "write";
    seek(h, 0, 0);
    EXPECT_NEAR(timed(0x3F00, n) - timed(0x3F00, 0), bytes, 2) << "read";
}

TEST_F(DosFilesTest, CreateTruncatesAndAZeroByteWriteCutsAtThePosition) {
    test::write_file(root_ / "Old.TXT", "0123456789");
    std::uint16_t h = handle(0x3D02, "old.txt");
    EXPECT_EQ(seek(h, 0, 4), 4u);
    write(h, {});
    EXPECT_EQ(test::read_file(root_ / "Old.TXT"), Bytes({'0', '1', '2', '3'})) << "the host's case";
    EXPECT_EQ(seek(h, 0, 6), 6u);
    write(h, {'x'});
    EXPECT_EQ(test::read_file(root_ / "Old.TXT"), Bytes({'0', '1', '2', '3', 0, 0, 'x'}));
    call(0x3E00, h, 0, 0);

    h = handle(0x3C00, "OLD.TXT");
    EXPECT_TRUE(test::read_file(root_ / "Old.TXT").empty());
    EXPECT_FALSE(fs::exists(root_ / "old.txt"));
    EXPECT_EQ(seek(h, 1, -3), 0xFFFFFFFDu) << "before the start: no error";
    EXPECT_EQ(read(h, 5), Bytes{});
}

TEST_F(DosFilesTest, DirectoriesAndTheCurrentDirectory) {
    EXPECT_EQ(current(), "");
    ok(0x3900, "sample");
    EXPECT_TRUE(fs::is_directory(root_ / "sample"));
    ok(0x3B00, "sample");
    EXPECT_EQ(current(), "SAMPLE");
    EXPECT_EQ(files().host_current_directory(), root_ / "sample");
    call(0x3E00, handle(0x3C00, "play.exe"), 0, 0);
    EXPECT_TRUE(fs::exists(root_ / "sample" / "play.exe"));
    auto true_name = [](std::string_view path) {
        pc::copy_to(kBuffer, 0, std::string(path).c_str(), path.size() + 1);
        Regs r;
        r.ax = 0x6000;
        r.ds = r.es = kBuffer;
        r.di = 0x0800;
        pc::intr(0x21, r);
        EXPECT_FALSE(r.carry()) << path;
        char text[129] = {};
        pc::copy_from(text, kBuffer, 0x0800, 128);
        return std::string(text);
    };
    EXPECT_EQ(true_name("new\\..\\Play.exe"), "C:\\SAMPLE\\PLAY.EXE");
    EXPECT_EQ(true_name("c:/longname99.txt"), "C:\\LONGNAME.TXT");
    ok(0x3900, "Inner");
    ok(0x3B00, "inner/");
    EXPECT_EQ(current(), "SAMPLE\\INNER");
    ok(0x3B00, "..\\..\\SAMPLE\\.\\INNER\\..");
    EXPECT_EQ(current(), "SAMPLE");

    EXPECT_EQ(call(0x3A00, "\\SAMPLE").ax, pc::dos::kErrorCurrentDirectory);
    ok(0x3A00, "inner");
    ok(0x4100, "PLAY.EXE");
    ok(0x3B00, "..");
    EXPECT_EQ(current(), "");
    ok(0x3A00, "sample");
    EXPECT_TRUE(fs::is_empty(root_));

    ok(0x3900, "A");
    ok(0x3900, "a/b");
    ok(0x3B00, "C:/A/B");
    EXPECT_EQ(current(), "A\\B");
    ok(0x3B00, "\\");
    EXPECT_EQ(current(), "");
}

// As DOS does, each name of a path is cut to eight characters and its extension to three.
TEST_F(DosFilesTest, LongNamesAreCutToEightDotThree) {
    test::write_file(root_ / "longname.txt", "long");
    EXPECT_EQ(read(handle(0x3D00, "LongName1.txt"), 10), Bytes({'l', 'o', 'n', 'g'}));
    EXPECT_EQ(read(handle(0x3D00, "\\LONGNAMES.TXTS"), 10), Bytes({'l', 'o', 'n', 'g'}));
    ok(0x3900, "directory");
    EXPECT_TRUE(fs::is_directory(root_ / "director"));
    ok(0x3B00, "directory.x\\..\\directory");
    EXPECT_EQ(current(), "DIRECTOR");
    call(0x3E00, handle(0x3C00, "\\DIRECTORIES\\newfile99.text"), 0, 0);
    EXPECT_TRUE(fs::exists(root_ / "director" / "newfile9.tex"));
    ok(0x4100, "newfile98.tex");
    EXPECT_TRUE(fs::is_empty(root_ / "director"));
}

TEST_F(DosFilesTest, ErrorsAsDosGivesThem) {
    test::write_file(root_ / "file.txt", "x");
    fs::create_directory(root_ / "dir");
    test::write_file(root_ / "dir" / "inner.txt", "y");
    test::write_file(root_ / "locked.txt", "z");
    fs::permissions(root_ / "locked.txt", fs::perms::owner_read);
    ok(0x3900, "WORK");
    ok(0x3B00, "WORK");
    struct Case {
        std::uint16_t ax;
        const char* path;
        std::uint16_t error;
    };
    using namespace pc::dos;
    const Case cases[] = {
        {0x3D00, "NOPE.TXT", kErrorFileNotFound},
        {0x3D00, "\\NODIR\\FILE.TXT", kErrorPathNotFound},
        {0x3D00, "\\FILE.TXT\\X", kErrorPathNotFound},
        {0x3D00, "\\DIR", kErrorAccessDenied},
        {0x3D03, "\\FILE.TXT", kErrorInvalidAccess},
        {0x3D01, "\\LOCKED.TXT", kErrorAccessDenied},
        {0x3D00, "\\FILE.TEXT", kErrorFileNotFound},  // FILE.TEX
        {0x3D00, "\\FILE*.TXT", kErrorPathNotFound},
        {0x3D00, "\\A B", kErrorPathNotFound},
        {0x3D00, "\\A.B.C", kErrorPathNotFound},
        {0x3D00, "\\.TXT", kErrorPathNotFound},
        {0x3D00, "", kErrorPathNotFound},
        {0x3D00, "D:\\FILE.TXT", kErrorPathNotFound},
        {0x3C00, "\\DIR", kErrorAccessDenied},
        {0x3C00, "\\NODIR\\NEW.TXT", kErrorPathNotFound},
        {0x3C00, "\\LOCKED.TXT", kErrorAccessDenied},
        {0x3C00, "\\", kErrorAccessDenied},
        {0x3900, "\\DIR", kErrorAccessDenied},
        {0x3900, "\\FILE.TXT", kErrorAccessDenied},
        {0x3900, "\\NODIR\\NEW", kErrorPathNotFound},
        {0x3900, "\\", kErrorAccessDenied},
        {0x3A00, "\\DIR", kErrorAccessDenied},
        {0x3A00, "\\NODIR", kErrorPathNotFound},
        {0x3A00, "\\FILE.TXT", kErrorPathNotFound},
        {0x3A00, ".", kErrorCurrentDirectory},
        {0x3A00, "\\", kErrorAccessDenied},
        {0x3B00, "\\NODIR", kErrorPathNotFound},
        {0x3B00, "\\FILE.TXT", kErrorPathNotFound},
        {0x4100, "\\NOPE.TXT", kErrorFileNotFound},
        {0x4100, "\\NODIR\\NOPE.TXT", kErrorPathNotFound},
        {0x4100, "\\DIR", kErrorAccessDenied},
        {0x4100, "\\LOCKED.TXT", kErrorAccessDenied},
        {0x4300, "\\NOPE.TXT", kErrorFileNotFound},
    };
    auto before = snapshot(top_.path());
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.ax << " " << c.path);
        Regs r = call(c.ax, c.path);
        EXPECT_TRUE(r.carry());
        EXPECT_EQ(r.ax, c.error);
    }
    EXPECT_EQ(snapshot(top_.path()), before) << "a failed call changes nothing";
    EXPECT_EQ(current(), "WORK");
}

TEST_F(DosFilesTest, HandleErrors) {
    using namespace pc::dos;
    test::write_file(root_ / "file.txt", "abc");
    std::uint16_t reading = handle(0x3D00, "FILE.TXT");
    std::uint16_t writing = handle(0x3D01, "FILE.TXT");
    struct Case {
        std::uint16_t ax, bx;
        std::uint16_t error;
    };
    const Case cases[] = {
        {0x3E00, 19, kErrorHandle},
        {0x3E00, 20, kErrorHandle},
        {0x3F00, 19, kErrorHandle},
        {0x4000, 0xFFFF, kErrorHandle},
        {0x4200, 19, kErrorHandle},
        {0x4203, reading, kErrorInvalidFunction},
        {0x4000, reading, kErrorAccessDenied},
        {0x3F00, writing, kErrorAccessDenied},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.ax << " handle " << c.bx);
        Regs r = call(c.ax, c.bx, 1, kData);
        EXPECT_TRUE(r.carry());
        EXPECT_EQ(r.ax, c.error);
    }
    EXPECT_EQ(test::read_file(root_ / "file.txt"), Bytes({'a', 'b', 'c'}));

    std::vector<std::uint16_t> open;
    for (;;) {
        Regs r = call(0x3D00, "FILE.TXT");
        if (r.carry()) {
            EXPECT_EQ(r.ax, kErrorTooManyOpenFiles);
            break;
        }
        open.push_back(r.ax);
        ASSERT_LT(open.size(), Files::kHandles);
    }
    EXPECT_EQ(open.size() + 7, Files::kHandles) << "five devices and two files";
    EXPECT_FALSE(call(0x3E00, reading, 0, 0).carry());
    EXPECT_EQ(call(0x3E00, reading, 0, 0).ax, kErrorHandle) << "closed twice";
    EXPECT_EQ(handle(0x3D00, "FILE.TXT"), reading) << "the lowest free handle";
}

TEST_F(DosFilesTest, PathsStayInsideTheRoot) {
    using namespace pc::dos;
    fs::create_directory(root_ / "dir");
    fs::create_directory_symlink(outside_, root_ / "out");
    fs::create_symlink(outside_ / "secret.txt", root_ / "secret.lnk");
    fs::create_symlink(outside_ / "new.txt", root_ / "dangle.lnk");
    fs::create_directory_symlink(root_ / "dir", root_ / "in");
    struct Case {
        const char* path;
        std::uint16_t error;  // of an open
    };
    const std::string host_outside = (outside_ / "secret.txt").string();
    const Case cases[] = {
        {"..\\outside\\secret.txt", kErrorPathNotFound},
        {"\\..\\outside\\secret.txt", kErrorPathNotFound},
        {"C:\\..\\OUTSIDE\\SECRET.TXT", kErrorPathNotFound},
        {"C:..\\outside\\secret.txt", kErrorPathNotFound},
        {"dir\\..\\..\\outside\\secret.txt", kErrorPathNotFound},
        {"..\\..\\outside\\secret.txt", kErrorPathNotFound},
        {"../..", kErrorPathNotFound},
        {"dir/../../outside/new", kErrorPathNotFound},
        {"D:\\secret.txt", kErrorPathNotFound},
        {"E:secret.txt", kErrorPathNotFound},
        {host_outside.c_str(), kErrorPathNotFound},
        {"\\out\\secret.txt", kErrorAccessDenied},
        {"\\out\\new.txt", kErrorAccessDenied},
        {"C:/out", kErrorAccessDenied},
        {"\\secret.lnk", kErrorAccessDenied},
        {"\\dangle.lnk", kErrorAccessDenied},
    };
    ok(0x3B00, "dir");
    auto before = snapshot(outside_);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        Regs r = call(0x3D02, c.path);
        EXPECT_TRUE(r.carry());
        EXPECT_EQ(r.ax, c.error);
        for (std::uint16_t ax : {0x3C00, 0x4100, 0x3900, 0x3A00, 0x3B00, 0x4300}) {
            EXPECT_TRUE(call(ax, c.path).carry()) << std::hex << ax;
        }
    }
    EXPECT_EQ(snapshot(outside_), before) << "nothing outside touched";
    EXPECT_EQ(current(), "DIR");

    ok(0x3B00, "\\in");
    EXPECT_EQ(current(), "IN") << "a link that stays inside is followed";
    call(0x3E00, handle(0x3C00, "made.txt"), 0, 0);
    EXPECT_TRUE(fs::exists(root_ / "dir" / "made.txt"));
}

TEST_F(DosFilesTest, DrivesAttributesAndTheLongestDirectory) {
    EXPECT_EQ(call(0x1900, "").al(), 2) << "C:";
    Regs r = call(0x0E00, "");
    EXPECT_EQ(call(0x1900, "").al(), 2);
    EXPECT_GE(r.al(), 3);

    r.ax = 0x4700;
    r.dx = 0x0004;  // D:
    pc::intr(0x21, r);
    EXPECT_TRUE(r.carry());
    EXPECT_EQ(r.ax, pc::dos::kErrorInvalidDrive);

    test::write_file(root_ / "file.txt", "x");
    fs::create_directory(root_ / "dir");
    r = call(0x4300, "FILE.TXT");
    EXPECT_FALSE(r.carry());
    EXPECT_EQ(r.cx, 0x20);
    EXPECT_EQ(call(0x4300, "dir").cx, 0x10);

    std::string path;
    for (int i = 0; i < 7; ++i) {
        path += (i ? "\\" : "") + std::string(i < 6 ? "DIRNAME" : "DIRNAM") + std::to_string(i);
        ok(0x3900, path);
    }
    ok(0x3B00, path);
    EXPECT_EQ(current(), path);
    EXPECT_EQ(path.size(), 61u);
    EXPECT_EQ(call(0x3900, "X1").ax, pc::dos::kErrorPathNotFound) << "no path longer than 63";
    ok(0x3900, "X");
    ok(0x3B00, "X");
    EXPECT_EQ(current(), path + "\\X");
}

TEST_F(DosFilesTest, StandardHandlesAndDevices) {
    struct Transcript : pc::HostLink {
        void console(std::string_view text) override { text_.append(text); }
        std::string text_;
    } transcript;
    pc_.machine->set_host(&transcript);
    write(1, {'h', 'i'});
    write(2, {'!'});
    write(4, {'p'});
    std::uint16_t con = handle(0x3D01, "CON");
    write(con, {'c'});
    std::uint16_t nul = handle(0x3C00, "NUL.TXT");
    write(nul, {'n'});
    write(handle(0x3D01, "con:"), {'C'});
    write(handle(0x3C00, "C:\\NUL:"), {'N'});
    EXPECT_EQ(transcript.text_, "hi!cC");

    transcript.text_.clear();
    for (const char* key : {"o", "x", "backspace", "k", "up", "enter", "n"}) {
        pc::press_key(*pc_.machine, key);
        pc_.machine->run_until(pc::now() + pc::milliseconds(100));
    }
    EXPECT_EQ(read(0, 0), Bytes{}) << "no wait for nothing";
    EXPECT_EQ(read(0, 3), Bytes({'o', 'k', '\r'}));
    EXPECT_EQ(read(0, 3), Bytes({'\n'})) << "the rest of the line";
    EXPECT_EQ(transcript.text_, "ox\b \bk\r\n");
    Regs k;
    k.ax = 0x0100;
    pc::intr(0x16, k);
    EXPECT_EQ(k.al(), 'n') << "the next line's key still waits";
    EXPECT_FALSE(call(0x3E00, 1, 0, 0).carry());
    EXPECT_EQ(call(0x4000, 1, 1, kData).ax, pc::dos::kErrorHandle);
    EXPECT_TRUE(fs::is_empty(root_));
    pc_.machine->set_host(nullptr);
}

// A host file past 4 GiB ends for DOS at FFFFFFFFh: reads stop, seeks and writes go no further.
TEST_F(DosFilesTest, AFileEndsAtTheLastPositionDosHolds) {
    fs::path huge = root_ / "huge.bin";
    test::write_file(huge, "");
    fs::resize_file(huge, 0x100000000 + 1000);  // sparse where the host's folder allows
    std::uint16_t h = handle(0x3D02, "HUGE.BIN");
    EXPECT_EQ(seek(h, 2, 0), 0xFFFFFFFFu);
    EXPECT_EQ(read(h, 10), Bytes{});
    EXPECT_EQ(seek(h, 0, -16), 0xFFFFFFF0u);
    EXPECT_EQ(read(h, 100).size(), 15u);
    EXPECT_EQ(read(h, 100), Bytes{}) << "no wrap to the start";
    for (auto [origin, offset] : {std::pair{1, 1}, {2, 1}}) {
        Regs r = call(static_cast<std::uint16_t>(0x4200 | origin), h, 0, offset);
        EXPECT_TRUE(r.carry()) << origin;
        EXPECT_EQ(r.ax, pc::dos::kErrorSeek);
    }
    EXPECT_EQ(seek(h, 1, 0), 0xFFFFFFFFu) << "a failed seek keeps the position";
    EXPECT_EQ(seek(h, 0, -4), 0xFFFFFFFCu);
    pc::copy_to(kBuffer, kData, "abcdef", 6);
    EXPECT_EQ(call(0x4000, h, 6, kData).ax, 3) << "as on a full disk";
    EXPECT_EQ(call(0x4000, h, 6, kData).ax, 0);
    EXPECT_EQ(fs::file_size(huge), 0x100000000u + 1000);
    EXPECT_EQ(seek(h, 1, -0x20), 0xFFFFFFDFu);
    EXPECT_EQ(read(h, 0x40).size(), 0x20u);
}

TEST_F(DosFilesTest, OnlyRegularFilesOpenAndTheDiskFillsUp) {
    using namespace pc::dos;
    ASSERT_EQ(::mkfifo((root_ / "pipe").c_str(), 0600), 0);
    std::vector<const char*> names = {"PIPE"};
    if (::mknod((root_ / "zero").c_str(), S_IFCHR | 0600, makedev(1, 5)) == 0) {
        names.push_back("ZERO");  // a device node, where this user may make one
    }
    for (const char* name : names) {
        for (std::uint16_t ax : {0x3D00, 0x3D02, 0x3C00}) {
            Regs r = call(ax, name);
            EXPECT_TRUE(r.carry()) << name;
            EXPECT_EQ(r.ax, kErrorAccessDenied) << name << " " << std::hex << ax;
        }
    }

    test::write_file(root_ / "old.bin", std::string(300, 'o'));
    files().set_disk_bytes(1000);
    std::uint16_t a = handle(0x3C00, "A.BIN");
    write(a, Bytes(600, 'a'));
    std::uint16_t b = handle(0x3C00, "B.BIN");
    Bytes more(600, 'b');
    pc::copy_to(kBuffer, kData, more.data(), more.size());
    EXPECT_EQ(call(0x4000, b, 600, kData).ax, 400) << "what fits";
    EXPECT_EQ(call(0x4000, b, 600, kData).ax, 0) << "the disk is full";
    seek(a, 0, 0);
    write(a, Bytes(600, 'A'));  // rewriting takes no room
    ok(0x4100, "OLD.BIN");      // a deleted file gives its room back
    EXPECT_EQ(call(0x4000, b, 600, kData).ax, 300);
    EXPECT_EQ(fs::file_size(root_ / "b.bin"), 700u);
}

}  // namespace
