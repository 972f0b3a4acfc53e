// The plain-write and block-write paths of the VGA's memory logic and the direct route of
// plain writes against the general path, byte by byte: the same planes and latches for
// every register setting that selects a fast path and for its neighbours, and the same
// video memory after every change of an SVGA chipset's window.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "pc/api.h"
#include "pc/vga/svga/svga.h"
#include "pc/vga/vga.h"
#include "tests/support.h"

namespace {

using pc::vga::Vga;

struct Setting {
    std::uint8_t memory_mode;  // sequencer 04h: chain-4, unchained or odd/even
    std::uint8_t map_select;   // graphics 06h
    std::uint8_t write_mode;   // graphics 05h
    std::uint8_t rotate;       // graphics 03h: rotate count and function
    std::uint8_t bit_mask;     // graphics 08h
    std::uint8_t set_reset_enable;
    std::uint8_t map_mask;

    std::string name() const {
        char text[96];
        std::snprintf(text, sizeof text,
                      "seq04=%02X gc06=%02X gc05=%02X gc03=%02X gc08=%02X gc01=%02X seq02=%02X",
                      memory_mode, map_select, write_mode, rotate, bit_mask, set_reset_enable,
                      map_mask);
        return text;
    }
};

// Fast paths are taken for write mode 0 with no rotation or function and a full bit mask;
// each of the other values is one step away from that.
std::vector<Setting> settings() {
    std::vector<Setting> all;
    for (std::uint8_t memory_mode : {0x0E, 0x06, 0x02}) {
        for (std::uint8_t map_select : {0x04, 0x0C, 0x00}) {
            for (std::uint8_t write_mode : {0, 1, 2, 3}) {
                for (std::uint8_t rotate : {0x00, 0x01, 0x08, 0x10, 0x18}) {
                    for (std::uint8_t bit_mask : {0xFF, 0x7F}) {
                        for (std::uint8_t set_reset_enable : {0x0, 0x1, 0x8, 0xF}) {
                            for (std::uint8_t map_mask : {0xF, 0x1, 0x6, 0x0, 0x3, 0xC}) {
                                all.push_back({memory_mode, map_select, write_mode, rotate,
                                               bit_mask, set_reset_enable, map_mask});
                            }
                        }
                    }
                }
            }
        }
    }
    return all;
}

void program(Vga& vga, const Setting& s) {
    vga.set_seq(0x04, s.memory_mode);
    vga.set_seq(0x02, s.map_mask);
    vga.set_gc(0x06, s.map_select);
    vga.set_gc(0x05, s.write_mode);
    vga.set_gc(0x03, s.rotate);
    vga.set_gc(0x08, s.bit_mask);
    vga.set_gc(0x01, s.set_reset_enable);
    vga.set_gc(0x00, 0x05);
}

// The same accesses on both cards: a read that loads the latches, single bytes at the
// edges of each window and of chain-4's groups, and blocks across the window's ends.
void exercise(Vga& vga, std::uint32_t seed) {
    vga.read(0xA0000 + (seed * 37 & 0xFFFF));
    const std::uint32_t singles[] = {0xA0000, 0xA0001, 0xA0002, 0xA0003, 0xA0004, 0xA7FFF,
                                     0xAFFFF, 0xB0000, 0xB7FFF, 0xB8000, 0xB8003, 0xBFFFF};
    // Through the address space (the direct route where the state has one) and to the
    // card itself.
    for (std::uint32_t i = 0; i < std::size(singles); ++i) {
        vga.machine().memory().write(singles[i], static_cast<std::uint8_t>(seed * 11 + i * 0x35));
        vga.write(singles[i] ^ 0x10, static_cast<std::uint8_t>(seed * 13 + i * 0x17));
    }
    std::uint8_t block[80];
    for (std::uint32_t i = 0; i < sizeof block; ++i)
        block[i] = static_cast<std::uint8_t>(seed + i * 7);
    vga.write_block(0xA0001, block, 37);
    vga.write_block(0xAFFFB, block, 11);  // across the end of a 64 KiB window
    vga.write_block(0xB7FFD, block, 7);   // across the start of B8000h's window
    vga.write_block(0xBFFF0, block, 16);
    vga.write_block(0xA1232, block, 80);
}

TEST(VgaFastPath, GivesTheSamePlanesAndLatchesAsTheGeneralPath) {
    test::Pc fast_pc, general_pc;
    Vga& fast = pc::vga::vga_of(*fast_pc.machine);
    Vga& general = pc::vga::vga_of(*general_pc.machine);
    general.enable_fast_paths(false);
    for (std::size_t i = 0; i < fast.vram().size(); ++i) {
        fast.vram()[i] = general.vram()[i] = static_cast<std::uint8_t>(i * 13 + (i >> 9));
    }
    std::uint32_t seed = 1;
    for (const Setting& s : settings()) {
        program(fast, s);
        program(general, s);
        exercise(fast, seed);
        exercise(general, seed);
        ++seed;
        ASSERT_EQ(fast.latches(), general.latches()) << s.name();
        ASSERT_TRUE(fast.vram() == general.vram()) << s.name();
    }
}

// Each step changes what the window maps, the way a program or the BIOS does.
std::vector<std::function<void()>> window_changes(pc::vga::svga::Model model) {
    auto bios = [](std::uint16_t ax, std::uint16_t bx = 0, std::uint16_t dx = 0) {
        return [=] {
            pc::Regs r;
            r.ax = ax;
            r.bx = bx;
            r.dx = dx;
            pc::intr(0x10, r);
        };
    };
    const std::uint16_t mode = model == pc::vga::svga::Model::everex ? 0x100 : 0x101;
    auto ports = [](std::vector<std::pair<std::uint16_t, std::uint8_t>> writes) {
        return [=] {
            pc::inb(0x3DA);  // the attribute controller's index comes first
            for (auto [port, value] : writes) pc::outb(port, value);
        };
    };
    return {
        // Packed pixels where the chipset has them, the window moved by the extension.
        bios(0x4F02, mode),
        bios(0x4F05, 0, 1),
        bios(0x4F05, 0, 5),
        [mode] {  // the extension's window routine
            pc::Regs r;
            r.ax = 0x4F01;
            r.cx = mode;
            r.es = 0x2000;
            r.di = 0;
            pc::intr(0x10, r);
            if (r.ax != 0x004F) return;
            pc::Regs move;
            move.dx = 2;
            pc::chain({pc::peekw(0x2000, 0x0C), pc::peekw(0x2000, 0x0E)}, move);
        },
        [] { pc::outb(0x3C2, pc::inb(0x3CC) ^ 0x20); },                       // Ahead A's bank bit
        ports({{0x3CD, 0x22}}),                                               // a Tseng bank select
        ports({{0x3CE, 0x0F}, {0x3CF, 0x05}, {0x3CE, 0x09}, {0x3CF, 0x03}}),  // Paradise
        ports({{0x3C0, 0x10}, {0x3C0, 0x01}, {0x3C0, 0x20}}),                 // 256 colours off
        ports({{0x3C0, 0x10}, {0x3C0, 0x41}, {0x3C0, 0x20}}),                 // and on
        bios(0x0013),
        ports({{0x3CE, 0x09}, {0x3CF, 0x02}}),  // Paradise's offset in the VGA's own mode
        ports({{0x3CE, 0x09}, {0x3CF, 0x00}}),
        ports({{0x3C4, 0x04}, {0x3C5, 0x06}}),  // unchained, every plane
        ports({{0x3C5, 0x0E}}),                 // chain-4 again
        ports({{0x3C4, 0x02}, {0x3C5, 0x01}, {0x3C4, 0x04}, {0x3C5, 0x06}}),  // plane 0
        ports({{0x3C4, 0x02}, {0x3C5, 0x08}}),
        ports({{0x3C5, 0x06}}),
        ports({{0x3C5, 0x02}, {0x3CE, 0x01}, {0x3CF, 0x02}}),  // set/reset on its plane
        ports({{0x3CF, 0x00}, {0x3CE, 0x05}, {0x3CF, 0x02}}),  // write mode 2
    };
}

// Bytes and a block through the window, with values of their own for each step, so that
// one landing where an earlier went shows.
void write_through_window(int step) {
    for (std::uint16_t offset : {0x0000, 0x0001, 0x0003, 0x7FFF, 0x8000, 0xFFFE, 0xFFFF}) {
        pc::pokeb(0xA000, offset, static_cast<std::uint8_t>(step * 31 + offset));
    }
    std::uint8_t block[40];
    for (int i = 0; i < 40; ++i) block[i] = static_cast<std::uint8_t>(step * 7 + i * 3);
    pc::copy_to(0xA000, static_cast<std::uint16_t>(0x1230 + step * 64), block, sizeof block);
    pc::copy_to(0xAFFF, 0x0008, block, 16);  // across the 64 KiB window's end
}

TEST(VgaFastPath, TheDirectRouteFollowsEveryChangeOfAChipsetsWindow) {
    using pc::vga::svga::Model;
    for (Model model : {Model::none, Model::ati, Model::everex, Model::trident, Model::video7,
                        Model::paradise, Model::chips, Model::et3000, Model::et4000, Model::ahead_a,
                        Model::ahead_b, Model::cirrus}) {
        pc::BoardConfig config;
        config.svga = model;
        auto routed = pc::build_pc(config), general = pc::build_pc(config);
        pc::vga::vga_of(*general).enable_fast_paths(false);
        const auto changes = window_changes(model);
        for (std::size_t step = 0; step < changes.size(); ++step) {
            for (auto* machine : {routed.get(), general.get()}) {
                pc::MachineScope scope(*machine);
                changes[step]();
                write_through_window(static_cast<int>(step));
            }
            ASSERT_TRUE(pc::vga::vga_of(*routed).vram() == pc::vga::vga_of(*general).vram())
                << pc::vga::svga::name_of(model) << ", step " << step;
        }
    }
}

TEST(VgaFastPath, BlockCopiesAndFillsWriteWhatByteWritesDoAcrossSegmentAndRegionEnds) {
    using pc::vga::svga::Model;
    struct Case {
        std::uint16_t segment, offset;
        std::uint16_t mode;  // AX of the mode set
        Model svga;
    };
    const Case cases[] = {
        {0xA000, 0xFFF0, 0x0013, Model::none},      // the offset wraps within the segment
        {0xB800, 0x7FF0, 0x0003, Model::none},      // text: odd/even, the general path
        {0x9FFF, 0x0000, 0x0013, Model::none},      // conventional memory, then video memory
        {0xBFFF, 0x0008, 0x0013, Model::none},      // the end of video memory, then ROM
        {0xA000, 0xFFF0, 0x4F02, Model::et4000},    // banked packed pixels, wrapping
        {0xAFFF, 0x0008, 0x4F02, Model::paradise},  // past the 64 KiB window
        {0xA000, 0x1000, 0x0012, Model::et4000},    // planar: the general path
    };
    for (const Case& c : cases) {
        for (bool fill : {false, true}) {
            SCOPED_TRACE(testing::Message() << std::hex << c.segment << ":" << c.offset << " mode "
                                            << c.mode << (fill ? " fill" : " copy"));
            std::uint8_t bytes[64];
            for (int i = 0; i < 64; ++i)
                bytes[i] = static_cast<std::uint8_t>(fill ? 0x5A : 0x40 + i);
            std::vector<std::uint8_t> by_block, by_byte;
            for (bool block : {true, false}) {
                pc::BoardConfig config;
                config.svga = c.svga;
                test::Pc t{config};
                pc::Regs r;
                r.ax = c.mode;
                r.bx = 0x101;
                pc::intr(0x10, r);
                if (block && fill) {
                    pc::fill(c.segment, c.offset, bytes[0], sizeof bytes);
                } else if (block) {
                    pc::copy_to(c.segment, c.offset, bytes, sizeof bytes);
                } else {
                    for (int i = 0; i < 64; ++i) {
                        pc::pokeb(c.segment, static_cast<std::uint16_t>(c.offset + i), bytes[i]);
                    }
                }
                std::vector<std::uint8_t>& seen = block ? by_block : by_byte;
                seen = pc::vga::vga_of(*t.machine).vram();
                for (int i = 0; i < 64; ++i) {
                    seen.push_back(pc::peekb(c.segment, static_cast<std::uint16_t>(c.offset + i)));
                }
            }
            EXPECT_TRUE(by_block == by_byte);
        }
    }
}

}  // namespace
