// Sound out of the window front end: the card's bytes, resampled by our own interpolator to
// the device's rate, to the audio device.
#pragma once

#include <SDL.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

namespace host {

// The sound on its way to the device, filled by the machine and drained by the device's
// thread. Playing starts once `start_frames` wait. It never holds more than `limit_frames`:
// the oldest go first, so latency stays bounded even when the machine delivers a burst.
// Running dry plays silence until it has filled up again; a dry spell that more sound follows
// is one underrun (a stream that merely ends is none).
class AudioQueue {
  public:
    AudioQueue(int channels, std::size_t start_frames, std::size_t limit_frames);

    void push(std::span<const std::int16_t> samples);
    // Fills `out` completely, with silence where nothing waits.
    void pull(std::span<std::int16_t> out);

    std::size_t frames_queued() const;
    bool playing() const;
    std::int64_t underruns() const;
    std::int64_t frames_dropped() const;
    std::int64_t drops() const;  // pushes that had to drop

  private:
    const std::size_t channels_;
    const std::size_t start_samples_;
    std::vector<std::int16_t> ring_;  // limit_frames * channels
    mutable std::mutex mutex_;
    std::size_t head_ = 0;  // oldest sample
    std::size_t count_ = 0;
    bool playing_ = false;
    bool dry_ = false;
    std::int64_t underruns_ = 0;
    std::int64_t samples_dropped_ = 0;
    std::int64_t drops_ = 0;
};

// Linear interpolation from the card's stream to the device's rate. It holds back one
// source frame; SDL's own converter holds back 512 (50 ms at the card's 10 kHz), too much
// for a show whose music follows the picture. Its step can be made a little longer or
// shorter, to follow a device whose clock is not quite the machine's.
class Resampler {
  public:
    explicit Resampler(int device_rate) : device_rate_(device_rate) {}
    // Appends to `out` the 16-bit stereo frames due for `bytes`: unsigned 8-bit at `rate`,
    // mono, or stereo with the left byte first.
    void convert(std::span<const std::uint8_t> bytes, int rate, int channels,
                 std::vector<std::int16_t>& out);
    // Longer by `ppm` parts per million (fewer frames out), or shorter when negative.
    void set_step_ppm(int ppm) { step_ppm_ = ppm; }
    int step_ppm() const { return step_ppm_; }

  private:
    static constexpr std::int64_t kUnit = 1'000'000;
    const std::int64_t device_rate_;
    std::int16_t last_[2] = {0, 0};
    // Where the next output frame lies after `last_`, in units of
    // 1 / (rate * device_rate * kUnit) s: one source period is device_rate * kUnit of them.
    std::int64_t position_ = 0;
    int step_ppm_ = 0;
};

// The card's stream on its way to the device: resampled, queued, and held near its target
// fill by following the device's clock. Played on the machine's thread, pulled on the
// device's.
class AudioStream {
  public:
    AudioStream(int device_rate, std::size_t start_frames, std::size_t limit_frames);

    void play(std::span<const std::uint8_t> bytes, int rate, int channels);
    void pull(std::span<std::int16_t> out) { queue_.pull(out); }

    const AudioQueue& queue() const { return queue_; }
    int step_ppm() const { return resampler_.step_ppm(); }
    std::int64_t frames_in() const { return frames_in_; }  // at the device's rate

  private:
    void follow_device(std::size_t frames);

    // The step changes by kGainPpm per unit of relative error of the smoothed fill, at most
    // kMaxPpm either way; the fill is smoothed over kSmoothing seconds.
    static constexpr double kGainPpm = 50'000;
    static constexpr int kMaxPpm = 10'000;
    static constexpr double kSmoothing = 0.5;

    const int device_rate_;
    const double target_frames_;
    AudioQueue queue_;
    Resampler resampler_;
    std::vector<std::int16_t> converted_;
    double smoothed_frames_;
    std::int64_t frames_in_ = 0;
};

// The default audio device, always 16-bit stereo at the device's own rate, opened at the
// first sound; without a device the sound is dropped.
class AudioOut {
  public:
    // The device pulls kDeviceMs at a time (each pull costs the sound server's client a
    // few wake-ups). Playing starts once kStartMs are queued, and kSpareMs more than a
    // device period; above that start level the queue holds at most kHeadroomMs, and a
    // device period at least, as it fills by a period between two pulls.
    static constexpr int kDeviceMs = 40;
    static constexpr int kStartMs = 25;
    static constexpr int kSpareMs = 5;
    static constexpr int kHeadroomMs = 25;
    static constexpr int kMostQueuedMs =
        std::max(kStartMs, kDeviceMs + kSpareMs) + std::max(kHeadroomMs, kDeviceMs);

    AudioOut() = default;
    ~AudioOut();
    AudioOut(const AudioOut&) = delete;
    AudioOut& operator=(const AudioOut&) = delete;

    bool is_open() const { return device_ != 0; }
    int device_rate() const { return spec_.freq; }
    void play(std::span<const std::uint8_t> bytes, int rate, int channels);

    double ms_queued() const;
    std::int64_t underruns() const;
    std::int64_t drops() const;
    double ms_dropped() const;
    int step_ppm() const { return stream_ ? stream_->step_ppm() : 0; }
    std::int64_t frames_played() const { return stream_ ? stream_->frames_in() : 0; }

  private:
    void open();
    std::string open_device();  // the reason when there is none
    static void SDLCALL fill(void* self, Uint8* stream, int length);

    bool opened_ = false;  // tried, at least

    SDL_AudioDeviceID device_ = 0;
    SDL_AudioSpec spec_{};
    std::unique_ptr<AudioStream> stream_;
};

}  // namespace host
