// Whole runs on machines with each SVGA chipset model: the name on the set-up screen, and
// the 640x400 picture as the card scans it out after Enter on the menu's first line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "picsetup/assets.h"
#include "picsetup/data/pcx.h"
#include "picsetup/tests/loader_run.h"

using namespace picsetup;

namespace {

using loader_test::LoaderRun;
using pc::vga::svga::Model;

struct Card {
    Model model;
    const char* name;  // as the set-up screen prints it
    std::uint16_t mode;
};

// gtest prints the parameter into the test's listing: its model, not its bytes.
void PrintTo(const Card& card, std::ostream* os) {
    *os << pc::vga::svga::name_of(card.model);
}

class SvgaRun : public ::testing::TestWithParam<Card> {};

// The frame the card shows for a picture: its pixels in the faded-in colours.
std::vector<std::uint32_t> expected_frame(const std::uint8_t* file, std::size_t size) {
    pcx::Image picture = pcx::decode(std::vector<std::uint8_t>(file, file + size));
    loader_test::Palette dac = loader_test::faded_in(picture.palette.data());
    auto widen = [](std::uint32_t v) { return (v << 2) | (v >> 4); };
    std::vector<std::uint32_t> rgb;
    for (std::uint8_t i : picture.pixels)
        rgb.push_back(widen(dac[i * 3]) << 16 | widen(dac[i * 3 + 1]) << 8 | widen(dac[i * 3 + 2]));
    return rgb;
}

TEST_P(SvgaRun, NamesTheChipsetAndShowsThePictureItsLineChooses) {
    const Card& card = GetParam();
    pc::BoardConfig config = loader_test::board();
    config.svga = card.model;
    LoaderRun run(config);
    pc::vga::Frame shown;
    run.key_at(3.0, "space");
    run.key_at(3.5, "enter");
    run.at(7.0, [&] { shown = pc::vga::scan_out(*run.machine); });
    run.key_at(7.5, "space");
    EXPECT_EQ(run.run(), 0);
    EXPECT_EQ(svga_present, 1);
    EXPECT_EQ(chosen_mode, card.mode);
    EXPECT_NE(run.console().find(std::string("\x1b[17;28H") + card.name + "\x1b[20;8H"),
              std::string::npos);
    if (card.mode == 1) {
        ASSERT_EQ(shown.width, 640);
        ASSERT_EQ(shown.height, 400);
        EXPECT_EQ(shown.pixels, expected_frame(asset_pcx_640x400, PCX_640X400_SIZE));
    } else {
        ASSERT_EQ(shown.width, 360);
        ASSERT_EQ(shown.height, 480);
        EXPECT_EQ(shown.pixels, expected_frame(asset_pcx_360x480, PCX_360X480_SIZE));
    }
    EXPECT_EQ(run.shown_text(160, 3840),
              std::vector<std::uint8_t>(asset_closing_screen, asset_closing_screen + 3840));
}

INSTANTIATE_TEST_SUITE_P(
    Models, SvgaRun,
    ::testing::Values(
        Card{Model::ati, "Ativga SVGA", 1}, Card{Model::everex, "Everex SVGA", 1},
        Card{Model::everex_trident, "Trident SVGA", 1}, Card{Model::trident, "Trident SVGA", 1},
        Card{Model::video7, "Video7 SVGA", 1}, Card{Model::paradise, "Paradise SVGA", 1},
        Card{Model::chips, "Chipstech SVGA", 1}, Card{Model::et3000, "Tseng SVGA", 1},
        Card{Model::et4000, "Tseng 4000 SVGA", 1}, Card{Model::ahead_a, "Aheada SVGA", 1},
        Card{Model::ahead_b, "Aheadb SVGA", 1}, Card{Model::cirrus, "VGA", 0}),
    [](const ::testing::TestParamInfo<Card>& info) {
        std::string name(pc::vga::svga::name_of(info.param.model));
        std::erase(name, '-');
        return name;
    });

}  // namespace
