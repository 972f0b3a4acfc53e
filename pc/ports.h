// The I/O port bus.
#pragma once

#include <cstdint>
#include <vector>

#include "pc/types.h"

namespace pc {

// Anything the machine owns for its lifetime.
class Device {
  public:
    virtual ~Device() = default;
};

// A device that answers a set of I/O ports.
class PortDevice : public Device {
  public:
    virtual std::uint8_t in(std::uint16_t port) = 0;
    virtual void out(std::uint16_t port, std::uint8_t value) = 0;
    // The earliest virtual time at which a read of `port` could answer differently when
    // nothing is written meanwhile; kNever when only a write or an event can change it.
    // Lets a program that spins on a status port skip ahead to that moment.
    virtual Time next_change(std::uint16_t /*port*/) { return kNever; }
    // Whether a word written to `port` reaches the device in one 16-bit I/O cycle (an
    // index and its data at once) rather than as two byte cycles.
    virtual bool decodes_16_bits(std::uint16_t /*port*/) const { return false; }
};

struct PortAccess {
    std::uint16_t port;
    std::uint8_t value;
    bool write;
    Time time;
    bool operator==(const PortAccess&) const = default;
};

class PortBus {
  public:
    PortBus() : map_(0x10000, nullptr) {}

    void claim(std::uint16_t first, std::uint16_t last, PortDevice* device);
    PortDevice* owner(std::uint16_t port) const { return map_[port]; }

    std::uint8_t in(std::uint16_t port) {
        PortDevice* d = map_[port];
        return d ? d->in(port) : 0xFF;
    }
    void out(std::uint16_t port, std::uint8_t value) {
        if (PortDevice* d = map_[port]) d->out(port, value);
    }
    Time next_change(std::uint16_t port) {
        PortDevice* d = map_[port];
        return d ? d->next_change(port) : kNever;
    }

  private:
    std::vector<PortDevice*> map_;
};

}  // namespace pc
