// The window's own stretch on the CPU: a changed part drawn again over the picture before
// gives the picture the whole frame gives.
#include <gtest/gtest.h>

#ifdef PC_HAVE_SDL2

#include <cstdint>
#include <vector>

#include "host/window_stretch.h"

namespace {

using host::Area;
using host::Stretch;

// Each pixel depends on nothing but its index and the seed, so two calls with the same arguments
// give equal frames, and neighbours differ enough for a misplaced pixel to show. The mask leaves
// the top byte zero.
std::vector<std::uint32_t> pattern_frame(int width, int height, std::uint32_t seed) {
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * height);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        pixels[i] = static_cast<std::uint32_t>((i * 2654435761u) ^ seed) & 0xFFFFFF;
    }
    return pixels;
}

TEST(WindowStretch, TheChangedAreaBoundsEveryChangedPixel) {
    const int width = 40, height = 30;
    const auto before = pattern_frame(width, height, 1);
    struct Case {
        std::vector<std::pair<int, int>> changed;  // x, y
        Area area;
    };
    // With no change the area is the empty one. In the fourth case the pixels (30,2) and (5,20)
    // span columns 5 to 30 and rows 2 to 20, both ends counted, hence 26 by 19.
    const Case cases[] = {
        {{}, {}},
        {{{0, 0}}, {0, 0, 1, 1}},
        {{{39, 29}}, {39, 29, 1, 1}},
        {{{30, 2}, {5, 20}}, {5, 2, 26, 19}},
        {{{0, 10}, {39, 10}}, {0, 10, 40, 1}},
    };
    for (const Case& c : cases) {
        auto frame = before;
        // Flipping bits that are not all zero is sure to change the pixel, whatever the pattern
        // held. A pixel listed twice would turn back.
        for (auto [x, y] : c.changed) frame[static_cast<std::size_t>(y) * width + x] ^= 0x10101;
        EXPECT_EQ(host::changed_area(frame.data(), before.data(), width, height), c.area);
    }
}

TEST(WindowStretch, DrawingTheChangedPartGivesTheWholeFramesPicture) {
    struct Size {
        int frame_width, frame_height, picture_width, picture_height;
    };
    // Enlarged by whole and by broken factors, and made smaller (text on a small window).
    const Size sizes[] = {
        {320, 200, 1280, 960}, {360, 480, 1280, 960}, {320, 200, 641, 481}, {720, 400, 640, 480}};
    // The parts have to fit the smallest frame, 320x200: the third is its last pixel and the
    // fourth a full column of it.
    const Area parts[] = {{0, 0, 1, 1}, {100, 50, 37, 61}, {319, 199, 1, 1}, {7, 0, 1, 200}};
    for (const Size& s : sizes) {
        SCOPED_TRACE(std::to_string(s.frame_width) + "x" + std::to_string(s.frame_height) + " on " +
                     std::to_string(s.picture_width) + "x" + std::to_string(s.picture_height));
        const Stretch stretch(s.frame_width, s.frame_height, s.picture_width, s.picture_height);
        const Area whole{0, 0, s.frame_width, s.frame_height};
        const auto before = pattern_frame(s.frame_width, s.frame_height, 7);
        for (const Area& part : parts) {
            auto frame = before;
            for (int y = part.y; y < part.y + part.height; ++y) {
                for (int x = part.x; x < part.x + part.width; ++x) {
                    frame[static_cast<std::size_t>(y) * s.frame_width + x] = 0xFFFFFF;
                }
            }
            // The rows lie three pixels further apart than the picture is wide. That margin starts
            // at zero in both buffers and is compared with the rest.
            const int pitch = s.picture_width + 3;
            std::vector<std::uint32_t> expected(static_cast<std::size_t>(pitch) * s.picture_height);
            std::vector<std::uint32_t> updated = expected;
            stretch.draw(frame.data(), whole, expected.data(), pitch);
            // This puts the picture of the old frame in place first, so that the partial draw
            // below has to mend just what changed, smoothed edges included.
            stretch.draw(before.data(), whole, updated.data(), pitch);
            Area changed =
                host::changed_area(frame.data(), before.data(), s.frame_width, s.frame_height);
            stretch.draw(frame.data(), changed, updated.data(), pitch);
            EXPECT_EQ(updated, expected) << "part at " << part.x << "," << part.y;
        }
    }
}

}  // namespace

#endif
