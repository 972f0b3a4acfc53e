/*
 * Stores the PC's address space as one byte array and sorts accesses by region: conventional
 * memory, the video window, ROM and the gaps between. Block writes and fills are cut into runs
 * that each stay in one region. Video bytes go either straight to host memory through the route or
 * to the attached card, and both ways advance the same write counter. Reads of places with nothing
 * installed give 0xFF.
 */
#include "pc/memory.h"

#include <algorithm>
#include <string>

#include "pc/types.h"

namespace pc {

Memory::Memory(std::uint32_t conventional_bytes)
    : conventional_(std::min(conventional_bytes, kVideoStart)), bytes_(kSize, 0) {
    // An area no ROM image is loaded into keeps reading as 0xFF.
    std::fill(bytes_.begin() + kRomStart, bytes_.end(), 0xFF);
}

std::uint8_t* Memory::conventional(std::uint32_t address, std::size_t length) {
    if (address + length > conventional_) {
        throw MachineFault("conventional memory range out of bounds at " + std::to_string(address));
    }
    return bytes_.data() + address;
}

void Memory::write_block_slow(std::uint32_t address, const std::uint8_t* bytes,
                              std::size_t length) {
    while (length > 0) {
        // Masked on each round, so a block that runs past the top continues at address 0.
        address &= kSize - 1;
        // One run within a single region: conventional memory, the video window or the rest.
        std::uint32_t end = address < conventional_ ? conventional_
                            : address < kVideoStart ? kVideoStart
                            : address < kVideoEnd   ? kVideoEnd
                                                    : kSize;
        std::size_t run = std::min<std::size_t>(length, end - address);
        if (address < conventional_) {
            std::copy(bytes, bytes + run, bytes_.begin() + address);
        } else if (const std::uint32_t o = address - route_.start; o < route_.size) {
            // An address below the route's start wraps to a large offset and fails the test above.
            // Bytes past the route's end wait for the next round.
            run = std::min<std::size_t>(run, route_.size - o);
            write_routed(o, bytes, run);
            ++video_writes_;
        } else if (address >= kVideoStart && address < kVideoEnd && video_) {
            video_->write_block(address, bytes, run);
            ++video_writes_;
        }
        // Bytes for ROM or a gap are stored nowhere but still counted off, so later ones keep
        // their places.
        address += static_cast<std::uint32_t>(run);
        bytes += run;
        length -= run;
    }
}

void Memory::fill_slow(std::uint32_t address, std::uint8_t value, std::size_t length) {
    std::uint8_t bytes[256];
    std::fill_n(bytes, std::min(length, sizeof bytes), value);
    while (length > 0) {
        // A fill of 600 bytes goes out as 256, 256 and 88.
        const std::size_t run = std::min(length, sizeof bytes);
        write_block(address, bytes, run);
        address += static_cast<std::uint32_t>(run);
        length -= run;
    }
}

void Memory::write_routed(std::uint32_t offset, const std::uint8_t* bytes, std::size_t length) {
    if (route_.low == 0 && route_.shift == 0) {
        std::copy(bytes, bytes + length, route_.host + offset);
        return;
    }
    // The low bits stay and the rest move up: with low 1 and shift 1, offset 5 lands at (4 << 1) |
    // 1 = 9.
    for (std::size_t i = 0; i < length; ++i, ++offset)
        route_.host[((offset & ~route_.low) << route_.shift) | (offset & route_.low)] = bytes[i];
}

void Memory::load_rom(std::uint32_t address, std::span<const std::uint8_t> bytes) {
    if (address < kRomStart || address + bytes.size() > kSize) {
        throw MachineFault("ROM image outside the ROM area");
    }
    std::copy(bytes.begin(), bytes.end(), bytes_.begin() + address);
}

std::uint8_t Memory::read_slow(std::uint32_t address) {
    if (address >= kVideoStart && address < kVideoEnd) return video_ ? video_->read(address) : 0xFF;
    if (address >= kRomStart) return bytes_[address];
    return 0xFF;  // no memory installed here
}

void Memory::write_slow(std::uint32_t address, std::uint8_t value) {
    // Anything else is dropped, which keeps ROM unchanged.
    if (address >= kVideoStart && address < kVideoEnd && video_) {
        video_->write(address, value);
        ++video_writes_;
    }
}

}  // namespace pc
