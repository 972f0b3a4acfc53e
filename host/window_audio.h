// Sound out of the window front end: the card's bytes, converted by SDL, to the audio device.
#pragma once

#include <SDL.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

namespace host {

// The sound on its way to the device, filled by the machine and drained by the device's
// thread. Playing starts once `start_frames` wait. It never holds more than `limit_frames`:
// the oldest go first, so latency stays bounded when the device's clock runs slower than
// the machine's. Running dry plays silence until it has filled up again; a dry spell that
// more sound follows is one underrun (a stream that merely ends is none).
class AudioQueue {
  public:
    AudioQueue(int channels, std::size_t start_frames, std::size_t limit_frames);

    void push(std::span<const std::int16_t> samples);
    // Fills `out` completely, with silence where nothing waits.
    void pull(std::span<std::int16_t> out);

    std::size_t frames_queued() const;
    std::int64_t underruns() const;
    std::int64_t frames_dropped() const;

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
};

// Linear interpolation from the card's stream to the device's rate. It holds back one
// source frame; SDL's own converter holds back 512 (50 ms at the card's 10 kHz), too much
// for a show whose music follows the picture.
class Resampler {
  public:
    explicit Resampler(int device_rate) : device_rate_(device_rate) {}
    // Appends to `out` the 16-bit stereo frames due for `bytes`: unsigned 8-bit at `rate`,
    // mono, or stereo with the left byte first.
    void convert(std::span<const std::uint8_t> bytes, int rate, int channels,
                 std::vector<std::int16_t>& out);

  private:
    const std::int64_t device_rate_;
    std::int16_t last_[2] = {0, 0};
    // Where the next output frame lies after `last_`, in units of 1 / (rate * device_rate) s:
    // one source period is device_rate of them.
    std::int64_t position_ = 0;
};

// The default audio device, always 16-bit stereo at the device's own rate.
class AudioOut {
  public:
    // Latency bounds: playing starts at about kStartMs queued, never more than kLimitMs.
    static constexpr int kStartMs = 25;
    static constexpr int kLimitMs = 50;

    AudioOut();  // without a device the sound is dropped
    ~AudioOut();
    AudioOut(const AudioOut&) = delete;
    AudioOut& operator=(const AudioOut&) = delete;

    bool is_open() const { return device_ != 0; }
    int device_rate() const { return spec_.freq; }
    void play(std::span<const std::uint8_t> bytes, int rate, int channels);

    double ms_queued() const;
    std::int64_t underruns() const;
    double ms_dropped() const;
    std::int64_t frames_played() const { return frames_in_; }  // at the device's rate

  private:
    static void SDLCALL fill(void* self, Uint8* stream, int length);

    SDL_AudioDeviceID device_ = 0;
    SDL_AudioSpec spec_{};
    std::unique_ptr<AudioQueue> queue_;
    std::unique_ptr<Resampler> resampler_;
    std::vector<std::int16_t> converted_;
    std::int64_t frames_in_ = 0;
};

}  // namespace host
