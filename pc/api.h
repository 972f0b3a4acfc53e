// Everything a program may call: the hardware and the firmware of the current machine.
//
// Each call is one platform access: it costs virtual time, runs the events that fall
// due and takes pending interrupts first, as a real processor would between instructions.
// A loop that waits for an interrupt handler to change memory calls poll() in its body.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pc/cycle_account.h"
#include "pc/program_image.h"
#include "pc/timing.h"
#include "pc/types.h"

namespace pc {

// I/O ports. A word is one IN AX,DX or OUT DX,AX: low byte at the port, high byte at port + 1.
std::uint8_t inb(std::uint16_t port);
void outb(std::uint16_t port, std::uint8_t value);
std::uint16_t inw(std::uint16_t port);
void outw(std::uint16_t port, std::uint16_t value);

// Memory at segment:offset (physical = segment x 16 + offset, wrapped at 1 MiB).
std::uint8_t peekb(std::uint16_t segment, std::uint16_t offset);
void pokeb(std::uint16_t segment, std::uint16_t offset, std::uint8_t value);
std::uint16_t peekw(std::uint16_t segment, std::uint16_t offset);
void pokew(std::uint16_t segment, std::uint16_t offset, std::uint16_t value);
// Block moves, byte by byte through the address decoding (video memory included). They
// cost what REP MOVSB (or, with Move::words, REP MOVSW over the same bytes) takes.
enum class Move { bytes, words };
void copy_to(std::uint16_t segment, std::uint16_t offset, const void* source, std::size_t length,
             Move move = Move::bytes);
void copy_from(void* destination, std::uint16_t segment, std::uint16_t offset, std::size_t length,
               Move move = Move::bytes);
void fill(std::uint16_t segment, std::uint16_t offset, std::uint8_t value, std::size_t length,
          Move move = Move::bytes);
// A host pointer into conventional memory, for loops over buffers the program owns.
std::uint8_t* conventional(std::uint16_t segment, std::uint16_t offset, std::size_t length);

// FLAGS (PUSHF/POPF), CLI and STI.
std::uint16_t get_flags();
void set_flags(std::uint16_t value);
void cli();
void sti();
bool interrupts_enabled();
// What PUSH SP stores for a given SP on this processor.
std::uint16_t pushed_sp(std::uint16_t sp);

// Software interrupt: INT n with the registers in `regs`, results in `regs`.
void intr(std::uint8_t n, Regs& regs);
// Continues in the code at `target` with the registers as they are (a far jump into a
// saved handler); returns when that code returns from the interrupt.
void chain(FarPtr target, Regs& regs);
// Puts native code at a far address so that a vector can point at it.
void bind_code(FarPtr at, Handler handler);
// Native code at an address the platform chooses.
FarPtr native_code(Handler handler);

// The program's own work: n clock cycles of the processor, n / MHz microseconds of
// virtual time. Loops count their operations with the costs of op_costs(). The cycles
// reach the clock at the next platform access, or once they make up 100 us.
inline void cycles(std::uint64_t n) {
    CycleAccount* account = detail::g_cycles;
    if (!account) [[unlikely]]
        detail::no_current_machine();
    account->pending += n;
    if (account->pending >= account->settle) detail::settle_cycles();
}
inline const OpCosts& op_costs() {
    if (!detail::g_cycles) [[unlikely]]
        detail::no_current_machine();
    return *detail::g_cycles->costs;
}

// The registers DOS started the running program with.
EntryState entry_state();

// Waits for the next event (an interrupt, a key, a retrace): nothing the program can see
// changes before it.
void poll();
// Virtual time now.
Time now();

}  // namespace pc
