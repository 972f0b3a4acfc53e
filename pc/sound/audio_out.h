// The card's output on its way to the host: played bytes gathered into chunks.
#pragma once

#include <cstdint>
#include <vector>

namespace pc {
class Machine;
}

namespace pc::sound {

class AudioOut {
  public:
    explicit AudioOut(Machine& machine) : machine_(machine) {}

    // Frames a second and bytes a frame of what follows; a change delivers what came before.
    void set_format(int rate, int channels);
    void put(std::uint8_t byte) { pending_.push_back(byte); }
    // Hands the whole frames gathered so far to the host.
    void flush();

  private:
    Machine& machine_;
    std::vector<std::uint8_t> pending_;
    int rate_ = 0;
    int channels_ = 1;
};

}  // namespace pc::sound
