// A built program's start as a user meets it: a display that never answers, a window that
// cannot be opened, signals at any moment, a disk that fills up, a process killed while
// it writes a picture. Each run is a process of its own.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "host/frontend.h"
#include "tests/harness/png.h"
#include "tests/host/host_support.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

fs::path built(const std::string& program) {
    return fs::read_symlink("/proc/self/exe").parent_path() / program / program;
}

std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

using host_test::TempFolder;

// Environment variables, a value or none (unset); those not named are inherited.
using Environment = std::map<std::string, std::optional<std::string>>;

// A built program started in a process of its own, standard error into a file.
class Started {
  public:
    Started(const fs::path& program, const Environment& changes, const fs::path& errors,
            std::function<void()> in_child = {}) {
        std::vector<std::string> entries;
        for (char** e = environ; *e; ++e) {
            std::string entry = *e;
            std::string name = entry.substr(0, entry.find('='));
            if (!changes.contains(name)) entries.push_back(entry);
        }
        for (const auto& [name, value] : changes) {
            if (value) entries.push_back(name + "=" + *value);
        }
        std::vector<char*> envp;
        for (std::string& e : entries) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string path = program.string();
        char* argv[] = {path.data(), nullptr};
        pid_ = fork();
        if (pid_ == 0) {
            int null = open("/dev/null", O_WRONLY);
            int err = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(null, 1);
            dup2(err, 2);
            if (in_child) in_child();
            execve(argv[0], argv, envp.data());
            _exit(127);
        }
    }
    ~Started() {
        if (pid_ > 0 && !status_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }

    pid_t pid() const { return pid_; }
    void signal(int number) const { kill(pid_, number); }

    // The wait status, or nothing when it had not ended within `bound` (it is then killed).
    std::optional<int> wait(std::chrono::milliseconds bound = 30s) {
        auto until = std::chrono::steady_clock::now() + bound;
        while (!status_) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                status_ = status;
                break;
            }
            if (std::chrono::steady_clock::now() > until) {
                kill(pid_, SIGKILL);
                waitpid(pid_, nullptr, 0);
                status_ = -1;
                return std::nullopt;
            }
            std::this_thread::sleep_for(5ms);
        }
        if (*status_ == -1) return std::nullopt;
        return status_;
    }

  private:
    pid_t pid_ = -1;
    std::optional<int> status_;
};

int lines(const std::string& text) {
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

// The capture an earlier run left, to see whether a run removed it.
const std::vector<std::string> kEarlier = {"snap1.png", "last.png", "console.txt", "audio.wav"};

void leave_earlier_capture(const fs::path& folder) {
    fs::create_directories(folder);
    for (const auto& name : kEarlier) std::ofstream(folder / name) << "earlier";
    std::ofstream(folder / "keep.txt") << "mine";
}

bool earlier_capture_is_there(const fs::path& folder) {
    for (const auto& name : kEarlier) {
        if (read_text(folder / name) != "earlier") return false;
    }
    return read_text(folder / "keep.txt") == "mine";
}

// An X server that takes connections and never answers: a TCP port that listens, and
// nobody reads. DISPLAY names it as 127.0.0.1:N.
class DeafDisplay {
  public:
    DeafDisplay() {
        for (int number = 100 + getpid() % 400; number < 1000 && name_.empty(); ++number) {
            int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(static_cast<std::uint16_t>(6000 + number));
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                listen(fd, 16) == 0) {
                fd_ = fd;
                name_ = "127.0.0.1:" + std::to_string(number);
            } else {
                close(fd);
            }
        }
    }
    ~DeafDisplay() {
        if (fd_ >= 0) close(fd_);
    }
    const std::string& name() const { return name_; }

  private:
    int fd_ = -1;
    std::string name_;
};

Environment headless_start(const fs::path& capture) {
    return {{"PC_CAPTURE", capture.string()},  {"PC_FRONTEND", std::nullopt},
            {"PC_KEYS", std::nullopt},         {"PC_TIME_LIMIT", "0.3"},
            {"DISPLAY", std::nullopt},         {"WAYLAND_DISPLAY", std::nullopt},
            {"SDL_VIDEODRIVER", std::nullopt}, {"XDG_RUNTIME_DIR", std::nullopt}};
}

// A window asked for where none can be opened: one line of ours (no library's), status 2,
// and the earlier run's capture untouched.
TEST(Start, AWindowThatCannotBeOpenedLeavesTheEarlierCaptureAndSaysSoInOneLine) {
    auto program = built("texintro");
    if (!fs::exists(program)) GTEST_SKIP() << "texintro is not built";
    TempFolder temp;
    leave_earlier_capture(temp / "capture");
    Environment env = headless_start(temp / "capture");
    env["PC_FRONTEND"] = "window";
    env["PC_KEYS"] = "1s:snap";
    Started run(program, env, temp / "errors.txt");
    auto status = run.wait();
    ASSERT_TRUE(status);
    ASSERT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 2);
    std::string errors = read_text(temp / "errors.txt");
    EXPECT_EQ(lines(errors), 1) << errors;
    EXPECT_EQ(errors.rfind("texintro: setting PC_FRONTEND: the window could not be opened", 0), 0u)
        << errors;
    EXPECT_TRUE(earlier_capture_is_there(temp / "capture"));
}

// A display that accepts the connection and never answers is no display, found out in a
// few seconds: the default front end runs headless with a note, a window asked for is a
// bad setting, and a signal meanwhile ends the run as it would later.
TEST(Start, ADisplayThatNeverAnswersIsNoDisplay) {
#ifndef PC_HAVE_SDL2
    GTEST_SKIP() << "this build has no window front end";
#endif
    auto program = built("texintro");
    if (!fs::exists(program)) GTEST_SKIP() << "texintro is not built";
    DeafDisplay deaf;
    if (deaf.name().empty()) GTEST_SKIP() << "no free port for the display";
    struct Case {
        const char* name;
        const char* frontend;
        int signal;  // sent after 1 s, while the display is waited for
        int status;
    };
    for (const Case& c : {Case{"default", nullptr, 0, 124}, Case{"window", "window", 0, 2},
                          Case{"SIGTERM", nullptr, SIGTERM, 128 + SIGTERM},
                          Case{"SIGINT", nullptr, SIGINT, 128 + SIGINT}}) {
        SCOPED_TRACE(c.name);
        TempFolder temp;
        Environment env = headless_start(temp / "capture");
        env["DISPLAY"] = deaf.name();
        if (c.frontend) env["PC_FRONTEND"] = c.frontend;
        Started run(program, env, temp / "errors.txt");
        if (c.signal) {
            std::this_thread::sleep_for(1s);
            run.signal(c.signal);
        }
        auto status = run.wait();
        ASSERT_TRUE(status) << "still running";
        ASSERT_TRUE(WIFEXITED(*status)) << "killed by signal " << WTERMSIG(*status);
        EXPECT_EQ(WEXITSTATUS(*status), c.status);
        std::string errors = read_text(temp / "errors.txt");
        EXPECT_EQ(lines(errors), c.signal ? 2 : 1) << errors;
        EXPECT_NE(errors.find(deaf.name() + " does not answer"), std::string::npos) << errors;
        if (c.status != 2) {
            EXPECT_TRUE(fs::exists(temp / "capture" / "last.png"));
            EXPECT_TRUE(fs::exists(temp / "capture" / "console.txt"));
        }
    }
}

// Whenever SIGINT or SIGTERM comes, the run either had not begun (the process ends by the
// signal, the earlier capture untouched) or ends with 128 + N and its capture written;
// never a removed capture and no new one, never a part-written picture.
TEST(Start, ASignalAtAnyMomentOfTheStartEndsTheRunInOrder) {
    auto program = built("texintro");
    if (!fs::exists(program)) GTEST_SKIP() << "texintro is not built";
    std::mt19937 random(7);
    int before = 0, after = 0;
    for (int i = 0; i < 40; ++i) {
        TempFolder temp;
        leave_earlier_capture(temp / "capture");
        Environment env = headless_start(temp / "capture");
        env["PC_FRONTEND"] = "headless";
        env["PC_KEYS"] = "0.01s:snap";
        env["PC_TIME_LIMIT"] = "60";
        const int signal = i % 2 ? SIGINT : SIGTERM;
        const auto moment = std::chrono::microseconds(random() % 25000);
        Started run(program, env, temp / "errors.txt");
        std::this_thread::sleep_for(moment);
        run.signal(signal);
        auto status = run.wait();
        SCOPED_TRACE("signal " + std::to_string(signal) + " after " +
                     std::to_string(moment.count()) + " us");
        ASSERT_TRUE(status);
        fs::path capture = temp / "capture";
        if (WIFSIGNALED(*status)) {
            ++before;
            EXPECT_EQ(WTERMSIG(*status), signal);
            EXPECT_TRUE(earlier_capture_is_there(capture));
            continue;
        }
        ++after;
        ASSERT_TRUE(WIFEXITED(*status));
        EXPECT_EQ(WEXITSTATUS(*status), 128 + signal) << read_text(temp / "errors.txt");
        EXPECT_NE(read_text(capture / "console.txt"), "earlier");
        EXPECT_GT(test::read_png(capture / "last.png").width, 0);
        if (fs::exists(capture / "snap1.png")) {
            EXPECT_GT(test::read_png(capture / "snap1.png").width, 0);
        }
        for (const auto& entry : fs::directory_iterator(capture)) {
            EXPECT_NE(entry.path().extension(), ".part") << entry.path();
        }
    }
    RecordProperty("ended_before_the_start", before);
    RecordProperty("ended_in_order", after);
}

// A disk that fills up (the file-size limit of the process) while pictures bigger than a
// write buffer are written: one line of ours naming every file that failed.
TEST(Start, AFullDiskIsOneLineOfOurs) {
    auto program = built("musicshow");
    if (!fs::exists(program)) GTEST_SKIP() << "musicshow is not built";
    TempFolder temp;
    Environment env = headless_start(temp / "capture");
    env["PC_FRONTEND"] = "headless";
    env["PC_KEYS"] = "3s:snap";
    env["PC_TIME_LIMIT"] = "4";
    Started run(program, env, temp / "errors.txt", [] {
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{8000, 8000};
        setrlimit(RLIMIT_FSIZE, &limit);
    });
    auto status = run.wait();
    ASSERT_TRUE(status && WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 123);
    std::string errors = read_text(temp / "errors.txt");
    EXPECT_EQ(lines(errors), 1) << errors;
    EXPECT_EQ(errors.rfind("musicshow: cannot write ", 0), 0u) << errors;
    for (const char* name : {"snap1.png", "last.png", "audio.wav"}) {
        EXPECT_NE(errors.find(name), std::string::npos) << errors;
    }
    EXPECT_FALSE(fs::exists(temp / "capture" / "snap1.png")) << "no part of a picture";
}

// A process killed while it writes a picture leaves the picture whole or not at all.
TEST(Start, APictureIsWholeOrAbsentWhenItsWriterIsKilled) {
    TempFolder temp;
    const fs::path path = temp / "big.png";
    // Noise of more than 256 colours: an RGB PNG that takes a while to encode.
    pc::vga::Frame frame{2400, 1800, {}};
    std::mt19937 random(1);
    frame.pixels.resize(static_cast<std::size_t>(frame.width) * frame.height);
    for (auto& pixel : frame.pixels) pixel = random() & 0xFFFFFF;
    const fs::path first_written = temp / "first-written";
    auto started = std::chrono::steady_clock::now();
    pid_t child = fork();
    if (child == 0) {
        host::write_png(frame, path.string());
        std::ofstream(first_written) << "yes";
        for (;;) host::write_png(frame, path.string());
    }
    for (int i = 0; i < 30000 && !fs::exists(first_written); ++i) {
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_TRUE(fs::exists(first_written)) << "the first picture was not written";
    // Killed half way through writing the file again.
    std::this_thread::sleep_for((std::chrono::steady_clock::now() - started) / 2);
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    EXPECT_EQ(test::read_png(path).width, frame.width)
        << "a part-written picture under the capture's name";
}

}  // namespace
