#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "pc/api.h"
#include "pc/dma.h"
#include "tests/support.h"

namespace {

constexpr std::uint16_t kPagePort[4] = {0x87, 0x83, 0x81, 0x82};

pc::BoardConfig without_sound() {
    pc::BoardConfig config;
    config.sound.card = pc::sound::Card::none;
    return config;
}

// A machine with nothing on the DMA channels, programmed through the ports.
class DmaTest : public ::testing::Test {
  protected:
    pc::DmaBus& bus() { return *t.machine->device<pc::DmaBus>(); }
    pc::Dma8237& dma() { return *t.machine->device<pc::Dma8237>(); }

    // The sequence a program writes: mask, flip-flop, mode, address, page, count, unmask.
    void program(int channel, std::uint8_t mode, std::uint32_t physical, std::uint16_t count) {
        pc::outb(0x0A, 0x04 | channel);
        pc::outb(0x0C, 0x00);
        pc::outb(0x0B, mode | channel);
        pc::outb(channel * 2, physical & 0xFF);
        pc::outb(channel * 2, physical >> 8 & 0xFF);
        pc::outb(kPagePort[channel], physical >> 16 & 0xFF);
        pc::outb(channel * 2 + 1, count & 0xFF);
        pc::outb(channel * 2 + 1, count >> 8);
        pc::outb(0x0A, channel);
    }

    void put(std::uint32_t physical, std::uint8_t value) {
        t.machine->memory().write(physical, value);
    }

    std::vector<std::uint8_t> pull(int channel, int n) {
        std::vector<std::uint8_t> bytes;
        for (int i = 0; i < n; ++i) {
            if (auto b = bus().transfer(channel)) bytes.push_back(*b);
        }
        return bytes;
    }

    test::Pc t{without_sound()};
};

TEST_F(DmaTest, SingleReadTransferMovesCountPlusOneBytesThenMasksAtTerminalCount) {
    for (int channel = 0; channel < 4; ++channel) {
        std::uint32_t at = 0x20000 + channel * 0x100;
        for (int i = 0; i < 4; ++i) put(at + i, static_cast<std::uint8_t>(0x10 * channel + i));
        program(channel, 0x48, at, 2);  // single, increment, read (memory to device)
        EXPECT_FALSE(dma().masked(channel));
        EXPECT_EQ(pull(channel, 5),
                  (std::vector<std::uint8_t>{static_cast<std::uint8_t>(0x10 * channel),
                                             static_cast<std::uint8_t>(0x10 * channel + 1),
                                             static_cast<std::uint8_t>(0x10 * channel + 2)}))
            << "channel " << channel;
        EXPECT_TRUE(dma().masked(channel));
        std::uint8_t status = pc::inb(0x08);
        EXPECT_EQ(status & 0x0F, 1 << channel) << "terminal count of channel " << channel;
        EXPECT_EQ(pc::inb(0x08) & 0x0F, 0) << "reading the status clears it";
    }
}

TEST_F(DmaTest, AddressWrapsInsideItsPage) {
    put(0x3FFFE, 0xA1);
    put(0x3FFFF, 0xA2);
    put(0x30000, 0xA3);
    put(0x40000, 0xEE);  // the next page is never reached
    program(1, 0x48, 0x3FFFE, 2);
    EXPECT_EQ(pull(1, 3), (std::vector<std::uint8_t>{0xA1, 0xA2, 0xA3}));
    EXPECT_EQ(dma().current_address(1), 0x30001u);
}

TEST_F(DmaTest, AutoInitialiseReloadsAndStaysUnmasked) {
    for (int i = 0; i < 3; ++i) put(0x5000 + i, static_cast<std::uint8_t>(i + 1));
    program(1, 0x58, 0x5000, 2);  // single, auto-initialise, read
    EXPECT_EQ(pull(1, 7), (std::vector<std::uint8_t>{1, 2, 3, 1, 2, 3, 1}));
    EXPECT_FALSE(dma().masked(1));
    EXPECT_EQ(pc::inb(0x08) & 0x02, 0x02);
    // The current registers read back through the flip-flop, low byte first.
    pc::outb(0x0C, 0);
    std::uint16_t address = pc::inb(0x02);
    address |= pc::inb(0x02) << 8;
    std::uint16_t count = pc::inb(0x03);
    count |= pc::inb(0x03) << 8;
    EXPECT_EQ(address, 0x5001);
    EXPECT_EQ(count, 1);
}

TEST_F(DmaTest, DecrementWriteAndVerifyTransfers) {
    put(0x6002, 0x62);
    put(0x6001, 0x61);
    program(2, 0x68, 0x6002, 1);  // decrement, read
    EXPECT_EQ(pull(2, 2), (std::vector<std::uint8_t>{0x62, 0x61}));

    program(3, 0x44, 0x7000, 1);  // write (device to memory)
    EXPECT_EQ(bus().transfer(3, 0x5A), std::optional<std::uint8_t>(0x5A));
    EXPECT_EQ(bus().transfer(3, 0x5B), std::optional<std::uint8_t>(0x5B));
    EXPECT_EQ(t.machine->memory().read(0x7000), 0x5A);
    EXPECT_EQ(t.machine->memory().read(0x7001), 0x5B);

    put(0x7100, 0x99);
    program(0, 0x40, 0x7100, 0);  // verify: the cycle runs, memory stays
    EXPECT_EQ(bus().transfer(0, 0x11), std::optional<std::uint8_t>(0x11));
    EXPECT_EQ(t.machine->memory().read(0x7100), 0x99);
    EXPECT_TRUE(dma().masked(0));
}

TEST_F(DmaTest, MaskedChannelMovesNothingAndMaskRegistersWork) {
    EXPECT_EQ(pc::inb(0x0F) & 0x0F, 0x0F) << "all channels masked at power-up";
    program(1, 0x48, 0x8000, 10);
    pc::outb(0x0A, 0x05);
    EXPECT_EQ(bus().transfer(1), std::nullopt);
    EXPECT_EQ(dma().current_count(1), 10);
    pc::outb(0x0E, 0);  // clear all masks
    EXPECT_EQ(pc::inb(0x0F) & 0x0F, 0x00);
    pc::outb(0x0F, 0x0A);  // mask channels 1 and 3
    EXPECT_TRUE(dma().masked(1));
    EXPECT_FALSE(dma().masked(2));
    pc::outb(0x08, 0x04);  // the controller off
    EXPECT_EQ(bus().transfer(2), std::nullopt);
    pc::outb(0x08, 0x00);
    pc::outb(0x0E, 0);
    pc::outb(0x0D, 0);  // master clear
    EXPECT_EQ(pc::inb(0x0F) & 0x0F, 0x0F);
}

TEST_F(DmaTest, PageRegistersReadBack) {
    for (std::uint16_t port = 0x81; port <= 0x8F; ++port)
        pc::outb(port, static_cast<std::uint8_t>(port));
    for (std::uint16_t port = 0x81; port <= 0x8F; ++port) EXPECT_EQ(pc::inb(port), port);
    for (int channel = 0; channel < 4; ++channel) {
        EXPECT_EQ(dma().current_address(channel) >> 16, kPagePort[channel]);
    }
}

// Runs of cycles give what single cycles do: across terminal counts with and without
// auto-initialise, the page's end, decrement, and the other transfer types.
TEST_F(DmaTest, BlockTransfersGiveWhatSingleCyclesDo) {
    struct Case {
        std::uint8_t mode;
        std::uint32_t at;
        std::uint16_t count;
        std::size_t block;
    };
    const Case cases[] = {
        {0x48, 0x20000, 9, 4},   // single read: masked at the terminal count
        {0x58, 0x20000, 9, 7},   // auto-initialise: on through two terminal counts
        {0x58, 0x2FFFA, 9, 13},  // the address wraps inside its page
        {0x78, 0x20005, 3, 5},   // decrement
        {0x68, 0x20000, 0xFFFF, 300}, {0x44, 0x20000, 9, 6},  // write (device to memory)
        {0x40, 0x20000, 9, 6},                                // verify
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "mode " << int{c.mode} << " at " << c.at);
        std::vector<std::uint8_t> blocks, singles;
        std::uint32_t address[2], count[2], status[2];
        for (bool block : {true, false}) {
            for (std::uint32_t i = 0; i < 0x10000; ++i) {
                put(0x20000 + i, static_cast<std::uint8_t>(i * 7 + (i >> 8)));
            }
            program(1, c.mode, c.at, c.count);
            std::vector<std::uint8_t>& seen = block ? blocks : singles;
            for (int round = 0; round < 5; ++round) {
                std::vector<std::uint8_t> bytes(c.block, 0);
                if (block) {
                    bytes.resize(bus().transfer_block(1, bytes.data(), c.block));
                } else {
                    bytes = pull(1, static_cast<int>(c.block));
                }
                seen.insert(seen.end(), bytes.begin(), bytes.end());
                seen.push_back(0xEE);  // where each round ends
            }
            address[block] = dma().current_address(1);
            count[block] = dma().current_count(1);
            status[block] = pc::inb(0x08);
            for (std::uint32_t i = 0; i < 0x10000; ++i) {
                seen.push_back(t.machine->memory().read(0x20000 + i));
            }
        }
        EXPECT_TRUE(blocks == singles);
        EXPECT_EQ(address[0], address[1]);
        EXPECT_EQ(count[0], count[1]);
        EXPECT_EQ(status[0], status[1]);
    }
}

// A requester that counts how often the controller brought it up to date.
struct CountingRequester : pc::DmaRequester {
    void dma_sync() override { ++syncs; }
    int syncs = 0;
};

TEST_F(DmaTest, AttachedDeviceIsBroughtUpToDateBeforeEveryAccess) {
    CountingRequester device;
    bus().attach(1, &device);
    program(1, 0x48, 0x9000, 5);  // 9 port writes
    pc::inb(0x03);
    EXPECT_EQ(device.syncs, 10);
    bus().attach(1, nullptr);
}

}  // namespace
