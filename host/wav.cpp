#include "host/wav.h"

#include <algorithm>
#include <cstring>
#include <fstream>

namespace host {

namespace {

constexpr std::uint8_t kSilence = 0x80;

bool has_sound(const std::vector<std::uint8_t>& bytes) {
    return std::any_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b != kSilence; });
}

// One frame of `bytes` in `channels`, given as `to_channels`.
void put_frame(std::vector<std::uint8_t>& out, const std::uint8_t* frame, int channels,
               int to_channels) {
    if (channels == to_channels) {
        out.insert(out.end(), frame, frame + channels);
    } else if (to_channels == 2) {
        out.insert(out.end(), {frame[0], frame[0]});
    } else {
        out.push_back(static_cast<std::uint8_t>((frame[0] + frame[1] + 1) / 2));
    }
}

void put_u16(std::ofstream& f, std::uint32_t v) {
    char b[2] = {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8 & 0xFF)};
    f.write(b, 2);
}

void put_u32(std::ofstream& f, std::uint32_t v) {
    put_u16(f, v & 0xFFFF);
    put_u16(f, v >> 16);
}

std::uint32_t get_u32(const std::vector<char>& d, std::size_t at) {
    return static_cast<std::uint8_t>(d[at]) | static_cast<std::uint8_t>(d[at + 1]) << 8 |
           static_cast<std::uint8_t>(d[at + 2]) << 16 |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(d[at + 3])) << 24;
}

std::uint16_t get_u16(const std::vector<char>& d, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<std::uint8_t>(d[at]) |
                                      static_cast<std::uint8_t>(d[at + 1]) << 8);
}

}  // namespace

void WavRecorder::add(std::span<const std::uint8_t> bytes, int rate, int channels) {
    if (bytes.empty() || rate <= 0 || channels < 1 || channels > 2) return;
    if (pieces_.empty() || pieces_.back().rate != rate || pieces_.back().channels != channels) {
        pieces_.push_back({rate, channels, {}});
    }
    pieces_.back().bytes.insert(pieces_.back().bytes.end(), bytes.begin(), bytes.end());
}

const WavRecorder::Piece& WavRecorder::format_piece() const {
    for (const Piece& p : pieces_) {
        if (has_sound(p.bytes)) return p;
    }
    return pieces_.front();
}

int WavRecorder::rate() const {
    return empty() ? 0 : format_piece().rate;
}
int WavRecorder::channels() const {
    return empty() ? 0 : format_piece().channels;
}

std::vector<std::uint8_t> WavRecorder::samples() const {
    std::vector<std::uint8_t> out;
    if (empty()) return out;
    const Piece& format = format_piece();
    for (const Piece& p : pieces_) {
        std::size_t frames = p.bytes.size() / p.channels;
        if (p.rate == format.rate && p.channels == format.channels) {
            out.insert(out.end(), p.bytes.begin(), p.bytes.end());
            continue;
        }
        // Nearest frame at the file's rate, so the piece keeps its length in time.
        std::size_t count = (frames * format.rate + p.rate / 2) / p.rate;
        for (std::size_t n = 0; n < count; ++n) {
            std::size_t from = std::min(frames - 1, n * p.rate / format.rate);
            put_frame(out, &p.bytes[from * p.channels], p.channels, format.channels);
        }
    }
    return out;
}

bool WavRecorder::write(const std::string& path) const {
    std::vector<std::uint8_t> data = samples();
    int ch = channels();
    int hz = rate();
    std::ofstream f(path, std::ios::binary);
    if (!f) return false;
    std::uint32_t size = static_cast<std::uint32_t>(data.size());
    f.write("RIFF", 4);
    put_u32(f, 36 + size + (size & 1));
    f.write("WAVEfmt ", 8);
    put_u32(f, 16);
    put_u16(f, 1);  // PCM
    put_u16(f, static_cast<std::uint32_t>(ch));
    put_u32(f, static_cast<std::uint32_t>(hz));
    put_u32(f, static_cast<std::uint32_t>(hz * ch));  // bytes a second
    put_u16(f, static_cast<std::uint32_t>(ch));       // bytes a frame
    put_u16(f, 8);
    f.write("data", 4);
    put_u32(f, size);
    f.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(size));
    if (size & 1) f.put(0);
    return static_cast<bool>(f);
}

bool read_wav(const std::string& path, int& rate, int& channels,
              std::vector<std::uint8_t>& samples) {
    std::ifstream f(path, std::ios::binary);
    std::vector<char> d((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (d.size() < 44 || std::memcmp(d.data(), "RIFF", 4) != 0 ||
        std::memcmp(d.data() + 8, "WAVEfmt ", 8) != 0 || get_u16(d, 20) != 1 ||
        get_u16(d, 34) != 8 || std::memcmp(d.data() + 36, "data", 4) != 0) {
        return false;
    }
    channels = get_u16(d, 22);
    rate = static_cast<int>(get_u32(d, 24));
    std::uint32_t size = get_u32(d, 40);
    if (d.size() < 44 + std::size_t{size}) return false;
    samples.assign(d.begin() + 44, d.begin() + 44 + size);
    return true;
}

}  // namespace host
