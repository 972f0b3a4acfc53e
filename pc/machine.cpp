#include "pc/machine.h"

#include <algorithm>
#include <sstream>

#include "pc/pit.h"

namespace pc {

namespace {

std::string describe(FarPtr p) {
    std::ostringstream s;
    s << std::hex << std::uppercase << p.segment << ':' << p.offset;
    return s.str();
}

// The bus's time on top of the instructions' counts. On the processor's own bus its own
// cycle is a part of the bus's, and it makes each of a word's two cycles itself.
BusTimes bus_times_of(Cpu cpu, std::uint32_t khz, const OpCosts& costs) {
    const timing::Bus bus = timing::bus(cpu, khz);
    auto on_bus = [&bus](int clocks) { return Time{clocks} * 1'000'000 / bus.khz; };
    const Time own = bus.processors_own ? Time{costs.bus_cycle} * 1'000'000 / khz : 0;
    auto beyond = [own](Time t) { return std::max<Time>(0, t - own); };
    BusTimes t;
    const bool eight_bit = bus.io16 == 0;
    t.video = beyond(on_bus(bus.memory + bus.card_wait));
    t.video_word = eight_bit ? 2 * t.video : t.video;
    t.port = beyond(on_bus(bus.io));
    t.port_word = eight_bit ? 2 * t.port : beyond(2 * on_bus(bus.io));
    t.port_word16 = eight_bit ? t.port_word : beyond(on_bus(bus.io16));
    return t;
}

}  // namespace

Machine::Machine(const MachineConfig& config)
    : config_(config),
      memory_(config.memory_kib * 1024),
      cpu_(config.cpu),
      khz_(config.cpu_khz ? config.cpu_khz : timing::default_khz(config.cpu)),
      khz_reciprocal_(~std::uint64_t{0} / khz_),
      account_{0, std::max<std::uint64_t>(1, khz_ / 10),  // 100 us
               &timing::op_costs(config.cpu, khz_)},
      bus_times_(bus_times_of(config.cpu, khz_, *account_.costs)),
      wall_start_(std::chrono::steady_clock::now()) {
    pic_ = &add_device<Pic>();
    ports_.claim(0x20, 0x21, pic_);
    ports_.claim(0xA0, 0xA1, pic_);
    pit_ = &add_device<Pit>(*this);
    cpu_.set_interrupts(true);
}

Machine::~Machine() {
    if (detail::g_current == this) {
        detail::g_current = nullptr;
        detail::g_cycles = nullptr;
    }
}

Time Machine::wall_now() const {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() -
                                                                wall_start_)
        .count();
}

// The rest of an access (Machine::access) that may meet an event, an interrupt request,
// the time limit or the wall clock.
void Machine::finish_access(Time target) {
    if (config_.pacing == Pacing::realtime) target = paced(target);
    if (target >= clock_.next_event_time()) {
        advance_to(target);
    } else {
        clock_.advance_to(target);
    }
    if (pic_->has_request()) deliver_interrupts();
    if (clock_.now() >= config_.time_limit) throw TimeLimitReached{};
}

void Machine::finish_out(Time target, std::uint16_t port, std::uint8_t value) {
    finish_access(target);
    note_activity();
    if (tracing_) trace_port(port, value, true);
    ports_.out(port, value);
}

void Machine::traced_out(std::uint16_t port, std::uint8_t value) {
    trace_port(port, value, true);
    ports_.out(port, value);
}

std::uint8_t Machine::finish_read(Time target, std::uint32_t address) {
    finish_access(target);
    note_activity();
    return memory_.read(address);
}

void Machine::finish_write(Time target, std::uint32_t address, std::uint8_t value) {
    finish_access(target);
    note_activity();
    memory_.write(address, value);
}

void Machine::finish_fill(Time target, std::uint32_t address, std::uint8_t value,
                          std::size_t length) {
    finish_access(target);
    note_activity();
    memory_.fill(address, value, length);
}

void Machine::finish_copy(Time target, std::uint32_t address, const std::uint8_t* bytes,
                          std::size_t length) {
    finish_access(target);
    note_activity();
    memory_.write_block(address, bytes, length);
}

void Machine::trace_port(std::uint16_t port, std::uint8_t value, bool write) {
    trace_.push_back({port, value, write, clock_.now()});
}

Time Machine::now() const {
    std::uint64_t remainder;
    return clock_.now() + static_cast<Time>(divide_by_khz(
                              account_.pending * 1'000'000 + cycle_remainder_, remainder));
}

// Real time: the machine keeps its own pace, the costs of its accesses, and waits for the
// wall clock when it runs ahead, so that a busy program runs as fast as the modelled PC and
// no faster. Behind the wall clock (the host was busy presenting, or woke late) it runs at
// the host's full speed, every access at its own cost, until it has caught up: the host's
// time comes out of the wall clock, never out of the program's, so the program does at
// every moment of virtual time what a deterministic run does, and a wait catches up at once
// to the moment it waits for (Machine::paced_wait). It never trails by more than kMaxBehind:
// the rest is given up, the machine going on late rather than racing through what it
// missed, so a host slower than the machine's own reports runs it slower than the PC.
Time Machine::paced(Time target) {
    using namespace realtime;
    Time wall = wall_now();
    if (target > wall + kLead) {
        last_host_turn_ = wall;
        host_->idle_until(wall_start_ + std::chrono::nanoseconds(target - kLead));
        return target;
    }
    host_turn_if_due(wall);
    if (wall - target > kMaxBehind) give_up(wall - target - kMaxBehind);
    return target;
}

// The wall clock's origin moves on: the time is lost, not run through.
void Machine::give_up(Time lost) {
    wall_start_ += std::chrono::nanoseconds(lost);
    last_host_turn_ -= lost;
    time_lost_ += lost;
}

// A machine that does not wait gives the host its turn between slices of its time.
void Machine::host_turn_if_due(Time wall) {
    if (wall - last_host_turn_ < realtime::kHostTurn) return;
    last_host_turn_ = wall;
    host_->between_slices();
}

void Machine::advance_to(Time target) {
    Clock::Event event;
    while (clock_.take_due(target, event)) {
        event.action();
        if (event.looks_only) continue;
        note_activity();
        deliver_interrupts();
    }
    clock_.advance_to(target);
}

void Machine::run_until(Time t) {
    advance_to(t);
    deliver_interrupts();
}

void Machine::run_program(const std::function<void()>& program) {
    struct Saved {
        Machine& m;
        int depth = m.depth_, streak = m.streak_;
        Time streak_change = m.streak_change_;
        bool service_poll = m.service_poll_;
        Time service_change = m.service_change_;
        bool interrupts = m.cpu_.interrupts_enabled();
        ~Saved() {
            m.depth_ = depth;
            m.streak_ = streak;
            m.streak_change_ = streak_change;
            m.service_poll_ = service_poll;
            m.service_change_ = service_change;
            m.cpu_.set_interrupts(interrupts);
        }
    } saved{*this};
    depth_ = 0;
    streak_ = 0;
    streak_change_ = kNever;
    cpu_.set_interrupts(true);
    deliver_interrupts();
    program();
}

void Machine::deliver_interrupts() {
    while (pic_->has_request() && cpu_.interrupts_enabled()) take_interrupt(pic_->acknowledge());
}

// The processor takes an interrupt as it runs INT n, and the handler ends in IRET.
void Machine::take_interrupt(std::uint8_t n) {
    Regs regs;
    regs.flags = cpu_.flags();
    note_activity();
    charge_interrupt();
    call(vector(n), regs);
}

// Runs native code as an interrupt handler: FLAGS pushed, IF and TF cleared; the IRET
// puts IF and TF back, the status flags are what the handler left in regs.
void Machine::call(FarPtr target, Regs& regs) {
    std::uint16_t saved = cpu_.flags();
    cpu_.load_flags(saved & ~(flag::kInterrupt | flag::kTrap));
    ++depth_;
    struct Unnest {
        int& depth;
        ~Unnest() { --depth; }
    } unnest{depth_};
    jump(target, regs);
    regs.flags = (regs.flags & ~(flag::kInterrupt | flag::kTrap)) |
                 (saved & (flag::kInterrupt | flag::kTrap));
    cpu_.load_flags(regs.flags);
}

void Machine::jump(FarPtr target, Regs& regs) {
    auto it = code_.find(target.linear());
    if (it == code_.end()) throw MachineFault("jump to " + describe(target) + ", where no code is");
    Handler handler = it->second;  // the handler may rebind its own address
    handler(regs);
}

// INT n and the handler's IRET: the program's side of a service call.
void Machine::interrupt(std::uint8_t n, Regs& regs) {
    charge_interrupt();
    access(0);
    regs.flags = cpu_.flags();
    bool top = depth_ == 0;
    if (top) {
        service_poll_ = false;
        service_change_ = kNever;
    }
    call(vector(n), regs);
    if (!top) return;
    if (service_poll_) {
        note_poll(service_change_);
    } else {
        note_activity();
    }
}

void Machine::service_was_poll(Time next_change) {
    service_poll_ = true;
    service_change_ = next_change;
}

std::uint8_t Machine::in(std::uint16_t port) {
    charge(account_.costs->in);
    access(bus_times_.port);
    return read_port(port);
}

// A word to or from a port: one 16-bit cycle when the device decodes 16 bits, else two.
Time Machine::port_word_time(std::uint16_t port) const {
    const PortDevice* device = ports_.owner(port);
    return device && device->decodes_16_bits(port) ? bus_times_.port_word16 : bus_times_.port_word;
}

// IN AX,DX: one instruction, so one read that may make a spin.
std::uint16_t Machine::in_word(std::uint16_t port) {
    const auto high = static_cast<std::uint16_t>(port + 1);
    charge(account_.costs->in + account_.costs->word_transfer);
    access(port_word_time(port));
    const std::uint8_t low = read_port(port);
    const std::uint8_t value = ports_.in(high);
    if (tracing_) trace_port(high, value, false);
    return static_cast<std::uint16_t>(low | value << 8);
}

// A port's value, and whether the program that read it is spinning on it.
std::uint8_t Machine::read_port(std::uint16_t port) {
    std::uint8_t value = ports_.in(port);
    if (tracing_) trace_port(port, value, false);
    if (depth_ == 0) {
        Time change = ports_.next_change(port);
        if (change != kNever && change > clock_.now()) {
            note_poll(change);
        } else {
            note_activity();
        }
    }
    return value;
}

void Machine::out_word(std::uint16_t port, std::uint16_t value) {
    const auto high = static_cast<std::uint16_t>(port + 1);
    charge(account_.costs->out + account_.costs->word_transfer);
    access(port_word_time(port));
    note_activity();
    if (tracing_) trace_port(port, value & 0xFF, true);
    ports_.out(port, value & 0xFF);
    if (tracing_) trace_port(high, value >> 8, true);
    ports_.out(high, static_cast<std::uint8_t>(value >> 8));
}

// A word's instruction has the cycles of a byte's and the word's transfer.
Time Machine::word_cost(std::uint32_t address, int cycles) {
    charge(cycles + account_.costs->word_transfer);
    return on_the_card(address) ? bus_times_.video_word : 0;
}

std::uint16_t Machine::read_word(std::uint32_t low, std::uint32_t high) {
    access(word_cost(low, account_.costs->mem_read));
    note_activity();
    return static_cast<std::uint16_t>(memory_.read(low) | memory_.read(high) << 8);
}

void Machine::write_word(std::uint32_t low, std::uint32_t high, std::uint16_t value) {
    access(word_cost(low, account_.costs->mem_write));
    note_activity();
    memory_.write(low, value & 0xFF);
    memory_.write(high, static_cast<std::uint8_t>(value >> 8));
}

std::uint16_t Machine::flags() {
    access(cost::kFlags);
    return cpu_.flags();
}

void Machine::load_flags(std::uint16_t value) {
    access(cost::kFlags);
    note_activity();
    cpu_.load_flags(value);
    deliver_interrupts();
}

void Machine::set_interrupts(bool on) {
    access(cost::kFlags);
    note_activity();
    cpu_.set_interrupts(on);
    deliver_interrupts();
}

// A read that found a value standing until `next_change`: twice in a row and the
// program is spinning, so time moves on to the moment it could see something new: that
// change, or an event that may change what it reads (not one that only looks).
void Machine::note_poll(Time next_change) {
    streak_change_ = std::min(streak_change_, next_change);
    if (++streak_ < 2) return;
    idle(std::min(streak_change_, clock_.next_change_time()));
}

void Machine::poll() {
    access(0);
    if (pic_->has_request() && cpu_.interrupts_enabled()) return;
    idle(std::min(streak_change_, clock_.next_change_time()));
}

void Machine::idle(Time target) {
    streak_ = 0;
    streak_change_ = kNever;
    if (target == kNever) throw MachineFault("the program waits for something that never comes");
    if (target <= clock_.now()) return;
    if (config_.time_limit != kNever) target = std::min(target, config_.time_limit);
    if (config_.pacing == Pacing::realtime) target = paced_wait(target);
    advance_to(target);
    deliver_interrupts();
    if (clock_.now() >= config_.time_limit) throw TimeLimitReached{};
}

// Real time: sleeps towards `target` in slices, so that the host sees its input while the
// program waits, and wakes no later than there in virtual time: a late wake-up is behind.
// Behind the wall clock already, the wait ends at once at its moment.
Time Machine::paced_wait(Time target) {
    using namespace realtime;
    Time wall = wall_now();
    if (target <= wall) {
        host_turn_if_due(wall);
        if (wall - target > kMaxBehind) give_up(wall - target - kMaxBehind);
        return target;
    }
    last_host_turn_ = wall;
    host_->idle_until(wall_start_ + std::chrono::nanoseconds(std::min(target, wall + kIdleSlice)));
    Time woke = wall_now();
    return woke < target ? std::max(clock_.now(), woke) : target;
}

void Machine::bind(FarPtr at, Handler handler) {
    code_[at.linear()] = std::move(handler);
}

FarPtr Machine::bind_platform(Handler handler) {
    FarPtr at{next_platform_offset_, kPlatformSegment};
    next_platform_offset_ += 4;
    bind(at, std::move(handler));
    return at;
}

FarPtr Machine::vector(std::uint8_t n) {
    std::uint32_t a = n * 4u;
    return FarPtr{static_cast<std::uint16_t>(memory_.read(a) | memory_.read(a + 1) << 8),
                  static_cast<std::uint16_t>(memory_.read(a + 2) | memory_.read(a + 3) << 8)};
}

void Machine::set_vector(std::uint8_t n, FarPtr target) {
    std::uint32_t a = n * 4u;
    memory_.write(a, target.offset & 0xFF);
    memory_.write(a + 1, target.offset >> 8);
    memory_.write(a + 2, target.segment & 0xFF);
    memory_.write(a + 3, target.segment >> 8);
}

void detail::no_current_machine() {
    throw MachineFault("no current machine");
}

MachineScope::MachineScope(Machine& machine) : previous_(detail::g_current) {
    make_current(&machine);
}
MachineScope::~MachineScope() {
    make_current(previous_);
}

void MachineScope::make_current(Machine* machine) {
    detail::g_current = machine;
    detail::g_cycles = machine ? &machine->account_ : nullptr;
}

}  // namespace pc
