// The graphics module's routines, one at a time on a fresh machine: the probes, Mode X and
// its pixel writer, the banked writer, the bank routines against a stand-in chipset, the
// 640x400 mode calls and the closing slide.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "pc/bios/bios.h"
#include "picsetup/picsetup.h"
#include "picsetup/tests/standin.h"
#include "tests/support.h"

using namespace picsetup;

namespace {

using pc::vga::Controller;

struct Graphics : ::testing::Test {
    explicit Graphics(pc::BoardConfig config = {}) : pc(config), vga(pc::vga::vga_of(*pc.machine)) {
        reset_picsetup();
    }
    test::Pc pc;
    pc::vga::Vga& vga;
};

// --- processor and VGA probes ---

struct CpuCase {
    pc::Cpu cpu;
    std::uint16_t code;
};

const char* cpu_label(pc::Cpu cpu) {
    static constexpr const char* kLabels[] = {"i8086", "i80186", "i80286", "i80386", "i80486"};
    return kLabels[static_cast<int>(cpu)];
}

void PrintTo(const CpuCase& c, std::ostream* os) {
    *os << cpu_label(c.cpu);
}

class CpuType : public ::testing::TestWithParam<CpuCase> {};

TEST_P(CpuType, NamesTheGenerationAndLeavesTheFlagsAsTheyWere) {
    pc::BoardConfig config;
    config.machine.cpu = GetParam().cpu;
    test::Pc pc(config);
    for (std::uint16_t flags : {0x0202, 0x0003}) {  // interrupts on, then off
        pc::set_flags(flags);
        std::uint16_t before = pc::get_flags();
        EXPECT_EQ(cpu_type(), GetParam().code);
        EXPECT_EQ(pc::get_flags(), before);
    }
}

INSTANTIATE_TEST_SUITE_P(EveryGeneration, CpuType,
                         // An 80186's flags answer as an 8086's, and that test comes first.
                         ::testing::Values(CpuCase{pc::Cpu::i8086, 86},
                                           CpuCase{pc::Cpu::i80186, 86},
                                           CpuCase{pc::Cpu::i80286, 286},
                                           CpuCase{pc::Cpu::i80386, 386},
                                           CpuCase{pc::Cpu::i80486, 386}),
                         [](const ::testing::TestParamInfo<CpuCase>& info) {
                             return std::string(cpu_label(info.param.cpu));
                         });

TEST(VgaPresent, CountsOnlyTheTwoVgaDisplayCodes) {
    for (std::uint8_t code = 0; code < 0x10; ++code) {
        test::Pc pc;
        standin::VideoBios bios(*pc.machine);
        bios.answer(0x1A00, [code](pc::Regs& r) {
            r.ax = 0x001A;
            r.bx = code;
        });
        EXPECT_EQ(vga_present(), code == 0x07 || code == 0x08 ? 5 : 0)
            << "display code " << int(code);
    }
}

TEST(VgaPresent, AnswersForTheMachinesDisplays) {
    using pc::vga::Display;
    for (auto [display, answer] : {std::pair{Display::vga, 5},
                                   {Display::vga_mono, 5},
                                   {Display::ega, 0},
                                   {Display::none, 0}}) {
        pc::BoardConfig config;
        config.display = display;
        test::Pc pc(config);
        EXPECT_EQ(vga_present(), answer);
    }
}

// --- Mode X ---

TEST_F(Graphics, ModeXClearsTheWholeFrameAndLeavesAllPlanesEnabled) {
    for (std::uint32_t i = 0; i < vga.vram().size(); ++i) vga.vram()[i] = 0x5A;
    set_mode_x();
    EXPECT_EQ(line_pixels, 360);
    for (int plane = 0; plane < 4; ++plane)
        for (std::uint32_t offset = 0; offset < 43200; ++offset)
            ASSERT_EQ(vga.plane(plane, offset), 0) << "plane " << plane << " offset " << offset;
    EXPECT_EQ(vga.seq(0x02), 0x0F);
    EXPECT_EQ(vga.seq(0x04), 0x06);
    EXPECT_EQ(vga.misc(), 0xE7);
    for (const CrtcPair& pair : MODE_X_CRTC)
        EXPECT_EQ(vga.crtc(pair.index), pair.value) << int(pair.index);
    pc::vga::Frame frame = pc::vga::scan_out(*pc.machine);
    EXPECT_EQ(frame.width, 360);
    EXPECT_EQ(frame.height, 480);
}

struct PlanarCase {
    std::uint16_t x, y;
    int plane;
    std::uint16_t offset;
    std::uint8_t mask;
};

TEST_F(Graphics, PlanarPixelsLandInTheirPlaneAndOffset) {
    set_mode_x();
    const PlanarCase cases[] = {{0, 0, 0, 0, 0x01},         {3, 0, 3, 0, 0x08},
                                {4, 0, 0, 1, 0x01},         {0, 1, 0, 90, 0x01},
                                {359, 479, 3, 43199, 0x08}, {360, 0, 0, 90, 0x01},
                                {1, 2, 1, 180, 0x02},       {6, 0, 2, 1, 0x04}};
    std::uint8_t colour = 0x10;
    for (const PlanarCase& c : cases) {
        ++colour;
        put_pixel_planar(c.x, c.y, static_cast<std::uint16_t>(0xAB00 | colour));
        EXPECT_EQ(vga.seq(0x02), c.mask) << c.x << "," << c.y;
        EXPECT_EQ(vga.plane(c.plane, c.offset), colour) << c.x << "," << c.y;
        for (int other = 0; other < 4; ++other)
            if (other != c.plane) {
                EXPECT_NE(vga.plane(other, c.offset), colour) << c.x << "," << c.y;
            }
    }
}

// --- the banked writer ---

std::vector<std::uint16_t> banks_selected;
void record_bank(std::uint16_t bank) {
    banks_selected.push_back(bank);
    pc::sti();
}

struct BankedCase {
    std::uint16_t x, y, bank, offset;
};

TEST_F(Graphics, BankedPixelsSwitchBanksAtTheirBoundariesOnly) {
    auto& chipset = pc.machine->add_device<standin::Chipset>(*pc.machine);
    std::uint32_t window_bank_offset = 0;
    chipset.window = [&](std::uint32_t offset) -> std::optional<std::uint32_t> {
        return window_bank_offset = offset;
    };
    vga.set_gc(0x06, 0x05);  // graphics, the 64 KB window at A0000h
    banks_selected.clear();
    bank_routine = record_bank;
    set_svga_640x400();
    EXPECT_EQ(cur_bank, 0xFFFF);

    const BankedCase cases[] = {{0, 0, 0, 0},         {255, 102, 0, 65535}, {256, 102, 1, 0},
                                {511, 204, 1, 65535}, {512, 204, 2, 0},     {127, 307, 2, 65535},
                                {128, 307, 3, 0},     {639, 399, 3, 59391}, {640, 0, 0, 640}};
    std::vector<std::uint16_t> expected_banks;
    std::uint16_t last = 0xFFFF;
    for (const BankedCase& c : cases) {
        put_pixel_banked(c.x, c.y, 7);
        if (c.bank != last) expected_banks.push_back(c.bank);
        last = c.bank;
        EXPECT_EQ(cur_bank, c.bank) << c.x << "," << c.y;
        EXPECT_EQ(window_bank_offset, c.offset) << c.x << "," << c.y;
        EXPECT_TRUE(pc::interrupts_enabled());
    }
    EXPECT_EQ(banks_selected, expected_banks);
}

TEST_F(Graphics, APixelInTheSelectedBankTouchesNoPort) {
    pc.machine->add_device<standin::Chipset>(*pc.machine);
    bank_routine = bank_paradise;
    set_svga_640x400();
    put_pixel_banked(0, 0, 1);
    pc.machine->trace_ports(true);
    for (std::uint16_t x = 1; x < 640; ++x) put_pixel_banked(x, 0, 1);
    EXPECT_TRUE(pc.machine->port_trace().empty());
}

TEST_F(Graphics, AWholePictureTakesFourBankSwitches) {
    banks_selected.clear();
    bank_routine = record_bank;
    set_svga_640x400();
    for (std::uint16_t y = 0; y < 400; ++y)
        for (std::uint16_t x = 0; x < 640; ++x) put_pixel_banked(x, y, 0);
    EXPECT_EQ(banks_selected, (std::vector<std::uint16_t>{0, 1, 2, 3}));
}

// --- bank routines: the register accesses of each, for sample banks ---

struct BankCase {
    const char* name;
    BankRoutine routine;
    std::uint16_t bank;
    std::vector<std::pair<std::pair<Controller, std::uint8_t>, std::uint8_t>> registers;
    std::vector<std::pair<std::uint16_t, std::uint8_t>> ports;
    std::vector<std::string> log;  // the stand-in's accesses, in order
};

void PrintTo(const BankCase& c, std::ostream* os) {
    *os << c.name;
}

class BankRoutines : public Graphics, public ::testing::WithParamInterface<BankCase> {};

TEST_P(BankRoutines, WriteTheirRegistersWithInterruptsOffAndEndWithThemOn) {
    const BankCase& c = GetParam();
    auto& chipset = pc.machine->add_device<standin::Chipset>(*pc.machine);
    for (auto& [reg, value] : c.registers) chipset.set(reg.first, reg.second, value);
    for (auto& [port, value] : c.ports) chipset.set_port(port, value);
    pc::cli();
    c.routine(c.bank);
    EXPECT_EQ(chipset.log, c.log);
    EXPECT_FALSE(chipset.saw_interrupts_enabled);
    EXPECT_TRUE(pc::interrupts_enabled());
}

const Controller SEQ = Controller::sequencer, GC = Controller::graphics;

INSTANTIATE_TEST_SUITE_P(
    SampleBanks, BankRoutines,
    ::testing::Values(
        BankCase{"Et3000Bank2", bank_et3000, 2, {}, {}, {"3CD=52"}},
        BankCase{"Et4000Bank3", bank_et4000, 3, {}, {}, {"3BF=03", "3D8=A0", "3CD=33"}},
        BankCase{"TridentBank0",
                 bank_trident,
                 0,
                 {{{SEQ, 0x0B}, 0x03}, {{SEQ, 0x0E}, 0}},
                 {},
                 {"SEQ:0B?", "SEQ:0E=02"}},
        BankCase{"TridentBank2",
                 bank_trident,
                 2,
                 {{{SEQ, 0x0B}, 0x03}, {{SEQ, 0x0E}, 0}},
                 {},
                 {"SEQ:0B?", "SEQ:0E=00"}},
        BankCase{"ParadiseBank3",
                 bank_paradise,
                 3,
                 {{{GC, 0x09}, 0}, {{GC, 0x0F}, 0}},
                 {},
                 {"GC:0F=05", "GC:09=30"}},
        BankCase{
            "ChipsBank3",
            bank_chips,
            3,
            {},
            {},
            {"46E8=1E", "46E9=00", "103=50", "104=00", "46E8=0E", "46E9=00", "3D6=10", "3D7=0C"}},
        BankCase{
            "AtiBank3", bank_ati, 3, {}, {{0x1CF, 0xFF}}, {"1CE=B2", "1CF?", "1CE=B2", "1CF=E7"}},
        BankCase{
            "EverexBank0", bank_everex, 0, {{{SEQ, 0x08}, 0xFF}}, {}, {"SEQ:08?", "SEQ:08=7F"}},
        BankCase{
            "EverexBank3", bank_everex, 3, {{{SEQ, 0x08}, 0x00}}, {}, {"SEQ:08?", "SEQ:08=80"}},
        BankCase{"Video7Bank3",
                 bank_video7,
                 3,
                 {{{SEQ, 0x06}, 0}, {{SEQ, 0xF9}, 0}, {{SEQ, 0xF6}, 0xFF}},
                 {},
                 {"SEQ:06=EA", "SEQ:F9=01", "SEQ:F6?", "SEQ:F6=F0"}},
        BankCase{"AheadABank3",
                 bank_ahead_a,
                 3,
                 {{{GC, 0x0F}, 0}},
                 {{0x3D0, 0xFF}},
                 {"GC:0F=20", "GC:0F=00", "3D0?", "GC:0F=00", "3D0=F9"}},
        BankCase{"AheadBBank2",
                 bank_ahead_b,
                 2,
                 {{{GC, 0x0F}, 0}, {{GC, 0x0D}, 0}},
                 {},
                 {"GC:0F=20", "GC:0D=22"}},
        BankCase{"NoneBank1", bank_none, 1, {}, {}, {}}),
    [](const ::testing::TestParamInfo<BankCase>& info) { return std::string(info.param.name); });

// Bank bits kept in standard registers: Trident's graphics controller 06h, and bit 5 of the
// miscellaneous output for Everex, Video7 and Ahead A.
TEST_F(Graphics, BankRoutinesChangeOnlyTheirOwnBitsOfSharedRegisters) {
    auto& chipset = pc.machine->add_device<standin::Chipset>(*pc.machine);
    chipset.set(SEQ, 0x0B, 0x03);
    chipset.set(SEQ, 0x0E, 0);
    chipset.set(SEQ, 0x08, 0);
    chipset.set(SEQ, 0x06, 0);
    chipset.set(SEQ, 0xF6, 0);
    chipset.set(SEQ, 0xF9, 0);
    chipset.set(GC, 0x0F, 0);
    struct Case {
        BankRoutine routine;
        std::uint16_t bank;
        bool misc_bit5;
    };
    for (const Case& c :
         {Case{bank_everex, 0, true}, Case{bank_everex, 3, false}, Case{bank_everex, 1, true},
          Case{bank_video7, 3, true}, Case{bank_video7, 1, false}, Case{bank_ahead_a, 3, true},
          Case{bank_ahead_a, 2, false}}) {
        for (std::uint8_t misc : {0x63, 0xE7, 0x23}) {
            vga.set_misc(misc);
            bank_routine = c.routine;
            new_bank(c.bank);
            EXPECT_EQ(vga.misc(), c.misc_bit5 ? (misc | 0x20) : (misc & ~0x20)) << int(misc);
        }
    }
    vga.set_gc(0x06, 0x01);
    bank_trident(1);
    EXPECT_EQ(vga.gc(0x06), 0x05);
}

// --- the 640x400 mode call ---

TEST_F(Graphics, EachChipsetGetsItsModeCall) {
    struct Case {
        std::uint16_t ChipsetFlags::*flag;
        std::uint16_t ax;
        int bl;  // -1: not given
    };
    const Case cases[] = {
        {&ChipsetFlags::ahead_a, 0x0061, -1},      {&ChipsetFlags::ahead_b, 0x0061, -1},
        {&ChipsetFlags::everex, 0x0070, 0x30},     {&ChipsetFlags::ati, 0x0061, -1},
        {&ChipsetFlags::trident, 0x005C, -1},      {&ChipsetFlags::video7, 0x6F05, 0x67},
        {&ChipsetFlags::chips_tech, 0x0078, -1},   {&ChipsetFlags::paradise, 0x005E, -1},
        {&ChipsetFlags::tseng_et3000, 0x002D, -1}, {&ChipsetFlags::tseng_et4000, 0x002D, -1}};
    for (const Case& c : cases) {
        standin::VideoBios bios(*pc.machine);
        bios.answer(c.ax, [](pc::Regs&) {});
        reset_picsetup();
        chipset_flags.*c.flag = 1;
        line_pixels = 360;
        set_svga_640x400();
        ASSERT_EQ(bios.calls.size(), 1u);
        EXPECT_EQ(bios.calls[0].ax, c.ax);
        if (c.bl >= 0) {
            EXPECT_EQ(bios.calls[0].bl(), c.bl);
        }
        EXPECT_EQ(cur_bank, 0xFFFF);
        EXPECT_EQ(line_pixels, 640);
    }
}

TEST_F(Graphics, AnEverexBoardWithATridentChipGetsTheEverexCall) {
    standin::VideoBios bios(*pc.machine);
    bios.answer(0x0070, [](pc::Regs&) {});
    chipset_flags.everex = chipset_flags.trident = 1;
    set_svga_640x400();
    ASSERT_EQ(bios.calls.size(), 1u);
    EXPECT_EQ(bios.calls[0].ax, 0x0070);
    EXPECT_EQ(bios.calls[0].bl(), 0x30);
}

TEST_F(Graphics, ACardKnownOnlyByItsExtensionTestHasNoModeCall) {
    standin::VideoBios bios(*pc.machine);
    chipset_flags.cirrus_type = 1;
    EXPECT_FALSE(svga_mode_known());
    set_svga_640x400();
    EXPECT_TRUE(bios.calls.empty());
    EXPECT_EQ(cur_bank, 0xFFFF);
}

// --- the closing slide ---

TEST_F(Graphics, TheClosingScreenClimbsOneRowPerRetraceToRowOne) {
    std::vector<std::uint8_t> image(4000);
    for (int i = 0; i < 4000; ++i) image[i] = static_cast<std::uint8_t>(i / 160 + 'A');
    closing_screen_80x25 = image.data();
    std::vector<std::uint8_t> row0(160, 0x11);
    pc::copy_to(0xB800, 0, row0.data(), row0.size());

    // The top of the image, text row by text row, at each retrace's end.
    std::vector<int> top_rows;
    int retraces = 0;
    pc.machine->trace_ports(true);
    slide_in_closing_screen();
    bool in_retrace = false;
    for (const pc::PortAccess& a : pc.machine->port_trace()) {
        if (a.port != 0x3DA) continue;
        if (a.value & 0x08) {
            in_retrace = true;
        } else if (in_retrace) {
            ++retraces;
            in_retrace = false;
        }
    }
    EXPECT_EQ(retraces, 23);
    for (int row = 1; row < 25; ++row)
        EXPECT_EQ(pc::peekb(0xB800, static_cast<std::uint16_t>(row * 160)), 'A' + row - 1) << row;
    EXPECT_EQ(pc::peekb(0xB800, 0), 0x11);
    EXPECT_EQ(pc::peekb(0xB800, 159), 0x11);
    // The first copy reached past the page to offset 7,679.
    EXPECT_EQ(pc::peekb(0xB800, 7679), 'A' + 24);
}

}  // namespace
