#include "pc/sound/mixer.h"

namespace pc::sound {

namespace {

struct Register {
    std::uint8_t index;
    std::uint8_t after_reset;
};

// The registers the chip decodes; both volume nibbles of a stereo control sit at 9 of 15
// after a reset.
constexpr Register kRegisters[] = {
    {0x04, 0x99},  // voice volume, left and right
    {0x0A, 0x00},  // microphone volume
    {0x0C, 0x00},  // input source and filter
    {0x0E, 0x00},  // output: bit 1 stereo, bit 5 filter off
    {0x22, 0x99},  // master volume
    {0x26, 0x99},  // FM volume
    {0x28, 0x00},  // CD volume
    {0x2E, 0x00},  // line volume
};

bool decoded(std::uint8_t index) {
    for (const Register& r : kRegisters) {
        if (r.index == index) return true;
    }
    return false;
}

}  // namespace

void ProMixer::reset() {
    registers_.fill(0xFF);
    for (const Register& r : kRegisters) registers_[r.index] = r.after_reset;
}

void ProMixer::write(std::uint8_t value) {
    if (index_ == kReset) {
        reset();
    } else if (decoded(index_)) {
        registers_[index_] = value;
    }
}

std::uint8_t ProMixer::read() const {
    return registers_[index_];
}

}  // namespace pc::sound
