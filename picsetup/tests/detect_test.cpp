// The SVGA chipset detection against stand-in chipsets: what each step recognises, in
// which order, and what it leaves behind.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "picsetup/picsetup.h"
#include "picsetup/tests/standin.h"
#include "tests/support.h"

using namespace picsetup;

namespace {

using pc::vga::Controller;
const Controller SEQ = Controller::sequencer, GC = Controller::graphics, CRTC = Controller::crtc;

struct Detect : ::testing::Test {
    Detect() { reset_picsetup(); }
    test::Pc pc;
    standin::Chipset& chipset = pc.machine->add_device<standin::Chipset>(*pc.machine);
    standin::VideoBios bios{*pc.machine};

    void ati_rom() {
        const std::uint8_t signature[] = {'3', '1'};  // the word 3133h
        pc.machine->memory().load_rom(0xC0040, signature);
    }
    void everex(std::uint16_t board, std::uint8_t ch) {
        bios.answer(0x7000, [board, ch](pc::Regs& r) {
            r.set_al(0x70);
            r.set_ch(ch);
            r.dx = board;
        });
    }
    void video7(std::uint8_t memory_ah) {
        bios.answer(0x6F00, [](pc::Regs& r) { r.bx = 0x5637; });
        bios.answer(0x6F07, [memory_ah](pc::Regs& r) { r.set_ah(memory_ah); });
    }
    void chips(std::uint8_t bh) {
        bios.answer(0x5F00, [bh](pc::Regs& r) {
            r.set_al(0x5F);
            r.set_bh(bh);
        });
    }
    // Graphics controller 09h selects which 4 KB of video memory B800:0000 reaches.
    void paradise_banks() {
        chipset.set(GC, 0x09, 0x00);
        chipset.window = [this](std::uint32_t offset) -> std::optional<std::uint32_t> {
            return 0x20000 + *chipset.get(GC, 0x09) * 4096u + offset;
        };
    }
    void tseng(bool et4000) {
        chipset.set_port(0x3CD, 0x00);
        if (et4000) chipset.set(CRTC, 0x33, 0x00);
    }
};

ChipsetFlags flags(std::initializer_list<std::uint16_t ChipsetFlags::*> set) {
    ChipsetFlags f{};
    for (auto field : set) f.*field = 1;
    return f;
}

struct Case {
    const char* name;
    std::function<void(Detect&)> card;
    std::uint16_t result;
    ChipsetFlags flags;
    BankRoutine bank;
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

using F = ChipsetFlags;

class Detection : public Detect, public ::testing::WithParamInterface<Case> {};

TEST_P(Detection, RecordsTheFirstChipsetThatAnswers) {
    const Case& c = GetParam();
    c.card(*this);
    EXPECT_EQ(detect_svga(), c.result);
    EXPECT_EQ(chipset_flags, c.flags);
    EXPECT_EQ(bank_routine, c.bank);
    EXPECT_TRUE(pc::interrupts_enabled());
}

INSTANTIATE_TEST_SUITE_P(
    Cards, Detection,
    ::testing::Values(
        Case{"PlainVga", [](Detect&) {}, 0, {}, bank_none},
        Case{"Ati512k",
             [](Detect& d) {
                 d.ati_rom();
                 d.chipset.set_port(0x1CF, 0x20);
             },
             1, flags({&F::ati, &F::mem_512k}), bank_ati},
        Case{"Ati256k",
             [](Detect& d) {
                 d.ati_rom();
                 d.chipset.set_port(0x1CF, 0xDF);
             },
             1, flags({&F::ati}), bank_ati},
        Case{"AtiBeforeEverythingElse",
             [](Detect& d) {
                 d.ati_rom();
                 d.chipset.set_port(0x1CF, 0x00);
                 d.everex(0x6790, 0);
                 d.chipset.set(SEQ, 0x0B, 0x03);
             },
             1, flags({&F::ati}), bank_ati},
        Case{"EverexWithTrident6784", [](Detect& d) { d.everex(0x6784, 0x40); }, 1,
             flags({&F::everex, &F::trident, &F::mem_512k}), bank_trident},
        Case{"EverexWithTrident2361", [](Detect& d) { d.everex(0x2361, 0x00); }, 1,
             flags({&F::everex, &F::trident}), bank_trident},
        Case{"Everex6790", [](Detect& d) { d.everex(0x6790, 0x3F); }, 1, flags({&F::everex}),
             bank_everex},
        Case{"Trident2", [](Detect& d) { d.chipset.set(SEQ, 0x0B, 0xF2); }, 1,
             flags({&F::trident, &F::mem_512k}), bank_trident},
        Case{"Trident6", [](Detect& d) { d.chipset.set(SEQ, 0x0B, 0x06); }, 1,
             flags({&F::trident, &F::mem_512k}), bank_trident},
        Case{"NotTrident1", [](Detect& d) { d.chipset.set(SEQ, 0x0B, 0x01); }, 0, {}, bank_none},
        Case{"NotTrident7", [](Detect& d) { d.chipset.set(SEQ, 0x0B, 0x07); }, 0, {}, bank_none},
        Case{"Video7With512k", [](Detect& d) { d.video7(0x82); }, 1, flags({&F::video7, &F::mem_512k}),
             bank_video7},
        Case{"Video7With256k", [](Detect& d) { d.video7(0x81); }, 1, flags({&F::video7}), bank_video7},
        Case{"ExtensionTestEndsTheDetection",
             [](Detect& d) {
                 d.chipset.answer_extension_test(0x8A);
                 d.paradise_banks();
                 d.chips(1);
             },
             1, flags({&F::cirrus_type}), bank_none},
        Case{"Paradise", [](Detect& d) { d.paradise_banks(); }, 1,
             flags({&F::paradise, &F::mem_512k}), bank_paradise},
        Case{"ParadiseRegisterNotZero",
             [](Detect& d) {
                 d.paradise_banks();
                 d.chipset.set(GC, 0x09, 0x01);
             },
             0, {}, bank_none},
        Case{"ParadiseBanksReachTheSameByte",
             [](Detect& d) {
                 d.chipset.set(GC, 0x09, 0x00);
             },
             0, {}, bank_none},
        Case{"ChipsWith256k", [](Detect& d) { d.chips(0); }, 1, flags({&F::chips_tech}), bank_chips},
        Case{"ChipsWith512k", [](Detect& d) { d.chips(1); }, 1, flags({&F::chips_tech, &F::mem_512k}),
             bank_chips},
        Case{"TsengEt3000", [](Detect& d) { d.tseng(false); }, 1, flags({&F::tseng_et3000}), bank_et3000},
        Case{"TsengEt4000", [](Detect& d) { d.tseng(true); }, 1, flags({&F::tseng_et4000}), bank_et4000},
        Case{"NotTsengWithSegmentBits", [](Detect& d) { d.chipset.set_port(0x3CD, 0x40 | 0x01); }, 0, {},
             bank_none},
        Case{"AheadB", [](Detect& d) { d.chipset.set(GC, 0x0F, 0x21, true); }, 1,
             flags({&F::ahead_b, &F::mem_512k}), bank_ahead_b},
        Case{"AheadA", [](Detect& d) { d.chipset.set(GC, 0x0F, 0x20, true); }, 1,
             flags({&F::ahead_a, &F::mem_512k}), bank_ahead_a},
        Case{"NotAhead00", [](Detect& d) { d.chipset.set(GC, 0x0F, 0x00, true); }, 0, {}, bank_none},
        Case{"NotAheadFF", [](Detect& d) { d.chipset.set(GC, 0x0F, 0xFF, true); }, 0, {}, bank_none}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST_F(Detect, AtiReadsItsMemoryRegisterWithInterruptsOff) {
    ati_rom();
    pc::sti();
    detect_svga();
    EXPECT_EQ(chipset.log, (std::vector<std::string>{"1CE=BB", "1CF?"}));
    EXPECT_FALSE(chipset.saw_interrupts_enabled);
    EXPECT_TRUE(pc::interrupts_enabled());
}

TEST_F(Detect, TheExtensionTestPutsBackTheStartAddress) {
    chipset.answer_extension_test(0x8A);
    pc::outw(0x3D4, 0x470C);
    detect_svga();
    EXPECT_EQ(pc::vga::vga_of(*pc.machine).crtc(0x0C), 0x47);
    EXPECT_EQ(*chipset.get(SEQ, 0x06), 0x01);  // the last value written stays
}

TEST_F(Detect, AFailedExtensionTestStillPutsBackTheStartAddress) {
    pc::outw(0x3D4, 0x350C);
    EXPECT_EQ(detect_svga(), 0);
    EXPECT_EQ(pc::vga::vga_of(*pc.machine).crtc(0x0C), 0x35);
}

TEST_F(Detect, TheBankTestLeavesTheTestByteAsItWas) {
    for (bool separate : {true, false}) {
        chipset.set(GC, 0x09, 0x00);
        chipset.window = nullptr;
        if (separate) paradise_banks();
        pc::pokeb(0xB800, 0, 0x5C);
        EXPECT_EQ(bank_test(paradise_select, 0x01, 0x00), separate);
        EXPECT_EQ(pc::peekb(0xB800, 0), 0x5C);
        EXPECT_EQ(*chipset.get(GC, 0x09), 0x00);
    }
}

TEST_F(Detect, APatternThroughOneByteComesBackWrong) {
    pc::pokeb(0xB800, 0, 0xA7);
    chipset.set(GC, 0x09, 0x00);
    EXPECT_FALSE(pattern_test(0x1234, paradise_select, 0x01, 0x00));
    EXPECT_EQ(pc::peekb(0xB800, 0), 0xA7);
}

}  // namespace
