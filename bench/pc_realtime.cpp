// Host CPU time of real-time runs: a program that only waits for vertical retraces should
// leave the host's cores idle, and meet every retrace. Counters: cpu_percent, this
// process's CPU time (all its threads, from getrusage) per second of wall time, in percent
// of one core; retraces_met_per_s, the retraces the program saw in the status port per
// second of wall time (the display gives 70); in the window presented_per_s, the frames
// presented per second.
//
// The window runs need a display: bench/realtime_cpu runs them on an Xvfb of its own and
// adds the X server's share.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

#include "host/frontend.h"
#include "host/runner.h"
#include "host/settings.h"
#include "pc/api.h"
#include "pc/board.h"
#include "pc/vga/vga.h"

#ifdef PC_HAVE_SDL2
#include "host/window.h"
#endif

namespace {

using WallClock = std::chrono::steady_clock;

double cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

constexpr double kRunSeconds = 10;

// The two retrace waits the programs use: until bit 3 of 3DAh is set, then until it is clear.
void wait_retrace() {
    while (!(pc::inb(0x3DA) & 0x08)) {
    }
    while (pc::inb(0x3DA) & 0x08) {
    }
}

void set_mode(std::uint16_t ax) {
    pc::Regs r;
    r.ax = ax;
    pc::intr(0x10, r);
}

enum class Picture { still, changing };
int g_waits = 0;

// A mode 13h picture for kRunSeconds of wall time; `changing` rewrites one DAC entry at
// every retrace, so that every frame differs from the one before.
void retrace_waits(Picture picture) {
    set_mode(0x0013);
    pc::fill(0xA000, 0, 1, 320 * 200);
    auto end = WallClock::now() + std::chrono::duration<double>(kRunSeconds);
    std::uint8_t level = 0;
    g_waits = 0;
    while (WallClock::now() < end) {
        wait_retrace();
        ++g_waits;
        if (picture == Picture::changing) {
            pc::outb(0x3C8, 1);
            pc::outb(0x3C9, 0);
            pc::outb(0x3C9, 0);
            pc::outb(0x3C9, level++ & 0x3F);
        }
    }
}

void measure(benchmark::State& state, pc::HostLink* host, Picture picture) {
    pc::BoardConfig config = host::default_board();
    config.machine.pacing = pc::Pacing::realtime;
    for (auto _ : state) {
        auto machine = pc::build_pc(config);
        machine->set_host(host);
        auto* frontend = dynamic_cast<host::Frontend*>(host);
        if (frontend) frontend->start(*machine);
        double cpu = cpu_seconds();
        auto wall = WallClock::now();
        host::run_entry(*machine, [&] { retrace_waits(picture); });
        double wall_seconds = std::chrono::duration<double>(WallClock::now() - wall).count();
        state.counters["cpu_percent"] = 100 * (cpu_seconds() - cpu) / wall_seconds;
        state.counters["waits_per_s"] = g_waits / wall_seconds;
        state.counters["retraces_met_per_s"] =
            static_cast<double>(pc::vga::vga_of(*machine).retraces_seen()) / wall_seconds;
        state.counters["lost_ms"] = static_cast<double>(machine->time_lost()) / 1e6;
        state.counters["virtual_s"] = static_cast<double>(machine->clock().now()) / 1e9;
        if (frontend) frontend->finish(*machine);
        machine->set_host(nullptr);
    }
}

void RealtimeRetraceWaitHeadless(benchmark::State& state) {
    pc::HostLink sleeper;
    measure(state, &sleeper, Picture::still);
}
BENCHMARK(RealtimeRetraceWaitHeadless)->Iterations(1)->Unit(benchmark::kSecond);

#ifdef PC_HAVE_SDL2
void window_run(benchmark::State& state, Picture picture) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) {
        state.SkipWithError("needs a display (bench/realtime_cpu starts an Xvfb)");
        return;
    }
    host::Settings settings;
    settings.window_scale = 2;
    std::unique_ptr<host::Window> opened;
    try {
        opened = std::make_unique<host::Window>(settings);
    } catch (const std::runtime_error& error) {
        state.SkipWithError(
            (std::string("the window could not be opened: ") + error.what()).c_str());
        return;
    }
    host::Window& window = *opened;
    measure(state, &window, picture);
    host::WindowStats stats = window.stats();
    state.counters["presented_per_s"] = static_cast<double>(stats.frames_presented) / kRunSeconds;
    state.counters["retraces_per_s"] = static_cast<double>(stats.retraces) / kRunSeconds;
    state.counters["unchanged_per_s"] = static_cast<double>(stats.frames_unchanged) / kRunSeconds;
    state.SetLabel(window.view().renderer_name() + " renderer, host " +
                   std::to_string(window.view().refresh_hz()) + " Hz");
}

void RealtimeRetraceWaitWindow(benchmark::State& state) {
    window_run(state, Picture::still);
}
BENCHMARK(RealtimeRetraceWaitWindow)->Iterations(1)->Unit(benchmark::kSecond);

void RealtimeRetraceWaitWindowChangingPicture(benchmark::State& state) {
    window_run(state, Picture::changing);
}
BENCHMARK(RealtimeRetraceWaitWindowChangingPicture)->Iterations(1)->Unit(benchmark::kSecond);
#endif

}  // namespace
