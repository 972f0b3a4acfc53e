// The mixer chip of the Sound Blaster Pro: an index port and a data port.
#pragma once

#include <array>
#include <cstdint>

namespace pc::sound {

class ProMixer {
  public:
    static constexpr std::uint8_t kReset = 0x00;
    static constexpr std::uint8_t kVoiceVolume = 0x04;
    static constexpr std::uint8_t kOutputControl = 0x0E;  // bit 1: stereo
    static constexpr std::uint8_t kMasterVolume = 0x22;

    ProMixer() { reset(); }

    void select(std::uint8_t index) { index_ = index; }
    void write(std::uint8_t value);
    std::uint8_t read() const;

    bool stereo() const { return registers_[kOutputControl] & 0x02; }

  private:
    void reset();

    std::uint8_t index_ = 0;
    std::array<std::uint8_t, 256> registers_{};
};

}  // namespace pc::sound
