// The window front end: the machine in real time, its picture in a window, its sound on
// the audio device, the host's keys on its keyboard.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>

#include "host/frontend.h"
#include "host/snapshot_writer.h"
#include "host/window_audio.h"
#include "host/window_keys.h"
#include "host/window_view.h"
#include "pc/keyboard.h"
#include "pc/vga/vga.h"

namespace host {

struct WindowStats {
    std::int64_t retraces = 0;
    std::int64_t retraces_met = 0;  // seen by the program in the status port
    std::int64_t frames_presented = 0;
    std::int64_t frames_unchanged = 0;  // scanned out, but the picture shown already
    std::int64_t audio_frames = 0;      // at the device's rate
    std::int64_t audio_underruns = 0;
    std::int64_t audio_drops = 0;  // times the queue had to drop its oldest sound
    double audio_dropped_ms = 0;
    int audio_step_ppm = 0;  // the resampler's change of step, following the device's clock
    double audio_queued_ms = 0;
    int audio_device_rate = 0;  // 0 without a sound device
};

class Window final : public Frontend {
  public:
    // Throws std::runtime_error when no window can be opened.
    explicit Window(const Settings& settings);
    ~Window() override;

    void start(pc::Machine& machine) override;
    void program_ended(pc::Machine& machine, int code) override;
    void finish(pc::Machine& machine) override;

    // The host's turns: events handled, the frame due presented; idle_until sleeps until
    // `until` or the next host event.
    void idle_until(WallTime until) override;
    void between_slices() override;
    // Has the frame presented in a turn 1 ms later, at most at the host display's rate.
    void vertical_retrace() override;
    void audio(std::span<const std::uint8_t> bytes, int rate, int channels) override;

    // Scans the machine out and shows the frame now.
    void present();
    // Handles the host events that are waiting, without blocking.
    void handle_events();

    WindowStats stats() const;
    View& view() { return *view_; }

  private:
    void handle(const SDL_Event& event);
    void on_key(const SDL_KeyboardEvent& key);
    void send_key(Set1Key key, bool down);
    bool held(std::uint8_t make) const { return held_[make] || held_[256 + make]; }
    void release_held_keys();
    void schedule_key_script();
    void present_if_due();
    bool wait_for_input(int ms);
    void end_if_closed();
    void write_stats() const;

    // Presenting waits until the program has drawn after the retrace, and well before the
    // next.
    static constexpr std::chrono::milliseconds kAfterRetrace{1};
    // A picture unchanged for this many frames in a row is looked at every third frame.
    static constexpr int kStillAfter = 60;
    static constexpr int kStillStride = 3;

    Settings settings_;
    std::unique_ptr<View> view_;
    std::unique_ptr<AudioOut> audio_;
    void* x_display_ = nullptr;  // the X connection, where the window is on X
    int x_fd_ = -1;
    pc::Machine* machine_ = nullptr;
    pc::Keyboard* keyboard_ = nullptr;
    pc::vga::Vga* vga_ = nullptr;
    pc::vga::Frame frame_;  // scanned out into at each presentation
    pc::vga::PictureInputs picture_inputs_;

    std::array<bool, 512> held_{};                     // by make code, extended ones from 256
    std::array<bool, SDL_NUM_SCANCODES> swallowed_{};  // Alt+Enter's Enter, until released
    bool closed_ = false;
    bool close_reported_ = false;
    bool ended_ = false;  // the program ended; the window shows its last screen
    bool key_after_end_ = false;

    std::chrono::steady_clock::duration present_interval_;
    std::chrono::steady_clock::time_point next_present_;
    bool present_due_ = false;
    std::chrono::steady_clock::time_point present_at_;
    int still_frames_ = 0;
    int skipped_still_ = 0;

    std::chrono::steady_clock::time_point started_;
    double cpu_at_start_ = 0;
    WindowStats counts_;
    double time_lost_ms_ = 0;
    int snaps_ = 0;
    SnapshotWriter snapshots_;  // encodes off the machine's thread
};

}  // namespace host
