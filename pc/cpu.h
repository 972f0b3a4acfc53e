// The processor state the programs can see: FLAGS and the generation behind it.
#pragma once

#include <cstdint>

#include "pc/types.h"

namespace pc {

class CpuState {
  public:
    explicit CpuState(Cpu generation) : generation_(generation) { load_flags(0); }

    Cpu generation() const { return generation_; }
    std::uint16_t flags() const { return flags_; }
    bool interrupts_enabled() const { return flags_ & flag::kInterrupt; }
    void set_interrupts(bool on) {
        flags_ = on ? (flags_ | flag::kInterrupt) : (flags_ & ~flag::kInterrupt);
    }

    // POPF: bits 12-15 are forced as the generation does it (8086/80186: always set;
    // 80286 real mode: always clear; 80386 and later: bits 12-14 as loaded, 15 clear).
    void load_flags(std::uint16_t value) {
        std::uint16_t f = (value & 0x0FD5) | 0x0002;
        switch (generation_) {
            case Cpu::i8086:
            case Cpu::i80186:
                f |= 0xF000;
                break;
            case Cpu::i80286:
                break;
            case Cpu::i80386:
            case Cpu::i80486:
                f |= value & 0x7000;
                break;
        }
        flags_ = f;
    }

    // The value PUSH SP stores: the decremented SP before the 80286, the old SP after.
    std::uint16_t pushed_sp(std::uint16_t sp) const {
        return generation_ < Cpu::i80286 ? static_cast<std::uint16_t>(sp - 2) : sp;
    }

  private:
    Cpu generation_;
    std::uint16_t flags_ = 0x0002;
};

}  // namespace pc
