// Real-time pacing against the wall clock, with host links that take host time where the
// machine reports to them. Each case runs for about a second of wall time.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "pc/api.h"
#include "pc/board.h"
#include "tests/vga_drawing.h"

namespace {

using WallClock = std::chrono::steady_clock;
using std::chrono::microseconds;
using std::chrono::milliseconds;

void spin(WallClock::duration d) {
    auto end = WallClock::now() + d;
    while (WallClock::now() < end) {
    }
}

// Host work in every retrace report, and once, at the retrace numbered `stall_at`, a stall.
class BusyHost : public pc::HostLink {
  public:
    explicit BusyHost(WallClock::duration cost, int stall_at = -1, WallClock::duration stall = {})
        : cost_(cost), stall_at_(stall_at), stall_(stall) {}
    void vertical_retrace() override {
        if (retraces++ == stall_at_) spin(stall_);
        spin(cost_);
    }
    int retraces = 0;

  private:
    WallClock::duration cost_;
    int stall_at_;
    WallClock::duration stall_;
};

void mode_13h() {
    vga_drawing::set_mode(0x13);
}

// Unchained 360x480 at 60 Hz.
void mode_x() {
    vga_drawing::set_mode_x();
}

// The programs' retrace wait: until bit 3 of 3DAh is set, then until it is clear.
void wait_retrace() {
    while (!(pc::inb(0x3DA) & 0x08)) {
    }
    while (pc::inb(0x3DA) & 0x08) {
    }
}

struct Result {
    int waits = 0;          // retraces the program met
    double wall = 0;        // seconds
    double behind = 0;      // how far virtual time trailed the wall clock at the end, seconds
    double display_hz = 0;  // retraces the display gave per second of virtual time
    int given = 0;          // retraces the display gave
    double lost = 0;        // wall seconds the machine gave up
};

Result wait_retraces(BusyHost& host, void (*mode)(), WallClock::duration length) {
    pc::BoardConfig config;
    config.machine.pacing = pc::Pacing::realtime;
    auto machine = pc::build_pc(config);
    machine->set_host(&host);
    pc::MachineScope scope(*machine);
    mode();
    wait_retrace();
    auto start = WallClock::now();
    double lost_start = static_cast<double>(machine->time_lost()) / 1e9;
    pc::Time virtual_start = pc::now();
    int given_start = host.retraces;
    Result run;
    while (WallClock::now() - start < length) {
        wait_retrace();
        ++run.waits;
    }
    auto end = WallClock::now();
    run.wall = std::chrono::duration<double>(end - start).count();
    double virtual_seconds = static_cast<double>(pc::now() - virtual_start) / 1e9;
    run.given = host.retraces - given_start;
    run.display_hz = run.given / virtual_seconds;
    run.lost = static_cast<double>(machine->time_lost()) / 1e9 - lost_start;
    run.behind = run.wall - run.lost - virtual_seconds;
    machine->set_host(nullptr);
    return run;
}

constexpr double kMetShare = 65.0 / 70.0;
constexpr double kMaxBehind = pc::realtime::kMaxBehind / 1e9;

struct CostCase {
    const char* mode_name;
    void (*mode)();
    int cost_us;
};

void PrintTo(const CostCase& c, std::ostream* os) {
    *os << c.mode_name << ", " << c.cost_us << " us";
}

class HostCostTest : public ::testing::TestWithParam<CostCase> {};

TEST_P(HostCostTest, AProgramWaitingForRetracesMeetsThemInWallTime) {
    const CostCase& c = GetParam();
    BusyHost host(microseconds(c.cost_us));
    Result run = wait_retraces(host, c.mode, milliseconds(1000));
    EXPECT_GE(run.waits / run.wall, kMetShare * run.display_hz)
        << run.waits << " waits in " << run.wall << " s at " << run.display_hz << " Hz";
    // A loaded host may wake the last wait late, or stall it.
    EXPECT_LT(run.behind, kMaxBehind) << "virtual time follows the wall clock";
    EXPECT_LT(run.lost, 0.05) << "the host's work is not time lost";
}

INSTANTIATE_TEST_SUITE_P(
    RetraceCallbacks, HostCostTest,
    ::testing::Values(CostCase{"mode13h", mode_13h, 0}, CostCase{"mode13h", mode_13h, 100},
                      CostCase{"mode13h", mode_13h, 500}, CostCase{"mode13h", mode_13h, 2000},
                      CostCase{"modeX", mode_x, 0}, CostCase{"modeX", mode_x, 100},
                      CostCase{"modeX", mode_x, 500}, CostCase{"modeX", mode_x, 2000}),
    [](const auto& info) {
        return std::string(info.param.mode_name) + "_" + std::to_string(info.param.cost_us) + "us";
    });

// A host that stops for 300 ms: the machine gives up what lies beyond kMaxBehind, catches
// up with the rest at once, and meets the retraces from then on.
TEST(TrulyBehind, AHostStallBeyondTheBoundIsLostAndTheRestCaughtUp) {
    BusyHost host(microseconds(0), 20, milliseconds(300));
    Result run = wait_retraces(host, mode_13h, milliseconds(1200));
    EXPECT_NEAR(run.lost, 0.3 - kMaxBehind, 0.05);
    EXPECT_LT(run.behind, kMaxBehind);
    EXPECT_GE(run.waits / (run.wall - 0.3), kMetShare * run.display_hz);
}

// A host whose every retrace report takes longer than a frame: the machine runs slower than
// the PC, within kMaxBehind of the wall clock, and the program still meets every retrace.
TEST(TrulyBehind, AHostSlowerThanTheDisplayRunsTheMachineSlowerMeetingEveryRetrace) {
    BusyHost host(milliseconds(30));
    Result run = wait_retraces(host, mode_13h, milliseconds(1000));
    EXPECT_GT(run.lost, 0.3);
    EXPECT_LT(run.behind, kMaxBehind + 0.035);
    EXPECT_GE(run.waits + 1, run.given);
}

// A host whose every turn between slices takes `cost` (presenting a frame).
class PresentingHost : public pc::HostLink {
  public:
    explicit PresentingHost(WallClock::duration cost) : cost_(cost) {}
    void between_slices() override { spin(cost_); }

  private:
    WallClock::duration cost_;
};

// A busy program's rounds of work in the first `length` of virtual time.
int busy_rounds(pc::Pacing pacing, pc::HostLink* host, pc::Time length) {
    pc::BoardConfig config;
    config.machine.pacing = pacing;
    auto machine = pc::build_pc(config);
    machine->set_host(host);
    pc::MachineScope scope(*machine);
    int rounds = 0;
    while (pc::now() < length) {
        pc::cycles(2000);
        pc::pokeb(0x3000, 0, static_cast<std::uint8_t>(rounds++));
    }
    machine->set_host(nullptr);
    return rounds;
}

// The host's turns take their time out of the wall clock, not out of the program's: behind,
// the machine runs at the host's speed until it has caught up, so at every moment of virtual
// time the program has done what it does in a deterministic run.
TEST(Behind, ABusyProgramDoesAsMuchAsInADeterministicRunWhileTheHostPresents) {
    const pc::Time length = pc::milliseconds(500);
    PresentingHost host(milliseconds(3));
    EXPECT_EQ(busy_rounds(pc::Pacing::realtime, &host, length),
              busy_rounds(pc::Pacing::deterministic, nullptr, length));
}

}  // namespace
