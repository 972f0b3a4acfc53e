#include "pc/api.h"

#include <algorithm>

#include "pc/machine.h"

namespace pc {

namespace {

Machine& m() {
    return current_machine();
}
std::uint32_t at(std::uint16_t segment, std::uint16_t offset) {
    return Memory::linear(segment, offset);
}

}  // namespace

std::uint8_t inb(std::uint16_t port) {
    return m().in(port);
}
void outb(std::uint16_t port, std::uint8_t value) {
    m().out(port, value);
}
std::uint16_t inw(std::uint16_t port) {
    return m().in_word(port);
}
void outw(std::uint16_t port, std::uint16_t value) {
    m().out_word(port, value);
}

std::uint8_t peekb(std::uint16_t segment, std::uint16_t offset) {
    return m().read(at(segment, offset));
}
void pokeb(std::uint16_t segment, std::uint16_t offset, std::uint8_t value) {
    m().write(at(segment, offset), value);
}
std::uint16_t peekw(std::uint16_t segment, std::uint16_t offset) {
    return m().read_word(at(segment, offset), at(segment, static_cast<std::uint16_t>(offset + 1)));
}
void pokew(std::uint16_t segment, std::uint16_t offset, std::uint16_t value) {
    m().write_word(at(segment, offset), at(segment, static_cast<std::uint16_t>(offset + 1)), value);
}

namespace {

// A block that reaches the end of the segment: one string move, its offset wrapping there.
[[gnu::cold, gnu::noinline]] void copy_wrapping(Machine& machine, std::uint16_t segment,
                                                std::uint16_t offset, const std::uint8_t* bytes,
                                                std::size_t length, bool words) {
    machine.charge_block(at(segment, offset), length, words);
    while (length > 0) {
        std::size_t run = std::min<std::size_t>(length, 0x10000 - offset);
        machine.memory().write_block(at(segment, offset), bytes, run);
        offset = static_cast<std::uint16_t>(offset + run);
        bytes += run;
        length -= run;
    }
}

[[gnu::cold, gnu::noinline]] void fill_wrapping(Machine& machine, std::uint16_t segment,
                                                std::uint16_t offset, std::uint8_t value,
                                                std::size_t length, bool words) {
    machine.charge_block(at(segment, offset), length, words);
    while (length > 0) {
        std::size_t run = std::min<std::size_t>(length, 0x10000u - offset);
        machine.memory().fill(at(segment, offset), value, run);
        offset = static_cast<std::uint16_t>(offset + run);
        length -= run;
    }
}

}  // namespace

void copy_to(std::uint16_t segment, std::uint16_t offset, const void* source, std::size_t length,
             Move move) {
    Machine& machine = m();
    const bool words = move == Move::words;
    auto* bytes = static_cast<const std::uint8_t*>(source);
    if (length > 0x10000u - offset) [[unlikely]]
        return copy_wrapping(machine, segment, offset, bytes, length, words);
    machine.copy_block(at(segment, offset), bytes, length, words);
}

void copy_from(void* destination, std::uint16_t segment, std::uint16_t offset, std::size_t length,
               Move move) {
    Machine& machine = m();
    machine.charge_block(at(segment, offset), length, move == Move::words);
    auto* bytes = static_cast<std::uint8_t*>(destination);
    for (std::size_t i = 0; i < length; ++i) {
        bytes[i] = machine.memory().read(at(segment, static_cast<std::uint16_t>(offset + i)));
    }
}

void fill(std::uint16_t segment, std::uint16_t offset, std::uint8_t value, std::size_t length,
          Move move) {
    Machine& machine = m();
    const bool words = move == Move::words;
    if (length > 0x10000u - offset) [[unlikely]]
        return fill_wrapping(machine, segment, offset, value, length, words);
    machine.fill_block(at(segment, offset), value, length, words);
}

std::uint8_t* conventional(std::uint16_t segment, std::uint16_t offset, std::size_t length) {
    return m().memory().conventional(at(segment, offset), length);
}

std::uint16_t get_flags() {
    return m().flags();
}
void set_flags(std::uint16_t value) {
    m().load_flags(value);
}
void cli() {
    m().set_interrupts(false);
}
void sti() {
    m().set_interrupts(true);
}
bool interrupts_enabled() {
    return m().flags() & flag::kInterrupt;
}
std::uint16_t pushed_sp(std::uint16_t sp) {
    return m().cpu().pushed_sp(sp);
}

void intr(std::uint8_t n, Regs& regs) {
    m().interrupt(n, regs);
}
void chain(FarPtr target, Regs& regs) {
    m().jump(target, regs);
}
void bind_code(FarPtr at, Handler handler) {
    m().bind(at, std::move(handler));
}
FarPtr native_code(Handler handler) {
    return m().bind_platform(std::move(handler));
}

void detail::settle_cycles() {
    m().charge_cycles(0);
}
EntryState entry_state() {
    return m().entry_state();
}

void poll() {
    m().poll();
}
Time now() {
    return m().now();
}

}  // namespace pc
