// A stand-in SVGA chipset for the loader's tests: extended registers behind the VGA's index
// ports, vendor ports, vendor BIOS answers, a video ROM signature and a banked window, each
// only as a test sets it up, with a log of every access the program makes to them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "pc/api.h"
#include "pc/vga/vga.h"

namespace standin {

using namespace picsetup;

using pc::vga::Controller;

inline std::string hex(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "%02X", value);
    return text;
}

inline const char* controller_name(Controller c) {
    switch (c) {
        case Controller::sequencer:
            return "SEQ";
        case Controller::crtc:
            return "CRTC";
        case Controller::graphics:
            return "GC";
        default:
            return "?";
    }
}

// Owned by the machine (add_device), since the port bus keeps its claims for good.
class Chipset : public pc::vga::Extension, public pc::PortDevice {
  public:
    // The vendor ports the loader touches, besides the VGA's own.
    static constexpr std::uint16_t kPorts[] = {0x103, 0x104, 0x1CE, 0x1CF, 0x3BF,  0x3CD,
                                               0x3D0, 0x3D6, 0x3D7, 0x3D8, 0x46E8, 0x46E9};

    explicit Chipset(pc::Machine& machine) {
        pc::vga::vga_of(machine).set_extension(this);
        for (std::uint16_t port : kPorts) machine.ports().claim(port, port, this);
    }

    // An extended register that exists, with its value; `read_only` ones ignore writes.
    void set(Controller c, std::uint8_t index, std::uint8_t value, bool read_only = false) {
        registers_[{c, index}] = value;
        if (read_only) read_only_.insert({c, index});
    }
    std::optional<std::uint8_t> get(Controller c, std::uint8_t index) const {
        auto it = registers_.find({c, index});
        if (it == registers_.end()) return std::nullopt;
        return it->second;
    }
    void set_port(std::uint16_t port, std::uint8_t value) { ports_[port] = value; }
    std::optional<std::uint8_t> port(std::uint16_t port) const {
        auto it = ports_.find(port);
        if (it == ports_.end()) return std::nullopt;
        return it->second;
    }

    // Cirrus-type answer of sequencer 06h: 0 after the id with its nibbles swapped, 1
    // after the id itself.
    void answer_extension_test(std::uint8_t id) {
        set(Controller::crtc, 0x1F, id, true);
        set(Controller::sequencer, 0x06, 0xFF);
        cirrus_id_ = id;
    }

    // The window at A0000h (and the text window) as banks of linear video memory.
    std::function<std::optional<std::uint32_t>(std::uint32_t offset)> window;

    std::vector<std::string> log;
    bool saw_interrupts_enabled = false;

    std::optional<std::uint8_t> read_extended(Controller c, std::uint8_t index) override {
        note(std::string(controller_name(c)) + ":" + hex(index) + "?");
        return get(c, index);
    }
    bool write_extended(Controller c, std::uint8_t index, std::uint8_t value) override {
        note(std::string(controller_name(c)) + ":" + hex(index) + "=" + hex(value));
        auto key = std::make_pair(c, index);
        if (!registers_.count(key) || read_only_.count(key)) return false;
        if (cirrus_id_ && c == Controller::sequencer && index == 0x06) {
            std::uint8_t id = *cirrus_id_;
            value = value == static_cast<std::uint8_t>(id << 4 | id >> 4) ? 0x00
                    : value == id                                         ? 0x01
                                                                          : value;
        }
        registers_[key] = value;
        return true;
    }
    bool map_window(std::uint32_t offset, std::uint32_t& linear) override {
        if (!window) return false;
        auto at = window(offset);
        if (!at) return false;
        linear = *at;
        return true;
    }

    std::uint8_t in(std::uint16_t p) override {
        note(hex(p) + "?");
        auto v = port(p);
        return v ? *v : 0xFF;
    }
    void out(std::uint16_t p, std::uint8_t value) override {
        note(hex(p) + "=" + hex(value));
        ports_[p] = value;
    }

  private:
    void note(std::string access) {
        if (pc::interrupts_enabled()) saw_interrupts_enabled = true;
        log.push_back(std::move(access));
    }

    std::map<std::pair<Controller, std::uint8_t>, std::uint8_t> registers_;
    std::set<std::pair<Controller, std::uint8_t>> read_only_;
    std::map<std::uint16_t, std::uint8_t> ports_;
    std::optional<std::uint8_t> cirrus_id_;
};

// Vendor functions of the video BIOS in front of the machine's own; every other call goes
// on to it. Records the AX (and BL) of every call.
class VideoBios {
  public:
    using Answer = std::function<void(pc::Regs&)>;

    explicit VideoBios(pc::Machine& machine) : machine_(machine), bios_(machine.vector(0x10)) {
        machine.set_vector(0x10, machine.bind_platform([this](pc::Regs& r) {
            calls.push_back(r);
            auto it = answers_.find(r.ax);
            if (it != answers_.end()) {
                it->second(r);
            } else {
                machine_.jump(bios_, r);
            }
        }));
    }
    void answer(std::uint16_t ax, Answer a) { answers_[ax] = std::move(a); }
    // Hands a call on to the BIOS behind this one.
    void pass_on(pc::Regs& r) { machine_.jump(bios_, r); }

    std::vector<pc::Regs> calls;

  private:
    pc::Machine& machine_;
    pc::FarPtr bios_;
    std::map<std::uint16_t, Answer> answers_;
};

}  // namespace standin
