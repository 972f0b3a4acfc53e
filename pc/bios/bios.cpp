#include "pc/bios/bios.h"

namespace pc::bios {

namespace {

std::uint32_t bda(std::uint16_t offset) {
    return kDataSegment * 16u + offset;
}

void write_word(Memory& m, std::uint32_t a, std::uint16_t v) {
    m.write(a, v & 0xFF);
    m.write(a + 1, v >> 8);
}

void timer_tick(Machine& machine) {
    std::uint32_t ticks = tick_count(machine) + 1;
    if (ticks >= kTicksPerDay) {
        ticks = 0;
        machine.memory().write(bda(kMidnight), 1);
    }
    set_tick_count(machine, ticks);
    Regs r;
    machine.interrupt(0x1C, r);
    end_of_interrupt(machine, 0);
}

}  // namespace

std::uint32_t tick_count(Machine& machine) {
    Memory& m = machine.memory();
    std::uint32_t a = bda(kTickCount);
    return m.read(a) | m.read(a + 1) << 8 | m.read(a + 2) << 16 |
           std::uint32_t{m.read(a + 3)} << 24;
}

void set_tick_count(Machine& machine, std::uint32_t ticks) {
    Memory& m = machine.memory();
    write_word(m, bda(kTickCount), ticks & 0xFFFF);
    write_word(m, bda(kTickCount) + 2, ticks >> 16);
}

void end_of_interrupt(Machine& machine, int line) {
    if (line >= 8) machine.out(0xA0, 0x20);
    machine.out(0x20, 0x20);
}

void install_core(Machine& machine) {
    FarPtr iret = machine.bind_platform([](Regs&) {});
    for (int n = 0; n < 256; ++n) machine.set_vector(static_cast<std::uint8_t>(n), iret);
    // Hardware lines nobody serves: end the interrupt so the line can come again.
    for (int line = 1; line < 16; ++line) {
        FarPtr eoi =
            machine.bind_platform([&machine, line](Regs&) { end_of_interrupt(machine, line); });
        machine.set_vector(static_cast<std::uint8_t>(line < 8 ? 0x08 + line : 0x70 + line - 8),
                           eoi);
    }
    machine.set_vector(0x08, machine.bind_platform([&machine](Regs&) { timer_tick(machine); }));
    write_word(machine.memory(), bda(kMemorySize),
               static_cast<std::uint16_t>(machine.memory().conventional_bytes() / 1024));
}

}  // namespace pc::bios
