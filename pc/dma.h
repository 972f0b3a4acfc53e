// The 8237 DMA controller of the PC: channels 0-3, 8-bit transfers, with the page registers.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "pc/ports.h"

namespace pc {

class Machine;

// A device wired to a DMA channel's request line. The controller brings it up to date
// before the program sees or changes the channel, so bytes due before that moment move
// under the old programming.
class DmaRequester {
  public:
    virtual ~DmaRequester() = default;
    virtual void dma_sync() = 0;
};

// What a device sees of the DMA controller: one transfer cycle at a time on its channel.
// Found on the machine as `machine.device<DmaBus>()`.
class DmaBus {
  public:
    virtual ~DmaBus() = default;
    // One cycle on `channel`: a read transfer gives the device the memory byte, a write
    // transfer stores `from_device`, a verify cycle moves nothing. Nothing happens (and
    // nullopt comes back) while the channel is masked or programmed for cascade, or while
    // the controller is disabled.
    virtual std::optional<std::uint8_t> transfer(int channel, std::uint8_t from_device = 0xFF) = 0;
    // Up to `count` cycles in a row as transfer() makes them, each cycle's byte into `bytes`;
    // stops at the first cycle that moves nothing. The cycles made.
    virtual std::size_t transfer_block(int channel, std::uint8_t* bytes, std::size_t count) {
        std::size_t done = 0;
        for (; done < count; ++done) {
            const auto byte = transfer(channel);
            if (!byte) break;
            bytes[done] = *byte;
        }
        return done;
    }
    virtual void attach(int channel, DmaRequester* device) = 0;
};

class Dma8237 : public PortDevice, public DmaBus {
  public:
    static constexpr int kChannels = 4;

    explicit Dma8237(Machine& machine);

    std::uint8_t in(std::uint16_t port) override;
    void out(std::uint16_t port, std::uint8_t value) override;

    std::optional<std::uint8_t> transfer(int channel, std::uint8_t from_device = 0xFF) override;
    std::size_t transfer_block(int channel, std::uint8_t* bytes, std::size_t count) override;
    void attach(int channel, DmaRequester* device) override;

    // Inspection for tests and front ends.
    bool masked(int channel) const { return channels_[channel].masked; }
    std::uint32_t current_address(int channel) const;  // physical
    std::uint16_t current_count(int channel) const { return channels_[channel].count; }
    std::uint8_t mode(int channel) const { return channels_[channel].mode; }

  private:
    struct Channel {
        std::uint16_t base_address = 0, address = 0;
        std::uint16_t base_count = 0, count = 0;
        std::uint8_t mode = 0;
        bool masked = true;
        DmaRequester* device = nullptr;
    };

    void sync_devices();
    bool moves(const Channel& c) const;
    void terminal_count(int channel);
    void write_register(std::uint16_t port, std::uint8_t value);
    std::uint8_t read_register(std::uint16_t port);
    void write_word_half(std::uint16_t& base, std::uint16_t& current, std::uint8_t value);
    std::uint8_t read_word_half(std::uint16_t value);
    void master_clear();

    Machine& machine_;
    std::array<Channel, kChannels> channels_{};
    // Page registers 81h-8Fh; channels 2, 3, 1 and 0 use 81h, 82h, 83h and 87h.
    std::array<std::uint8_t, 16> pages_{};
    bool high_byte_next_ = false;  // the byte-pointer flip-flop
    std::uint8_t status_ = 0;      // terminal count reached, bits 0-3
    std::uint8_t command_ = 0;
    std::uint8_t requests_ = 0;
};

// Puts the DMA controller on the machine at ports 00h-0Fh and 81h-8Fh.
Dma8237& install_dma(Machine& machine);

}  // namespace pc
