// Whole runs of the player on files made here: what the card scans out after each frame,
// against the reference decoder; the frame times; the key; the files it refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "flcplay/tests/player_support.h"
#include "host/keyscript.h"
#include "pc/vga/vga.h"

namespace {

using flctest::Bytes;
using flctest::Player;
using flctest::Shown;
using pc::vga::svga::Model;

constexpr std::uint16_t FLC = 0xAF12, FLI = 0xAF11;

// The picture's rectangle of a scanned frame, as 6-bit components (what the DAC held).
std::vector<std::uint32_t> view(const pc::vga::Frame& frame, int x0, int y0, int w, int h) {
    std::vector<std::uint32_t> v;
    v.reserve(static_cast<std::size_t>(w) * h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            std::uint32_t rgb =
                frame.pixels[static_cast<std::size_t>(y0 + y) * frame.width + x0 + x];
            v.push_back((rgb >> 2) & 0x3F3F3F);
        }
    }
    return v;
}

std::vector<std::uint32_t> expected_view(const Shown& s) {
    std::vector<std::uint32_t> v;
    for (std::uint8_t i : s.picture.pixels)
        v.push_back(std::uint32_t{s.dac[3 * i]} << 16 | s.dac[3 * i + 1] << 8 | s.dac[3 * i + 2]);
    return v;
}

struct Change {
    pc::Time time;
    std::vector<std::uint32_t> view;
};

// The pictures the screen went through, each with the retrace it was first seen at.
std::vector<Change> changes(const std::vector<flctest::Scan>& scans, int screen_width,
                            int screen_height, int w, int h) {
    std::vector<Change> out;
    const int x0 = (screen_width - w) / 2, y0 = (screen_height - h) / 2;
    for (const flctest::Scan& s : scans) {
        if (s.frame.width != screen_width || s.frame.height != screen_height) continue;
        auto v = view(s.frame, x0, y0, w, h);
        if (out.empty() || out.back().view != v) out.push_back({s.time, std::move(v)});
    }
    return out;
}

struct Case {
    std::uint16_t type;
    Model svga;
    int width, height;
    std::uint32_t speed;  // as the file gives it
    double frame_ms;
    int screen_width, screen_height;
    double retrace_ms;
};

const Case kCases[] = {
    {FLC, Model::et4000, 61, 37, 50, 50.0, 640, 480, 1000 / 59.94},
    {FLI, Model::ati, 40, 30, 4, 4000 / 70.0, 640, 480, 1000 / 59.94},
    {FLC, Model::none, 61, 37, 50, 50.0, 320, 200, 1000 / 70.09},
    {FLI, Model::none, 40, 30, 4, 4000 / 70.0, 320, 200, 1000 / 70.09},
};

std::string name_of(const Case& c) {
    return std::string(c.type == FLC ? "FLC on " : "FLI on ") +
           std::string(pc::vga::svga::name_of(c.svga));
}

TEST(FlcPlayer, EveryFrameAsTheReferenceShowsIt_InOrder_FromTheRingFrameOn_AtItsTime) {
    for (const Case& c : kCases) {
        const std::string name = name_of(c);
        const Bytes file = flctest::sample_file(c.type, c.width, c.height, c.speed);
        const test::TempDir folder("flcplay_order");
        const auto& dir = folder.path();
        test::write_file(dir / "anim.flc", file);
        Player player(c.svga, dir, " ANIM.FLC");
        player.press_at(pc::milliseconds(1200), "space");
        ASSERT_EQ(player.run(), 0) << name << ": " << player.console();

        const std::vector<Shown> ref = flctest::reference_decode(file);
        ASSERT_EQ(ref.size(), 6u);
        EXPECT_EQ(ref[5].picture, ref[0].picture) << "the ring frame makes frame 1 again";
        const auto seen = changes(player.scans, c.screen_width, c.screen_height, c.width, c.height);
        ASSERT_GE(seen.size(), 10u) << name;
        // The screen as the mode set left it, then frame 1.
        std::size_t first = 0;
        while (first < seen.size() && seen[first].view != expected_view(ref[0])) ++first;
        ASSERT_LE(first, 1u) << name << ": frame 1 never shown first";
        std::size_t index = 0;
        for (std::size_t i = first; i < seen.size(); ++i) {
            EXPECT_EQ(seen[i].view, expected_view(ref[index])) << name << ", change " << i;
            const double ms = static_cast<double>(seen[i].time - seen[first].time) / 1e6;
            const double due = static_cast<double>(i - first) * c.frame_ms;
            EXPECT_GE(ms, due - 1.0) << name << ", frame " << i - first << " early";
            EXPECT_LE(ms, due + c.retrace_ms + 1.0) << name << ", frame " << i - first << " late";
            index = index == 5 ? 1 : index + 1;  // after the ring frame comes frame 2
        }
        EXPECT_GT(seen.size() - first, 7u) << name << ": played past the ring frame";
    }
}

TEST(FlcPlayer, AKeyEndsIt_TakenFromTheBuffer_WithTextModeAndOneLineAboutTheFile) {
    const Bytes file = flctest::sample_file(FLC, 61, 37, 50);
    const test::TempDir folder("flcplay_key");
    const auto& dir = folder.path();
    test::write_file(dir / "anim.flc", file);
    Player player(Model::et4000, dir, " anim.flc", false);
    player.press_at(pc::milliseconds(700), "a");
    ASSERT_EQ(player.run(), 0);
    pc::MachineScope scope(*player.machine);
    EXPECT_EQ(pc::peekb(0x40, 0x49), 0x03);
    EXPECT_EQ(pc::vga::scan_out(*player.machine).width, 720);
    pc::Regs r;
    r.ax = 0x0100;
    pc::intr(0x16, r);
    EXPECT_TRUE(r.zero()) << "the key was left in the buffer";
    EXPECT_EQ(player.console(), "anim.flc: FLC, 61x37, 5 frames, 50 ms a frame, " +
                                    std::to_string(file.size()) + " bytes\r\n");
    EXPECT_LT(player.machine->clock().now(), pc::milliseconds(800)) << "ended at the key";
}

TEST(FlcPlayer, AFileWithoutARingFrameLoopsFromItsFirstFrame) {
    flctest::Palette palette{};
    for (int i = 0; i < 768; ++i) palette[i] = static_cast<std::uint8_t>(i);
    const auto p1 = flctest::pattern(32, 20, 0), p2 = flctest::pattern(32, 20, 5);
    const Bytes file = flctest::flic(
        FLC, 32, 20, 30, 2,
        {flctest::frame({flctest::colour_256(palette, 0, 256), flctest::byte_run(p1)}),
         flctest::frame({flctest::delta_flc(p1, p2)})});
    const test::TempDir folder("flcplay_noring");
    const auto& dir = folder.path();
    test::write_file(dir / "two.flc", file);
    Player player(Model::video7, dir, "two.flc");
    player.press_at(pc::milliseconds(600), "space");
    ASSERT_EQ(player.run(), 0);
    const auto ref = flctest::reference_decode(file);
    const auto seen = changes(player.scans, 640, 480, 32, 20);
    ASSERT_GE(seen.size(), 6u);
    for (std::size_t i = 1; i < seen.size(); ++i)
        EXPECT_EQ(seen[i].view, expected_view(ref[(i - 1) % 2])) << i;
}

TEST(FlcPlayer, OnACardWithoutVbeA640x480PictureIsScaledIntoMode13h) {
    flctest::Palette palette{};
    for (int i = 0; i < 768; ++i) palette[i] = static_cast<std::uint8_t>(i * 5);
    const auto picture = flctest::pattern(640, 480, 2);
    const Bytes file = flctest::flic(
        FLC, 640, 480, 100, 1,
        {flctest::frame({flctest::colour_256(palette, 0, 256), flctest::byte_run(picture)}),
         flctest::frame({})});
    for (Model model : {Model::none, Model::everex, Model::cirrus}) {
        const test::TempDir folder("flcplay_scaled");
        const auto& dir = folder.path();
        test::write_file(dir / "big.flc", file);
        Player player(model, dir, "BIG.FLC");
        player.press_at(pc::milliseconds(1500), "space");
        ASSERT_EQ(player.run(), 0);
        const auto ref = flctest::reference_decode(file);
        flctest::Shown scaled;
        scaled.dac = ref[0].dac;
        scaled.picture = {320, 200, std::vector<std::uint8_t>(320 * 200)};
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 320; ++x)
                scaled.picture.pixels[y * 320 + x] = picture.at(x * 2, y * 480 / 200);
        const auto seen = changes(player.scans, 320, 200, 320, 200);
        ASSERT_FALSE(seen.empty()) << pc::vga::svga::name_of(model);
        EXPECT_EQ(seen.back().view, expected_view(scaled)) << pc::vga::svga::name_of(model);
        EXPECT_EQ(player.console(), "BIG.FLC: FLC, 640x480, 1 frame, 100 ms a frame, " +
                                        std::to_string(file.size()) + " bytes\r\n");
    }
}

// The whole 640x480 picture through the window of each granule (64, 16 and 4 KiB): runs
// that end at the window's end, and runs the window moves under.
TEST(FlcPlayer, A640x480PictureThroughTheBankedWindowIsTheReferencesOnEveryGranule) {
    flctest::Palette palette{};
    for (int i = 0; i < 768; ++i) palette[i] = static_cast<std::uint8_t>(i * 7);
    const auto first = flctest::pattern(640, 480, 1), second = flctest::pattern(640, 480, 4);
    const Bytes file = flctest::flic(
        FLC, 640, 480, 100, 2,
        {flctest::frame({flctest::colour_256(palette, 0, 256), flctest::byte_run(first)}),
         flctest::frame({flctest::delta_flc(first, second)})});
    const auto ref = flctest::reference_decode(file);
    for (Model model : {Model::et4000, Model::chips, Model::paradise}) {
        const test::TempDir folder("flcplay_banked");
        test::write_file(folder.path() / "big.flc", file);
        Player player(model, folder.path(), "BIG.FLC");
        player.press_at(pc::milliseconds(2500), "space");
        ASSERT_EQ(player.run(), 0) << pc::vga::svga::name_of(model);
        // Retraces also fall while a frame is drawn; each whole frame is seen in one.
        const auto seen = changes(player.scans, 640, 480, 640, 480);
        for (int frame : {0, 1}) {
            const auto shown = [&](const Change& c) { return c.view == expected_view(ref[frame]); };
            EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), shown))
                << pc::vga::svga::name_of(model) << ", frame " << frame + 1;
        }
    }
}

// A snapshot only looks: the key script's snaps, even one in every retrace (where the
// player checks its key after the retrace it waited for, then the time), change nothing of
// what the player does or when.
TEST(FlcPlayer, TheKeyScriptsSnapshotsChangeNothingItDoesOrWhen) {
    // An 8x6 FLI at speed 1 (a frame about every retrace of mode 13h), one colour a frame.
    std::vector<Bytes> frames;
    for (int f = 0; f <= 4; ++f) {
        flctest::Palette palette{};
        for (int c = 0; c < 3; ++c) palette[c] = static_cast<std::uint8_t>(((f % 4) + 1) * 50 * c);
        std::vector<Bytes> chunks{flctest::colour_64(palette, 0, 1)};
        if (f == 0) chunks.push_back(flctest::black());
        frames.push_back(flctest::frame(chunks));
    }
    const Bytes file = flctest::flic(FLI, 8, 6, 1, 4, frames);
    struct Run {
        std::vector<pc::PortAccess> trace;
        std::vector<pc::Time> retraces;
        std::vector<std::vector<std::uint32_t>> pictures;
        std::string console;
        int snaps = 0;
    };
    auto play = [&](const std::string& script) {
        const test::TempDir folder("flcplay_snaps");
        test::write_file(folder.path() / "fli1.fli", file);
        Player player(Model::none, folder.path(), "fli1.fli");
        Run run;
        host::play_key_script(*player.machine, host::parse_key_script(script),
                              {[&] { pc::vga::scan_out(*player.machine), ++run.snaps; }, {}});
        player.machine->trace_ports(true);
        EXPECT_EQ(player.run(), 0) << player.console();
        run.trace = player.machine->port_trace();
        for (const flctest::Scan& s : player.scans) {
            run.retraces.push_back(s.time);
            run.pictures.push_back(s.frame.pixels);
        }
        run.console = player.console();
        return run;
    };
    const Run plain = play("30ms:snap,90ms:space");
    std::string script;
    int snaps = 0;
    for (int us = 0; us < 90000; us += 20, ++snaps) {
        char item[24];
        std::snprintf(item, sizeof item, "%d.%02dms:snap,", us / 1000, us % 1000 / 10);
        script += item;
    }
    const Run snapped = play(script + "90ms:space");
    EXPECT_EQ(snapped.snaps, snaps);
    EXPECT_GT(plain.trace.size(), 50u);
    EXPECT_TRUE(snapped.trace == plain.trace) << "the port trace differs";
    EXPECT_EQ(snapped.retraces, plain.retraces);
    EXPECT_TRUE(snapped.pictures == plain.pictures) << "the frames differ";
    EXPECT_EQ(snapped.console, plain.console);
}

// ---- files it cannot play

struct Bad {
    std::string what;
    void (*spoil)(Bytes&);
    std::string reason;
};

// The sample FLC: header, a 16-byte prefix chunk, frame 1 at 144 with its sub-chunks from
// 160: COLOR_256 (778 bytes), then BYTE_RUN at 938.
constexpr std::size_t kFrame1 = 144, kColours = 160, kByteRun = 938;

// In place of the sample: one frame of COLOR_256, BYTE_RUN and a DELTA_FLC chunk of `body`.
Bytes with_delta_flc(const Bytes& body) {
    flctest::Palette palette{};
    const Bytes frame =
        flctest::frame({flctest::colour_256(palette, 0, 256),
                        flctest::byte_run(flctest::pattern(61, 37, 0)), flctest::chunk(7, body)});
    return flctest::flic(FLC, 61, 37, 50, 1, {frame});
}

const Bad kBad[] = {
    {"not a flic", [](Bytes& b) { flctest::put_word(b, 4, 0x1234); }, "not an FLC or FLI file"},
    {"shorter than a header", [](Bytes& b) { b.resize(100); }, "not an FLC or FLI file"},
    {"no frames", [](Bytes& b) { flctest::put_word(b, 6, 0); }, "no frames"},
    {"too wide", [](Bytes& b) { flctest::put_word(b, 8, 641); }, "picture larger than 640x480"},
    {"too high", [](Bytes& b) { flctest::put_word(b, 10, 481); }, "picture larger than 640x480"},
    {"16 bits", [](Bytes& b) { flctest::put_word(b, 12, 16); }, "pixels not 8 bits deep"},
    {"4 bits", [](Bytes& b) { flctest::put_word(b, 12, 4); }, "pixels not 8 bits deep"},
    {"1 bit", [](Bytes& b) { flctest::put_word(b, 12, 1); }, "pixels not 8 bits deep"},
    {"0 bits", [](Bytes& b) { flctest::put_word(b, 12, 0); }, "pixels not 8 bits deep"},
    {"frame 1 past the file", [](Bytes& b) { flctest::put_long(b, 80, 0x00FFFFFF); },
     "chunk size points past the end of the file"},
    {"frame size 0", [](Bytes& b) { flctest::put_long(b, kFrame1, 0); }, "truncated chunk"},
    {"frame size 5", [](Bytes& b) { flctest::put_long(b, kFrame1, 5); }, "truncated chunk"},
    {"frame size 2^32-1", [](Bytes& b) { flctest::put_long(b, kFrame1, 0xFFFFFFFF); },
     "chunk size points past the end of the file"},
    {"chunk size 0", [](Bytes& b) { flctest::put_long(b, kColours, 0); }, "truncated chunk"},
    {"chunk size 5", [](Bytes& b) { flctest::put_long(b, kColours, 5); }, "truncated chunk"},
    {"chunk size 2^32-1", [](Bytes& b) { flctest::put_long(b, kColours, 0xFFFFFFFF); },
     "chunk size points past its frame"},
    {"cut in frame 3", [](Bytes& b) { b.resize(b.size() - 1500); },
     "chunk size points past the end of the file"},
    {"byte runs cut short", [](Bytes& b) { flctest::put_long(b, kByteRun, 16); },
     "truncated chunk"},
    {"a run past the line", [](Bytes& b) { b[kByteRun + 7] = 0x7F; },
     "chunk data runs past the picture"},
    {"a palette packet past entry 255", [](Bytes& b) { b[kColours + 8] = 1; },
     "palette packet past entry 255"},
    {"DELTA_FLC of size 6", [](Bytes& b) { b = with_delta_flc({}); }, "truncated chunk"},
    {"DELTA_FLC of size 7", [](Bytes& b) { b = with_delta_flc({1}); }, "truncated chunk"},
    {"DELTA_FLC opcode 4000h",
     [](Bytes& b) {
         b = with_delta_flc({1, 0, 0x00, 0x40});
     },
     "unknown DELTA_FLC opcode"},
};

TEST(FlcPlayer, AFileItCannotPlayGivesTheReasonAndExitCode1_ThePictureUntouched) {
    for (const Bad& bad : kBad) {
        Bytes file = flctest::sample_file(FLC, 61, 37, 50);
        bad.spoil(file);
        const test::TempDir folder("flcplay_bad");
        const auto& dir = folder.path();
        test::write_file(dir / "bad.flc", file);
        Player player(Model::et4000, dir, "BAD.FLC", false);
        player.machine->trace_ports(true);
        EXPECT_EQ(player.run(), 1) << bad.what;
        EXPECT_EQ(player.console(), "BAD.FLC: " + bad.reason + "\r\n") << bad.what;
        pc::MachineScope scope(*player.machine);
        EXPECT_EQ(pc::peekb(0x40, 0x49), 0x03) << bad.what << ": the mode was changed";
        for (const pc::PortAccess& a : player.machine->port_trace())
            EXPECT_FALSE(a.port == 0x3C8 || a.port == 0x3C9) << bad.what << ": the DAC was written";
    }
}

TEST(FlcPlayer, NoFileOrAMissingOneGivesALineAndExitCode1) {
    const test::TempDir folder("flcplay_missing");
    const auto& dir = folder.path();
    {
        Player player(Model::et4000, dir, "", false);
        EXPECT_EQ(player.run(), 1);
        EXPECT_EQ(player.console(), "usage: flcplay FILE\r\n");
    }
    {
        Player player(Model::et4000, dir, " NOWHERE.FLC", false);
        EXPECT_EQ(player.run(), 1);
        EXPECT_EQ(player.console(), "NOWHERE.FLC: cannot open the file\r\n");
    }
}

}  // namespace
