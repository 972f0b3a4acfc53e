// The data the intro carries: the picture's chunks, its palette, the glyph textures, and an
// outside decoder's view of the picture.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "intro_support.h"
#include "texintro/assets.h"
#include "texintro/vgautil.h"

namespace {

using texintro::backdrop_iff;
using Bytes = std::vector<std::uint8_t>;

std::uint32_t long_at(std::size_t at) {
    return std::uint32_t{backdrop_iff[at]} << 24 | backdrop_iff[at + 1] << 16 |
           backdrop_iff[at + 2] << 8 | backdrop_iff[at + 3];
}
std::uint16_t word_at(std::size_t at) {
    return static_cast<std::uint16_t>(backdrop_iff[at] << 8 | backdrop_iff[at + 1]);
}
std::string id_at(std::size_t at) {
    return std::string(backdrop_iff.begin() + at, backdrop_iff.begin() + at + 4);
}

struct ChunkCase {
    std::size_t offset;
    const char* id;
    std::uint32_t length;
};

TEST(Backdrop, ChunkLayout) {
    std::vector<ChunkCase> cases = {
        {0, "FORM", 12986}, {12, "BMHD", 20}, {40, "CMAP", 768}, {816, "DPPS", 110}};
    for (int i = 0; i < 16; ++i) cases.push_back({934u + 16u * i, "CRNG", 8});
    cases.push_back({1190, "TINY", 1298});
    cases.push_back({2496, "BODY", 10490});
    for (const ChunkCase& c : cases) {
        EXPECT_EQ(id_at(c.offset), c.id) << c.offset;
        EXPECT_EQ(long_at(c.offset + 4), c.length) << c.offset;
    }
    EXPECT_EQ(id_at(8), "PBM ");
    EXPECT_EQ(backdrop_iff.size(), 2496u + 8 + 10490);
}

TEST(Backdrop, HeaderFields) {
    const std::uint16_t words[] = {320, 200, 0, 0};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(word_at(20 + 2 * i), words[i]);
    const Bytes rest = {8, 0, 1, 0, 0, 255, 5, 6, 1, 64, 0, 200};
    EXPECT_EQ(Bytes(backdrop_iff.begin() + 28, backdrop_iff.begin() + 40), rest);
}

TEST(Backdrop, ColourRangesAreOff) {
    for (int i = 0; i < 16; ++i) EXPECT_EQ(word_at(934 + 16 * i + 8 + 4), 0) << "range " << i;
}

TEST(Backdrop, NoBodyLetterBetweenPaletteAndBody) {
    for (std::size_t at = 816; at < 2496; ++at) ASSERT_NE(backdrop_iff[at], 0x42) << at;
}

// Walks ByteRun1 packets: how many, how many bytes they decode to, and whether 128 occurs.
struct Unpacked {
    Bytes pixels;
    int packets = 0;
    bool no_op = false;
    std::size_t end = 0;
};

Unpacked unpack(std::size_t from, std::size_t to, std::size_t stop_after = SIZE_MAX) {
    Unpacked u;
    std::size_t at = from;
    while (at < to && u.pixels.size() < stop_after) {
        std::uint8_t n = backdrop_iff[at++];
        ++u.packets;
        if (n < 128) {
            u.pixels.insert(u.pixels.end(), backdrop_iff.begin() + at,
                            backdrop_iff.begin() + at + n + 1);
            at += n + 1;
        } else if (n > 128) {
            u.pixels.insert(u.pixels.end(), 257 - n, backdrop_iff[at++]);
        } else {
            u.no_op = true;
        }
    }
    u.end = at;
    return u;
}

TEST(Backdrop, BodyPacketsDecodeToTheWholeFrameAndEndWithTheBody) {
    Unpacked body = unpack(2504, 12994);
    EXPECT_EQ(body.packets, 4150);
    EXPECT_EQ(body.pixels.size(), 64000u);
    EXPECT_EQ(body.end, 12994u);
    EXPECT_FALSE(body.no_op);
}

TEST(Backdrop, ThumbnailIsAnEightyByFiftyPicture) {
    EXPECT_EQ(word_at(1198), 80);
    EXPECT_EQ(word_at(1200), 50);
    Unpacked tiny = unpack(1202, 2496);
    EXPECT_EQ(tiny.pixels.size(), 4000u);
    EXPECT_EQ(tiny.end, 2496u);
}

TEST(Backdrop, PaletteIsTheColourMapInSixBits) {
    for (int i = 0; i < 768; ++i)
        ASSERT_EQ(texintro::backdrop_palette[i], backdrop_iff[48 + i] >> 2) << i;
}

TEST(Backdrop, PlainWindowSquareAndFiftyEightColours) {
    Unpacked body = unpack(2504, 12994);
    for (int y = 1; y <= 70; ++y) {
        for (int x = 209; x <= 278; ++x) ASSERT_EQ(body.pixels[y * 320 + x], 159) << x << ", " << y;
    }
    EXPECT_EQ(std::set<std::uint8_t>(body.pixels.begin(), body.pixels.end()).size(), 58u);
}

struct TextureCase {
    std::uint8_t index;
    int width, height;
    int first_colour;
    double transparent_share;
};

TEST(Textures, SizesColoursAndSeeThroughParts) {
    EXPECT_EQ(texintro::texture_list.size(), 22892u);
    const TextureCase cases[] = {{1, 73, 59, 97, 0.82},
                                 {2, 122, 63, 33, 0.90},
                                 {3, 52, 58, 129, 0.88},
                                 {4, 125, 63, 177, 0.88}};
    std::size_t total = 0;
    for (const TextureCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "texture " << int(c.index));
        texintro::ImageRef ref;
        texintro::get_list_image(texintro::texture_list.data(), ref, c.index);
        ASSERT_EQ(ref.width, c.width);
        ASSERT_EQ(ref.height, c.height);
        EXPECT_LE(ref.width, 127);
        int transparent = 0;
        std::set<int> colours;
        for (int v = 0; v < c.height; ++v) {
            for (int u = 0; u < c.width; ++u) {
                std::uint8_t p = ref.pixels[v * c.width + u];
                transparent += p == 0;
                colours.insert(p);
                if (p) {
                    ASSERT_TRUE(p >= c.first_colour && p <= c.first_colour + 6) << u << ", " << v;
                }
                if (u == 0 || v == c.height - 1) {
                    ASSERT_EQ(p, 0) << u << ", " << v;
                }
            }
        }
        EXPECT_NEAR(double(transparent) / (c.width * c.height), c.transparent_share, 0.01);
        std::set<int> all_shades = {0};
        for (int shade = 0; shade < 7; ++shade) all_shades.insert(c.first_colour + shade);
        EXPECT_EQ(colours, all_shades);
        total += 2u + c.width * c.height;
    }
    EXPECT_EQ(total, texintro::texture_list.size());
}

// netpbm's decoder reads the file the build wrote; its colours must be our pixels through
// the colour map.
TEST(Backdrop, OutsideDecoderSeesTheSamePixels) {
    const char* gen = TEXINTRO_GEN;
    if (std::system("command -v ilbmtoppm >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "ilbmtoppm is not installed";
    std::string command = std::string("ilbmtoppm ") + gen + "/backdrop.iff 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    int width = 0, height = 0, maxval = 0;
    ASSERT_EQ(std::fscanf(pipe, "P6 %d %d %d", &width, &height, &maxval), 3);
    std::fgetc(pipe);
    Bytes rgb(static_cast<std::size_t>(width) * height * 3);
    std::size_t got = std::fread(rgb.data(), 1, rgb.size(), pipe);
    EXPECT_EQ(pclose(pipe), 0);
    ASSERT_EQ(width, 320);
    ASSERT_EQ(height, 200);
    ASSERT_EQ(maxval, 255);
    ASSERT_EQ(got, rgb.size());

    intro_test::Pc t;
    texintro::set_mode_13h();
    ASSERT_TRUE(texintro::load_iff_picture(backdrop_iff, nullptr));
    auto frame = intro_test::frame();
    for (int i = 0; i < 64000; ++i) {
        for (int c = 0; c < 3; ++c)
            ASSERT_EQ(rgb[3 * i + c], backdrop_iff[48 + 3 * frame[i] + c]) << "pixel " << i;
    }
}

}  // namespace
