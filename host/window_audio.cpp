#include "host/window_audio.h"

#include <algorithm>
#include <cstdio>

#include "host/window_view.h"

namespace host {

AudioQueue::AudioQueue(int channels, std::size_t start_frames, std::size_t limit_frames)
    : channels_(static_cast<std::size_t>(channels)),
      start_samples_(start_frames * channels_),
      ring_(std::max(limit_frames, start_frames) * channels_) {}

void AudioQueue::push(std::span<const std::int16_t> samples) {
    std::lock_guard lock(mutex_);
    const std::size_t capacity = ring_.size();
    // Beyond the limit the oldest give way: those queued first, then the push's own first.
    if (samples.size() > capacity) {
        samples_dropped_ += static_cast<std::int64_t>(samples.size() - capacity);
        samples = samples.last(capacity);
        samples_dropped_ += static_cast<std::int64_t>(count_);
        head_ = (head_ + count_) % capacity;
        count_ = 0;
        ++drops_;
    } else if (count_ + samples.size() > capacity) {
        const std::size_t dropped = count_ + samples.size() - capacity;
        head_ = (head_ + dropped) % capacity;
        count_ -= dropped;
        samples_dropped_ += static_cast<std::int64_t>(dropped);
        ++drops_;
    }
    std::size_t tail = (head_ + count_) % capacity;
    const std::size_t first = std::min(samples.size(), capacity - tail);
    std::copy_n(samples.begin(), first, ring_.begin() + static_cast<std::ptrdiff_t>(tail));
    std::copy(samples.begin() + static_cast<std::ptrdiff_t>(first), samples.end(), ring_.begin());
    count_ += samples.size();
    if (dry_ && !samples.empty()) {
        dry_ = false;
        ++underruns_;
    }
    if (!playing_ && count_ >= start_samples_) playing_ = true;
}

void AudioQueue::pull(std::span<std::int16_t> out) {
    std::lock_guard lock(mutex_);
    std::size_t n = playing_ ? std::min(out.size(), count_) : 0;
    const std::size_t first = std::min(n, ring_.size() - head_);
    std::copy_n(ring_.begin() + static_cast<std::ptrdiff_t>(head_), first, out.begin());
    std::copy_n(ring_.begin(), n - first, out.begin() + static_cast<std::ptrdiff_t>(first));
    head_ = (head_ + n) % ring_.size();
    count_ -= n;
    std::fill(out.begin() + static_cast<std::ptrdiff_t>(n), out.end(), std::int16_t{0});
    if (playing_ && n < out.size()) {
        playing_ = false;
        dry_ = true;
    }
}

std::size_t AudioQueue::frames_queued() const {
    std::lock_guard lock(mutex_);
    return count_ / channels_;
}

bool AudioQueue::playing() const {
    std::lock_guard lock(mutex_);
    return playing_;
}

std::int64_t AudioQueue::drops() const {
    std::lock_guard lock(mutex_);
    return drops_;
}

std::int64_t AudioQueue::underruns() const {
    std::lock_guard lock(mutex_);
    return underruns_;
}

std::int64_t AudioQueue::frames_dropped() const {
    std::lock_guard lock(mutex_);
    return samples_dropped_ / static_cast<std::int64_t>(channels_);
}

namespace {

// One side from `from` towards `from + rise` across a source period: `from` plus rise *
// position / period (rounded towards zero) at each step of the position, its quotient and
// remainder moved on by those of rise * step instead of divided out for every sample.
class Ramp {
  public:
    Ramp(std::int16_t from, std::int64_t rise, std::int64_t position, std::int64_t step,
         std::int64_t period)
        : from_(from), negative_(rise < 0), period_(period) {
        const std::int64_t size = negative_ ? -rise : rise;
        if (size == 0) return;
        quotient_ = size * position / period;
        remainder_ = size * position % period;
        step_quotient_ = size * step / period;
        step_remainder_ = size * step % period;
    }
    std::int16_t next() {
        const auto value = static_cast<std::int16_t>(from_ + (negative_ ? -quotient_ : quotient_));
        quotient_ += step_quotient_;
        remainder_ += step_remainder_;
        if (remainder_ >= period_) {
            remainder_ -= period_;
            ++quotient_;
        }
        return value;
    }

  private:
    std::int16_t from_;
    bool negative_;
    std::int64_t period_;
    std::int64_t quotient_ = 0, remainder_ = 0, step_quotient_ = 0, step_remainder_ = 0;
};

}  // namespace

void Resampler::convert(std::span<const std::uint8_t> bytes, int rate, int channels,
                        std::vector<std::int16_t>& out) {
    const std::size_t frames = bytes.size() / static_cast<std::size_t>(channels);
    const std::int64_t period = device_rate_ * kUnit;
    const std::int64_t step = rate * (kUnit + step_ppm_);
    for (std::size_t i = 0; i < frames; ++i) {
        std::int16_t next[2];
        for (int side = 0; side < 2; ++side) {
            std::uint8_t byte = bytes[i * channels + (channels == 2 ? side : 0)];
            next[side] = static_cast<std::int16_t>((byte - 0x80) * 256);
        }
        if (position_ < period) {
            Ramp left(last_[0], next[0] - last_[0], position_, step, period);
            Ramp right(last_[1], next[1] - last_[1], position_, step, period);
            for (; position_ < period; position_ += step) {
                out.push_back(left.next());
                out.push_back(right.next());
            }
        }
        position_ -= period;
        last_[0] = next[0];
        last_[1] = next[1];
    }
}

AudioStream::AudioStream(int device_rate, std::size_t start_frames, std::size_t limit_frames)
    : device_rate_(device_rate),
      // A fifth of the way from the start level to the limit: room for a device period
      // below, and for a burst from the machine above.
      target_frames_(static_cast<double>(start_frames) +
                     static_cast<double>(limit_frames - start_frames) / 5),
      queue_(2, start_frames, limit_frames),
      resampler_(device_rate),
      smoothed_frames_(target_frames_) {}

void AudioStream::play(std::span<const std::uint8_t> bytes, int rate, int channels) {
    converted_.clear();
    resampler_.convert(bytes, rate, channels, converted_);
    std::size_t frames = converted_.size() / 2;
    frames_in_ += static_cast<std::int64_t>(frames);
    follow_device(frames);
    queue_.push(converted_);
}

// A device slower than the machine fills the queue, a faster one drains it: the step follows
// the smoothed fill while the device plays (filling up after a dry spell says nothing).
void AudioStream::follow_device(std::size_t frames) {
    if (!queue_.playing()) return;
    double weight = static_cast<double>(frames) / (frames + kSmoothing * device_rate_);
    smoothed_frames_ += (static_cast<double>(queue_.frames_queued()) - smoothed_frames_) * weight;
    double error = (smoothed_frames_ - target_frames_) / target_frames_;
    resampler_.set_step_ppm(
        static_cast<int>(std::clamp(kGainPpm * error, -1.0 * kMaxPpm, 1.0 * kMaxPpm)));
}

namespace {

constexpr int kDeviceRate = 48000;

std::size_t frames_in_ms(int rate, int ms) {
    return static_cast<std::size_t>(rate) * ms / 1000;
}

}  // namespace

// The device opens at the first sound, which the card sends once a program uses it: a
// program that never does keeps the sound server and its thread out of the run.
void AudioOut::open() {
    opened_ = true;
    std::string problem;
    {
        QuietStderr quiet;  // the sound libraries' own notes
        problem = open_device();
    }
    if (!problem.empty()) std::fprintf(stderr, "window: no sound: %s\n", problem.c_str());
}

std::string AudioOut::open_device() {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return SDL_GetError();
    SDL_AudioSpec wanted{};
    wanted.freq = kDeviceRate;
    wanted.format = AUDIO_S16SYS;
    wanted.channels = 2;
    wanted.samples = static_cast<Uint16>(frames_in_ms(kDeviceRate, kDeviceMs));
    wanted.callback = &AudioOut::fill;
    wanted.userdata = this;
    device_ = SDL_OpenAudioDevice(nullptr, 0, &wanted, &spec_, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    if (device_ == 0) {
        std::string problem = SDL_GetError();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return problem;
    }
    // More than a device period, or the device would drain it in one pull.
    std::size_t start = std::max(frames_in_ms(spec_.freq, kStartMs),
                                 spec_.samples + frames_in_ms(spec_.freq, kSpareMs));
    std::size_t limit =
        start + std::max(frames_in_ms(spec_.freq, kHeadroomMs), std::size_t{spec_.samples});
    stream_ = std::make_unique<AudioStream>(spec_.freq, start, limit);
    SDL_PauseAudioDevice(device_, 0);
    return "";
}

AudioOut::~AudioOut() {
    if (device_ == 0) return;
    SDL_CloseAudioDevice(device_);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void SDLCALL AudioOut::fill(void* self, Uint8* stream, int length) {
    auto* out = static_cast<AudioOut*>(self);
    out->stream_->pull({reinterpret_cast<std::int16_t*>(stream),
                        static_cast<std::size_t>(length) / sizeof(std::int16_t)});
}

void AudioOut::play(std::span<const std::uint8_t> bytes, int rate, int channels) {
    if (rate <= 0 || channels < 1 || channels > 2) return;
    if (!opened_) open();
    if (device_ == 0) return;
    stream_->play(bytes, rate, channels);
}

double AudioOut::ms_queued() const {
    return stream_ ? 1000.0 * static_cast<double>(stream_->queue().frames_queued()) / spec_.freq
                   : 0;
}

std::int64_t AudioOut::underruns() const {
    return stream_ ? stream_->queue().underruns() : 0;
}

std::int64_t AudioOut::drops() const {
    return stream_ ? stream_->queue().drops() : 0;
}

double AudioOut::ms_dropped() const {
    return stream_ ? 1000.0 * static_cast<double>(stream_->queue().frames_dropped()) / spec_.freq
                   : 0;
}

}  // namespace host
