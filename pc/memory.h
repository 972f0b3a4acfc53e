// The 1 MiB real-mode address space.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

namespace pc {

// A device that decodes a range of the address space itself (the VGA at A0000h-BFFFFh).
class MemoryWindow {
  public:
    virtual ~MemoryWindow() = default;
    virtual std::uint8_t read(std::uint32_t address) = 0;
    virtual void write(std::uint32_t address, std::uint8_t value) = 0;
    // The bytes written one after the other from `address` up; the range lies in the window.
    virtual void write_block(std::uint32_t address, const std::uint8_t* bytes, std::size_t length) {
        for (std::size_t i = 0; i < length; ++i)
            write(address + static_cast<std::uint32_t>(i), bytes[i]);
    }
};

// A route for writes into the video window straight to the device's memory, for the
// state its registers are in: window address `start + o`, o < `size`, stores its byte at
// host[((o & ~low) << shift) | (o & low)].
struct VideoRoute {
    std::uint8_t* host = nullptr;
    std::uint32_t start = 0, size = 0;  // size 0: no route, every write goes to the window
    std::uint32_t low = 0;
    int shift = 0;
};

class Memory {
  public:
    static constexpr std::uint32_t kSize = 1u << 20;
    static constexpr std::uint32_t kVideoStart = 0xA0000;
    static constexpr std::uint32_t kVideoEnd = 0xC0000;
    static constexpr std::uint32_t kRomStart = 0xC0000;

    explicit Memory(std::uint32_t conventional_bytes);

    static std::uint32_t linear(std::uint16_t segment, std::uint16_t offset) {
        return (std::uint32_t{segment} * 16 + offset) & (kSize - 1);
    }

    std::uint8_t read(std::uint32_t address) {
        address &= kSize - 1;
        if (address < conventional_) return bytes_[address];
        return read_slow(address);
    }
    void write(std::uint32_t address, std::uint8_t value) {
        address &= kSize - 1;
        if (address < conventional_) {
            bytes_[address] = value;
            return;
        }
        if (const std::uint32_t o = address - route_.start; o < route_.size) {
            route_.host[((o & ~route_.low) << route_.shift) | (o & route_.low)] = value;
            ++video_writes_;
            return;
        }
        if (address - kVideoStart < kVideoEnd - kVideoStart && video_) {
            video_->write(address, value);
            ++video_writes_;
            return;
        }
        write_slow(address, value);
    }

    // The same as writing the bytes one by one from `address` up (wrapping at 1 MiB).
    void write_block(std::uint32_t address, const std::uint8_t* bytes, std::size_t length) {
        if (length == 0) return;  // `bytes` may then be null
        if (std::uint8_t* to = straight(address, length)) {
            std::memcpy(to, bytes, length);
            return;
        }
        write_block_slow(address, bytes, length);
    }
    // The same as writing `value` `length` times from `address` up.
    void fill(std::uint32_t address, std::uint8_t value, std::size_t length) {
        if (std::uint8_t* to = straight(address, length)) {
            std::memset(to, value, length);
            return;
        }
        fill_slow(address, value, length);
    }

    // Host pointer to conventional memory for fast loops; the range must lie below the
    // end of conventional memory.
    std::uint8_t* conventional(std::uint32_t address, std::size_t length);
    std::uint32_t conventional_bytes() const { return conventional_; }

    // Puts bytes into the ROM area (C0000h and above), which programs cannot write.
    void load_rom(std::uint32_t address, std::span<const std::uint8_t> bytes);
    void map_video(MemoryWindow* window) {
        video_ = window;
        route_ = {};
    }
    // Writes into the video window so far, a block counting once: while it stands, video
    // memory holds what it held (but for what its device changes itself).
    std::uint64_t video_writes() const { return video_writes_; }
    // Set by the window's device whenever its registers change what a write does; a
    // device not mapped (or no longer) has no say.
    void route_video_writes(const MemoryWindow* from, const VideoRoute& route) {
        if (from == video_) route_ = route;
    }

  private:
    // Where the bytes from `address` up go when they lie one after the other in host
    // memory: all in conventional memory or in a route that maps one to one.
    std::uint8_t* straight(std::uint32_t address, std::size_t length) {
        address &= kSize - 1;
        if (address + length <= conventional_) return bytes_.data() + address;
        const std::uint32_t o = address - route_.start;
        if (o < route_.size && length <= route_.size - o && route_.low == 0 && route_.shift == 0) {
            ++video_writes_;  // the caller writes there
            return route_.host + o;
        }
        return nullptr;
    }
    void write_block_slow(std::uint32_t address, const std::uint8_t* bytes, std::size_t length);
    void fill_slow(std::uint32_t address, std::uint8_t value, std::size_t length);
    // Bytes from route offset `offset` up; the range lies in the route.
    void write_routed(std::uint32_t offset, const std::uint8_t* bytes, std::size_t length);
    std::uint8_t read_slow(std::uint32_t address);
    void write_slow(std::uint32_t address, std::uint8_t value);

    std::uint32_t conventional_;
    std::vector<std::uint8_t> bytes_;
    MemoryWindow* video_ = nullptr;
    VideoRoute route_;
    std::uint64_t video_writes_ = 0;
};

}  // namespace pc
