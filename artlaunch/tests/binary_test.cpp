// The built program, headless, on both roads: the snapshots of the logo and of the player's
// picture, the ANSI screen at the end, and nothing left behind.
#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "artlaunch/assets.h"
#include "artlaunch/tests/launch_run.h"
#include "artlaunch/tests/outside.h"
#include "tests/harness/files.h"
#include "tests/harness/headless.h"
#include "tests/harness/png.h"

namespace {

namespace fs = std::filesystem;

struct HeadlessRun {
    test::TempDir folder{"artlaunch"};
    fs::path capture = folder / "capture";
    fs::path start = folder / "start";
    int status = -1;

    explicit HeadlessRun(const test::Settings& settings) {
        fs::create_directory(start);
        test::Settings all{{"PC_TIME_LIMIT", "30"}, {"PC_CAPTURE", capture.string()}};
        all.insert(all.end(), settings.begin(), settings.end());
        status = test::run_headless(ARTLAUNCH_BIN, all, start);
    }
    std::vector<std::uint32_t> png(const char* name, int& width, int& height) const {
        pc::vga::Frame frame = test::read_png(capture / name);
        width = frame.width;
        height = frame.height;
        return frame.pixels;
    }
    std::string console() const { return test::file_text(capture / "console.txt"); }
};

bool ends_with_the_ansi_screen(const std::string& console) {
    launch_test::Bytes a = launch_test::gen_file("ansi.ans");
    std::string typed(a.begin(), a.end());
    return console.size() >= typed.size() && console.substr(console.size() - typed.size()) == typed;
}

TEST(HeadlessProgram, LogoRoadSnapsTheLogoAndEndsOnTheAnsiScreen) {
    HeadlessRun run(test::Settings{{"PC_KEYS", "1s:b,2.5s:snap,3s:space"}});
    ASSERT_EQ(run.status, 0);
    int width = 0, height = 0;
    auto snap = run.png("snap1.png", width, height);
    ASSERT_EQ(width, 320);
    ASSERT_EQ(height, 240);
    for (int y = 0; y < 240; ++y) {
        for (int x = 0; x < 320; ++x) {
            const std::uint8_t* c = &tlpal[tlbmp[(y * 200 / 240) * 320 + x] * 3];
            std::uint32_t rgb =
                outside::widen(c[0]) << 16 | outside::widen(c[1]) << 8 | outside::widen(c[2]);
            ASSERT_EQ(snap[y * 320 + x], rgb) << x << "," << y;
        }
    }
    auto last = run.png("last.png", width, height);
    EXPECT_EQ(width, 720);
    EXPECT_EQ(height, 540);
    EXPECT_TRUE(ends_with_the_ansi_screen(run.console()));
    EXPECT_TRUE(fs::is_empty(run.start));
}

TEST(HeadlessProgram, PlayerRoadSnapsThePictureFfmpegDecodes) {
    HeadlessRun run({{"PC_SVGA", "et4000"}, {"PC_KEYS", "1s:a,4s:snap,5s:space"}});
    ASSERT_EQ(run.status, 0);
    int width = 0, height = 0;
    auto snap = run.png("snap1.png", width, height);
    ASSERT_EQ(width, 640);
    ASSERT_EQ(height, 480);
    auto rgb = outside::ffmpeg_first_frame(std::string(ARTLAUNCH_GEN) + "/flc.flc", 640, 480);
    ASSERT_EQ(rgb.size(), 640u * 480 * 3) << "ffmpeg is needed (scripts/setup)";
    for (std::size_t i = 0; i < snap.size(); ++i) {
        // The player loads the palette's 8-bit values into the 6-bit DAC.
        std::uint32_t expected = outside::widen(rgb[i * 3] >> 2) << 16 |
                                 outside::widen(rgb[i * 3 + 1] >> 2) << 8 |
                                 outside::widen(rgb[i * 3 + 2] >> 2);
        ASSERT_EQ(snap[i], expected) << "pixel " << i % 640 << "," << i / 640;
    }
    EXPECT_TRUE(ends_with_the_ansi_screen(run.console()));
    EXPECT_TRUE(fs::is_empty(run.start));
}

// The built program started in `start` by a user whose umask is 0777, so that the work
// directory is made unreadable; as nobody when the tests run as root, who reads it anyway.
int run_with_umask_0777(const fs::path& start, const fs::path& capture) {
    constexpr uid_t kNobody = 65534;
    bool root = geteuid() == 0;
    if (root) {
        fs::permissions(start.parent_path(), fs::perms::others_exec, fs::perm_options::add);
        if (chown(start.c_str(), kNobody, kNobody) != 0 ||
            chown(capture.c_str(), kNobody, kNobody) != 0)
            return -1;
    }
    std::string program = ARTLAUNCH_BIN;
    std::vector<std::string> entries{"PC_FRONTEND=headless", "PC_TIME_LIMIT=30",
                                     "PC_CAPTURE=" + capture.string()};
    std::vector<char*> argv{program.data(), nullptr}, envp;
    for (std::string& e : entries) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        if (root && (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0))
            _exit(126);
        umask(0777);
        if (chdir(start.c_str()) != 0) _exit(127);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(HeadlessProgram, AWorkDirectoryThatCannotBeReadIsRemovedAtTheStop) {
    test::TempDir folder{"artlaunch"};
    fs::path start = folder / "start", capture = folder / "capture";
    fs::create_directory(start);
    fs::create_directory(capture);
    EXPECT_EQ(run_with_umask_0777(start, capture), artlaunch::EXIT_WRITE);
    EXPECT_TRUE(fs::is_empty(start)) << "sample is left";
}

}  // namespace
