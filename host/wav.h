// audio.wav: what the sound card played, as one unsigned 8-bit PCM file.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace host {

// Gathers the card's output. The file takes the format of the first stretch that holds
// sound (a byte other than 80h), or of the first stretch when all of it is silence;
// stretches in another format are converted to it, keeping their length in time.
class WavRecorder {
  public:
    void add(std::span<const std::uint8_t> bytes, int rate, int channels);
    bool empty() const { return pieces_.empty(); }

    int rate() const;
    int channels() const;
    // The sample bytes of the file: frames interleaved, left first.
    std::vector<std::uint8_t> samples() const;
    // Writes the file; false when it could not be written.
    bool write(const std::string& path) const;

  private:
    struct Piece {
        int rate;
        int channels;
        std::vector<std::uint8_t> bytes;
    };
    const Piece& format_piece() const;

    std::vector<Piece> pieces_;
};

// Reads back a file that `WavRecorder::write` wrote; false when it is not one.
bool read_wav(const std::string& path, int& rate, int& channels,
              std::vector<std::uint8_t>& samples);

}  // namespace host
