// The card's output on its way to the host: played bytes gathered into chunks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pc {
class Machine;
}

namespace pc::sound {

class AudioOut {
  public:
    static constexpr std::size_t kMaxPiece = 4096;

    explicit AudioOut(Machine& machine) : machine_(machine) {}

    // Frames a second and bytes a frame of what follows; a change delivers what came before.
    void set_format(int rate, int channels);
    void put(std::uint8_t byte) { pending_.push_back(byte); }
    // `bytes` of silence (80h), handed over in pieces of at most kMaxPiece bytes, so that a
    // long stretch of it is never held whole.
    void put_silence(std::uint64_t bytes);
    // Room for `count` bytes more, to be filled in before the next call.
    std::uint8_t* append(std::size_t count) {
        pending_.resize(pending_.size() + count);
        return pending_.data() + pending_.size() - count;
    }
    // Hands the whole frames gathered so far to the host.
    void flush();

  private:
    Machine& machine_;
    std::vector<std::uint8_t> pending_;
    int rate_ = 0;
    int channels_ = 1;
};

}  // namespace pc::sound
