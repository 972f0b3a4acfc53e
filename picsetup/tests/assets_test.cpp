// The art the loader carries: the two PCX files in the form the decoder relies on, the
// same pixels for an outside decoder, and the text screens' blank areas.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "picsetup/assets.h"
#include "picsetup/data/pcx.h"
#include "picsetup/tests/outside.h"

using namespace picsetup;

namespace {

struct Picture {
    const char* name;
    const std::uint8_t* bytes;
    std::size_t size;
    int width, height;
    std::size_t palette_at;
};

void PrintTo(const Picture& picture, std::ostream* os) {
    *os << picture.name;
}

const Picture kPictures[] = {
    {"pcx_360x480", asset_pcx_360x480, PCX_360X480_SIZE, 360, 480, PCX_360X480_PALETTE},
    {"pcx_640x400", asset_pcx_640x400, PCX_640X400_SIZE, 640, 400, PCX_640X400_PALETTE},
};

class Pictures : public ::testing::TestWithParam<Picture> {};

TEST_P(Pictures, AreVersion5WithTheirPaletteAtTheEnd) {
    const Picture& p = GetParam();
    auto word = [&](int at) { return p.bytes[at] | p.bytes[at + 1] << 8; };
    EXPECT_EQ(p.bytes[0], 0x0A);
    EXPECT_EQ(p.bytes[1], 5);
    EXPECT_EQ(p.bytes[2], 1);
    EXPECT_EQ(p.bytes[3], 8);
    EXPECT_EQ(word(8), p.width - 1);
    EXPECT_EQ(word(10), p.height - 1);
    EXPECT_EQ(p.bytes[65], 1);
    EXPECT_EQ(word(66), p.width);
    EXPECT_EQ(word(68), 1);
    EXPECT_EQ(p.bytes[p.size - 769], 0x0C);
    EXPECT_EQ(p.palette_at, p.size - 768);
}

// Every line ends exactly at its width, no run has a count of 0, and the lines end on the
// palette marker.
TEST_P(Pictures, LinesEndExactlyAndTheDataEndsOnTheMarker) {
    const Picture& p = GetParam();
    std::size_t at = 128;
    for (int y = 0; y < p.height; ++y) {
        int x = 0;
        while (x < p.width) {
            std::uint8_t b = p.bytes[at++];
            if ((b & 0xC0) == 0xC0) {
                ASSERT_NE(b & 0x3F, 0) << "line " << y;
                x += b & 0x3F;
                ++at;
            } else {
                ++x;
            }
        }
        ASSERT_EQ(x, p.width) << "line " << y;
    }
    EXPECT_EQ(at, p.size - 769);
}

TEST_P(Pictures, DecodeToTheSamePixelsInAnOutsideDecoder) {
    const Picture& p = GetParam();
    outside::Rgb theirs = outside::pcxtoppm(outside::picture_path(p.name));
    ASSERT_EQ(theirs.width, p.width) << "pcxtoppm (netpbm) is needed";
    ASSERT_EQ(theirs.height, p.height);
    pcx::Image ours = pcx::decode(std::vector<std::uint8_t>(p.bytes, p.bytes + p.size));
    EXPECT_EQ(outside::through_palette(ours.pixels, p.bytes + p.palette_at), theirs.pixels);
}

INSTANTIATE_TEST_SUITE_P(Both, Pictures, ::testing::ValuesIn(kPictures),
                         [](const ::testing::TestParamInfo<Picture>& info) {
                             return std::string(info.param.name);
                         });

std::uint8_t character(const std::uint8_t* screen, int row, int column) {
    return screen[(row * 80 + column) * 2];
}
std::uint8_t attribute(const std::uint8_t* screen, int row, int column) {
    return screen[(row * 80 + column) * 2 + 1];
}

// Rows and columns from 1, as the set-up screen's layout counts them.
TEST(SetupScreenArt, LeavesTheMessageFrameAndTheSpareRowsBlank) {
    for (int row = 14; row <= 20; ++row)
        for (int column = 7; column <= 74; ++column) {
            EXPECT_EQ(character(asset_setup_screen, row - 1, column - 1), ' ')
                << row << "," << column;
            EXPECT_EQ(attribute(asset_setup_screen, row - 1, column - 1), 0x08)
                << row << "," << column;
        }
    for (int row : {8, 24, 25})
        for (int column = 1; column <= 80; ++column) {
            EXPECT_EQ(character(asset_setup_screen, row - 1, column - 1), ' ')
                << row << "," << column;
            EXPECT_EQ(attribute(asset_setup_screen, row - 1, column - 1), 0x0F)
                << row << "," << column;
        }
    for (int row : {1, 6}) {
        EXPECT_EQ(attribute(asset_setup_screen, row - 1, 0), 0x08);
        EXPECT_EQ(attribute(asset_setup_screen, row - 1, 79), 0x08);
        EXPECT_EQ(attribute(asset_setup_screen, row - 1, 1), 0x07);
        EXPECT_EQ(attribute(asset_setup_screen, row - 1, 78), 0x07);
        for (int column = 1; column <= 80; ++column)
            EXPECT_EQ(character(asset_setup_screen, row - 1, column - 1), 0xC4);
    }
}

// Rows and columns from 0.
TEST(ClosingScreenArt, KeepsItsBlankRowsAsSpacesInWhite) {
    for (int row : {0, 19, 20, 21, 22, 23, 24})
        for (int column = 0; column < 80; ++column) {
            EXPECT_EQ(character(asset_closing_screen, row, column), ' ') << row << "," << column;
            EXPECT_EQ(attribute(asset_closing_screen, row, column), 0x0F) << row << "," << column;
        }
    for (int row : {15, 18})
        for (int column = 0; column < 80; ++column)
            EXPECT_EQ(character(asset_closing_screen, row, column), 0xC4);
    EXPECT_NE(character(asset_closing_screen, 16, 25), ' ');
    EXPECT_EQ(character(asset_closing_screen, 16, 24), ' ');
}

}  // namespace
