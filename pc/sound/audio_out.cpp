#include "pc/sound/audio_out.h"

#include <algorithm>

#include "pc/machine.h"

namespace pc::sound {

void AudioOut::set_format(int rate, int channels) {
    if (rate == rate_ && channels == channels_) return;
    flush();
    rate_ = rate;
    channels_ = channels;
}

void AudioOut::put_silence(std::uint64_t bytes) {
    constexpr std::uint8_t kSilence = 0x80;
    while (bytes > 0) {
        std::size_t room = pending_.size() < kMaxPiece ? kMaxPiece - pending_.size() : 0;
        auto n = static_cast<std::size_t>(std::min<std::uint64_t>(bytes, room));
        pending_.insert(pending_.end(), n, kSilence);
        bytes -= n;
        if (pending_.size() >= kMaxPiece) flush();
    }
}

void AudioOut::flush() {
    std::size_t whole = pending_.size() - pending_.size() % channels_;
    if (whole == 0) return;
    machine_.host().audio(std::span<const std::uint8_t>(pending_.data(), whole), rate_, channels_);
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(whole));
}

}  // namespace pc::sound
