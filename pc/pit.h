// The 8253/8254 programmable interval timer, channel 0 (the system tick on line 0).
#pragma once

#include <cstdint>

#include "pc/clock.h"
#include "pc/ports.h"

namespace pc {

class Machine;

class Pit : public PortDevice {
  public:
    static constexpr std::int64_t kInputHz = 1193182;

    explicit Pit(Machine& machine);

    std::uint8_t in(std::uint16_t port) override;
    void out(std::uint16_t port, std::uint8_t value) override;

    std::uint32_t reload() const { return reload_ ? reload_ : 0x10000; }
    // Time of the n-th tick after the counter was last loaded.
    Time tick_time(std::int64_t n) const { return base_ + cycles_to_time(n * reload()); }

  private:
    // Whole seconds apart from the rest, so that neither product overflows in a long run.
    static Time cycles_to_time(std::int64_t cycles) {
        return cycles / kInputHz * 1'000'000'000 + cycles % kInputHz * 1'000'000'000 / kInputHz;
    }
    static std::int64_t time_to_cycles(Time t) {
        return t / 1'000'000'000 * kInputHz + t % 1'000'000'000 * kInputHz / 1'000'000'000;
    }
    void restart();
    void on_tick();
    std::uint16_t current_count() const;

    Machine& machine_;
    std::uint16_t reload_ = 0;  // 0 counts 65,536
    Time base_ = 0;
    std::int64_t ticks_ = 0;
    Clock::EventId next_{};
    // Access state of channel 0: 3 = low then high byte.
    int access_ = 3;
    bool write_high_next_ = false;
    bool read_high_next_ = false;
    bool latched_ = false;
    std::uint16_t latch_ = 0;
    std::uint8_t pending_low_ = 0;
};

}  // namespace pc
