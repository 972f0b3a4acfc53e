// What the virtual PC hands to the host front end, and asks of it.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <string_view>
#include <thread>

namespace pc {

class HostLink {
  public:
    using WallTime = std::chrono::steady_clock::time_point;

    virtual ~HostLink() = default;
    // Real-time pacing: the machine has nothing to do before `until`. May return earlier,
    // for instance when host input arrived.
    virtual void idle_until(WallTime until) { std::this_thread::sleep_until(until); }
    // A vertical retrace began: a front end may present the frame now.
    virtual void vertical_retrace() {}
    // Bytes the sound card played: unsigned 8-bit, two channels interleaved when stereo.
    virtual void audio(std::span<const std::uint8_t> /*bytes*/, int /*rate*/, int /*channels*/) {}
    // Text written through the DOS console, for a transcript.
    virtual void console(std::string_view /*text*/) {}
};

}  // namespace pc
