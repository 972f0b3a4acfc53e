#include <gtest/gtest.h>

#include <unistd.h>
#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "pc/api.h"
#include "pc/dos/dos.h"
#include "pc/dos/exe.h"
#include "pc/dos/files.h"
#include "pc/keyboard.h"
#include "tests/dos_program.h"
#include "tests/harness/files.h"
#include "tests/support.h"

namespace {

namespace fs = std::filesystem;
using pc::Regs;
using Bytes = std::vector<std::uint8_t>;
using namespace dos_program;

// A machine with C: and the system drive D: on temporary folders, a parent program loaded
// at 1000h and the test's child programs written as program files on D:.
class ExecTest : public ::testing::Test {
  protected:
    ExecTest() {
        c_ = top_ / "c";
        d_ = top_ / "d";
        fs::create_directories(c_);
        fs::create_directories(d_);
        files().set_root(c_);
        files().set_system_drive(d_);
        static const std::uint8_t parent_image[16] = {};
        dos_().load({parent_image, {}, 0x1000, 0x1000}, "C:\\PARENT.EXE");
    }
    pc::dos::Dos& dos_() { return *pc_.machine->device<pc::dos::Dos>(); }
    pc::dos::Files& files() { return *pc_.machine->device<pc::dos::Files>(); }

    // A child program `name` whose entry is `entry`, as D:\FILE.
    void add_child(const std::string& name, const std::string& file, std::function<void()> entry,
                   std::uint16_t extra = 0x100) {
        dos_().add_program(name, std::move(entry));
        test::write_file(d_ / file,
                         pc::dos::make_executable(name, {child_image_, {}, extra, extra}));
    }

    // INT 21h AH=4Bh of `path` with `tail`; AH=4Dh's answer in `ended`.
    Regs exec(const std::string& path, const std::string& tail = "", std::uint16_t env = 0) {
        put_string(kPath, path);
        pc::pokeb(kScratch, kTail, static_cast<std::uint8_t>(tail.size()));
        pc::copy_to(kScratch, kTail + 1, tail.data(), tail.size());
        pc::pokeb(kScratch, static_cast<std::uint16_t>(kTail + 1 + tail.size()), 0x0D);
        pc::pokew(kScratch, kBlock, env);
        pc::pokew(kScratch, kBlock + 2, kTail);
        pc::pokew(kScratch, kBlock + 4, kScratch);
        Regs r;
        r.ds = kScratch;
        r.dx = kPath;
        r.es = kScratch;
        r.bx = kBlock;
        r = dos(0x4B00, r);
        ended = dos(0x4D00).ax;
        return r;
    }

    std::uint16_t open(std::uint16_t ax, const std::string& path) {
        put_string(kPath, path);
        Regs r;
        r.ds = kScratch;
        r.dx = kPath;
        r = dos(ax, r);
        EXPECT_FALSE(r.carry()) << path;
        return r.ax;
    }

    std::string read_handle(std::uint16_t handle, std::uint16_t count) {
        Regs r;
        r.bx = handle;
        r.cx = count;
        r.ds = kScratch;
        r.dx = kData;
        r = dos(0x3F00, r);
        std::string s(r.carry() ? 0 : r.ax, '\0');
        pc::copy_from(s.data(), kScratch, kData, s.size());
        return s;
    }

    // The arena's blocks, the vectors and the parent's handle answers, for "as they were".
    struct State {
        std::vector<std::array<std::uint16_t, 3>> blocks;
        std::array<std::uint8_t, 1024> vectors;
        bool operator==(const State&) const = default;
    };
    State state() {
        State s;
        for (std::uint16_t seg = 0x0FFF;;) {
            std::uint8_t tag = pc::peekb(seg, 0);
            s.blocks.push_back({seg, pc::peekw(seg, 1), pc::peekw(seg, 3)});
            if (tag == 'Z') break;
            seg = static_cast<std::uint16_t>(seg + pc::peekw(seg, 3) + 1);
        }
        pc::copy_from(s.vectors.data(), 0, 0, s.vectors.size());
        return s;
    }

    static inline const std::uint8_t child_image_[32] = {};
    test::Pc pc_;
    test::TempDir top_{"exec"};
    fs::path c_, d_;
    std::uint16_t ended = 0;
};

TEST_F(ExecTest, EveryWayOfEndingReturnsToTheParentWithItsCode) {
    struct Case {
        const char* name;
        std::function<void()> entry;
        std::uint16_t ended;
    };
    const Case cases[] = {
        {"exit4c", [] { dos(0x4C2A); }, 0x002A},
        {"exit00", [] { dos(0x0000); }, 0x0000},
        {"int20",
         [] {
             Regs r;
             pc::intr(0x20, r);
         },
         0x0000},
        {"returns", [] {}, 0x0000},
        {"nested",
         [this] {
             EXPECT_FALSE(exec("D:\\EXIT4C.EXE").carry());
             dos(0x4C07);
         },
         0x0007},
    };
    for (const Case& c : cases) add_child(c.name, std::string(c.name) + ".exe", c.entry);
    State before = state();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Regs r = exec(std::string("D:\\") + c.name + ".EXE");
        EXPECT_FALSE(r.carry()) << r.ax;
        EXPECT_EQ(ended, c.ended);
        EXPECT_EQ(dos(0x6200).bx, kParentPsp) << "the parent runs again";
        EXPECT_EQ(state(), before) << "the child's memory is freed";
        EXPECT_EQ(dos(0x4D00).ax, 0) << "AH=4Dh answers once";
    }
}

TEST_F(ExecTest, AFileThatIsNoProgramOfThisSystemIsRefusedAndNothingChanges) {
    add_child("known", "known.exe", [] { ADD_FAILURE() << "ran"; });
    Bytes good = test::read_file(d_ / "known.exe");
    Bytes unknown = pc::dos::make_executable("stranger", {child_image_, {}, 0, 0});
    Bytes truncated(good.begin(), good.end() - 1);
    Bytes com = {0xB4, 0x4C, 0xCD, 0x21};  // x86 code is never run
    test::write_file(c_ / "com.com", com);
    test::write_file(c_ / "unknown.exe", unknown);
    test::write_file(c_ / "short.exe", truncated);
    test::write_file(c_ / "header.exe", Bytes(good.begin(), good.begin() + 0x20));
    fs::create_directory(c_ / "dir.exe");
    add_child(
        "huge", "huge.exe", [] { ADD_FAILURE() << "ran"; }, 0xA000);
    // Images too large for memory, one that the file holds whole and one that it cannot.
    for (std::size_t bytes : {600u << 10, (1u << 20) + 0x1000}) {
        static Bytes image;
        image.assign(bytes, 0);
        test::write_file(c_ / (bytes < (1u << 20) ? "600k.exe" : "1m.exe"),
                         pc::dos::make_executable("known", {image, {}, 0, 0}));
    }
    Bytes big_header(good.begin(), good.begin() + 0x40);
    big_header[4] = 0xB0;  // 4B0h pages of 512 bytes: 600 KiB
    big_header[5] = 0x04;
    test::write_file(c_ / "header.big", big_header);
    const std::string long_path = "D:" + std::string(117, '\\') + "KNOWN.EXEX";  // 129 bytes

    struct Case {
        const char* path;
        std::uint16_t error;
    };
    const Case cases[] = {
        {"C:\\COM.COM", pc::dos::kErrorBadFormat},
        {"UNKNOWN.EXE", pc::dos::kErrorBadFormat},
        {"SHORT.EXE", pc::dos::kErrorBadFormat},
        {"HEADER.EXE", pc::dos::kErrorBadFormat},
        {"MISSING.EXE", pc::dos::kErrorFileNotFound},
        {"\\NODIR\\X.EXE", pc::dos::kErrorPathNotFound},
        {"DIR.EXE", pc::dos::kErrorAccessDenied},
        {"E:\\X.EXE", pc::dos::kErrorPathNotFound},
        {"D:\\HUGE.EXE", pc::dos::kErrorNoMemory},
        {"600K.EXE", pc::dos::kErrorNoMemory},
        {"1M.EXE", pc::dos::kErrorNoMemory},
        {"HEADER.BIG", pc::dos::kErrorNoMemory},
        {long_path.c_str(), pc::dos::kErrorPathNotFound},
    };
    std::uint16_t kept = open(0x3D00, "D:\\KNOWN.EXE");
    State before = state();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        Regs r = exec(c.path);
        EXPECT_TRUE(r.carry());
        EXPECT_EQ(r.ax, c.error);
        EXPECT_EQ(state(), before);
        EXPECT_EQ(read_handle(kept, 2), "MZ") << "the parent's handles stay";
        Regs rewind;
        rewind.bx = kept;
        dos(0x4200, rewind);
    }
}

// A header whose minimum is above its maximum still gets its minimum.
TEST_F(ExecTest, TheChildsBlockHoldsAtLeastItsMinimum) {
    std::uint16_t block = 0;
    dos_().add_program("minimum", [&] {
        std::uint16_t psp = dos(0x6200).bx;
        block = static_cast<std::uint16_t>(pc::peekw(psp, 2) - psp);
    });
    test::write_file(d_ / "minimum.exe",
                     pc::dos::make_executable("minimum", {child_image_, {}, 0x800, 0x10}));
    ASSERT_FALSE(exec("D:\\MINIMUM.EXE").carry());
    EXPECT_GE(block, 0x10 + sizeof child_image_ / 16 + 0x800);
}

TEST_F(ExecTest, TheChildSeesItsTailEnvironmentPathAndParent) {
    ChildView seen;
    add_child("viewer", "viewer.exe", [&] { seen = look_around(); });
    fs::create_directory(c_ / "work");
    test::write_file(c_ / "work" / "copy.exe", test::read_file(d_ / "viewer.exe"));

    ASSERT_FALSE(exec("D:\\VIEWER.EXE", " flc.flc  /X").carry());
    EXPECT_EQ(seen.tail, " flc.flc  /X");
    EXPECT_EQ(seen.parent, kParentPsp);
    EXPECT_EQ(seen.program_path, "D:\\VIEWER.EXE");
    EXPECT_EQ(seen.environment, (std::vector<std::string>{"COMSPEC=D:\\COMMAND.COM", "PATH=D:\\"}));
    EXPECT_NE(seen.psp, kParentPsp);

    open(0x3B00, "WORK");
    ASSERT_FALSE(exec("copy.exe").carry());
    EXPECT_EQ(seen.program_path, "C:\\WORK\\COPY.EXE") << "argv[0] is the file's full path";
    EXPECT_EQ(seen.tail, "");

    // An environment of the parent's choosing.
    const char block[] = "ONLY=1\0\0";
    pc::copy_to(kScratch + 0x80, 0, block, sizeof block);
    ASSERT_FALSE(exec("copy.exe", "", kScratch + 0x80).carry());
    EXPECT_EQ(seen.environment, std::vector<std::string>{"ONLY=1"});
}

TEST_F(ExecTest, TheChildsVectorsAreBackAndCtrlBreakEndsTheChildOnly) {
    pc::FarPtr parent_break = pc::native_code([](Regs&) {});
    pc::pokew(0, 0x23 * 4, parent_break.offset);
    pc::pokew(0, 0x23 * 4 + 2, parent_break.segment);
    add_child("hooks", "hooks.exe", [] {
        pc::FarPtr own = pc::native_code([](Regs& r) { r.set_carry(true); });
        Regs r;
        r.ax = 0x2523;
        r.ds = own.segment;
        r.dx = own.offset;
        pc::intr(0x21, r);
        for (;;) dos(0x0800);  // waits for keys until Ctrl-Break ends it
    });
    pc_.machine->run_until(pc::now() + pc::milliseconds(10));
    pc_.machine->clock().schedule(pc::now() + pc::milliseconds(50),
                                  [this] { pc::press_key(*pc_.machine, "ctrl+break"); });
    ASSERT_FALSE(exec("D:\\HOOKS.EXE").carry());
    EXPECT_EQ(ended, 0x0100) << "ended by Ctrl-Break";
    EXPECT_EQ(pc::peekw(0, 0x23 * 4), parent_break.offset);
    EXPECT_EQ(pc::peekw(0, 0x23 * 4 + 2), parent_break.segment);
    EXPECT_EQ(dos(0x6200).bx, kParentPsp);
}

TEST_F(ExecTest, ABreakTheChildNeverMetEndsWithIt) {
    int parent_breaks = 0;
    pc::FarPtr parent_break = pc::native_code([&](Regs&) { ++parent_breaks; });
    pc::pokew(0, 0x23 * 4, parent_break.offset);
    pc::pokew(0, 0x23 * 4 + 2, parent_break.segment);
    for (const char* key : {"ctrl+break", "ctrl+c"}) {
        // The child waits without a console call, a key typed behind the break.
        add_child("busy", "busy.exe", [this, key] {
            pc::press_key(*pc_.machine, key);
            pc_.machine->clock().schedule(pc::now() + pc::milliseconds(100),
                                          [this] { pc::press_key(*pc_.machine, "x"); });
            pc::Time until = pc::now() + pc::milliseconds(300);
            while (pc::now() < until) pc::poll();
        });
        ASSERT_FALSE(exec("D:\\BUSY.EXE").carry());
        EXPECT_EQ(ended, 0x0000) << key;
        EXPECT_EQ(dos(0x0B00).al(), 0xFF) << key;
        EXPECT_EQ(parent_breaks, 0) << key;
        EXPECT_EQ(dos(0x0800).al(), 'x') << key << ": the key behind the break stays";
    }
}

TEST_F(ExecTest, HandlesAreSharedWithTheChildAndFollowRedirection) {
    test::write_file(c_ / "in.txt", Bytes{'a', 'b', 'c', 'd'});
    std::uint16_t in = open(0x3D00, "IN.TXT");
    std::string child_read;
    add_child("reader", "reader.exe", [&] {
        child_read = read_handle(in, 2);
        Regs r;
        r.bx = in;
        EXPECT_FALSE(dos(0x3E00, r).carry());
        put_string(kPath, "out$");
        r = {};
        r.ds = kScratch;
        r.dx = kPath;
        dos(0x0900, r);
        r = {};
        r.dx = '!';
        dos(0x0200, r);
    });
    // Standard output to a file for the child's time, as an interpreter's ">" does it.
    std::uint16_t out = open(0x3C00, "OUT.TXT");
    Regs r;
    r.bx = 1;
    std::uint16_t saved = dos(0x4500, r).ax;
    r.bx = out;
    r.cx = 1;
    ASSERT_FALSE(dos(0x4600, r).carry());
    r = {};
    r.bx = 1;
    EXPECT_EQ(dos(0x4400, r).dx & 0x80, 0) << "standard output is a file now";

    ASSERT_FALSE(exec("D:\\READER.EXE").carry());
    EXPECT_EQ(child_read, "ab");
    EXPECT_EQ(read_handle(in, 2), "cd") << "open in the parent, at the shared position";

    r = {};
    r.bx = saved;
    r.cx = 1;
    ASSERT_FALSE(dos(0x4600, r).carry());
    r.bx = 1;
    EXPECT_EQ(dos(0x4400, r).dx, 0x80D3) << "the console again";
    for (std::uint16_t h : {saved, out}) {
        r.bx = h;
        EXPECT_FALSE(dos(0x3E00, r).carry());
    }
    EXPECT_EQ(test::read_file(c_ / "out.txt"), (Bytes{'o', 'u', 't', '!'}));
}

TEST_F(ExecTest, TheSystemDriveRefusesEveryWriteAndStaysInItsFolder) {
    add_child("known", "known.exe", [] {});
    fs::create_directory(d_ / "sub");
    test::write_file(top_ / "outside.exe", test::read_file(d_ / "known.exe"));
    fs::create_symlink(top_ / "outside.exe", d_ / "link.exe");
    auto before = test::read_file(d_ / "known.exe");
    struct Case {
        std::uint16_t ax;
        const char* path;
        std::uint16_t error;
    };
    using namespace pc::dos;
    const Case cases[] = {
        {0x3C00, "D:\\NEW.TXT", kErrorWriteProtected},
        {0x3C00, "D:\\KNOWN.EXE", kErrorWriteProtected},
        {0x3D01, "D:\\KNOWN.EXE", kErrorWriteProtected},
        {0x3D02, "D:\\KNOWN.EXE", kErrorWriteProtected},
        {0x4100, "D:\\KNOWN.EXE", kErrorWriteProtected},
        {0x3900, "D:\\NEWDIR", kErrorWriteProtected},
        {0x3A00, "D:\\SUB", kErrorWriteProtected},
        {0x3D00, "D:\\..\\OUTSIDE.EXE", kErrorPathNotFound},
        {0x3D00, "D:\\SUB\\..\\..\\C\\X", kErrorPathNotFound},
        {0x3D00, "D:\\LINK.EXE", kErrorAccessDenied},
        {0x4B00, "D:\\LINK.EXE", kErrorAccessDenied},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        Regs r = c.ax == 0x4B00 ? exec(c.path) : [&] {
            put_string(kPath, c.path);
            Regs q;
            q.ds = kScratch;
            q.dx = kPath;
            return dos(c.ax, q);
        }();
        EXPECT_TRUE(r.carry());
        EXPECT_EQ(r.ax, c.error);
    }
    EXPECT_EQ(test::read_file(d_ / "known.exe"), before);
    EXPECT_FALSE(fs::exists(d_ / "new.txt"));
    EXPECT_FALSE(fs::exists(d_ / "newdir"));
    EXPECT_TRUE(fs::exists(d_ / "sub"));
    std::uint16_t h = open(0x3D00, "D:\\KNOWN.EXE");
    EXPECT_EQ(read_handle(h, 2), "MZ") << "reading is fine";
}

}  // namespace
