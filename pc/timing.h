// What the processor's work and the expansion bus cost: clock cycles per operation kind
// for each processor generation, the usual clock of each, and the bus each sits on.
// docs/cycle-costs.md has the sources.
#pragma once

#include <cstdint>

#include "pc/types.h"

namespace pc {

// Clock cycles of the operation kinds loops are made of, in their common forms: register
// operands, a memory operand addressed through one base or index register; and of the
// instructions behind the platform's accesses.
struct OpCosts {
    int reg;          // ADD/MOV/CMP reg,reg; INC reg
    int mem_read;     // MOV reg,[mem]
    int mem_write;    // MOV [mem],reg
    int mul8, mul16;  // MUL (the upper bound of the processor's range)
    int mul32 = 0;    // before the 386: with_long_arithmetic
    int div8, div16;  // DIV
    int div32 = 0;
    int branch_taken, branch_not_taken;    // Jcc
    int loop_step;                         // LOOP, jumping back
    int move_byte, move_word;              // REP MOVSB/MOVSW, per element
    int far_call, far_return;              // CALL far, RETF
    int in, out;                           // IN AL,DX; OUT DX,AL
    int soft_interrupt, interrupt_return;  // INT n, IRET
    int word_transfer = 0;  // what a word operand in memory or a port takes more than a byte
    int bus_cycle;          // the processor's own memory or I/O cycle, within the counts above
};

namespace timing {

// clang-format off
// 8086: MOV reg,[mem] is 8 + EA, MOV [mem],reg 9 + EA, with EA 5 for [BX], [SI] or [DI].
inline constexpr OpCosts k8086Base = {
    .reg = 3, .mem_read = 13, .mem_write = 14, .mul8 = 77, .mul16 = 133, .div8 = 90,
    .div16 = 162, .branch_taken = 16, .branch_not_taken = 4, .loop_step = 17, .move_byte = 17,
    .move_word = 17, .far_call = 28, .far_return = 26, .in = 8, .out = 8, .soft_interrupt = 51,
    .interrupt_return = 24, .bus_cycle = 4};
inline constexpr OpCosts k80186Base = {
    .reg = 3, .mem_read = 12, .mem_write = 12, .mul8 = 28, .mul16 = 37, .div8 = 29, .div16 = 38,
    .branch_taken = 13, .branch_not_taken = 4, .loop_step = 16, .move_byte = 8, .move_word = 8,
    .far_call = 23, .far_return = 22, .in = 8, .out = 7, .soft_interrupt = 47,
    .interrupt_return = 28, .bus_cycle = 4};
// 80286 and 80386: "+m" of a jump's, call's or interrupt's target taken as 2.
inline constexpr OpCosts k80286Base = {
    .reg = 2, .mem_read = 5, .mem_write = 3, .mul8 = 13, .mul16 = 21, .div8 = 14, .div16 = 22,
    .branch_taken = 9, .branch_not_taken = 3, .loop_step = 10, .move_byte = 4, .move_word = 4,
    .far_call = 15, .far_return = 15, .in = 5, .out = 3, .soft_interrupt = 25,
    .interrupt_return = 19, .bus_cycle = 2};
// clang-format on

// The 8088 of the PC: the 8086's execution unit behind an 8-bit bus. Each word it moves
// takes two bus cycles, 4 clocks more than on the 8086 (REP MOVSW 25 a word, CALL far 36,
// INT 71). Its 4-byte queue fills at 4 clocks a byte: a short instruction waits for its
// bytes (ADD reg,reg, 2 bytes: 8 clocks rather than 3), and a jump empties the queue, the
// next instruction's 2 bytes coming in before it runs.
constexpr OpCosts on_the_8088(OpCosts c) {
    constexpr int kWord = 4;             // a word's second bus cycle
    constexpr int kFetch = 4;            // a byte of code on the bus
    constexpr int kRefill = 2 * kFetch;  // the next instruction, after a jump
    auto fetched = [](int clocks, int bytes) {
        return clocks > bytes * kFetch ? clocks : bytes * kFetch;
    };
    c.reg = fetched(c.reg, 2);
    c.branch_not_taken = fetched(c.branch_not_taken, 2);
    c.branch_taken += kRefill;
    c.loop_step += kRefill;
    c.move_word += 2 * kWord;
    c.far_call += 2 * kWord + kRefill;  // CS and IP pushed
    c.far_return += 2 * kWord + kRefill;
    c.soft_interrupt += 5 * kWord + kRefill;  // FLAGS, CS and IP pushed, the vector read
    c.interrupt_return += 3 * kWord + kRefill;
    c.word_transfer = kWord;
    return c;
}

// Without 32-bit registers, a long multiply or divide is a run-time routine: a far call
// and return around three 16-bit multiplies and ten register operations, or around 32
// shift-and-subtract steps of four register operations and a loop step each.
constexpr OpCosts with_long_arithmetic(OpCosts c) {
    c.mul32 = c.far_call + c.far_return + 3 * c.mul16 + 10 * c.reg;
    c.div32 = c.far_call + c.far_return + 32 * (4 * c.reg + c.loop_step);
    return c;
}

inline constexpr OpCosts k8086 = with_long_arithmetic(k8086Base);
inline constexpr OpCosts k8088 = with_long_arithmetic(on_the_8088(k8086Base));
inline constexpr OpCosts k80186 = with_long_arithmetic(k80186Base);
inline constexpr OpCosts k80286 = with_long_arithmetic(k80286Base);
// clang-format off
inline constexpr OpCosts k80386 = {
    .reg = 2, .mem_read = 4, .mem_write = 2, .mul8 = 14, .mul16 = 22, .mul32 = 38, .div8 = 14,
    .div16 = 22, .div32 = 38, .branch_taken = 9, .branch_not_taken = 3, .loop_step = 13,
    .move_byte = 4, .move_word = 4, .far_call = 19, .far_return = 20, .in = 13, .out = 11,
    .soft_interrupt = 37, .interrupt_return = 22, .bus_cycle = 2};
inline constexpr OpCosts k80486 = {
    .reg = 1, .mem_read = 1, .mem_write = 1, .mul8 = 18, .mul16 = 26, .mul32 = 42, .div8 = 16,
    .div16 = 24, .div32 = 40, .branch_taken = 3, .branch_not_taken = 1, .loop_step = 7,
    .move_byte = 3, .move_word = 3, .far_call = 18, .far_return = 13, .in = 14, .out = 16,
    .soft_interrupt = 30, .interrupt_return = 15, .bus_cycle = 2};
// clang-format on

// The clock of a common machine of each generation, in kHz.
constexpr std::uint32_t default_khz(Cpu cpu) {
    switch (cpu) {
        case Cpu::i8086:
            return 4770;
        case Cpu::i80186:
            return 8000;
        case Cpu::i80286:
            return 12000;
        case Cpu::i80386:
        case Cpu::i80486:
            break;
    }
    return 33000;
}

// The range a clock may be set to, in kHz.
inline constexpr std::uint32_t kMinKhz = 1000;
inline constexpr std::uint32_t kMaxKhz = 100000;

// The 8086 up to 4.77 MHz stands for the PC: an 8088 on the PC's 8-bit bus. Faster, it is
// an 8086 on the AT's bus, as the other generations are.
constexpr bool is_the_pc(Cpu cpu, std::uint32_t khz) {
    return cpu == Cpu::i8086 && khz <= default_khz(Cpu::i8086);
}

constexpr const OpCosts& op_costs(Cpu cpu, std::uint32_t khz) {
    switch (cpu) {
        case Cpu::i8086:
            return is_the_pc(cpu, khz) ? k8088 : k8086;
        case Cpu::i80186:
            return k80186;
        case Cpu::i80286:
            return k80286;
        case Cpu::i80386:
            return k80386;
        case Cpu::i80486:
            break;
    }
    return k80486;
}

// The expansion bus: its clock, and its cycles in clocks of it.
struct Bus {
    std::uint32_t khz;
    int memory;     // a memory cycle, wait states included
    int card_wait;  // what a VGA holds the bus more (I/O channel ready) while its memory is busy
    int io;         // an I/O cycle to an 8-bit device
    int io16;       // an I/O cycle to a device that decodes 16 bits; 0: an 8-bit bus
    // Whether the bus is the processor's own, its cycles the processor's: then only their
    // wait states come on top of the instructions' counts. On a bus behind a controller the
    // whole cycle does, the processor's own cycle having only handed it over.
    bool processors_own;
};

// The PC's bus is the 8088's, at its clock: 4 clocks a cycle, I/O one wait state more.
constexpr Bus pc_bus(std::uint32_t khz) {
    return {khz, 4, 2, 5, 0, true};
}
// The AT's bus, 8.33 MHz (120 ns a clock): a 16-bit cycle takes 3 clocks with its wait
// state, an 8-bit one 6 (4 wait states).
inline constexpr Bus kAtBus = {8330, 3, 2, 6, 3, false};

constexpr Bus bus(Cpu cpu, std::uint32_t khz) {
    return is_the_pc(cpu, khz) ? pc_bus(khz) : kAtBus;
}

// A period hard disk: 17 sectors of 512 bytes a track at 3,600 revolutions a minute, read
// at an interleave of 1 (a track a revolution): 522,240 bytes a second.
inline constexpr Time kDiskByte = 1'000'000'000LL / (17 * 512 * 60);  // 1,914 ns

}  // namespace timing

}  // namespace pc
