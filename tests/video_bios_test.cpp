#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "pc/api.h"
#include "pc/vga/font.h"
#include "pc/vga/scanout.h"
#include "pc/vga/vga.h"
#include "pc/vga/video_bios.h"
#include "tests/support.h"

namespace {

using pc::Regs;
namespace bda = pc::bios::video_data;

Regs video(std::uint16_t ax, std::uint16_t bx = 0, std::uint16_t cx = 0, std::uint16_t dx = 0,
           std::uint16_t es = 0) {
    Regs r;
    r.ax = ax;
    r.bx = bx;
    r.cx = cx;
    r.dx = dx;
    r.es = es;
    pc::intr(0x10, r);
    return r;
}

pc::vga::Vga& vga() {
    return pc::vga::vga_of(pc::current_machine());
}

std::uint16_t cell(int row, int col) {
    return pc::peekw(0xB800, static_cast<std::uint16_t>((row * 80 + col) * 2));
}

TEST(VideoBiosModeSet, EachModeProgramsItsRegistersAndTheDataArea) {
    struct Case {
        std::uint8_t mode;
        std::uint16_t columns;
        std::uint8_t rows_minus_one;
        std::uint16_t char_height;
        std::uint16_t page_size;
        std::uint8_t misc, memory_mode, ac_mode;
    };
    const Case cases[] = {
        {0x03, 80, 24, 16, 0x1000, 0x67, 0x02, 0x0C},
        {0x12, 80, 29, 16, 0x9600, 0xE3, 0x06, 0x01},
        {0x13, 40, 24, 8, 0xFA00, 0x63, 0x0E, 0x41},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        test::Pc t;
        pc::pokeb(0x40, bda::kCursor, 5);
        video(c.mode);
        EXPECT_EQ(pc::peekb(0x40, bda::kMode), c.mode);
        EXPECT_EQ(pc::peekw(0x40, bda::kColumns), c.columns);
        EXPECT_EQ(pc::peekb(0x40, bda::kRowsMinusOne), c.rows_minus_one);
        EXPECT_EQ(pc::peekw(0x40, bda::kCharHeight), c.char_height);
        EXPECT_EQ(pc::peekw(0x40, bda::kPageSize), c.page_size);
        EXPECT_EQ(pc::peekw(0x40, bda::kCrtcBase), 0x3D4);
        EXPECT_EQ(pc::peekw(0x40, bda::kCursor), 0);
        EXPECT_EQ(pc::inb(0x3CC), c.misc);
        pc::outb(0x3C4, 0x04);
        EXPECT_EQ(pc::inb(0x3C5), c.memory_mode);
        EXPECT_EQ(vga().ac(0x10), c.ac_mode);
        EXPECT_TRUE(vga().palette_enabled());
        Regs r = video(0x0F00);
        EXPECT_EQ(r.al(), c.mode);
        EXPECT_EQ(r.ah(), c.columns);
        EXPECT_EQ(r.bh(), 0);
    }
}

TEST(VideoBiosModeSet, MemoryIsClearedUnlessBit7IsSet) {
    test::Pc t;
    video(0x0013);
    pc::pokeb(0xA000, 1234, 0x42);
    video(0x0093);
    EXPECT_EQ(pc::peekb(0xA000, 1234), 0x42);
    EXPECT_EQ(video(0x0F00).al(), 0x93);
    video(0x0013);
    EXPECT_EQ(pc::peekb(0xA000, 1234), 0x00);

    video(0x0003);
    EXPECT_EQ(cell(24, 79), 0x0720);  // a blank text screen
    pc::pokew(0xB800, 0, 0x1E41);
    video(0x0083);
    EXPECT_EQ(cell(0, 0), 0x1E41);
}

TEST(VideoBiosModeSet, DefaultPalettesAndTheRomFont) {
    test::Pc t;
    video(0x0013);
    auto entry = [](int i) {
        const pc::vga::Dac& dac = vga().dac();
        return std::array<int, 3>{dac.component(i, 0), dac.component(i, 1), dac.component(i, 2)};
    };
    EXPECT_EQ(entry(0), (std::array<int, 3>{0, 0, 0}));
    EXPECT_EQ(entry(6), (std::array<int, 3>{42, 21, 0}));    // brown
    EXPECT_EQ(entry(15), (std::array<int, 3>{63, 63, 63}));  // white
    EXPECT_EQ(entry(16), (std::array<int, 3>{0, 0, 0}));     // the grey ramp
    EXPECT_EQ(entry(31), (std::array<int, 3>{63, 63, 63}));
    EXPECT_EQ(entry(32), (std::array<int, 3>{0, 0, 63}));  // the colour wheel starts at blue
    EXPECT_EQ(entry(40), (std::array<int, 3>{63, 0, 0}));  // ... and reaches red
    EXPECT_EQ(entry(255), (std::array<int, 3>{0, 0, 0}));

    video(0x0003);
    EXPECT_EQ(entry(0x14), (std::array<int, 3>{42, 21, 0}));  // text brown sits at 14h
    EXPECT_EQ(entry(0x3F), (std::array<int, 3>{63, 63, 63}));
    for (int row = 0; row < 16; ++row)
        EXPECT_EQ(vga().plane(2, 'A' * 32 + row), pc::vga::kFont8x16['A' * 16 + row]);
    EXPECT_EQ(pc::peekb(0xC000, 0), 0x55);
    EXPECT_EQ(pc::peekb(0xC000, 1), 0xAA);
    EXPECT_NE(pc::peekw(0xC000, 0x40), 0x3133);
}

TEST(VideoBiosText, CursorPagesAndReadBack) {
    test::Pc t;
    video(0x0003);
    video(0x0200, 0x0000, 0, 0x0C28);  // row 12, column 40
    Regs r = video(0x0300);
    EXPECT_EQ(r.dx, 0x0C28);
    EXPECT_EQ(r.cx, 0x0607);
    EXPECT_EQ(vga().crtc(0x0E) << 8 | vga().crtc(0x0F), 12 * 80 + 40);

    video(0x0200, 0x0100, 0, 0x0102);  // page 1's cursor; page 0 is shown
    EXPECT_EQ(vga().crtc(0x0E) << 8 | vga().crtc(0x0F), 12 * 80 + 40);
    video(0x0501);
    EXPECT_EQ(pc::peekb(0x40, bda::kActivePage), 1);
    EXPECT_EQ(vga().crtc(0x0C) << 8 | vga().crtc(0x0D), 0x0800);
    EXPECT_EQ(vga().crtc(0x0E) << 8 | vga().crtc(0x0F), 0x0800 + 80 + 2);
    video(0x0500);

    video(0x0100, 0, 0x2000);  // cursor off
    EXPECT_EQ(vga().crtc(0x0A), 0x20);

    video(0x0200, 0, 0, 0x0305);
    video(0x0941, 0x001E, 3);  // three A on yellow-on-blue
    EXPECT_EQ(cell(3, 5), 0x1E41);
    EXPECT_EQ(cell(3, 7), 0x1E41);
    EXPECT_EQ(cell(3, 8), 0x0720);
    video(0x0A42, 0, 2);  // characters only
    EXPECT_EQ(cell(3, 6), 0x1E42);
    EXPECT_EQ(video(0x0800).ax, 0x1E42);
    EXPECT_EQ(video(0x0300).dx, 0x0305);  // AH=09h and 0Ah leave the cursor
}

TEST(VideoBiosText, ScrollUpAndDownAWindow) {
    test::Pc t;
    video(0x0003);
    for (int row = 0; row < 25; ++row)
        pc::pokew(0xB800, static_cast<std::uint16_t>(row * 160 + 20),
                  static_cast<std::uint16_t>(0x0700 | ('a' + row)));
    video(0x0602, 0x4F00, 0x0208, 0x0512);  // up 2 lines in rows 2-5, columns 8-18
    EXPECT_EQ(cell(2, 10), 0x0700 | 'e');
    EXPECT_EQ(cell(3, 10), 0x0700 | 'f');
    EXPECT_EQ(cell(4, 10), 0x4F20);
    EXPECT_EQ(cell(5, 10), 0x4F20);
    EXPECT_EQ(cell(6, 10), 0x0700 | 'g');
    video(0x0701, 0x1700, 0x0000, 0x184F);  // down 1 line on the whole screen
    EXPECT_EQ(cell(0, 10), 0x1720);
    EXPECT_EQ(cell(1, 10), 0x0700 | 'a');
    EXPECT_EQ(cell(24, 10), 0x0700 | 'x');
    video(0x0600, 0x0200, 0x0000, 0x184F);  // AL=0 blanks the window
    EXPECT_EQ(cell(12, 40), 0x0220);
}

TEST(VideoBiosText, TeletypeFollowsControlCharactersWrapsAndScrolls) {
    test::Pc t;
    video(0x0003);
    auto type = [](const std::string& text) {
        for (char c : text)
            video(static_cast<std::uint16_t>(0x0E00 | static_cast<std::uint8_t>(c)));
    };
    type("ab\bc\rX\n");
    EXPECT_EQ(cell(0, 0), 0x0700 | 'X');
    EXPECT_EQ(cell(0, 1), 0x0700 | 'c');
    EXPECT_EQ(video(0x0300).dx, 0x0101);  // LF keeps the column
    type("\a");
    EXPECT_EQ(video(0x0300).dx, 0x0101);

    video(0x0200, 0, 0, 0x184E);  // row 24, column 78
    pc::pokeb(0xB800, 24 * 160 + 1, 0x1F);
    pc::pokeb(0xB800, 24 * 160 + 79 * 2 + 1, 0x3A);
    type("yz");
    EXPECT_EQ(cell(23, 78), 0x0700 | 'y');  // the screen moved up one line
    EXPECT_EQ(cell(23, 79), 0x3A00 | 'z');
    EXPECT_EQ(cell(24, 0), 0x1F20);  // the new line takes the attribute at the new cursor cell
    EXPECT_EQ(cell(0, 0), 0x0720);
    EXPECT_EQ(video(0x0300).dx, 0x1800);
}

TEST(VideoBiosText, GraphicsModesDrawGlyphsAndScrollInCells) {
    struct Case {
        std::uint8_t mode;
        int height, rows;
        const std::uint8_t* font;
    };
    const Case cases[] = {{0x12, 16, 30, pc::vga::kFont8x16}, {0x13, 8, 25, pc::vga::kFont8x8}};
    const std::uint32_t yellow = 0xFFFF55;
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        test::Pc t;
        video(c.mode);
        auto expect_glyph = [&](int row, int col, bool shown) {
            pc::vga::Frame f = pc::vga::scan_out(*t.machine);
            for (int y = 0; y < c.height; ++y) {
                for (int x = 0; x < 8; ++x) {
                    bool on = shown && (c.font['A' * c.height + y] & (0x80 >> x));
                    std::uint32_t pixel =
                        f.pixels[static_cast<std::size_t>(row * c.height + y) * f.width + col * 8 +
                                 x];
                    ASSERT_EQ(pixel, on ? yellow : 0u) << "x " << x << " y " << y;
                }
            }
        };
        video(0x0200, 0, 0, 0x0102);
        video(0x0941, 0x000E, 1);
        expect_glyph(1, 2, true);
        video(0x0200, 0, 0, static_cast<std::uint16_t>((c.rows - 1) << 8));
        video(0x0E0A);  // a line feed on the last row moves the screen up one cell
        expect_glyph(0, 2, true);
        expect_glyph(1, 2, false);
        video(0x0200, 0, 0, 0x0000);
        video(0x0E42, 0x000E);  // teletype in colour BL, then on to the next cell
        EXPECT_EQ(video(0x0300).dx, 0x0001);
    }
    // Bit 7 of the colour draws with exclusive or in the 16-colour mode.
    test::Pc t;
    video(0x0012);
    video(0x0941, 0x000E, 1);
    video(0x0941, 0x008E, 1);
    for (int p = 0; p < 4; ++p) {
        for (int y = 0; y < 16; ++y) EXPECT_EQ(vga().plane(p, 80 * y), 0);
    }
}

TEST(VideoBiosText, PixelsWrittenAndReadBackInTheGraphicsModes) {
    struct Case {
        std::uint8_t mode;
        std::uint16_t x, y;
        std::uint8_t colour;
    };
    for (Case c :
         {Case{0x12, 639, 479, 0x0B}, Case{0x12, 3, 0, 0x05}, Case{0x13, 319, 199, 0xC8}}) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        test::Pc t;
        video(c.mode);
        video(static_cast<std::uint16_t>(0x0C00 | c.colour), 0, c.x, c.y);
        EXPECT_EQ(video(0x0D00, 0, c.x, c.y).al(), c.colour);
        EXPECT_EQ(video(0x0D00, 0, static_cast<std::uint16_t>(c.x - 1), c.y).al(), 0);
        pc::vga::Frame f = pc::vga::scan_out(*t.machine);
        EXPECT_NE(f.pixels[static_cast<std::size_t>(c.y) * f.width + c.x], 0u);
    }
    test::Pc t;
    video(0x0012);
    video(0x0C0F, 0, 10, 10);
    video(0x0C83, 0, 10, 10);  // exclusive or: 0Fh ^ 03h
    EXPECT_EQ(video(0x0D00, 0, 10, 10).al(), 0x0C);
}

TEST(VideoBiosDac, LoadAndReadBlocksThroughMemory) {
    test::Pc t;
    video(0x0013);
    std::uint8_t* table = pc::conventional(0x2000, 0, 768 * 2);
    for (int i = 0; i < 768; ++i) table[i] = static_cast<std::uint8_t>((i * 5) & 0x3F);
    video(0x1012, 0, 256, 0, 0x2000);
    for (int i = 0; i < 256; ++i) EXPECT_EQ(vga().dac().component(i, 1), table[i * 3 + 1]);
    video(0x1017, 0, 256, 768, 0x2000);
    EXPECT_EQ(0, std::memcmp(table, table + 768, 768));

    video(0x1012, 0x0010, 2, 0x0003, 0x2000);  // entries 10h-11h from the second triple
    EXPECT_EQ(vga().dac().component(0x10, 0), table[3]);
    EXPECT_EQ(vga().dac().component(0x11, 2), table[8]);

    video(0x1010, 0x0005, 0x0203, 0x0100);  // one entry: red DH, green CH, blue CL
    Regs r = video(0x1015, 0x0005);
    EXPECT_EQ(r.dh(), 1);
    EXPECT_EQ(r.ch(), 2);
    EXPECT_EQ(r.cl(), 3);
}

TEST(VideoBiosFonts, EightByEightFontGives50RowsAndFontInfo) {
    test::Pc t;
    video(0x0003);
    EXPECT_EQ(video(0x1202, 0x0030).al(), 0x12);
    video(0x0003);
    video(0x1112, 0x0000);
    EXPECT_EQ(pc::peekb(0x40, bda::kRowsMinusOne), 49);
    EXPECT_EQ(pc::peekw(0x40, bda::kCharHeight), 8);
    EXPECT_EQ(vga().crtc(0x09) & 0x1F, 7);
    EXPECT_EQ(vga().timing().display_lines, 400);
    for (int row = 0; row < 8; ++row)
        EXPECT_EQ(vga().plane(2, 0xDB * 32 + row), pc::vga::kFont8x8[0xDB * 8 + row]);

    // Teletype now scrolls at row 49.
    video(0x0200, 0, 0, 0x3100);
    video(0x0E0A);
    EXPECT_EQ(video(0x0300).dx, 0x3100);

    Regs info = video(0x1130, 0x0300);
    EXPECT_EQ(info.cx, 8);
    EXPECT_EQ(info.dl(), 49);
    EXPECT_EQ(pc::peekb(info.es, static_cast<std::uint16_t>(info.bp + 'A' * 8 + 2)),
              pc::vga::kFont8x8['A' * 8 + 2]);

    video(0x0003);  // a mode set goes back to 25 rows of 16 lines
    EXPECT_EQ(pc::peekb(0x40, bda::kRowsMinusOne), 24);
    EXPECT_EQ(vga().crtc(0x09) & 0x1F, 15);
}

TEST(VideoBiosDisplay, DisplayCombinationFollowsTheDisplaySetting) {
    struct Case {
        pc::vga::Display display;
        std::uint8_t al, bl;
        bool dac_service;
    };
    const Case cases[] = {
        {pc::vga::Display::vga, 0x1A, 0x08, true},
        {pc::vga::Display::vga_mono, 0x1A, 0x07, true},
        {pc::vga::Display::ega, 0x1A, 0x04, false},
        {pc::vga::Display::none, 0x00, 0x00, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.display));
        pc::BoardConfig config;
        config.display = c.display;
        test::Pc t(config);
        Regs r = video(0x1A00);
        EXPECT_EQ(r.al(), c.al);
        EXPECT_EQ(r.bl(), c.bl);
        video(0x1010, 0x0001, 0x3F3F, 0x3F00);  // white, the same in grey
        EXPECT_EQ(vga().dac().component(1, 0) == 0x3F, c.dac_service);
        EXPECT_EQ(video(0x1202, 0x0030).al() == 0x12, c.dac_service);
    }
}

TEST(VideoBiosDisplay, MonochromeMonitorShowsGreyAndTheBiosSumsColours) {
    pc::BoardConfig config;
    config.display = pc::vga::Display::vga_mono;
    test::Pc t(config);
    video(0x0013);
    const pc::vga::Dac& dac = vga().dac();
    EXPECT_EQ(dac.component(4, 0), dac.component(4, 1));  // red summed to grey
    EXPECT_EQ(dac.component(4, 1), (30 * 42 + 50) / 100);
    pc::outb(0x3C8, 0);
    for (std::uint8_t v : {63, 0, 0}) pc::outb(0x3C9, v);  // pure red straight to the DAC
    pc::vga::Frame f = pc::vga::scan_out(*t.machine);
    EXPECT_EQ(f.pixels[0], 0x000000u);  // the monitor takes the green signal only
}

}  // namespace
