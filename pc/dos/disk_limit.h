// How much drive C: may grow in a run.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace pc::dos {

// The bytes this run's writes added to C:, less what cuts and removals took back, against a
// set number of bytes; past it a write is cut short, as on a full disk.
class DiskLimit {
  public:
    static constexpr std::uint64_t kDefaultBytes = 64u << 20;

    void set_bytes(std::uint64_t bytes) { bytes_ = bytes; }
    // The disk's use changed by `bytes` (less than 0: freed).
    void changed(std::int64_t bytes) { grown_ += bytes; }

    // When `count` bytes written at `position` into a file of `size` bytes would grow the
    // disk past its limit: how many of them fit (perhaps none). Nothing when all fit.
    std::optional<std::size_t> cut(std::uint64_t size, std::uint64_t position,
                                   std::size_t count) const {
        std::uint64_t end = position + count;
        std::int64_t room = static_cast<std::int64_t>(bytes_) - grown_;
        if (end <= size || static_cast<std::int64_t>(end - size) <= room) return std::nullopt;
        std::int64_t fits = static_cast<std::int64_t>(size) + std::max<std::int64_t>(room, 0) -
                            static_cast<std::int64_t>(position);
        return static_cast<std::size_t>(
            std::clamp<std::int64_t>(fits, 0, static_cast<std::int64_t>(count)));
    }

  private:
    std::uint64_t bytes_ = kDefaultBytes;
    std::int64_t grown_ = 0;
};

}  // namespace pc::dos
