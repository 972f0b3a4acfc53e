// audio.wav: streamed with a header right after every block, RF64 past the RIFF limit,
// and honest about what reached the disk when a write fails.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "host/runner.h"
#include "host/wav.h"
#include "tests/host/host_support.h"

namespace {

namespace fs = std::filesystem;
using namespace host_test;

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
