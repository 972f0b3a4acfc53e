#include "pc/pit.h"

#include "pc/machine.h"

namespace pc {

Pit::Pit(Machine& machine) : machine_(machine) {
    machine_.ports().claim(0x40, 0x43, this);
    restart();
}

void Pit::restart() {
    machine_.clock().cancel(next_);
    base_ = machine_.clock().now();
    ticks_ = 0;
    next_ = machine_.clock().schedule(tick_time(1), [this] { on_tick(); });
}

void Pit::on_tick() {
    ++ticks_;
    next_ = machine_.clock().schedule(tick_time(ticks_ + 1), [this] { on_tick(); });
    machine_.raise_irq(0);
}

std::uint16_t Pit::current_count() const {
    std::int64_t elapsed = time_to_cycles(machine_.clock().now() - base_);
    return static_cast<std::uint16_t>(reload() - elapsed % reload());
}

std::uint8_t Pit::in(std::uint16_t port) {
    if (port != 0x40) return 0xFF;
    std::uint16_t value = latched_ ? latch_ : current_count();
    bool high = (access_ == 2) || (access_ == 3 && read_high_next_);
    if (access_ == 3) read_high_next_ = !read_high_next_;
    if (access_ != 3 || !read_high_next_) latched_ = false;
    return high ? value >> 8 : value & 0xFF;
}

void Pit::out(std::uint16_t port, std::uint8_t value) {
    if (port == 0x43) {
        if ((value >> 6) != 0) return;  // only channel 0 is modelled
        if (((value >> 4) & 3) == 0) {
            latch_ = current_count();
            latched_ = true;
            read_high_next_ = false;
            return;
        }
        access_ = (value >> 4) & 3;
        write_high_next_ = false;
        read_high_next_ = false;
        return;
    }
    if (port != 0x40) return;
    switch (access_) {
        case 1:
            reload_ = value;
            break;
        case 2:
            reload_ = static_cast<std::uint16_t>(value << 8);
            break;
        default:
            if (!write_high_next_) {
                pending_low_ = value;
                write_high_next_ = true;
                return;
            }
            write_high_next_ = false;
            reload_ = static_cast<std::uint16_t>(pending_low_ | (value << 8));
            break;
    }
    restart();
}

}  // namespace pc
