// The player against an outside decoder (ffmpeg, frame by frame), and a headless run of
// the player on a 640x480 animation that writes a snapshot of the whole picture.
#include <gtest/gtest.h>

#include <cstdio>

#include "flcplay/tests/player_support.h"
#include "tests/harness/headless.h"
#include "tests/harness/png.h"

namespace {

using flctest::Bytes;
using pc::vga::svga::Model;

// Each picture the screen showed, in order, as 6-bit components of the w x h rectangle at
// the centre of a 640x480 frame.
std::vector<std::vector<std::uint32_t>> shown_pictures(const std::vector<flctest::Scan>& scans,
                                                       int w, int h) {
    std::vector<std::vector<std::uint32_t>> out;
    const int x0 = (640 - w) / 2, y0 = (480 - h) / 2;
    for (const flctest::Scan& s : scans) {
        if (s.frame.width != 640 || s.frame.height != 480) continue;
        std::vector<std::uint32_t> v;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                v.push_back((s.frame.pixels[static_cast<std::size_t>(y0 + y) * 640 + x0 + x] >> 2) &
                            0x3F3F3F);
        if (out.empty() || out.back() != v) out.push_back(std::move(v));
    }
    return out;
}

TEST(FlcOutside, FfmpegDecodesTheSamePicturesFrameByFrame) {
    const std::string ffmpeg = FLCPLAY_FFMPEG;
    if (ffmpeg.empty()) GTEST_SKIP() << "no ffmpeg here (scripts/setup installs it)";
    // An even width: ffmpeg 5.1 puts DELTA_FLC's last-pixel byte at the end of its own padded
    // line, not at the picture's last column, so an odd width differs there.
    constexpr int W = 64, H = 40;
    const Bytes file = flctest::sample_file(0xAF12, W, H, 40);
    const test::TempDir folder("flcplay_ffmpeg");
    const auto& dir = folder.path();
    test::write_file(dir / "anim.flc", file);

    const std::string command = ffmpeg + " -v error -i " + (dir / "anim.flc").string() +
                                " -f rawvideo -pix_fmt rgb24 -vsync passthrough - 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    Bytes raw;
    std::uint8_t buffer[65536];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        raw.insert(raw.end(), buffer, buffer + n);
    pclose(pipe);
    const std::size_t frame_bytes = W * H * 3;
    const std::size_t decoded = raw.size() / frame_bytes;
    ASSERT_GE(decoded, 5u) << "ffmpeg decoded " << raw.size() << " bytes";

    flctest::Player player(Model::et4000, dir, "ANIM.FLC");
    player.press_at(pc::milliseconds(600), "space");
    ASSERT_EQ(player.run(), 0);
    auto shown = shown_pictures(player.scans, W, H);
    ASSERT_FALSE(shown.empty());
    if (shown[0] != shown[1] && shown.size() > decoded)
        shown.erase(shown.begin());  // the blank mode
    ASSERT_GE(shown.size(), decoded);
    for (std::size_t f = 0; f < decoded; ++f) {
        int differing = 0;
        for (int i = 0; i < W * H; ++i) {
            const std::uint8_t* p = &raw[f * frame_bytes + 3u * i];
            std::uint32_t theirs = std::uint32_t(p[0] >> 2) << 16 | (p[1] >> 2) << 8 | p[2] >> 2;
            differing += theirs != shown[f][i];
        }
        EXPECT_EQ(differing, 0) << "frame " << f + 1;
    }
}

// The built program, started by the runner from its program file with the file name as
// its argument.
TEST(FlcOutside, AHeadlessRunOnEt4000WritesASnapshotOfTheWhole640x480Picture) {
    flctest::Palette palette{};
    for (int i = 0; i < 768; ++i) palette[i] = static_cast<std::uint8_t>(i * 7 + i / 3);
    const auto p1 = flctest::pattern(640, 480, 4), p2 = flctest::pattern(640, 480, 9);
    // A frame every 3 s: a whole 640x480 frame of short runs takes about a second on the
    // bus, a video byte and a call a run.
    const Bytes file = flctest::flic(
        0xAF12, 640, 480, 3000, 2,
        {flctest::frame({flctest::colour_256(palette, 0, 256), flctest::byte_run(p1)}),
         flctest::frame({flctest::delta_flc(p1, p2)}),
         flctest::frame({flctest::delta_flc(p2, p1)})});
    const test::TempDir folder("flcplay_headless");
    const auto& dir = folder.path();
    test::write_file(dir / "big.flc", file);
    ASSERT_EQ(
        test::run_headless(
            FLCPLAY_EXE,
            {{"PC_SVGA", "et4000"}, {"PC_KEYS", "3s:snap,3.5s:space"}, {"PC_CAPTURE", "capture"}},
            dir, {"big.flc"}),
        0);

    const pc::vga::Frame png = test::read_png(dir / "capture" / "snap1.png");
    ASSERT_EQ(png.width, 640);
    ASSERT_EQ(png.height, 480);
    const std::vector<std::uint32_t>& snap = png.pixels;
    const auto ref = flctest::reference_decode(file);
    // At 3 s the first frame is drawn and the second not begun: the picture is whole.
    bool matches_one = false;
    for (const auto& shown : ref) {
        bool same = true;
        for (int i = 0; i < 640 * 480 && same; ++i) {
            const std::uint8_t* c = &shown.dac[3 * shown.picture.pixels[i]];
            same = ((snap[i] >> 2) & 0x3F3F3F) == (std::uint32_t{c[0]} << 16 | c[1] << 8 | c[2]);
        }
        matches_one = matches_one || same;
    }
    EXPECT_TRUE(matches_one) << "the snapshot is no whole frame of the animation";
    std::ifstream console(dir / "capture" / "console.txt");
    std::string line;
    std::getline(console, line);
    EXPECT_EQ(line, "big.flc: FLC, 640x480, 2 frames, 3000 ms a frame, " +
                        std::to_string(file.size()) + " bytes\r");
}

}  // namespace
