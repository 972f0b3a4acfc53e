// The virtual PC: clock, memory, ports, processor state, interrupt controllers and devices.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "pc/clock.h"
#include "pc/cpu.h"
#include "pc/cycle_account.h"
#include "pc/host_link.h"
#include "pc/memory.h"
#include "pc/pic.h"
#include "pc/ports.h"
#include "pc/timing.h"
#include "pc/types.h"

namespace pc {

class Pit;

enum class Pacing { deterministic, realtime };

// Virtual time of the platform accesses beside their instructions' cycles.
namespace cost {
inline constexpr Time kFlags = 10;  // loading or reading FLAGS, CLI, STI
}  // namespace cost

// What an access to the bus takes beyond the instruction's own cycles (pc/timing.h): the
// bus's cycles, less the processor's own where the bus is the processor's (the PC).
struct BusTimes {
    Time video = 0;        // a byte of the cards' memory (a word too, on a 16-bit bus)
    Time video_word = 0;   // a word of it
    Time port = 0;         // a byte to or from a port
    Time port_word = 0;    // a word to an 8-bit device: two of its cycles
    Time port_word16 = 0;  // a word to a device that decodes 16 bits: one cycle on a 16-bit bus
};

// Real-time pacing (see Machine::paced).
namespace realtime {
inline constexpr Time kLead = milliseconds(2);         // ahead of the wall clock before waiting
inline constexpr Time kMaxBehind = milliseconds(100);  // most virtual time trails; more is lost
inline constexpr Time kHostTurn = milliseconds(10);    // the host's turns at least this often
inline constexpr Time kIdleSlice = milliseconds(20);   // longest sleep in one turn
}  // namespace realtime

struct MachineConfig {
    Cpu cpu = Cpu::i80486;
    std::uint32_t cpu_khz = 0;  // the processor's clock; 0: the generation's usual one
    std::uint32_t memory_kib = 640;
    Pacing pacing = Pacing::deterministic;
    Time time_limit = kNever;
};

class Machine {
  public:
    // Segment of the platform's own code (BIOS and native handlers).
    static constexpr std::uint16_t kPlatformSegment = 0xF000;

    explicit Machine(const MachineConfig& config = {});
    ~Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    const MachineConfig& config() const { return config_; }
    std::uint32_t cpu_khz() const { return khz_; }
    const OpCosts& op_costs() const { return *account_.costs; }
    Clock& clock() { return clock_; }
    Memory& memory() { return memory_; }
    PortBus& ports() { return ports_; }
    CpuState& cpu() { return cpu_; }
    Pic& pic() { return *pic_; }
    Pit& pit() { return *pit_; }
    HostLink& host() { return *host_; }
    void set_host(HostLink* host) { host_ = host ? host : &default_host_; }

    // Devices the machine owns for its lifetime, found again by type.
    template <class D, class... Args>
    D& add_device(Args&&... args) {
        auto device = std::make_unique<D>(std::forward<Args>(args)...);
        D& ref = *device;
        devices_.push_back(std::move(device));
        return ref;
    }
    template <class D>
    D* device() {
        for (auto& d : devices_) {
            if (auto* p = dynamic_cast<D*>(d.get())) return p;
        }
        return nullptr;
    }

    // Platform accesses; each costs virtual time, runs due events and takes interrupts.
    std::uint8_t in(std::uint16_t port);
    void out(std::uint16_t port, std::uint8_t value) {
        charge(account_.costs->out);
        const Time target = access_target(bus_times_.port);
        if (!quick_access(target)) [[unlikely]]
            return finish_out(target, port, value);
        note_activity();
        if (tracing_) [[unlikely]]
            return traced_out(port, value);
        ports_.out(port, value);
    }
    // IN AX,DX and OUT DX,AX: the low byte at `port`, the high byte at `port + 1`.
    std::uint16_t in_word(std::uint16_t port);
    void out_word(std::uint16_t port, std::uint16_t value);
    // A byte or a word (one access of the 16-bit bus; its bytes at `low` and `high`).
    // Each costs its instruction's cycles; the cards' memory adds the bus's time.
    std::uint8_t read(std::uint32_t address) {
        const Time target = access_target(memory_cost(address, account_.costs->mem_read));
        if (!quick_access(target)) [[unlikely]]
            return finish_read(target, address);
        note_activity();
        return memory_.read(address);
    }
    void write(std::uint32_t address, std::uint8_t value) {
        const Time target = access_target(memory_cost(address, account_.costs->mem_write));
        if (!quick_access(target)) [[unlikely]]
            return finish_write(target, address, value);
        note_activity();
        memory_.write(address, value);
    }
    std::uint16_t read_word(std::uint32_t low, std::uint32_t high);
    void write_word(std::uint32_t low, std::uint32_t high, std::uint16_t value);
    // Block accesses through the API: a string move of `length` bytes at `address`, or of
    // (length + 1) / 2 words with `words`. The fill and the copy store the bytes as well.
    void charge_block(std::uint32_t address, std::size_t length, bool words) {
        const Time target = block_target(address, length, words);
        if (!quick_access(target)) finish_access(target);
        note_activity();
    }
    void fill_block(std::uint32_t address, std::uint8_t value, std::size_t length, bool words) {
        const Time target = block_target(address, length, words);
        if (!quick_access(target)) [[unlikely]]
            return finish_fill(target, address, value, length);
        note_activity();
        memory_.fill(address, value, length);
    }
    void copy_block(std::uint32_t address, const std::uint8_t* bytes, std::size_t length,
                    bool words) {
        const Time target = block_target(address, length, words);
        if (!quick_access(target)) [[unlikely]]
            return finish_copy(target, address, bytes, length);
        note_activity();
        memory_.write_block(address, bytes, length);
    }
    // The processor's own work: `n` clock cycles. They are added up and reach the clock
    // at the next platform access, or once they make up 100 us (interrupts that fall due
    // meanwhile are taken then).
    void charge_cycles(std::uint64_t n) {
        account_.pending += n;
        if (account_.pending >= account_.settle) access(0);
    }
    // Virtual time, the cycles not yet on the clock included.
    Time now() const;
    // Every cycle charged so far, those of memory accesses and moves included.
    std::uint64_t cycles_charged() const { return cycles_on_clock_ + account_.pending; }
    const BusTimes& bus_times() const { return bus_times_; }
    // Time a device's own work takes (a disk's transfer), the program waiting for it.
    void spend(Time t) { access(t); }
    std::uint16_t flags();
    void load_flags(std::uint16_t value);
    void set_interrupts(bool on);
    void interrupt(std::uint8_t vector, Regs& regs);  // INT n
    void jump(FarPtr target, Regs& regs);             // continue in the code at target
    // An explicit wait: nothing changes before the next event, so time moves on to it.
    void poll();

    void raise_irq(int line) { pic_->raise(line); }
    void lower_irq(int line) { pic_->lower(line); }

    // Native code at far addresses.
    void bind(FarPtr at, Handler handler);
    FarPtr bind_platform(Handler handler);
    FarPtr vector(std::uint8_t n);
    void set_vector(std::uint8_t n, FarPtr target);

    // Called by a service (an INT handler) that found nothing new, such as a keystroke
    // status call with an empty buffer: the answer stands until `next_change` or an event.
    void service_was_poll(Time next_change = kNever);

    // Moves virtual time to `t`, running events and interrupts on the way.
    void run_until(Time t);

    // Real time: wall time the machine gave up, trailing the wall clock by more than
    // realtime::kMaxBehind; it runs that much later than the wall clock since its start.
    Time time_lost() const { return time_lost_; }

    // Runs a program that DOS starts from inside one of its services (exec): the program's
    // accesses count as the running program's own, and it starts with interrupts enabled,
    // as DOS starts every program. The service's state is back when it ends, however.
    void run_program(const std::function<void()>& program);
    // The running program's registers at its start, as DOS set them.
    const EntryState& entry_state() const { return entry_state_; }
    void set_entry_state(const EntryState& state) { entry_state_ = state; }

    void trace_ports(bool on) { tracing_ = on; }
    const std::vector<PortAccess>& port_trace() const { return trace_; }
    void clear_port_trace() { trace_.clear(); }

  private:
    friend class MachineScope;  // makes the cycle account current with the machine

    // Every platform access starts here: time moves on, due events run and pending
    // interrupts are taken, as between two instructions. Inline for the common case, an
    // access that meets no event, no interrupt request and no time limit (quick_access);
    // the accesses above leave the rest to a call at their end, which keeps their common
    // case short.
    void access(Time cost) {
        const Time target = access_target(cost);
        if (!quick_access(target)) finish_access(target);
    }
    // When the access ends: its cost after the cycles charged since the last access.
    Time access_target(Time cost) {
        Time target = clock_.now() + cost;
        if (account_.pending != 0) target += take_cycle_time();
        return target;
    }
    bool quick_access(Time target) {
        if (config_.pacing == Pacing::deterministic && target < clock_.next_event_time() &&
            target < config_.time_limit && !pic_->has_request()) [[likely]] {
            clock_.advance_to(target);
            return true;
        }
        return false;
    }
    // An instruction's cycles, settled with the access that follows.
    void charge(int cycles) { account_.pending += static_cast<std::uint64_t>(cycles); }
    // INT n (or an interrupt taken) and the handler's IRET.
    void charge_interrupt() {
        charge(account_.costs->soft_interrupt + account_.costs->interrupt_return);
    }
    // A memory access: the instruction's cycles, and on the card the bus's time.
    Time memory_cost(std::uint32_t address, int cycles) {
        charge(cycles);
        return on_the_card(address) ? bus_times_.video : 0;
    }
    Time word_cost(std::uint32_t address, int cycles);
    // A string move: the instruction's cycles for each element, and the bus's time for
    // each that goes to or comes from the card.
    Time block_cost(std::uint32_t address, std::size_t length, bool words) {
        const std::size_t units = words ? (length + 1) / 2 : length;
        const int cycles = words ? account_.costs->move_word : account_.costs->move_byte;
        account_.pending += units * static_cast<std::uint64_t>(cycles);
        const Time each = words ? bus_times_.video_word : bus_times_.video;
        return on_the_card(address) ? each * static_cast<Time>(units) : 0;
    }
    // When a block access ends. Its count of cycles seldom comes twice: it is converted
    // directly, with the fraction carried over (the same time as take_cycle_time's).
    Time block_target(std::uint32_t address, std::size_t length, bool words) {
        const Time bus = block_cost(address, length, words);
        const std::uint64_t n = account_.pending;
        cycles_on_clock_ += n;
        account_.pending = 0;
        const std::uint64_t ns = divide_by_khz(n * 1'000'000 + cycle_remainder_, cycle_remainder_);
        return clock_.now() + bus + static_cast<Time>(ns);
    }
    std::uint8_t read_port(std::uint16_t port);
    Time port_word_time(std::uint16_t port) const;
    void finish_access(Time target);
    void finish_out(Time target, std::uint16_t port, std::uint8_t value);
    void traced_out(std::uint16_t port, std::uint8_t value);
    std::uint8_t finish_read(Time target, std::uint32_t address);
    void finish_write(Time target, std::uint32_t address, std::uint8_t value);
    void finish_fill(Time target, std::uint32_t address, std::uint8_t value, std::size_t length);
    void finish_copy(Time target, std::uint32_t address, const std::uint8_t* bytes,
                     std::size_t length);
    void trace_port(std::uint16_t port, std::uint8_t value, bool write);
    // The cycles charged since the last access, as time; the fraction of a nanosecond left
    // over is kept for the next, so that time follows the cycle count exactly. A loop
    // charges the same count again and again: its quotient is kept, and only the fractions
    // are added up.
    Time take_cycle_time() {
        const std::uint64_t n = account_.pending;
        cycles_on_clock_ += n;
        account_.pending = 0;
        if (n != converted_.cycles) [[unlikely]]
            convert_cycles(n);
        Time t = converted_.ns;
        std::uint64_t remainder = cycle_remainder_ + converted_.remainder;
        if (remainder >= khz_) {
            remainder -= khz_;
            ++t;
        }
        cycle_remainder_ = remainder;
        return t;
    }
    void convert_cycles(std::uint64_t n) {
        converted_.cycles = n;
        converted_.ns = static_cast<Time>(divide_by_khz(n * 1'000'000, converted_.remainder));
    }
    // n / khz_ with its remainder, by a multiplication with the reciprocal: the cycles
    // reach the clock on nearly every access, and a division costs more than the rest.
    std::uint64_t divide_by_khz(std::uint64_t n, std::uint64_t& remainder) const {
        __extension__ using U128 = unsigned __int128;
        auto q = static_cast<std::uint64_t>((static_cast<U128>(n) * khz_reciprocal_) >> 64);
        std::uint64_t r = n - q * khz_;
        while (r >= khz_) {  // the estimate is at most two short
            ++q;
            r -= khz_;
        }
        remainder = r;
        return q;
    }
    static bool on_the_card(std::uint32_t address) {
        address &= Memory::kSize - 1;
        return address >= Memory::kVideoStart && address < Memory::kVideoEnd;
    }
    Time paced(Time target);
    void host_turn_if_due(Time wall);
    void give_up(Time lost);
    void advance_to(Time target);
    void deliver_interrupts();
    void take_interrupt(std::uint8_t vector);
    void call(FarPtr target, Regs& regs);
    void idle(Time target);
    Time paced_wait(Time target);
    void note_poll(Time next_change);
    void note_activity() {
        // With no streak its end is kNever already: most accesses store nothing here.
        if (streak_ != 0 && depth_ == 0) {
            streak_ = 0;
            streak_change_ = kNever;
        }
    }
    Time wall_now() const;

    MachineConfig config_;
    Clock clock_;
    Memory memory_;
    PortBus ports_;
    CpuState cpu_;
    std::uint32_t khz_;
    std::uint64_t khz_reciprocal_;  // floor((2^64 - 1) / khz_)
    CycleAccount account_;
    BusTimes bus_times_;
    std::uint64_t cycle_remainder_ = 0;  // of cycles x 10^6 / kHz, in 1/kHz ns
    struct {
        std::uint64_t cycles = 0;
        Time ns = 0;
        std::uint64_t remainder = 0;  // cycles x 10^6 - ns x kHz
    } converted_;                     // the last count taken, as time
    std::uint64_t cycles_on_clock_ = 0;
    HostLink default_host_;
    HostLink* host_ = &default_host_;
    std::vector<std::unique_ptr<Device>> devices_;
    Pic* pic_ = nullptr;
    Pit* pit_ = nullptr;
    std::unordered_map<std::uint32_t, Handler> code_;
    EntryState entry_state_;
    std::uint16_t next_platform_offset_ = 0x1000;

    // Poll detection: program-level reads that found a value standing until a known time.
    int depth_ = 0;  // nesting of handlers; only the program's own accesses count
    int streak_ = 0;
    Time streak_change_ = kNever;
    bool service_poll_ = false;
    Time service_change_ = kNever;

    std::chrono::steady_clock::time_point wall_start_;
    Time last_host_turn_ = 0;  // wall time, from wall_start_
    Time time_lost_ = 0;
    bool tracing_ = false;
    std::vector<PortAccess> trace_;
};

// The machine the free functions of pc/api.h act on (inline: the cycle account is
// charged from the programs' inner loops).
namespace detail {
inline Machine* g_current = nullptr;
}  // namespace detail
inline Machine& current_machine() {
    if (!detail::g_current) [[unlikely]]
        detail::no_current_machine();
    return *detail::g_current;
}
inline bool has_current_machine() {
    return detail::g_current != nullptr;
}

// Makes a machine current for a scope; scopes nest.
class MachineScope {
  public:
    explicit MachineScope(Machine& machine);
    ~MachineScope();
    MachineScope(const MachineScope&) = delete;
    MachineScope& operator=(const MachineScope&) = delete;

  private:
    static void make_current(Machine* machine);
    Machine* previous_;
};

}  // namespace pc
