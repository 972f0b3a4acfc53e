// Golden render: rows 0-63 of order 0 of our module, mixed through fill_half_buffer into
// alternate halves as the playback interrupt requests them, in mono and in stereo. The
// checksum pins every byte: row reading, the effects on those rows and the mixers. A change
// to the module generator changes it as well; check the render by ear before updating it.
#include <gtest/gtest.h>

#include "musicshow/tests/music_support.h"

using namespace musicshow;

namespace {

std::vector<std::uint8_t> render_first_pattern(bool stereo) {
    music_test::Player p(stereo);
    std::vector<std::uint8_t> out;
    p.fill(1);  // the first fill: nothing playing yet, reads row 0
    for (int row = 0; row < 64; ++row) {
        std::vector<std::uint8_t> half = p.fill(row % 2 == 0 ? 0 : 1);
        out.insert(out.end(), half.begin(), half.end());
    }
    return out;
}

std::uint64_t fnv1a(const std::vector<std::uint8_t>& bytes) {
    std::uint64_t hash = 0xCBF29CE484222325ull;
    for (std::uint8_t b : bytes) hash = (hash ^ b) * 0x100000001B3ull;
    return hash;
}

TEST(Golden, FirstPatternRendersTheSameBytesEveryRun) {
    struct Case {
        bool stereo;
        std::size_t bytes;
        std::uint64_t checksum;
    };
    for (Case c :
         {Case{false, 64 * 1200, 0xcae4b899c32b4aa4}, Case{true, 64 * 2400, 0xcd11d57e85fc4bf1}}) {
        std::vector<std::uint8_t> first = render_first_pattern(c.stereo);
        std::vector<std::uint8_t> second = render_first_pattern(c.stereo);
        ASSERT_EQ(first.size(), c.bytes);
        EXPECT_EQ(first, second);
        EXPECT_GT(
            std::count_if(first.begin(), first.end(), [](std::uint8_t b) { return b != 0x80; }),
            static_cast<long>(c.bytes / 2));
        EXPECT_EQ(fnv1a(first), c.checksum)
            << (c.stereo ? "stereo" : "mono") << std::hex << " checksum 0x" << fnv1a(first);
    }
}

}  // namespace
