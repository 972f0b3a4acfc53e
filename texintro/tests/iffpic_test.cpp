// The picture loader on the machine: what reaches the DAC and the mode 13h frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "intro_support.h"
#include "texintro/assets.h"
#include "texintro/iffpic.h"
#include "texintro/vgautil.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using texintro::DacPalette;
using texintro::load_iff_picture;

void put_long(Bytes& b, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) b.push_back(static_cast<std::uint8_t>(v >> shift));
}

Bytes chunk(const std::string& id, const Bytes& data) {
    Bytes b(id.begin(), id.end());
    put_long(b, static_cast<std::uint32_t>(data.size()));
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

Bytes header(std::uint16_t width, std::uint16_t height, std::uint16_t x, std::uint16_t y,
             std::uint8_t compression) {
    Bytes b;
    for (std::uint16_t w : {width, height, x, y})
        b.insert(b.end(), {std::uint8_t(w >> 8), std::uint8_t(w)});
    b.insert(b.end(), {8, 0, compression, 0, 0, 255, 5, 6, 1, 64, 0, 200});
    return b;
}

Bytes cmap() {
    return chunk("CMAP", Bytes(768, 0x11));
}

// "FORM", its length, the form type, then the chunks.
Bytes form(const std::vector<Bytes>& chunks, const std::string& type = "PBM ") {
    Bytes inside(type.begin(), type.end());
    for (const Bytes& c : chunks) inside.insert(inside.end(), c.begin(), c.end());
    return chunk("FORM", inside);
}

Bytes picture(const Bytes& body, std::uint8_t compression = 1, std::uint16_t width = 320,
              std::uint16_t height = 200, std::uint16_t x = 0, std::uint16_t y = 0) {
    return form({chunk("BMHD", header(width, height, x, y, compression)), cmap(),
                 chunk("DPPS", Bytes(6, 0)), chunk("BODY", body)});
}

DacPalette ramp_palette() {
    DacPalette p;
    for (std::size_t i = 0; i < p.size(); ++i) p[i] = static_cast<std::uint8_t>((i * 5) % 64);
    return p;
}

constexpr std::uint8_t kMarker = 0xEE;

// Mode 13h with the frame filled with a marker and a DAC that is not the test palette.
class Loader : public testing::Test {
  protected:
    void SetUp() override {
        texintro::set_mode_13h();
        pc::fill(0xA000, 0, kMarker, 64000);
        pc::outb(0x3C8, 0);
        for (int i = 0; i < 768; ++i) pc::outb(0x3C9, 7);
        before_dac = intro_test::dac();
    }
    bool frame_untouched() {
        auto f = intro_test::frame();
        return std::all_of(f.begin(), f.end(), [](std::uint8_t p) { return p == kMarker; });
    }
    intro_test::Pc t;
    DacPalette before_dac{};
    DacPalette palette = ramp_palette();
};

TEST_F(Loader, EmbeddedPictureFillsTheFrameAndTheDacGetsThePalette) {
    EXPECT_TRUE(load_iff_picture(texintro::backdrop_iff, &texintro::backdrop_palette));
    EXPECT_EQ(intro_test::dac(), texintro::backdrop_palette);
    auto f = intro_test::frame();
    EXPECT_EQ(std::count(f.begin(), f.end(), kMarker), 0);
    for (int y = 1; y <= 70; ++y) {
        for (int x = 209; x <= 278; ++x) ASSERT_EQ(f[y * 320 + x], 159) << x << ", " << y;
    }
}

struct BlockCase {
    const char* name;
    Bytes block;
    bool loaded;
    bool palette_loaded;
};

TEST_F(Loader, BlocksThatLoadAndBlocksThatDoNot) {
    Bytes body = {0x81, 5};  // 128 pixels of colour 5
    Bytes good = picture(body);
    Bytes wrong_third = good;
    wrong_third[2] = 'X';
    Bytes with_b_between = form({chunk("BMHD", header(320, 200, 0, 0, 1)), cmap(),
                                 chunk("DPPS", {0, 'B', 0, 0}), chunk("BODY", body)});
    Bytes with_b_in_cmap =
        form({chunk("BMHD", header(320, 200, 0, 0, 1)), chunk("CMAP", Bytes(768, 0x42)),
              chunk("DPPS", {0, 0}), chunk("BODY", body)});
    Bytes lying_header_length = good;
    lying_header_length[19] = 40;  // BMHD length 40, 20 bytes of header behind it
    Bytes one_byte_before_body = form({chunk("BMHD", header(320, 200, 0, 0, 1))});
    one_byte_before_body.push_back('X');
    for (std::uint8_t b : chunk("BODY", body)) one_byte_before_body.push_back(b);
    const BlockCase cases[] = {
        {"the embedded picture's layout", good, true, true},
        {"wrong third letter of FORM", wrong_third, false, false},
        {"no FORM at all", chunk("LIST", Bytes(40, 0)), false, false},
        {"another form type and header id",
         form({chunk("XXXX", header(320, 200, 0, 0, 1)), cmap(), chunk("DPPS", {0, 0}),
               chunk("BODY", body)},
              "ILBM"),
         true, true},
        {"no CMAP",
         form({chunk("BMHD", header(320, 200, 0, 0, 1)), chunk("DPPS", {0, 0}),
               chunk("BODY", body)}),
         true, true},
        {"BODY right behind CMAP",
         form({chunk("BMHD", header(320, 200, 0, 0, 1)), cmap(), chunk("BODY", body)}), false,
         true},
        {"BODY right behind BMHD",
         form({chunk("BMHD", header(320, 200, 0, 0, 1)), chunk("BODY", body)}), false, true},
        {"a 42h between CMAP and BODY", with_b_between, false, true},
        {"42h in the CMAP data, which is stepped over", with_b_in_cmap, true, true},
        {"a header length that is not 20", lying_header_length, true, true},
        {"one byte between BMHD and BODY, consumed by the CMAP comparison", one_byte_before_body,
         false, true},
        {"block ends in the header", Bytes(good.begin(), good.begin() + 30), false, false},
        {"block ends in the CMAP id", Bytes(good.begin(), good.begin() + 42), false, false},
        {"block ends before the body", Bytes(good.begin(), good.begin() + 820), false, true},
    };
    for (const BlockCase& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        EXPECT_EQ(load_iff_picture(c.block, &palette), c.loaded);
        EXPECT_EQ(intro_test::dac(), c.palette_loaded ? palette : before_dac);
        if (!c.loaded) {
            EXPECT_TRUE(frame_untouched());
        }
    }
}

TEST_F(Loader, TruncatedBodyLengthIsFalse) {
    Bytes good = picture({0x81, 5});
    Bytes cut(good.begin(), good.end() - 5);  // body id, half its length
    EXPECT_FALSE(load_iff_picture(cut, &palette));
    EXPECT_TRUE(frame_untouched());
}

TEST_F(Loader, WithoutPaletteTheDacIsNotTouched) {
    t.machine->trace_ports(true);
    EXPECT_TRUE(load_iff_picture(picture({0x81, 5}), nullptr));
    EXPECT_TRUE(t.machine->port_trace().empty());
    EXPECT_EQ(intro_test::dac(), before_dac);
}

TEST_F(Loader, PaletteGoesToTheDacIndexThenDataPortsBeforeAnyPixel) {
    t.machine->trace_ports(true);
    EXPECT_TRUE(load_iff_picture(picture({0x81, 5}), &palette));
    const auto& trace = t.machine->port_trace();
    ASSERT_EQ(trace.size(), 769u);
    EXPECT_EQ(trace[0], (pc::PortAccess{0x3C8, 0, true, trace[0].time}));
    for (int i = 0; i < 768; ++i) {
        ASSERT_EQ(trace[i + 1].port, 0x3C9);
        ASSERT_EQ(trace[i + 1].value, palette[i]);
        ASSERT_TRUE(trace[i + 1].write);
    }
}

TEST_F(Loader, RawBodyRowsLandAtTheirPlace) {
    Bytes body;
    for (int row = 0; row < 50; ++row) {
        for (int x = 0; x < 100; ++x) body.push_back(static_cast<std::uint8_t>(1 + row));
    }
    EXPECT_TRUE(load_iff_picture(picture(body, 0, 100, 50, 10, 20), nullptr));
    auto f = intro_test::frame();
    for (int row = 0; row < 50; ++row) {
        int start = 6410 + 320 * row;
        ASSERT_EQ(f[start - 1], kMarker) << row;
        ASSERT_TRUE(std::all_of(&f[start], &f[start + 100], [row](std::uint8_t p) {
            return p == 1 + row;
        })) << row;
        ASSERT_EQ(f[start + 100], kMarker) << row;
    }
    EXPECT_EQ(f[6410 + 320 * 50], kMarker);
}

TEST_F(Loader, RawBodyOfZeroSizeDrawsNothing) {
    EXPECT_TRUE(load_iff_picture(picture({1, 2, 3}, 0, 0, 50), nullptr));
    EXPECT_TRUE(frame_untouched());
}

// A raw body that ends inside a row: the row is cut there and decoding ends, True. A row
// that runs past the frame's last byte loses the bytes behind it.
TEST_F(Loader, RawBodyIsCutAtTheBodyEndAndAtTheFrameEnd) {
    struct Case {
        const char* name;
        std::uint16_t width, height, x, y;
        int body_bytes;
        std::vector<std::pair<int, int>> written;  // frame offsets [first, end)
    };
    const Case cases[] = {
        {"body ends in the second row", 100, 3, 0, 0, 150, {{0, 100}, {320, 370}}},
        {"body ends at a row's end", 100, 3, 0, 10, 200, {{3200, 3300}, {3520, 3620}}},
        {"last row runs past the frame", 100, 2, 300, 198, 200, {{63660, 63760}, {63980, 64000}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        Bytes body(c.body_bytes, 0x21);
        EXPECT_TRUE(load_iff_picture(picture(body, 0, c.width, c.height, c.x, c.y), nullptr));
        auto f = intro_test::frame();
        std::vector<std::uint8_t> expected(64000, kMarker);
        for (auto [first, end] : c.written)
            std::fill(expected.begin() + first, expected.begin() + end, 0x21);
        EXPECT_TRUE(f == expected);
    }
}

// Compression 0 is raw; every other value is ByteRun1.
TEST_F(Loader, EveryCompressionButZeroIsByteRun1) {
    for (std::uint8_t compression : {1, 2, 0x80, 0xFF}) {
        SCOPED_TRACE(testing::Message() << "compression " << int(compression));
        SetUp();
        EXPECT_TRUE(load_iff_picture(picture({0xFE, 4, 0x00, 6}, compression), nullptr));
        auto f = intro_test::frame();
        EXPECT_EQ(Bytes(f.begin(), f.begin() + 5), (Bytes{4, 4, 4, 6, kMarker}));
    }
}

struct PacketCase {
    const char* name;
    Bytes body;
    Bytes pixels;  // what lands from offset 0 on
};

Bytes literal(int n) {
    Bytes b = {static_cast<std::uint8_t>(n - 1)};
    for (int i = 0; i < n; ++i) b.push_back(static_cast<std::uint8_t>(i + 1));
    return b;
}

Bytes counting(int n) {
    Bytes b;
    for (int i = 0; i < n; ++i) b.push_back(static_cast<std::uint8_t>(i + 1));
    return b;
}

TEST_F(Loader, ByteRun1ControlBytes) {
    const PacketCase cases[] = {
        {"00h copies one byte", {0x00, 9}, {9}},
        {"7Fh copies 128", literal(128), counting(128)},
        {"FFh repeats twice", {0xFF, 4}, {4, 4}},
        {"81h repeats 128 times", {0x81, 3}, Bytes(128, 3)},
        {"80h does nothing and reads no byte", {0x80, 0x00, 6}, {6}},
        {"packets follow each other across rows", {0xFF, 1, 0x01, 2, 3}, {1, 1, 2, 3}},
        {"a literal cut at the body's end", {0x05, 1, 2}, {1, 2}},
        {"a repeat without its byte", {0x00, 7, 0xFE}, {7}},
    };
    for (const PacketCase& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        EXPECT_TRUE(load_iff_picture(picture(c.body), nullptr));
        auto f = intro_test::frame();
        EXPECT_EQ(Bytes(f.begin(), f.begin() + c.pixels.size()), c.pixels);
        EXPECT_EQ(f[c.pixels.size()], kMarker);
    }
}

TEST_F(Loader, BodyLengthBeyondTheBlockIsCutAtTheBlock) {
    Bytes block = picture({0x03, 1, 2, 3, 4});
    block.resize(block.size() - 2);  // the literal loses its last two bytes
    EXPECT_TRUE(load_iff_picture(block, nullptr));
    auto f = intro_test::frame();
    EXPECT_EQ(Bytes(f.begin(), f.begin() + 3), (Bytes{1, 2, kMarker}));
}

TEST_F(Loader, NothingIsWrittenPastTheFrame) {
    Bytes body;
    for (int i = 0; i < 520; ++i) body.insert(body.end(), {0x81, 8});  // 66,560 pixels
    EXPECT_TRUE(load_iff_picture(picture(body, 1, 320, 200, 0, 0), nullptr));
    // The first byte behind the frame belongs to the next 64 KB of the plane.
    EXPECT_EQ(pc::peekb(0xA000, 63999), 8);
    EXPECT_EQ(pc::peekb(0xA000, 64000), 0);
}

}  // namespace
