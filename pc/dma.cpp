#include "pc/dma.h"

#include <algorithm>

#include "pc/machine.h"

namespace pc {

namespace {

// Mode register fields.
constexpr std::uint8_t kTypeMask = 0x0C;
constexpr std::uint8_t kTypeWrite = 0x04;  // device to memory
constexpr std::uint8_t kTypeRead = 0x08;   // memory to device
constexpr std::uint8_t kAutoInit = 0x10;
constexpr std::uint8_t kDecrement = 0x20;
constexpr std::uint8_t kModeCascade = 0xC0;
// Command register: the whole controller off.
constexpr std::uint8_t kControllerDisable = 0x04;

// The page register of each channel, as an offset from 80h.
constexpr int kPageIndex[Dma8237::kChannels] = {0x7, 0x3, 0x1, 0x2};

}  // namespace

Dma8237::Dma8237(Machine& machine) : machine_(machine) {
    machine_.ports().claim(0x00, 0x0F, this);
    machine_.ports().claim(0x81, 0x8F, this);
}

Dma8237& install_dma(Machine& machine) {
    return machine.add_device<Dma8237>(machine);
}

void Dma8237::attach(int channel, DmaRequester* device) {
    channels_[channel].device = device;
}

void Dma8237::sync_devices() {
    for (Channel& c : channels_) {
        if (c.device) c.device->dma_sync();
    }
}

std::uint32_t Dma8237::current_address(int channel) const {
    return std::uint32_t{pages_[kPageIndex[channel]]} << 16 | channels_[channel].address;
}

bool Dma8237::moves(const Channel& c) const {
    return !c.masked && (c.mode & kModeCascade) != kModeCascade && !(command_ & kControllerDisable);
}

// The byte that went with the count's step past zero.
void Dma8237::terminal_count(int channel) {
    Channel& c = channels_[channel];
    status_ |= 1 << channel;
    if (c.mode & kAutoInit) {
        c.address = c.base_address;
        c.count = c.base_count;
    } else {
        c.masked = true;
    }
}

std::optional<std::uint8_t> Dma8237::transfer(int channel, std::uint8_t from_device) {
    Channel& c = channels_[channel];
    if (!moves(c)) return std::nullopt;
    std::uint32_t at = current_address(channel);
    std::uint8_t byte = from_device;
    switch (c.mode & kTypeMask) {
        case kTypeRead:
            byte = machine_.memory().read(at);
            break;
        case kTypeWrite:
            machine_.memory().write(at, from_device);
            break;
        default:
            break;  // verify: the cycle runs, nothing moves
    }
    // The address register is 16 bits wide and the page register does not count, so a
    // transfer wraps inside its 64 KiB page.
    c.address += (c.mode & kDecrement) ? -1 : 1;
    if (c.count-- == 0) terminal_count(channel);
    return byte;
}

// Read transfers go in runs up to the terminal count; the rest a cycle at a time.
std::size_t Dma8237::transfer_block(int channel, std::uint8_t* bytes, std::size_t count) {
    Channel& c = channels_[channel];
    Memory& memory = machine_.memory();
    std::size_t done = 0;
    while (done < count && moves(c)) {
        if ((c.mode & kTypeMask) != kTypeRead) {
            bytes[done++] = *transfer(channel);
            continue;
        }
        const std::uint32_t page = std::uint32_t{pages_[kPageIndex[channel]]} << 16;
        const std::uint16_t step = (c.mode & kDecrement) ? 0xFFFF : 1;
        const std::size_t to_terminal = std::size_t{c.count} + 1;
        const std::size_t run = std::min(count - done, to_terminal);
        std::uint16_t address = c.address;
        for (std::size_t i = 0; i < run; ++i) {
            bytes[done + i] = memory.read(page | address);
            address = static_cast<std::uint16_t>(address + step);
        }
        c.address = address;
        c.count = static_cast<std::uint16_t>(c.count - run);
        done += run;
        if (run == to_terminal) terminal_count(channel);
    }
    return done;
}

std::uint8_t Dma8237::in(std::uint16_t port) {
    sync_devices();
    if (port >= 0x81) return pages_[port - 0x80];
    return read_register(port);
}

void Dma8237::out(std::uint16_t port, std::uint8_t value) {
    sync_devices();
    if (port >= 0x81) {
        pages_[port - 0x80] = value;
        return;
    }
    write_register(port, value);
}

std::uint8_t Dma8237::read_word_half(std::uint16_t value) {
    bool high = high_byte_next_;
    high_byte_next_ = !high_byte_next_;
    return high ? value >> 8 : value & 0xFF;
}

void Dma8237::write_word_half(std::uint16_t& base, std::uint16_t& current, std::uint8_t value) {
    if (high_byte_next_) {
        base = static_cast<std::uint16_t>((base & 0x00FF) | value << 8);
    } else {
        base = static_cast<std::uint16_t>((base & 0xFF00) | value);
    }
    current = base;
    high_byte_next_ = !high_byte_next_;
}

std::uint8_t Dma8237::read_register(std::uint16_t port) {
    if (port < 0x08) {
        Channel& c = channels_[port >> 1];
        return read_word_half((port & 1) ? c.count : c.address);
    }
    switch (port) {
        case 0x08: {  // status: terminal counts (cleared by the read), software requests
            std::uint8_t value = status_ | static_cast<std::uint8_t>(requests_ << 4);
            status_ = 0;
            return value;
        }
        case 0x0F: {  // all mask bits
            std::uint8_t value = 0xF0;
            for (int n = 0; n < kChannels; ++n) value |= channels_[n].masked << n;
            return value;
        }
        default:
            return 0x00;  // 0Dh temporary register; the write-only registers
    }
}

void Dma8237::master_clear() {
    for (Channel& c : channels_) c.masked = true;
    high_byte_next_ = false;
    status_ = 0;
    command_ = 0;
    requests_ = 0;
}

void Dma8237::write_register(std::uint16_t port, std::uint8_t value) {
    if (port < 0x08) {
        Channel& c = channels_[port >> 1];
        if (port & 1) {
            write_word_half(c.base_count, c.count, value);
        } else {
            write_word_half(c.base_address, c.address, value);
        }
        return;
    }
    Channel& selected = channels_[value & 3];
    switch (port) {
        case 0x08:
            command_ = value;
            break;
        case 0x09:
            requests_ =
                (value & 0x04) ? requests_ | 1 << (value & 3) : requests_ & ~(1 << (value & 3));
            break;
        case 0x0A:
            selected.masked = value & 0x04;
            break;
        case 0x0B:
            selected.mode = value;
            break;
        case 0x0C:
            high_byte_next_ = false;
            break;
        case 0x0D:
            master_clear();
            break;
        case 0x0E:
            for (Channel& c : channels_) c.masked = false;
            break;
        case 0x0F:
            for (int n = 0; n < kChannels; ++n) channels_[n].masked = value & (1 << n);
            break;
        default:
            break;
    }
}

}  // namespace pc
