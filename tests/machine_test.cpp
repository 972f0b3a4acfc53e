#include <gtest/gtest.h>

#include <chrono>

#include "pc/api.h"
#include "pc/bios/bios.h"
#include "pc/dos/dos.h"
#include "pc/pit.h"
#include "tests/support.h"

namespace {

using pc::FarPtr;
using pc::Regs;

class Latch : public pc::PortDevice {
  public:
    std::uint8_t in(std::uint16_t port) override { return values[port & 1]; }
    void out(std::uint16_t port, std::uint8_t value) override { values[port & 1] = value; }
    std::uint8_t values[2] = {};
};

TEST(Ports, WordWriteIsLowByteThenHighByteAndUnclaimedPortsReadFF) {
    test::Pc t;
    Latch& latch = t.machine->add_device<Latch>();
    t.machine->ports().claim(0x300, 0x301, &latch);
    t.machine->trace_ports(true);
    pc::outw(0x300, 0xBEEF);
    EXPECT_EQ(latch.values[0], 0xEF);
    EXPECT_EQ(latch.values[1], 0xBE);
    EXPECT_EQ(pc::inw(0x300), 0xBEEF);
    EXPECT_EQ(pc::inb(0x2F0), 0xFF);
    const auto& trace = t.machine->port_trace();
    ASSERT_EQ(trace.size(), 5u);
    EXPECT_EQ(trace[0].port, 0x300);
    EXPECT_EQ(trace[0].value, 0xEF);
    EXPECT_TRUE(trace[0].write);
    EXPECT_EQ(trace[1].port, 0x301);
    EXPECT_FALSE(trace[2].write);
    EXPECT_EQ(trace[0].time, trace[1].time) << "one OUT DX,AX";
}

TEST(Memory, SegmentOffsetWrapsAtOneMegabyte) {
    test::Pc t;
    pc::pokeb(0xFFFF, 0x0010, 0x5A);  // FFFF0h + 10h wraps to 00000h
    EXPECT_EQ(pc::peekb(0x0000, 0x0000), 0x5A);
    pc::pokew(0x1234, 0x0005, 0xA55A);
    EXPECT_EQ(pc::peekb(0x1000, 0x2345), 0x5A);
    EXPECT_EQ(pc::peekw(0x1234, 0x0005), 0xA55A);
    EXPECT_EQ(pc::conventional(0x1234, 5, 2)[1], 0xA5);
    pc::pokeb(0xF000, 0x0000, 0x12);  // ROM ignores writes
    EXPECT_EQ(pc::peekb(0xF000, 0x0000), 0xFF);
}

TEST(Cpu, FlagsBits12To15AndPushSpFollowTheGeneration) {
    struct Case {
        pc::Cpu cpu;
        std::uint16_t after_clear, after_7000;
        std::uint16_t pushed;
    };
    const Case cases[] = {
        {pc::Cpu::i8086, 0xF000, 0xF000, 0x0FE},  {pc::Cpu::i80186, 0xF000, 0xF000, 0x0FE},
        {pc::Cpu::i80286, 0x0000, 0x0000, 0x100}, {pc::Cpu::i80386, 0x0000, 0x7000, 0x100},
        {pc::Cpu::i80486, 0x0000, 0x7000, 0x100},
    };
    for (const Case& c : cases) {
        pc::BoardConfig config;
        config.machine.cpu = c.cpu;
        test::Pc t(config);
        pc::set_flags(0x0000);
        EXPECT_EQ(pc::get_flags() & 0xF000, c.after_clear);
        pc::set_flags(0xF000);
        EXPECT_EQ(pc::get_flags() & 0xF000, c.after_7000 == 0x7000 ? 0x7000 : c.after_7000);
        pc::set_flags(0x7000);
        EXPECT_EQ(pc::get_flags() & 0xF000, c.after_7000);
        EXPECT_EQ(pc::pushed_sp(0x100), c.pushed);
    }
}

TEST(Cpu, InterruptFlagSavesAndRestores) {
    test::Pc t;
    std::uint16_t saved = pc::get_flags();
    EXPECT_TRUE(saved & pc::flag::kInterrupt);
    pc::cli();
    EXPECT_FALSE(pc::interrupts_enabled());
    pc::set_flags(saved);
    EXPECT_TRUE(pc::interrupts_enabled());
}

TEST(Timer, TickWordCountsAbout18Point2PerSecondAndRollsOverAtMidnight) {
    test::Pc t;
    t.machine->run_until(pc::seconds(10));
    std::uint32_t ticks = pc::bios::tick_count(*t.machine);
    EXPECT_EQ(ticks, 182u);  // 10 s x 1,193,182 / 65,536 = 182.07
    pc::bios::set_tick_count(*t.machine, pc::bios::kTicksPerDay - 1);
    t.machine->run_until(pc::seconds(10.11));  // ticks at 10.05 s (midnight) and 10.105 s
    EXPECT_EQ(pc::bios::tick_count(*t.machine), 1u);
    EXPECT_EQ(pc::peekb(0x40, pc::bios::kMidnight), 1);
}

TEST(Timer, KeepsCountingThroughALongRun) {
    test::Pc t;
    t.machine->run_until(pc::seconds(3 * 3600));
    EXPECT_EQ(pc::bios::tick_count(*t.machine), 196630u);  // 3 h x 18.2065 ticks a second
}

// A native handler on line 5 of the master and one on line 10 of the slave.
struct LineCounter {
    int count = 0;
    FarPtr install(pc::Machine& m, std::uint8_t vector, int line, FarPtr at) {
        FarPtr old = m.vector(vector);
        pc::bind_code(at, [this, line](Regs&) {
            ++count;
            if (line >= 8) pc::outb(0xA0, 0x20);
            pc::outb(0x20, 0x20);
        });
        m.set_vector(vector, at);
        return old;
    }
};

TEST(Interrupts, RequestReachesHandlerOnlyWhenUnmaskedWithInterruptsEnabled) {
    test::Pc t;
    LineCounter handler;
    handler.install(*t.machine, 0x0D, 5, FarPtr{0x0100, 0x2000});
    pc::outb(0x21, pc::inb(0x21) | 0x20);  // masked
    t.machine->raise_irq(5);
    pc::poll();
    EXPECT_EQ(handler.count, 0);
    pc::cli();
    pc::outb(0x21, pc::inb(0x21) & ~0x20);  // unmasked, but IF clear
    EXPECT_EQ(handler.count, 0);
    pc::sti();  // the pending request arrives at once
    EXPECT_EQ(handler.count, 1);
}

TEST(Interrupts, SlaveLinesNeedEndOfInterruptOnBothControllers) {
    test::Pc t;
    int count = 0;
    pc::bind_code(FarPtr{0, 0x2000}, [&](Regs&) {
        ++count;
        pc::outb(0x20, 0x20);  // master only: the slave stays in service
    });
    t.machine->set_vector(0x72, FarPtr{0, 0x2000});
    pc::outb(0xA1, pc::inb(0xA1) & ~0x04);
    t.machine->raise_irq(10);
    pc::poll();
    EXPECT_EQ(count, 1);
    t.machine->raise_irq(10);
    pc::poll();
    EXPECT_EQ(count, 1) << "line 10 still in service at the slave";
    pc::outb(0xA0, 0x20);
    pc::poll();
    EXPECT_EQ(count, 2);
}

TEST(Interrupts, HandlerChainsToTheVectorItReplaced) {
    test::Pc t;
    std::vector<std::string> calls;
    FarPtr first{0x10, 0x2000}, second{0x20, 0x2000};
    pc::bind_code(first, [&](Regs& r) {
        calls.push_back("old");
        r.bx = 0x1234;
    });
    t.machine->set_vector(0x60, first);
    FarPtr saved = t.machine->vector(0x60);
    pc::bind_code(second, [&](Regs& r) {
        calls.push_back("new");
        EXPECT_FALSE(pc::interrupts_enabled());
        pc::chain(saved, r);
    });
    t.machine->set_vector(0x60, second);
    Regs r;
    r.ax = 0x4242;
    pc::intr(0x60, r);
    EXPECT_EQ(calls, (std::vector<std::string>{"new", "old"}));
    EXPECT_EQ(r.ax, 0x4242);
    EXPECT_EQ(r.bx, 0x1234);
    EXPECT_TRUE(pc::interrupts_enabled());
}

TEST(Interrupts, JumpToAnAddressWithoutCodeIsAFault) {
    test::Pc t;
    t.machine->set_vector(0x61, FarPtr{0x1234, 0x5678});
    Regs r;
    EXPECT_THROW(pc::intr(0x61, r), pc::MachineFault);
}

TEST(Dos, ResizeGrowsAndShrinksAndFailsWithTheLargestSize) {
    pc::BoardConfig config;
    config.machine.memory_kib = 192;  // paragraphs 0-2FFFh; the PSP at 1000h
    test::Pc t(config);
    auto& dos = *t.machine->device<pc::dos::Dos>();
    std::uint8_t image[64] = {};
    pc::dos::ProgramImage program{image, {}, 0x20, 0x20};
    pc::dos::Process p = dos.load(program);
    EXPECT_EQ(p.psp, 0x1000);
    EXPECT_EQ(p.load_segment, 0x1010);
    EXPECT_EQ(dos.block_size(p.psp), 0x10 + 4 + 0x20);

    Regs r;
    r.ax = 0x4A00;
    r.es = p.psp;
    r.bx = 0x1000;  // 64 KiB: fits
    pc::intr(0x21, r);
    EXPECT_FALSE(r.carry());
    EXPECT_EQ(dos.block_size(p.psp), 0x1000);

    r.ax = 0x4A00;
    r.bx = 0x2001;  // one paragraph more than memory has
    pc::intr(0x21, r);
    EXPECT_TRUE(r.carry());
    EXPECT_EQ(r.ax, 8);
    EXPECT_EQ(r.bx, 0x2000);  // up to the end of memory
    EXPECT_EQ(dos.block_size(p.psp), 0x1000) << "a failed resize leaves the block as it was";

    r.ax = 0x4A00;
    r.bx = 0x0100;
    pc::intr(0x21, r);
    EXPECT_FALSE(r.carry());
    r.ax = 0x4800;
    r.bx = 0x0200;
    pc::intr(0x21, r);
    EXPECT_FALSE(r.carry());
    EXPECT_EQ(r.ax, 0x1000 + 0x0100 + 1);
}

TEST(Dos, LoaderRelocatesSegmentWords) {
    test::Pc t;
    std::uint8_t image[32] = {0x34, 0x12, 0, 0, 0x00, 0x00};
    pc::dos::ProgramImage program{image, {0, 4}, 0, 0x100};
    pc::dos::Process p = t.machine->device<pc::dos::Dos>()->load(program);
    EXPECT_EQ(pc::peekw(p.load_segment, 0), 0x1234 + p.load_segment);
    EXPECT_EQ(pc::peekw(p.load_segment, 4), p.load_segment);
}

// A status port that turns ready at a known time, as a device with a busy bit does.
class SlowStatus : public pc::PortDevice {
  public:
    explicit SlowStatus(pc::Machine& m) : m_(m) {}
    std::uint8_t in(std::uint16_t) override { return m_.clock().now() >= ready_at ? 0x00 : 0x80; }
    void out(std::uint16_t, std::uint8_t) override {}
    pc::Time next_change(std::uint16_t) override {
        return m_.clock().now() < ready_at ? ready_at : pc::kNever;
    }
    pc::Time ready_at = pc::milliseconds(7);

  private:
    pc::Machine& m_;
};

TEST(Pacing, SpinningOnAStatusPortSkipsToTheMomentItChanges) {
    test::Pc t;
    auto& status = t.machine->add_device<SlowStatus>(*t.machine);
    t.machine->ports().claim(0x310, 0x310, &status);
    int reads = 0;
    while (pc::inb(0x310) & 0x80) ++reads;
    EXPECT_LT(reads, 10);
    EXPECT_GE(pc::now(), pc::milliseconds(7));
    EXPECT_LT(pc::now(), pc::milliseconds(7) + pc::microseconds(10));
    // A bounded loop on a port that never changes costs its reads, not a jump.
    pc::Time before = pc::now();
    for (int i = 0; i < 2550; ++i) pc::inb(0x2F0);
    EXPECT_NEAR(pc::now() - before, test::port_reads_time(*t.machine, 2550), 1);
}

// Each access costs its instruction's cycles and, on the bus, the bus's time on top: never
// less than the same access to conventional memory. On the PC (the 8086 at 4.77 MHz, an
// 8088) the bus is the processor's own: its cycles' wait states come on top, and a word
// takes two cycles; on the AT's bus a VGA index port takes a word in one 16-bit cycle.
TEST(Bus, EachAccessCostsItsInstructionAndTheBusTimeOnTop) {
    struct Case {
        pc::Cpu cpu;
        std::uint32_t khz;
        // ns for 1000 of each: a byte to conventional memory, a byte to video memory, OUT
        // of a byte, OUT of a word to the sequencer and to an 8-bit port, INT n and IRET.
        pc::Time conventional, video, out, out_word16, out_word8, interrupt;
    };
    const Case cases[] = {
        {pc::Cpu::i8086, 4770, 2'935'010, 3'354'010, 1'887'148, 2'935'723, 2'935'723, 25'786'163},
        {pc::Cpu::i8086, 8000, 1'750'000, 2'350'000, 1'720'000, 1'360'000, 2'440'000, 9'375'000},
        {pc::Cpu::i80286, 12000, 250'000, 850'000, 970'000, 610'000, 1'690'000, 3'666'666},
        {pc::Cpu::i80486, 33000, 30'303, 630'303, 1'204'848, 844'848, 1'924'848, 1'363'636},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(c.cpu) << " at " << c.khz << " kHz");
        pc::BoardConfig config;
        config.machine.cpu = c.cpu;
        config.machine.cpu_khz = c.khz;
        test::Pc t(config);
        t.machine->cpu().set_interrupts(false);  // no timer ticks among the accesses
        pc::bind_code(FarPtr{0x40, 0x2000}, [](Regs&) {});
        t.machine->set_vector(0x61, FarPtr{0x40, 0x2000});
        auto thousand = [](auto access) {
            pc::Time before = pc::now();
            for (int i = 0; i < 1000; ++i) access();
            return pc::now() - before;
        };
        EXPECT_NEAR(thousand([] { pc::pokeb(0x1000, 0, 1); }), c.conventional, 1);
        EXPECT_NEAR(thousand([] { pc::pokeb(0xB800, 0, 1); }), c.video, 1);
        EXPECT_NEAR(thousand([] { pc::outb(0x2F0, 1); }), c.out, 1);
        EXPECT_NEAR(thousand([] { pc::outw(0x3C4, 0x0F02); }), c.out_word16, 1);
        EXPECT_NEAR(thousand([] { pc::outw(0x2F0, 0x0F02); }), c.out_word8, 1);
        EXPECT_NEAR(thousand([] {
                        Regs r;
                        pc::intr(0x61, r);
                    }),
                    c.interrupt, 1);
    }
}

pc::MachineConfig clocked(pc::Cpu cpu, std::uint32_t khz, pc::Pacing pacing) {
    pc::MachineConfig config;
    config.cpu = cpu;
    config.cpu_khz = khz;
    config.pacing = pacing;
    return config;
}

// n cycles are n / MHz microseconds, whether charged at once or one by one; the fraction
// of a nanosecond is carried, not lost.
TEST(Cycles, AdvanceVirtualTimeByTheirCountOverTheClock) {
    struct Case {
        pc::Cpu cpu;
        std::uint32_t khz;  // 0: the generation's own
        std::uint64_t cycles;
        int calls;
        pc::Time expected;
    };
    const Case cases[] = {
        {pc::Cpu::i80486, 0, 33'000, 1, pc::milliseconds(1)},
        {pc::Cpu::i80386, 16'000, 16'000, 50, pc::milliseconds(50)},
        {pc::Cpu::i8086, 0, 4'770, 1, pc::milliseconds(1)},
        {pc::Cpu::i8086, 0, 1, 10'000, 2'096'436},  // 10^7 / 4.77 ns, truncated once
        {pc::Cpu::i80286, 0, 7, 3'000, 1'750'000},
    };
    for (pc::Pacing pacing : {pc::Pacing::deterministic, pc::Pacing::realtime}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "realtime " << (pacing == pc::Pacing::realtime)
                                            << ", " << static_cast<int>(c.cpu) << " at " << c.khz
                                            << " kHz, " << c.calls << " x " << c.cycles);
            pc::Machine machine(clocked(c.cpu, c.khz, pacing));  // its wall clock starts now
            pc::MachineScope scope(machine);
            pc::Time before = pc::now();
            auto wall_before = std::chrono::steady_clock::now();
            for (int i = 0; i < c.calls; ++i) pc::cycles(c.cycles);
            pc::Time elapsed = pc::now() - before;
            if (pacing == pc::Pacing::deterministic) {
                EXPECT_EQ(elapsed, c.expected);
                pc::inb(0x2F0);
                EXPECT_NEAR(pc::now() - before, c.expected + test::port_reads_time(machine, 1), 1)
                    << "on the clock";
            } else {
                // The machine keeps its pace (waiting once it is kLead ahead), and catches
                // up with the wall clock when the host was late to wake it.
                pc::Time wall = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                    std::chrono::steady_clock::now() - wall_before)
                                    .count();
                const pc::Time slack = pc::microseconds(500);
                EXPECT_GE(elapsed, c.expected);
                EXPECT_LE(elapsed, std::max(c.expected, wall + pc::realtime::kLead + slack));
                EXPECT_GE(wall, c.expected - pc::realtime::kLead - slack);
            }
        }
    }
}

// The clock's share of the cycles is the exact quotient on odd clocks and large counts
// too: time follows cycles x 10^6 / kHz with the fraction carried.
TEST(Cycles, TimeIsTheExactQuotientOnAnyClock) {
    for (std::uint32_t khz : {1u, 3u, 4'770u, 33'333u, 99'991u, 4'294'967'295u}) {
        SCOPED_TRACE(testing::Message() << khz << " kHz");
        pc::Machine machine(clocked(pc::Cpu::i80486, khz, pc::Pacing::deterministic));
        pc::MachineScope scope(machine);
        machine.cpu().set_interrupts(false);  // the timer's ticks have no handler here
        pc::Time start = pc::now();
        std::uint64_t total = 0;
        std::uint64_t step = 1;
        for (int i = 0; i < 200; ++i) {
            step = step * 6'364'136'223'846'793'005ull + 1'442'695'040'888'963'407ull;
            std::uint64_t n = (step >> 33) % (i % 3 == 0 ? 7 : 1'000'000);
            pc::cycles(n);
            total += n;
            EXPECT_EQ(pc::now() - start, static_cast<pc::Time>(total * 1'000'000 / khz));
        }
    }
}

// Block moves among the cycles: each adds its elements' cycles to the count, and on the
// card the bus's time, which the quotient does not round.
TEST(Cycles, BlockMovesKeepTheExactQuotient) {
    for (std::uint32_t khz : {3u, 4'770u, 33'000u, 99'991u}) {
        SCOPED_TRACE(testing::Message() << khz << " kHz");
        pc::Machine machine(clocked(pc::Cpu::i80486, khz, pc::Pacing::deterministic));
        pc::MachineScope scope(machine);
        machine.cpu().set_interrupts(false);
        const auto& costs = machine.op_costs();
        const pc::BusTimes& bus = machine.bus_times();
        const std::uint8_t bytes[40] = {};
        pc::Time start = pc::now(), on_the_bus = 0;
        std::uint64_t total = 0;
        for (int i = 0; i < 200; ++i) {
            const std::size_t n = 1 + static_cast<std::size_t>(i * 7 % 40);
            const bool words = i % 5 == 0;
            const std::uint16_t segment = i % 3 == 0 ? 0xA000 : 0x2000;
            const auto move = words ? pc::Move::words : pc::Move::bytes;
            if (i % 2) {
                pc::fill(segment, static_cast<std::uint16_t>(i * 13), 7, n, move);
            } else {
                pc::copy_to(segment, static_cast<std::uint16_t>(i * 13), bytes, n, move);
            }
            const std::size_t units = words ? (n + 1) / 2 : n;
            total += units * static_cast<std::uint64_t>(words ? costs.move_word : costs.move_byte);
            if (segment == 0xA000)
                on_the_bus += static_cast<pc::Time>(units) * (words ? bus.video_word : bus.video);
            if (i % 4 == 0) {
                pc::cycles(static_cast<std::uint64_t>(i % 11));
                total += static_cast<std::uint64_t>(i % 11);
            }
            EXPECT_EQ(pc::now() - start,
                      static_cast<pc::Time>(total * 1'000'000 / khz) + on_the_bus);
        }
    }
}

// A timer interrupt that falls due while cycles are charged is taken within 100 us of its
// moment, not at the next port access.
pc::Time first_tick(bool computing) {
    test::Pc t;
    pc::Time taken = 0;
    pc::bind_code(FarPtr{0x40, 0x2000}, [&](Regs&) {
        if (taken == 0) taken = pc::now();
        pc::outb(0x20, 0x20);
    });
    t.machine->set_vector(0x08, FarPtr{0x40, 0x2000});
    while (taken == 0) computing ? pc::cycles(10) : pc::poll();
    return taken;
}

TEST(Cycles, InterruptsFallDueWhileTheProgramComputes) {
    pc::Time tick = first_tick(false);
    pc::Time taken = first_tick(true);
    EXPECT_GE(taken, tick);
    EXPECT_LE(taken, tick + pc::microseconds(100));
}

std::vector<pc::PortAccess> traced_run() {
    test::Pc t;
    t.machine->trace_ports(true);
    int count = 0;
    pc::bind_code(FarPtr{0x40, 0x2000}, [&](Regs&) {
        ++count;
        pc::outb(0x20, 0x20);
    });
    t.machine->set_vector(0x08, FarPtr{0x40, 0x2000});
    while (count < 5) {
        pc::inb(0x21);
        pc::poll();
    }
    return t.machine->port_trace();
}

TEST(Determinism, TheSameRunTwiceGivesTheSamePortTrace) {
    auto first = traced_run();
    auto second = traced_run();
    EXPECT_FALSE(first.empty());
    EXPECT_EQ(first, second);
}

}  // namespace
