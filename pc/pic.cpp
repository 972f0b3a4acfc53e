#include "pc/pic.h"

namespace pc {

Pic::Pic() {
    chip_[0].vector_base = 0x08;
    chip_[1].vector_base = 0x70;
    // As an AT BIOS leaves them: timer, keyboard, cascade and floppy open on the master;
    // lines 9 and 14 open on the slave.
    chip_[0].imr = 0xB8;
    chip_[1].imr = 0xBD;
}

void Pic::raise(int line) {
    chip_[line >> 3].irr |= 1 << (line & 7);
    update();
}

void Pic::lower(int line) {
    chip_[line >> 3].irr &= ~(1 << (line & 7));
    update();
}

int Pic::best_line(const Chip& c, std::uint8_t extra_request) {
    std::uint8_t pending = (c.irr | extra_request) & ~c.imr;
    for (int n = 0; n < 8; ++n) {
        std::uint8_t bit = 1 << n;
        if (c.isr & bit) return -1;  // a line of this or higher priority is in service
        if (pending & bit) return n;
    }
    return -1;
}

std::uint8_t Pic::slave_output() const {
    return best_line(chip_[1], 0) >= 0 ? 0x04 : 0x00;
}

void Pic::update() {
    request_ = best_line(chip_[0], slave_output()) >= 0;
}

std::uint8_t Pic::acknowledge() {
    int line = best_line(chip_[0], slave_output());
    if (line < 0) return chip_[0].vector_base + 7;  // spurious
    std::uint8_t bit = 1 << line;
    chip_[0].isr |= bit;
    if (line == 2 && !(chip_[0].irr & bit)) {
        int sline = best_line(chip_[1], 0);
        chip_[1].irr &= ~(1 << sline);
        chip_[1].isr |= 1 << sline;
        update();
        return chip_[1].vector_base + sline;
    }
    chip_[0].irr &= ~bit;
    update();
    return chip_[0].vector_base + line;
}

std::uint8_t Pic::in(std::uint16_t port) {
    Chip& c = chip_[port >= 0xA0];
    if (port & 1) return c.imr;
    return c.read_isr ? c.isr : c.irr;
}

void Pic::out(std::uint16_t port, std::uint8_t value) {
    Chip& c = chip_[port >= 0xA0];
    if (port & 1) {
        write_data(c, value);
    } else {
        write_command(c, value);
    }
    update();
}

void Pic::write_command(Chip& c, std::uint8_t value) {
    if (value & 0x10) {  // ICW1
        c.init_step = 2;
        c.needs_icw4 = value & 0x01;
        c.imr = 0;
        c.isr = 0;
        c.irr = 0;
        return;
    }
    if ((value & 0x18) == 0x08) {  // OCW3
        if (value & 0x02) c.read_isr = value & 0x01;
        return;
    }
    // OCW2
    switch (value & 0xE0) {
        case 0x20:  // non-specific end of interrupt
            for (int n = 0; n < 8; ++n) {
                if (c.isr & (1 << n)) {
                    c.isr &= ~(1 << n);
                    break;
                }
            }
            break;
        case 0x60:  // specific end of interrupt
            c.isr &= ~(1 << (value & 7));
            break;
        default:
            break;
    }
}

void Pic::write_data(Chip& c, std::uint8_t value) {
    switch (c.init_step) {
        case 2:
            c.vector_base = value & 0xF8;
            c.init_step = 3;
            break;
        case 3:
            c.init_step = c.needs_icw4 ? 4 : 0;
            break;
        case 4:
            c.init_step = 0;
            break;
        default:
            c.imr = value;
            break;
    }
}

}  // namespace pc
