// The runner and the headless front end: settings as read, the capture folder, how a run
// ends, and what it leaves in the capture folder whatever happened.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/frontend.h"
#include "host/keyscript.h"
#include "host/runner.h"
#include "host/settings.h"
#include "host/wav.h"
#include "pc/api.h"

namespace {

namespace fs = std::filesystem;

// A folder of the test's own, removed with it.
struct TempFolder {
    TempFolder() {
        path = fs::temp_directory_path() /
               ("pc_host_" + std::to_string(getpid()) + "_" + std::to_string(++count));
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~TempFolder() { fs::remove_all(path); }
    fs::path operator/(const std::string& name) const { return path / name; }
    fs::path path;
    static inline int count = 0;
};

host::Settings headless_in(const fs::path& capture) {
    host::Settings settings;
    settings.frontend = host::FrontendKind::headless;
    settings.capture = capture.string();
    settings.board.sound.card = pc::sound::Card::none;
    return settings;
}

const std::uint8_t kImage[16] = {};

host::Program program(std::function<void()> entry) {
    host::Program p;
    p.name = "hosttest";
    p.entry = std::move(entry);
    p.image.bytes = kImage;
    return p;
}

void print(const std::string& text) {
    for (char c : text) {
        pc::Regs r;
        r.ax = 0x0200;
        r.dx = static_cast<std::uint8_t>(c);
        pc::intr(0x21, r);
    }
}

void wait_for_ever() {
    for (;;) pc::poll();
}

std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

host::Settings settings_with(const std::string& name, const std::string& value) {
    return host::read_settings(
        [&](const char* n) -> const char* { return name == n ? value.c_str() : nullptr; });
}

std::string setting_error(const std::string& name, const std::string& value) {
    try {
        host::Settings s = settings_with(name, value);
        host::check_settings(s);
        for (const host::ScriptItem& item : host::parse_key_script(s.keys)) (void)item;
    } catch (const host::SettingError& e) {
        return e.what();
    }
    return "";
}

TEST(Settings, TimesAreDecimalFiniteAndWithinTheLongestLimit) {
    struct Case {
        const char* name;
        const char* value;
        pc::Time expected;  // -1: a bad value
    };
    const Case cases[] = {
        {"PC_TIME_LIMIT", "640", pc::seconds(640)},
        {"PC_TIME_LIMIT", "2.5", pc::milliseconds(2500)},
        {"PC_TIME_LIMIT", ".001", pc::milliseconds(1)},
        {"PC_TIME_LIMIT", "1000000", pc::seconds(1e6)},
        {"PC_TIME_LIMIT", "0.0005", -1},  // below 1 ms
        {"PC_TIME_LIMIT", "1e-300", -1},
        {"PC_TIME_LIMIT", " 640", -1},
        {"PC_TIME_LIMIT", "640 ", -1},
        {"PC_TIME_LIMIT", "+640", -1},
        {"PC_TIME_LIMIT", "6.4e2", -1},
        {"PC_TIME_LIMIT", "0x280", -1},
        {"PC_TIME_LIMIT", "inf", -1},
        {"PC_TIME_LIMIT", "nan", -1},
        {"PC_TIME_LIMIT", "1000000.5", -1},
        {"PC_TIME_LIMIT", ".", -1},
        {"PC_KEYS", "2.5s:space", pc::milliseconds(2500)},
        {"PC_KEYS", "250ms:space", pc::milliseconds(250)},
        {"PC_KEYS", "0.0000000015s:space", 1},  // finer than a nanosecond: dropped
        {"PC_KEYS", "1000000s:space", pc::seconds(1e6)},
        {"PC_KEYS", "1e10s:space", -1},
        {"PC_KEYS", "99999999999999999999s:space", -1},
        {"PC_KEYS", "infs:space", -1},
        {"PC_KEYS", "nans:space", -1},
        {"PC_KEYS", "0x10s:space", -1},
        {"PC_KEYS", "-1s:space", -1},
        {"PC_KEYS", "1000001s:space", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + "=" + c.value);
        if (c.expected < 0) {
            EXPECT_NE(setting_error(c.name, c.value), "");
            continue;
        }
        host::Settings s = settings_with(c.name, c.value);
        pc::Time got = std::string(c.name) == "PC_KEYS" ? host::parse_key_script(s.keys).at(0).at
                                                        : s.board.machine.time_limit;
        EXPECT_EQ(got, c.expected);
    }
}

TEST(Settings, ErrorsQuoteAShortPrintableExcerpt) {
    for (const std::string& value : {std::string("12\n34\x1b[2J"), std::string(100000, '7')}) {
        std::string error = setting_error("PC_MEMORY", value);
        EXPECT_LT(error.size(), 160u) << error;
        for (char c : error) EXPECT_TRUE(c >= 0x20 && c < 0x7F) << error;
    }
    EXPECT_NE(setting_error("PC_MEMORY", std::string(100000, '7')).find("100000 characters"),
              std::string::npos);
    EXPECT_NE(setting_error("PC_MEMORY", "12\n").find("'12\\x0A'"), std::string::npos);
}

TEST(CaptureFolder, ABadFolderIsASettingError) {
    TempFolder temp;
    std::ofstream(temp / "a-file") << "x";
    // /sys/kernel refuses new files even to root, whom the permissions let in.
    for (const fs::path& bad : {fs::path("/proc/nope"), fs::path("/sys/kernel"), temp / "a-file",
                                temp / "a-file" / "sub"}) {
        SCOPED_TRACE(bad.string());
        if (!fs::exists(bad.parent_path())) continue;
        auto settings = headless_in(bad);
        EXPECT_THROW(host::run_program(program([] {}), settings), host::SettingError);
    }
    // A window run that takes no snap leaves the folder alone.
    auto window = headless_in("/proc/nope");
    window.frontend = host::FrontendKind::window;
    EXPECT_NO_THROW(host::prepare_capture_folder(window));
    window.keys = "1s:snap";
    EXPECT_THROW(host::prepare_capture_folder(window), host::SettingError);
}

TEST(CaptureFolder, ARunRemovesTheFilesOfItsOwnNamesOnly) {
    TempFolder temp;
    const std::vector<std::string> own = {"snap1.png",      "snap2.png",    "snap17.png",
                                          "last.png",       "console.txt",  "audio.wav",
                                          "snap3.png.part", "last.png.part"};
    // Names a run never writes: snapshots are numbered from 1, without leading zeros.
    const std::vector<std::string> others = {
        "snap.png",  "snapx.png",  "snap2.png.bak", "Last.png", "notes.txt",    "audio.wav~",
        "snap0.png", "snap01.png", "snap000.png",   "x.part",   "snap.png.part"};
    for (const auto& name : own) std::ofstream(temp / name) << "old";
    for (const auto& name : others) std::ofstream(temp / name) << "mine";
    fs::create_directory(temp / "keep");
    std::ofstream(temp / "keep" / "last.png") << "mine";

    ASSERT_EQ(host::run_program(program([] { print("new"); }), headless_in(temp.path)), 0);
    for (const auto& name :
         {"snap1.png", "snap2.png", "snap17.png", "audio.wav", "snap3.png.part", "last.png.part"}) {
        EXPECT_FALSE(fs::exists(temp / name)) << name;
    }
    EXPECT_NE(read_text(temp / "last.png"), "old");
    EXPECT_EQ(read_text(temp / "console.txt"), "new");
    for (const auto& name : others) EXPECT_EQ(read_text(temp / name), "mine") << name;
    EXPECT_EQ(read_text(temp / "keep" / "last.png"), "mine");
}

// A window run writes only snapshots: an earlier headless run's other files stay.
TEST(CaptureFolder, AWindowRunRemovesOnlyTheSnapshotsItWrites) {
    TempFolder temp;
    for (const char* name : {"snap1.png", "snap4.png", "last.png", "console.txt", "audio.wav"}) {
        std::ofstream(temp / name) << "old";
    }
    auto window = headless_in(temp.path);
    window.frontend = host::FrontendKind::window;
    window.keys = "1s:snap";
    host::check_capture_folder(window);
    EXPECT_TRUE(fs::exists(temp / "snap1.png")) << "checking removes nothing";
    host::prepare_capture_folder(window);
    EXPECT_FALSE(fs::exists(temp / "snap1.png"));
    EXPECT_FALSE(fs::exists(temp / "snap4.png"));
    for (const char* name : {"last.png", "console.txt", "audio.wav"}) {
        EXPECT_EQ(read_text(temp / name), "old") << name;
    }
}

// A program DOS cannot load is a machine fault, whatever the state of the capture folder;
// the folder is made when the settings are checked, before anything runs.
TEST(Runner, ALoadFailureIsAMachineFaultEvenInAFolderNotYetMade) {
    TempFolder temp;
    auto settings = headless_in(temp / "new" / "folder");
    settings.board.machine.memory_kib = 64;
    host::Program big = program([] { ADD_FAILURE() << "the program ran"; });
    big.image.min_extra_paragraphs = 0x2000;  // 128 KiB beyond the image
    testing::internal::CaptureStderr();
    int status = host::run_program(big, settings);
    std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, host::kMachineFaultStatus);
    EXPECT_EQ(errors, "hosttest: machine fault: not enough memory to load the program\n");
    EXPECT_TRUE(fs::exists(temp / "new" / "folder" / "console.txt"));
}

// A snapshot that cannot be written in the middle of the run ends it with one line and the
// host-error status; what else the run captured is still written.
TEST(Runner, ACaptureFileThatCannotBeWrittenIsAHostError) {
    TempFolder temp;
    fs::create_directory(temp / "snap1.png");  // in the way of the first snapshot
    auto settings = headless_in(temp.path);
    settings.keys = "1s:snap";
    bool ran_on = false;
    testing::internal::CaptureStderr();
    int status = host::run_program(program([&] {
                                       print("before");
                                       pc::Time end = pc::now() + pc::seconds(2);
                                       while (pc::now() < end) pc::poll();
                                       ran_on = true;
                                   }),
                                   settings);
    std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, host::kHostErrorStatus);
    EXPECT_FALSE(ran_on);
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
    EXPECT_NE(errors.find("snap1.png"), std::string::npos) << errors;
    EXPECT_TRUE(fs::exists(temp / "last.png"));
    EXPECT_EQ(read_text(temp / "console.txt"), "before");
}

// Nobody can press a key in a headless run: without a time limit it ends a while after the
// key script's last item.
TEST(Runner, AHeadlessRunEndsAfterItsKeyScriptWithTheTimeLimitStatus) {
    struct Case {
        const char* keys;
        pc::Time ends;
    };
    for (const Case& c : {Case{"", pc::seconds(10)}, Case{"2s:a,1s:snap", pc::seconds(12)}}) {
        SCOPED_TRACE(c.keys);
        TempFolder temp;
        auto settings = headless_in(temp.path);
        settings.keys = c.keys;
        pc::Time ended = 0;
        testing::internal::CaptureStderr();
        int status = host::run_program(program([&] {
                                           struct Note {
                                               pc::Time& at;
                                               ~Note() { at = pc::now(); }
                                           } note{ended};
                                           wait_for_ever();
                                       }),
                                       settings);
        std::string errors = testing::internal::GetCapturedStderr();
        EXPECT_EQ(status, host::kTimeLimitStatus);
        EXPECT_EQ(ended, c.ends);
        EXPECT_NE(errors.find("key script"), std::string::npos) << errors;
        EXPECT_TRUE(fs::exists(temp / "last.png"));
    }
    // A time limit of its own stands.
    TempFolder temp;
    auto settings = headless_in(temp.path);
    settings.board.machine.time_limit = pc::seconds(30);
    pc::Time ended = 0;
    EXPECT_EQ(host::run_program(program([&] {
                                    while (pc::now() < pc::seconds(25)) pc::poll();
                                    ended = pc::now();
                                }),
                                settings),
              0);
    EXPECT_GE(ended, pc::seconds(25));
}

TEST(Runner, ASignalEndsAHeadlessRunWithItsCaptureWritten) {
    for (int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        TempFolder temp;
        testing::internal::CaptureStderr();
        int status = host::run_program(program([&] {
                                           print("so far");
                                           std::raise(signal);
                                           wait_for_ever();
                                       }),
                                       headless_in(temp.path));
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(status, host::kSignalStatus + signal);
        EXPECT_TRUE(fs::exists(temp / "last.png"));
        EXPECT_EQ(read_text(temp / "console.txt"), "so far");
        struct sigaction now {};
        sigaction(signal, nullptr, &now);
        EXPECT_EQ(now.sa_handler, SIG_DFL) << "the run's handler is gone";
    }
}

// Standard output is UTF-8 text (code page 437 translated, escape sequences and line ends
// as they are); console.txt keeps the DOS bytes.
TEST(Runner, AHeadlessRunShowsWhatTheProgramPrintsOnStandardOutput) {
    TempFolder temp;
    const std::string dos =
        "Sorry, no VGA\r\n\x1b[1;31m\xDB\xB0\xC9\xCD\xBB\x01\x7F\x82\x07\x08\t\r\n";
    testing::internal::CaptureStdout();
    int status = host::run_program(program([&] { print(dos); }), headless_in(temp.path));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Sorry, no "
              "VGA\r\n\x1b[1;31m\u2588\u2591\u2554\u2550\u2557\u263A\u2302\u00E9\x07\x08\t\r\n");
    EXPECT_EQ(status, 0);
    EXPECT_EQ(read_text(temp / "console.txt"), dos);
}

// Ctrl+Alt+Del resets the machine: status 125 with its one line.
TEST(Runner, AMachineResetEndsTheRunWithItsStatusAndOneLine) {
    TempFolder temp;
    auto settings = headless_in(temp.path);
    settings.keys = "1s:ctrl+alt+del";
    testing::internal::CaptureStderr();
    int status = host::run_program(program(wait_for_ever), settings);
    std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, host::kMachineResetStatus);
    EXPECT_EQ(errors, "hosttest: the machine was reset (Ctrl+Alt+Del)\n");
    EXPECT_TRUE(fs::exists(temp / "last.png"));
}

// The header of a streamed file, as bytes.
struct WavHeader {
    std::string riff, ds64;
    std::uint64_t riff_size = 0, data_size = 0, ds64_riff = 0, ds64_data = 0;
};

WavHeader header_of(const fs::path& path) {
    std::string d = read_text(path);
    auto le = [&](std::size_t at, int bytes) {
        std::uint64_t v = 0;
        for (int i = 0; i < bytes; ++i) v |= std::uint64_t(std::uint8_t(d.at(at + i))) << (8 * i);
        return v;
    };
    return {d.substr(0, 4), d.substr(12, 4), le(4, 4), le(76, 4), le(20, 8), le(28, 8)};
}

std::vector<std::uint8_t> tone(std::size_t n) {
    std::vector<std::uint8_t> bytes(n);
    for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7);
    return bytes;
}

// The file is written as the run goes: memory holds one block, and the header's sizes
// are right at every moment.
TEST(Wav, TheFileIsStreamedAndItsHeaderIsRightAfterEveryBlock) {
    TempFolder temp;
    host::WavRecorder wav((temp / "a.wav").string());
    auto bytes = tone(100000);
    for (int i = 0; i < 100; ++i) wav.add(bytes, 22050, 1);  // 10 MB
    EXPECT_LE(wav.held_bytes(), 64u * 1024);
    WavHeader during = header_of(temp / "a.wav");
    EXPECT_EQ(during.riff, "RIFF");
    EXPECT_EQ(during.data_size, fs::file_size(temp / "a.wav") - 80);
    EXPECT_EQ(during.riff_size, fs::file_size(temp / "a.wav") - 8);
    wav.finish();
    EXPECT_EQ(header_of(temp / "a.wav").data_size, 10'000'000u);
    EXPECT_EQ(fs::file_size(temp / "a.wav"), 80u + 10'000'000u);
}

// Past what a RIFF chunk can hold the file becomes RF64 (at 4 GiB; here a small limit).
TEST(Wav, PastTheRiffLimitTheFileIsRf64WithItsTrueSizes) {
    TempFolder temp;
    const std::uint64_t limit = 1000;
    host::WavRecorder wav((temp / "a.wav").string(), limit);
    auto small = tone(500), more = tone(2501);
    wav.add(small, 11025, 1);
    wav.finish();
    EXPECT_EQ(header_of(temp / "a.wav").riff, "RIFF");

    host::WavRecorder big((temp / "b.wav").string(), limit);
    big.add(small, 11025, 1);
    big.add(more, 11025, 1);
    big.finish();
    WavHeader h = header_of(temp / "b.wav");
    EXPECT_EQ(h.riff, "RF64");
    EXPECT_EQ(h.ds64, "ds64");
    EXPECT_EQ(h.riff_size, 0xFFFFFFFFu);
    EXPECT_EQ(h.data_size, 0xFFFFFFFFu);
    EXPECT_EQ(h.ds64_data, 3001u);
    EXPECT_EQ(h.ds64_riff, fs::file_size(temp / "b.wav") - 8);
    int rate = 0, channels = 0;
    std::vector<std::uint8_t> samples;
    ASSERT_TRUE(host::read_wav((temp / "b.wav").string(), rate, channels, samples));
    EXPECT_EQ(samples.size(), 3001u);
    EXPECT_TRUE(std::equal(more.begin(), more.end(), samples.begin() + 500));
}

// A full disk (here the file-size limit of a child process): the write fails with a
// message naming the file, and the file's header claims what it holds.
TEST(Wav, AFailedWriteLeavesAFileThatClaimsWhatItHolds) {
    TempFolder temp;
    const fs::path path = temp / "audio.wav";
    pid_t child = fork();
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{200'000, 200'000};
        setrlimit(RLIMIT_FSIZE, &limit);
        host::WavRecorder wav(path.string());
        auto bytes = tone(30001);
        try {
            for (int i = 0; i < 20; ++i) wav.add(bytes, 22050, 1);
            wav.finish();
        } catch (const host::HostError& error) {
            std::string what = error.what();
            _exit(what.find(path.string()) != std::string::npos ? 3 : 4);
        }
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 3) << "a HostError naming the file";
    int rate = 0, channels = 0;
    std::vector<std::uint8_t> samples;
    ASSERT_TRUE(host::read_wav(path.string(), rate, channels, samples));
    EXPECT_EQ(header_of(path).data_size, samples.size());
    EXPECT_EQ(fs::file_size(path), 80 + samples.size());
    EXPECT_GT(samples.size(), 100'000u);
}

// The whole show on a disk that fills up (the file-size limit of its process): one line
// naming audio.wav, the host-error status, and a file that claims only what it holds.
TEST(Runner, AFullDiskEndsTheShowWithAHostErrorAndAnHonestAudioWav) {
    auto show = fs::read_symlink("/proc/self/exe").parent_path() / "musicshow" / "musicshow";
    if (!fs::exists(show)) GTEST_SKIP() << "musicshow is not built";
    TempFolder temp;
    const fs::path capture = temp / "capture";
    const fs::path errors = temp / "errors.txt";
    pid_t child = fork();
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{64 * 1024, 64 * 1024};
        setrlimit(RLIMIT_FSIZE, &limit);
        setenv("PC_FRONTEND", "headless", 1);
        setenv("PC_CAPTURE", capture.c_str(), 1);
        setenv("PC_KEYS", "20s:esc,25s:space", 1);
        unsetenv("PC_TIME_LIMIT");
        std::freopen("/dev/null", "w", stdout);
        std::freopen(errors.c_str(), "w", stderr);
        execl(show.c_str(), show.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), host::kHostErrorStatus);
    std::string message = read_text(errors);
    EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << message;
    EXPECT_NE(message.find("audio.wav"), std::string::npos) << message;
    int rate = 0, channels = 0;
    std::vector<std::uint8_t> samples;
    ASSERT_TRUE(host::read_wav((capture / "audio.wav").string(), rate, channels, samples));
    EXPECT_EQ(header_of(capture / "audio.wav").data_size, samples.size());
    EXPECT_EQ(fs::file_size(capture / "audio.wav"), 80 + samples.size());
    EXPECT_GT(samples.size(), 60'000u) << "what reached the disk stays";
    EXPECT_TRUE(fs::exists(capture / "last.png"));
}

}  // namespace
