// The two cascaded 8259 interrupt controllers of the PC/AT, as the BIOS leaves them.
#pragma once

#include <cstdint>

#include "pc/ports.h"

namespace pc {

class Pic : public PortDevice {
  public:
    Pic();

    void raise(int line);  // edge on an interrupt request line 0-15
    // The line fell again before its request was taken: the request is withdrawn.
    void lower(int line);
    bool has_request() const { return request_; }
    // Takes the highest-priority request and returns its vector number.
    std::uint8_t acknowledge();

    std::uint8_t mask(int controller) const { return chip_[controller].imr; }
    std::uint8_t in_service(int controller) const { return chip_[controller].isr; }
    std::uint8_t requests(int controller) const { return chip_[controller].irr; }

    std::uint8_t in(std::uint16_t port) override;
    void out(std::uint16_t port, std::uint8_t value) override;

  private:
    struct Chip {
        std::uint8_t irr = 0, isr = 0, imr = 0;
        std::uint8_t vector_base = 0;
        bool read_isr = false;
        int init_step = 0;  // 0: not initialising; 2-4: next ICW expected
        bool needs_icw4 = false;
    };
    // Highest-priority line of a chip that may interrupt now, or -1.
    static int best_line(const Chip& c, std::uint8_t extra_request);
    std::uint8_t slave_output() const;
    void update();
    void write_command(Chip& c, std::uint8_t value);
    void write_data(Chip& c, std::uint8_t value);

    Chip chip_[2];
    bool request_ = false;
};

}  // namespace pc
