#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>

#include "pc/api.h"
#include "pc/vga/font.h"
#include "pc/vga/scanout.h"
#include "pc/vga/svga/svga.h"
#include "pc/vga/vga.h"
#include "pc/vga/video_bios.h"
#include "tests/support.h"
#include "tests/vga_drawing.h"

namespace {

using pc::Regs;
using pc::vga::Frame;
using namespace vga_drawing;

// ---- registers

TEST(VgaDac, WriteThenReadGivesBackAll768Bytes) {
    test::Pc t;
    std::uint8_t written[768], read[768];
    for (int i = 0; i < 768; ++i) written[i] = static_cast<std::uint8_t>((i * 37 + 11) & 0x3F);
    pc::outb(0x3C8, 0);
    for (std::uint8_t b : written) pc::outb(0x3C9, b);
    pc::outb(0x3C7, 0);
    for (std::uint8_t& b : read) b = pc::inb(0x3C9);
    EXPECT_EQ(0, std::memcmp(written, read, 768));
}

TEST(VgaDac, IndexesAutoIncrementAfterBlueAndValuesAreSixBits) {
    test::Pc t;
    pc::outb(0x3C8, 0xFE);
    for (std::uint8_t v : {0xFF, 0x40, 0x3F, 1, 2, 3, 4, 5, 6}) pc::outb(0x3C9, v);
    EXPECT_EQ(pc::inb(0x3C8), 0x01);  // FEh, FFh, then wrapped to 00h and on to 01h
    EXPECT_EQ(vga().dac().component(0xFE, 0), 0x3F);
    EXPECT_EQ(vga().dac().component(0xFE, 1), 0x00);
    EXPECT_EQ(vga().dac().component(0x00, 2), 6);
    pc::outb(0x3C7, 0xFF);
    EXPECT_EQ(pc::inb(0x3C7), 3);
    EXPECT_EQ(pc::inb(0x3C9), 1);
    EXPECT_EQ(pc::inb(0x3C9), 2);
    EXPECT_EQ(pc::inb(0x3C9), 3);
    EXPECT_EQ(pc::inb(0x3C9), 4);  // on to entry 0
}

TEST(VgaRegisters, CrtcWriteProtectionCoversIndexes0To7ButTheLineCompareBit) {
    test::Pc t;
    set_mode(0x13);  // leaves 11h with bit 7 set
    pc::outw(0x3D4, 0x1100 | 0x00);
    EXPECT_EQ(vga().crtc(0x00), 0x5F);
    pc::outw(0x3D4, 0xEF07);
    EXPECT_EQ(vga().crtc(0x07), 0x1F & ~0x10);  // only bit 4 taken from EFh
    pc::outb(0x3D4, 0x11);
    pc::outb(0x3D5, pc::inb(0x3D5) & 0x7F);
    pc::outw(0x3D4, 0x6B00);
    EXPECT_EQ(vga().crtc(0x00), 0x6B);
}

TEST(VgaRegisters, AttributeFlipFlopIsResetByReadingInputStatus) {
    test::Pc t;
    pc::outb(0x3C0, 0x01);  // index
    pc::inb(0x3DA);         // back to index
    pc::outb(0x3C0, 0x02);
    pc::outb(0x3C0, 0x3A);  // data of 02h
    pc::outb(0x3C0, 0x22);  // index 02h, palette on again
    EXPECT_EQ(vga().ac(0x01), 0x01);
    EXPECT_EQ(vga().ac(0x02), 0x3A);
    EXPECT_EQ(pc::inb(0x3C1), 0x3A);
    EXPECT_TRUE(vga().palette_enabled());
}

TEST(VgaRegisters, MiscOutputChoosesTheCrtcPortsAndReadsBackAt3CC) {
    test::Pc t;
    pc::outb(0x3C2, 0x66);  // monochrome addresses
    EXPECT_EQ(pc::inb(0x3CC), 0x66);
    pc::outb(0x3B4, 0x0C);
    pc::outb(0x3B5, 0x12);
    EXPECT_EQ(vga().crtc(0x0C), 0x12);
    EXPECT_EQ(pc::inb(0x3D5), 0xFF);
    pc::outb(0x3C2, 0x67);
    pc::outb(0x3D4, 0x0C);
    EXPECT_EQ(pc::inb(0x3D5), 0x12);
}

TEST(VgaRegisters, RegistersAChipsetWouldAddReadFF) {
    test::Pc t;
    const std::pair<std::uint16_t, std::uint8_t> absent[] = {
        {0x3C4, 0x06}, {0x3C4, 0x0B}, {0x3CE, 0x09}, {0x3CE, 0x0F}, {0x3D4, 0x1F}};
    for (auto [port, index] : absent) {
        pc::outb(port, index);
        pc::outb(port + 1, 0x00);
        pc::outb(port, index);
        EXPECT_EQ(pc::inb(port + 1), 0xFF) << std::hex << port << " index " << int{index};
    }
    EXPECT_EQ(pc::inb(0x3CD), 0xFF);
}

// ---- memory logic

struct PlanarCase {
    const char* name;
    std::function<void()> setup;  // registers, after the latches hold 11h 22h 44h 88h
    std::uint8_t value;
    std::uint8_t planes[4];
};

TEST(VgaMemory, WriteModesCombineDataSetResetLatchesAndBitMask) {
    const PlanarCase cases[] = {
        {"mode 0 plain", [] {}, 0xA5, {0xA5, 0xA5, 0xA5, 0xA5}},
        {"mode 0 set/reset",
         [] {
             pc::outw(0x3CE, 0x0500);
             pc::outw(0x3CE, 0x0F01);
         },
         0xA5,
         {0xFF, 0x00, 0xFF, 0x00}},
        {"mode 0 set/reset on planes 0-1 only",
         [] {
             pc::outw(0x3CE, 0x0F00);
             pc::outw(0x3CE, 0x0301);
         },
         0xA5,
         {0xFF, 0xFF, 0xA5, 0xA5}},
        {"mode 0 bit mask", [] { pc::outw(0x3CE, 0x0F08); }, 0xA5, {0x15, 0x25, 0x45, 0x85}},
        {"mode 0 rotate 4", [] { pc::outw(0x3CE, 0x0403); }, 0x12, {0x21, 0x21, 0x21, 0x21}},
        {"mode 0 and", [] { pc::outw(0x3CE, 0x0803); }, 0x33, {0x11, 0x22, 0x00, 0x00}},
        {"mode 0 or", [] { pc::outw(0x3CE, 0x1003); }, 0x01, {0x11, 0x23, 0x45, 0x89}},
        {"mode 0 xor", [] { pc::outw(0x3CE, 0x1803); }, 0xFF, {0xEE, 0xDD, 0xBB, 0x77}},
        {"mode 1 copies the latches",
         [] { pc::outw(0x3CE, 0x0105); },
         0x00,
         {0x11, 0x22, 0x44, 0x88}},
        {"mode 2 colour", [] { pc::outw(0x3CE, 0x0205); }, 0x0A, {0x00, 0xFF, 0x00, 0xFF}},
        {"mode 2 bit mask",
         [] {
             pc::outw(0x3CE, 0x0205);
             pc::outw(0x3CE, 0xF008);
         },
         0x0A,
         {0x01, 0xF2, 0x04, 0xF8}},
        {"mode 3 value masks set/reset",
         [] {
             pc::outw(0x3CE, 0x0305);
             pc::outw(0x3CE, 0x0C00);
         },
         0xF0,
         {0x01, 0x02, 0xF4, 0xF8}},
        {"map mask", [] { pc::outw(0x3C4, 0x0502); }, 0xA5, {0xA5, 0x22, 0xA5, 0x88}},
    };
    for (const PlanarCase& c : cases) {
        SCOPED_TRACE(c.name);
        test::Pc t;
        set_mode(0x12);
        const std::uint8_t latches[4] = {0x11, 0x22, 0x44, 0x88};
        for (int p = 0; p < 4; ++p) vga().set_plane(p, 100, latches[p]);
        pc::peekb(0xA000, 100);  // loads the latches
        c.setup();
        pc::pokeb(0xA000, 100, c.value);
        for (int p = 0; p < 4; ++p) EXPECT_EQ(vga().plane(p, 100), c.planes[p]) << "plane " << p;
    }
}

TEST(VgaMemory, ReadMapAndColourCompare) {
    test::Pc t;
    set_mode(0x12);
    const std::uint8_t planes[4] = {0xF0, 0xCC, 0xAA, 0x0F};
    for (int p = 0; p < 4; ++p) vga().set_plane(p, 7, planes[p]);
    for (int p = 0; p < 4; ++p) {
        pc::outw(0x3CE, static_cast<std::uint16_t>(p << 8 | 0x04));
        EXPECT_EQ(pc::peekb(0xA000, 7), planes[p]);
    }
    // Read mode 1: bits whose colour is 1011b (planes 0, 1 and 3 set, plane 2 clear).
    pc::outw(0x3CE, 0x0805);
    pc::outw(0x3CE, 0x0B02);
    pc::outw(0x3CE, 0x0F07);
    std::uint8_t want = 0;
    for (int bit = 0; bit < 8; ++bit) {
        int colour = 0;
        for (int p = 0; p < 4; ++p) colour |= ((planes[p] >> bit) & 1) << p;
        if (colour == 0x0B) want |= 1 << bit;
    }
    EXPECT_EQ(pc::peekb(0xA000, 7), want);
    pc::outw(0x3CE, 0x0007);  // no plane counts: every bit matches
    EXPECT_EQ(pc::peekb(0xA000, 7), 0xFF);
}

TEST(VgaMemory, Chain4OddEvenAndMemoryMapSelect) {
    test::Pc t;
    set_mode(0x13);
    pc::pokeb(0xA000, 0x1235, 0x5A);
    EXPECT_EQ(vga().plane(1, 0x1234), 0x5A);  // plane a mod 4 at offset a without its low bits
    EXPECT_EQ(pc::peekb(0xA000, 0x1235), 0x5A);
    pc::pokeb(0xB800, 0, 0x77);  // outside the 64 KiB window of mode 13h
    EXPECT_EQ(pc::peekb(0xB800, 0), 0xFF);

    set_mode(0x03);
    pc::pokew(0xB800, 10, 0x1F41);
    EXPECT_EQ(vga().plane(0, 10), 0x41);
    EXPECT_EQ(vga().plane(1, 10), 0x1F);
    EXPECT_EQ(pc::peekw(0xB800, 10), 0x1F41);
    pc::pokeb(0xA000, 0, 0x99);  // text mode decodes B8000h only
    EXPECT_EQ(vga().plane(0, 0), 0x20);
}

// ---- scan-out

TEST(VgaScanOut, ModeXIs360x480WithPixelFromPlaneXMod4AtOffset90YPlusXDiv4) {
    test::Pc t;
    set_mode_x();
    load_distinct_dac();
    draw_mode_x_pattern();
    Frame frame = pc::vga::scan_out(*t.machine);
    expect_frame(frame, 360, 480, [](int x, int y) { return distinct_colour(pattern(x, y)); });
    EXPECT_EQ(vga().plane(3, 43199), pattern(359, 479));
}

TEST(VgaScanOut, Mode13hIs320x200Linear) {
    test::Pc t;
    set_mode(0x13);
    load_distinct_dac();
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 320; ++x)
            pc::pokeb(0xA000, static_cast<std::uint16_t>(320 * y + x), pattern(x, y));
    }
    expect_frame(pc::vga::scan_out(*t.machine), 320, 200,
                 [](int x, int y) { return distinct_colour(pattern(x, y)); });
}

TEST(VgaScanOut, Mode12hIs640x480In16ColoursThroughTheAttributePalette) {
    test::Pc t;
    set_mode(0x12);
    pc::outw(0x3CE, 0x0205);  // write mode 2: the value is the colour
    pc::outb(0x3CE, 0x08);
    for (int y = 0; y < 480; ++y) {
        for (int x = 0; x < 640; ++x) {
            pc::outb(0x3CF, static_cast<std::uint8_t>(0x80 >> (x % 8)));
            std::uint16_t at = static_cast<std::uint16_t>(80 * y + x / 8);
            pc::peekb(0xA000, at);
            pc::pokeb(0xA000, at, pattern(x, y) & 0x0F);
        }
    }
    expect_frame(pc::vga::scan_out(*t.machine), 640, 480,
                 [](int x, int y) { return ega_rgb(pattern(x, y) & 0x0F); });
}

TEST(VgaScanOut, Text80x25Is720x400WithNineDotCells) {
    test::Pc t;
    set_mode(0x03);
    fill_text(25);
    expect_frame(pc::vga::scan_out(*t.machine), 720, 400,
                 [](int x, int y) { return expected_text(x, y, 16, pc::vga::kFont8x16); });
}

TEST(VgaScanOut, Text80x50AfterMode3Then400LinesThen8x8Font) {
    test::Pc t;
    set_mode(0x03);
    video_call(0x1202, 0x0030);
    video_call(0x1112, 0x0000);
    EXPECT_EQ(pc::peekb(0x40, 0x84), 49);
    EXPECT_EQ(pc::peekw(0x40, 0x85), 8);
    fill_text(50);
    expect_frame(pc::vga::scan_out(*t.machine), 720, 400,
                 [](int x, int y) { return expected_text(x, y, 8, pc::vga::kFont8x8); });
}

TEST(VgaScanOut, BlinkBitAndBrightBackgroundAndTheCursor) {
    test::Pc t;
    set_mode(0x03);
    pc::pokew(0xB800, 0, 0xC100 | ' ');   // blinking, on a bright red background
    pc::pokew(0xB800, 2, 0x8E00 | 0xDB);  // a blinking yellow block
    auto pixel = [&](int x, int y) {
        Frame f = pc::vga::scan_out(*t.machine);
        return f.pixels[static_cast<std::size_t>(y) * f.width + x];
    };
    const pc::Time frame = vga().frame_period();
    // Cursor on lines 0-15 of the cell at row 0, column 0, in the foreground colour.
    pc::outw(0x3D4, 0x000A);
    pc::outw(0x3D4, 0x0F0B);
    struct Phase {
        int frame;
        bool cursor, blinking;
    };
    for (Phase p : {Phase{32, true, true}, Phase{40, false, true}, Phase{48, true, false}}) {
        SCOPED_TRACE(p.frame);
        t.machine->run_until(frame * p.frame + frame / 2);
        EXPECT_EQ(pixel(3, 5),
                  p.cursor ? ega_rgb(1) : ega_rgb(4));  // the background loses its bright bit
        EXPECT_EQ(pixel(12, 5), p.blinking ? ega_rgb(14) : ega_rgb(0));
    }
    video_call(0x1003, 0x0000);  // bright backgrounds instead of blinking
    pc::outw(0x3D4, 0x200A);     // bit 5: cursor off
    for (int f : {32, 40, 48}) {
        t.machine->run_until(frame * (f + 64) + frame / 2);
        EXPECT_EQ(pixel(3, 5), ega_rgb(12));
        EXPECT_EQ(pixel(12, 5), ega_rgb(14));
    }
}

// A front end that looks at every retrace scans out only when what the picture is made of
// changed: every change the picture shows must count.
TEST(VgaScanOut, PictureInputsChangeWithEveryChangeThePictureShows) {
    pc::BoardConfig config;
    config.svga = pc::vga::svga::Model::et4000;
    test::Pc t(config);
    const pc::Time frame = vga().frame_period();
    const struct {
        const char* what;
        std::function<void()> change;
    } changes[] = {
        {"mode 13h", [] { set_mode(0x13); }},
        {"a pixel", [] { pc::pokeb(0xA000, 321, 15); }},
        {"a DAC entry",
         [] {
             pc::outb(0x3C8, 15);
             for (int i = 0; i < 3; ++i) pc::outb(0x3C9, 0x20);
         }},
        {"the pel mask", [] { pc::outb(0x3C6, 0x07); }},
        {"the start address", [] { pc::outw(0x3D4, 0x500C); }},
        {"the screen off", [] { pc::outw(0x3C4, 0x2101); }},
        {"the screen on", [] { pc::outw(0x3C4, 0x0101); }},
        {"a block", [] { pc::fill(0xA000, 640, 3, 100); }},
        {"mode 12h", [] { set_mode(0x12); }},
        {"a BIOS pixel in mode 12h",
         [] {
             Regs r;
             r.ax = 0x0C0F;
             r.cx = 10;
             r.dx = 20;
             pc::intr(0x10, r);
         }},
        {"Mode X and a pixel",
         [] {
             set_mode_x();
             pc::outw(0x3C4, 0x0F02);
             pc::pokeb(0xA000, 100, 9);
         }},
        {"text mode", [] { set_mode(0x03); }},
        {"a character", [] { pc::pokew(0xB800, 0, 0x1F41); }},
        {"an attribute palette entry",
         [] {
             pc::inb(0x3DA);
             for (std::uint8_t b : {0x01, 0x04, 0x20}) pc::outb(0x3C0, b);
         }},
        {"the cursor's blink", [&] { t.machine->run_until(t.machine->clock().now() + 8 * frame); }},
        {"the chipset's 640x400",
         [] {
             video_call(0x002D);
             pc::pokeb(0xA000, 5, 7);
         }},
    };
    pc::vga::PictureInputs inputs;
    Frame shown = pc::vga::scan_out(*t.machine);
    EXPECT_TRUE(inputs.changed(*t.machine));
    EXPECT_FALSE(inputs.changed(*t.machine));
    for (const auto& c : changes) {
        SCOPED_TRACE(c.what);
        c.change();
        Frame now = pc::vga::scan_out(*t.machine);
        EXPECT_TRUE(now.pixels != shown.pixels || now.width != shown.width) << "it shows";
        EXPECT_TRUE(inputs.changed(*t.machine));
        EXPECT_FALSE(inputs.changed(*t.machine));
        inputs.forget();
        EXPECT_TRUE(inputs.changed(*t.machine));
        shown = now;
    }
}

// ---- timing

TEST(VgaTiming, FrameRatesFollowTheProgrammedTiming) {
    struct Case {
        const char* mode;
        std::function<void()> set;
        double hz;
    };
    const Case cases[] = {
        {"03h", [] { set_mode(0x03); }, 70.09},
        {"13h", [] { set_mode(0x13); }, 70.09},
        {"12h", [] { set_mode(0x12); }, 59.94},
        {"360x480", [] { set_mode_x(); }, 59.98},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        test::Pc t;
        c.set();
        EXPECT_NEAR(1e9 / static_cast<double>(vga().frame_period()), c.hz, 0.01);
    }
}

struct RetraceCounter : pc::HostLink {
    void vertical_retrace() override { times.push_back(pc::now()); }
    std::vector<pc::Time> times;
};

TEST(VgaTiming, TheHostHearsOfEveryRetraceAtItsStart) {
    test::Pc t;
    RetraceCounter counter;
    t.machine->set_host(&counter);
    set_mode(0x13);
    pc::Time start = pc::now();
    t.machine->run_until(start + pc::seconds(1.0));
    t.machine->set_host(nullptr);
    EXPECT_NEAR(static_cast<double>(counter.times.size()), 70.0, 1.0);
    for (pc::Time at : counter.times) EXPECT_EQ(vga().status(at) & 0x08, 0x08);
}

TEST(VgaTiming, EachRetraceWaitEndsWhereItShould) {
    using pc::Time;
    struct Case {
        const char* name;
        Wait form;
        double start_line;  // where the beam is when the wait begins
        int end_frame;      // frame (from the one the wait began in) and line where it ends
        bool at_retrace_end;
    };
    // Mode 13h: lines 0-399 shown, retrace on lines 412-413, 449 lines a frame.
    const Case cases[] = {
        {"set-then-clear from the display", Wait::set_then_clear, 100, 0, true},
        {"set-then-clear in the retrace ends with it", Wait::set_then_clear, 412.5, 0, true},
        {"set-then-clear after the retrace", Wait::set_then_clear, 420, 1, true},
        {"set-only from the display", Wait::set_only, 100, 0, false},
        {"set-only in the blank before the retrace", Wait::set_only, 405, 0, false},
        {"set-only after the retrace", Wait::set_only, 430, 1, false},
        {"inactive-then-set from the display", Wait::inactive_then_set, 100, 0, false},
        {"inactive-then-set in the blank waits a frame", Wait::inactive_then_set, 405, 1, false},
        {"inactive-then-set in the retrace waits a frame", Wait::inactive_then_set, 412.5, 1,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::Pc t;
        set_mode(0x13);
        const pc::vga::Timing& timing = vga().timing();
        const double line_ns =
            1e9 * static_cast<double>(timing.dots_per_line()) / static_cast<double>(timing.dot_hz);
        Time frame = vga().frame_start(pc::now()) + 3 * vga().frame_period();
        t.machine->run_until(frame + static_cast<Time>(c.start_line * line_ns));
        wait_retrace(c.form);
        int end_line = c.at_retrace_end ? timing.retrace_end : timing.retrace_start;
        Time expected =
            frame + c.end_frame * vga().frame_period() + static_cast<Time>(end_line * line_ns);
        EXPECT_GE(pc::now(), expected - 2);
        EXPECT_LE(pc::now(), expected + pc::microseconds(4));
    }
}

TEST(VgaTiming, SpinningOnInputStatusCostsFewReads) {
    test::Pc t;
    set_mode(0x13);
    t.machine->trace_ports(true);
    for (int i = 0; i < 10; ++i) wait_retrace(Wait::set_then_clear);
    EXPECT_LT(t.machine->port_trace().size(), 100u);
}

}  // namespace
