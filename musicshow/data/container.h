// The music container: a 31-sample, 4-channel MOD module re-laid for the replayer.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <vector>

namespace musicshow::data {

inline constexpr std::size_t kSamples = 31;
inline constexpr std::size_t kChannels = 4;
inline constexpr std::size_t kPatternBytes = 1024;
inline constexpr std::size_t kMaxPatterns = 64;
inline constexpr std::size_t kOrderEntries = 128;

inline constexpr std::size_t kMusicSegmentsBytes = 64;
inline constexpr std::size_t kSampleOffsetsBytes = 62;
inline constexpr std::size_t kSampleInfoBytes = 1091;
inline constexpr std::size_t kSampleHeaderBytes = 30;
inline constexpr std::size_t kSampleHeadersAt = 28;  // within the SampleInfoSection
inline constexpr std::size_t kSongLengthAt = 961;
inline constexpr std::size_t kOrderTableAt = 963;
inline constexpr std::size_t kSampleMarkerBytes = 7;  // "MODSAM" and the sample number
// The play position's integer part is 16 bits. From just below the end, one step (under
// 4.34 points) must not carry it past 65,535.99, or it wraps to the window's start: from an
// end of 65,532 it would reach 65,536.3.
inline constexpr std::uint32_t kMaxSampleEnd = 65531;

// A module the container cannot hold, with what is wrong in words a user can act on.
class ContainerError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

struct Container {
    std::vector<std::uint8_t> sample_info;               // the SampleInfoSection
    std::vector<std::uint8_t> patterns;                  // 1,024 bytes each, back to back
    std::vector<std::uint8_t> sample_blocks;             // the 31 SampleBlocks, back to back
    std::array<std::uint32_t, kSamples> block_starts{};  // each block within sample_blocks
};

// Throws ContainerError unless `module` is a 4-channel, 31-sample MOD within the limits.
Container make_container(std::span<const std::uint8_t> module);

// music_segments and sample_offsets (126 bytes) for the container laid out with its patterns
// at byte `patterns_at` of the image (a paragraph boundary) and its sample blocks at
// `blocks_at`. Paragraphs count from the image start; DOS relocates them. Throws
// ContainerError when a sample would reach past the 16-bit play position there.
std::vector<std::uint8_t> address_tables(const Container& container, std::uint32_t patterns_at,
                                         std::uint32_t blocks_at);

}  // namespace musicshow::data
