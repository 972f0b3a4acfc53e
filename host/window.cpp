#include "host/window.h"

#include <poll.h>
#include <sys/resource.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <stdexcept>

#include "host/keyscript.h"
#include "host/stop_signals.h"

#ifdef PC_HAVE_X11
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#endif

namespace host {

namespace {

using Clock = std::chrono::steady_clock;

std::string program_title() {
    std::error_code error;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string("pc") : exe.stem().string();
}

bool is_enter(SDL_Scancode scancode) {
    return scancode == SDL_SCANCODE_RETURN || scancode == SDL_SCANCODE_KP_ENTER;
}

bool is_modifier(SDL_Scancode scancode) {
    return (scancode >= SDL_SCANCODE_LCTRL && scancode <= SDL_SCANCODE_RGUI) ||
           scancode == SDL_SCANCODE_CAPSLOCK || scancode == SDL_SCANCODE_NUMLOCKCLEAR ||
           scancode == SDL_SCANCODE_SCROLLLOCK;
}

double cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

constexpr std::uint8_t kCtrl = pc::scan::kCtrl;
constexpr std::uint8_t kAlt = pc::scan::kAlt;
// Ctrl+Pause is Break: the keyboard then sends Scroll Lock's code behind E0h.
constexpr Set1Key kBreak{pc::scan::kScrollLock, true};

// A lost X connection, or an X window destroyed under us, ends the run as closing the
// window does, instead of Xlib's message and exit.
std::atomic<bool> g_display_lost{false};

#ifdef PC_HAVE_X11
unsigned long g_x_window = 0;
XErrorHandler g_other_x_errors = nullptr;

int on_x_io_error(Display*) {
    g_display_lost = true;
    return 0;
}

// Returning leaves the connection marked dead: later Xlib calls on it do nothing.
void on_x_io_exit(Display*, void*) {
    g_display_lost = true;
}

int on_x_error(Display* display, XErrorEvent* error) {
    if ((error->error_code == BadWindow || error->error_code == BadDrawable) &&
        error->resourceid == g_x_window) {
        g_display_lost = true;
        return 0;
    }
    return g_other_x_errors ? g_other_x_errors(display, error) : 0;
}

// The window's X connection, watched from now on; null where the window is not on X.
Display* watch_display(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return nullptr;
    g_x_window = info.info.x11.window;
    XSetIOErrorHandler(on_x_io_error);
    XSetIOErrorExitHandler(info.info.x11.display, on_x_io_exit, nullptr);
    XErrorHandler previous = XSetErrorHandler(on_x_error);
    if (previous != on_x_error) g_other_x_errors = previous;
    return info.info.x11.display;
}
#else
void* watch_display(SDL_Window*) {
    return nullptr;
}
#endif

// Input from the X server waits, or may: what Xlib has read already counts, and so does
// what SDL's queue holds (events other threads post).
#ifdef PC_HAVE_X11
bool x_input_waiting(Display* display) {
    return XPending(display) > 0 ||
           SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0;
}
#endif

}  // namespace

Window::Window(const Settings& settings)
    : settings_(settings),
      view_(std::make_unique<View>(program_title(), settings.window_scale)),
      audio_(std::make_unique<AudioOut>()),
      present_interval_(std::chrono::nanoseconds(1'000'000'000 / view_->refresh_hz())),
      next_present_(Clock::now()),
      started_(Clock::now()) {
    g_display_lost = false;
    x_display_ = watch_display(view_->window());
#ifdef PC_HAVE_X11
    if (x_display_) x_fd_ = ConnectionNumber(static_cast<Display*>(x_display_));
#endif
}

Window::~Window() {
    audio_.reset();
    if (g_display_lost) {
        // SDL would wait for the server to answer the window's destruction for ever.
        (void)view_.release();
        return;
    }
    view_.reset();
    SDL_Quit();
}

void Window::start(pc::Machine& machine) {
    machine_ = &machine;
    keyboard_ = machine.device<pc::Keyboard>();
    vga_ = machine.device<pc::vga::Vga>();
    started_ = Clock::now();
    cpu_at_start_ = cpu_seconds();
    schedule_key_script();
    present();
}

// The key script runs here too, at moments of the machine's time, which is the wall
// clock's from the start.
void Window::schedule_key_script() {
    auto snap = [this] {
        if (!machine_) return;  // the run is over
        std::filesystem::create_directories(settings_.capture);
        auto path =
            std::filesystem::path(settings_.capture) / ("snap" + std::to_string(++snaps_) + ".png");
        snapshots_.write(snapshot_frame(*machine_), path.string());
    };
    auto key = [this](const std::string& word) {
        if (!machine_) return;
        press_key(*machine_, word);
        if (ended_) key_after_end_ = true;
    };
    play_key_script(*machine_, parse_key_script(settings_.keys), {snap, key});
}

// The screen stays as the program left it, the machine's clock running (a cursor blinks),
// until a key or the window's close; the key script's items still play.
void Window::program_ended(pc::Machine& machine, int code) {
    ended_ = true;
    std::string title = program_title() + " - the program ended, exit code " + std::to_string(code);
    SDL_SetWindowTitle(view_->window(), title.c_str());
    pc::MachineScope scope(machine);
    try {
        while (!closed_ && !key_after_end_) machine.poll();
    } catch (const WindowClosed&) {
    } catch (const pc::TimeLimitReached&) {
    } catch (const pc::MachineReset&) {
    } catch (const pc::MachineFault& fault) {
        std::cerr << "window: after the program's end: " << fault.what() << '\n';
    }
}

// Writes every file it can; those that could not be written are named in one error.
void Window::finish(pc::Machine& machine) {
    time_lost_ms_ = static_cast<double>(machine.time_lost()) / 1e6;
    if (vga_) counts_.retraces_met = vga_->retraces_seen();
    machine_ = nullptr;
    keyboard_ = nullptr;
    vga_ = nullptr;
    std::string failures;
    auto attempt = [&](const std::function<void()>& write) {
        try {
            write();
        } catch (const HostError& error) {
            failures += (failures.empty() ? "" : "; ") + std::string(error.what());
        }
    };
    if (!settings_.stats.empty()) attempt([&] { write_stats(); });
    attempt([&] { snapshots_.finish(); });
    if (!failures.empty()) throw HostError(failures);
}

// The host's turn while the machine waits: the frame due is presented, and the window's
// events are handled as they come; host input ends the wait, so the machine sees it at once.
void Window::idle_until(WallTime until) {
    view_->check_fullscreen();
    for (;;) {
        present_if_due();
        auto now = Clock::now();
        auto wake = present_due_ ? std::min(until, present_at_) : until;
        if (now >= wake) {
            if (now >= until) break;
            continue;
        }
        auto ms = std::chrono::ceil<std::chrono::milliseconds>(wake - now).count();
        if (wait_for_input(static_cast<int>(ms))) {
            handle_events();
            break;
        }
    }
    end_if_closed();
}

// Sleeps up to `ms` or until host input may be waiting. SDL's own wait gathers from every
// source it has at each wake-up, which costs more than all the rest of a waiting machine:
// on X the connection alone is watched.
bool Window::wait_for_input(int ms) {
#ifdef PC_HAVE_X11
    if (x_fd_ >= 0) {
        auto* display = static_cast<Display*>(x_display_);
        if (g_display_lost || x_input_waiting(display)) return true;
        pollfd connection{x_fd_, POLLIN, 0};
        return ::poll(&connection, 1, ms) != 0;
    }
#endif
    SDL_Event event;
    if (!SDL_WaitEventTimeout(&event, ms)) return false;
    handle(event);
    return true;
}

void Window::between_slices() {
    handle_events();
    view_->check_fullscreen();
    present_if_due();
    end_if_closed();
}

// Only takes note: the frame is presented in the host's next turn after kAfterRetrace,
// at most at the host display's rate.
void Window::vertical_retrace() {
    ++counts_.retraces;
    if (vga_) counts_.retraces_met = vga_->retraces_seen();
    auto now = Clock::now();
    // A little early still counts, so that a retrace rate equal to the host's never skips.
    if (now + present_interval_ / 8 < next_present_) return;
    next_present_ += present_interval_;
    if (next_present_ < now) next_present_ = now;
    // A picture that stood still for a second is looked at every third host frame only:
    // the scan-out costs more than the rest of a waiting program.
    if (still_frames_ < kStillAfter || ++skipped_still_ % kStillStride == 0) {
        if (!present_due_) present_at_ = now + kAfterRetrace;
        present_due_ = true;
    }
}

void Window::present_if_due() {
    if (!present_due_ || Clock::now() < present_at_) return;
    present_due_ = false;
    present();
}

void Window::present() {
    if (!machine_) return;
    // A picture that changed at the last look is scanned out without asking (what it was
    // made of then is forgotten, so that it never stands for a picture not shown).
    if (still_frames_ == 0) {
        picture_inputs_.forget();
    } else if (!picture_inputs_.changed(*machine_) && !view_->redraw_pending()) {
        ++counts_.frames_unchanged;
        ++still_frames_;
        return;
    }
    pc::vga::scan_out(*machine_, frame_);
    if (view_->show(frame_)) {
        ++counts_.frames_presented;
        still_frames_ = 0;
    } else {
        ++counts_.frames_unchanged;
        ++still_frames_;
    }
}

void Window::audio(std::span<const std::uint8_t> bytes, int rate, int channels) {
    audio_->play(bytes, rate, channels);
}

void Window::handle_events() {
    SDL_Event event;
    while (SDL_PollEvent(&event)) handle(event);
}

void Window::handle(const SDL_Event& event) {
    switch (event.type) {
        case SDL_QUIT:
            closed_ = true;
            break;
        case SDL_WINDOWEVENT:
            switch (event.window.event) {
                case SDL_WINDOWEVENT_CLOSE:
                    closed_ = true;
                    break;
                case SDL_WINDOWEVENT_FOCUS_LOST:
                    release_held_keys();
                    break;
                case SDL_WINDOWEVENT_EXPOSED:
                case SDL_WINDOWEVENT_SIZE_CHANGED:
                case SDL_WINDOWEVENT_RESTORED:
                    view_->redraw_needed();
                    break;
                default:
                    break;
            }
            break;
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            on_key(event.key);
            break;
        default:
            break;
    }
}

void Window::on_key(const SDL_KeyboardEvent& key) {
    const bool down = key.type == SDL_KEYDOWN;
    const SDL_Scancode scancode = key.keysym.scancode;
    if (swallowed_[scancode]) {
        if (!down) swallowed_[scancode] = false;
        return;
    }
    if (down && is_enter(scancode) && held(kAlt)) {
        swallowed_[scancode] = true;
        if (!key.repeat) view_->toggle_fullscreen();
        return;
    }
    if (ended_ && down && !is_modifier(scancode)) key_after_end_ = true;
    if (!keyboard_) return;
    if (scancode == SDL_SCANCODE_PAUSE) {
        if (down && !key.repeat) {
            if (held(kCtrl)) {
                keyboard_->key_event(kBreak.make, kBreak.extended, true);
                keyboard_->key_event(kBreak.make, kBreak.extended, false);
            } else {
                keyboard_->pause();
            }
        }
        return;
    }
    if (scancode == SDL_SCANCODE_PRINTSCREEN) {
        if (!key.repeat) keyboard_->print_screen(down);
        return;
    }
    if (auto set1 = set1_key(scancode)) send_key(*set1, down);
}

// A held key repeats its make code, as the keyboard's typematic does; a release is sent
// only for a key the machine saw go down.
void Window::send_key(Set1Key key, bool down) {
    bool& is_held = held_[key.make + (key.extended ? 256 : 0)];
    if (!down && !is_held) return;
    is_held = down;
    keyboard_->key_event(key.make, key.extended, down);
}

// Keys held when the window loses the keyboard would otherwise stay down in the machine.
void Window::release_held_keys() {
    for (int i = 0; i < 512; ++i) {
        if (!held_[i]) continue;
        held_[i] = false;
        if (keyboard_) keyboard_->key_event(static_cast<std::uint8_t>(i & 0xFF), i >= 256, false);
    }
}

// Ends the run once, when the user closed the window (or a stop signal came, as Ctrl+C in
// the terminal); the unwinding may call back here.
void Window::end_if_closed() {
    if (g_display_lost || take_stop_signal()) closed_ = true;
    if (!closed_ || close_reported_) return;
    close_reported_ = true;
    throw WindowClosed{};
}

WindowStats Window::stats() const {
    WindowStats s = counts_;
    s.audio_frames = audio_->frames_played();
    s.audio_underruns = audio_->underruns();
    s.audio_drops = audio_->drops();
    s.audio_step_ppm = audio_->step_ppm();
    s.audio_dropped_ms = audio_->ms_dropped();
    s.audio_queued_ms = audio_->ms_queued();
    s.audio_device_rate = audio_->is_open() ? audio_->device_rate() : 0;
    return s;
}

void Window::write_stats() const {
    WindowStats s = stats();
    double wall = std::chrono::duration<double>(Clock::now() - started_).count();
    double cpu = cpu_seconds() - cpu_at_start_;
    std::ofstream out(settings_.stats);
    if (!out) throw HostError("cannot write " + settings_.stats + ": " + std::strerror(errno));
    out << "wall_seconds " << wall << '\n'
        << "cpu_seconds " << cpu << '\n'
        << "cpu_percent " << (wall > 0 ? 100 * cpu / wall : 0) << '\n'
        << "retraces " << s.retraces << '\n'
        << "retraces_met " << s.retraces_met << '\n'
        << "frames_presented " << s.frames_presented << '\n'
        << "frames_unchanged " << s.frames_unchanged << '\n'
        << "audio_device_rate " << s.audio_device_rate << '\n'
        << "audio_frames " << s.audio_frames << '\n'
        << "audio_underruns " << s.audio_underruns << '\n'
        << "audio_drops " << s.audio_drops << '\n'
        << "audio_dropped_ms " << s.audio_dropped_ms << '\n'
        << "audio_step_ppm " << s.audio_step_ppm << '\n'
        << "time_lost_ms " << time_lost_ms_ << '\n';
    out.close();
    if (!out) throw HostError("cannot write " + settings_.stats);
}

bool window_display_available(std::string* note) {
    auto set = [](const char* name) {
        const char* value = SDL_getenv(name);
        return value && *value;
    };
    if (!set("DISPLAY") && !set("WAYLAND_DISPLAY") && !set("SDL_VIDEODRIVER")) return false;
    std::string why;
    if (!open_video(&why)) {
        if (note) *note = why;
        return false;
    }
    bool shown = shows_on_a_display();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return shown;
}

std::unique_ptr<Frontend> make_window(const Settings& settings) {
    try {
        return std::make_unique<Window>(settings);
    } catch (const std::runtime_error& error) {
        throw SettingError("PC_FRONTEND",
                           "the window could not be opened: " + std::string(error.what()));
    }
}

}  // namespace host
