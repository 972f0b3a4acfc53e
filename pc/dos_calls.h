// Small DOS and BIOS calls that every program's run time makes, over pc/api.h alone. They
// make the calls and nothing more: buffers, error texts and break policies stay each run
// time's own.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "pc/api.h"

namespace pc::calls {

// INT 21h with AX (the other registers as given); the registers it returns.
inline Regs dos(std::uint16_t ax, Regs r = {}) {
    r.ax = ax;
    intr(0x21, r);
    return r;
}

// AH=4Ch: the program ends with `code`.
[[noreturn]] inline void exit(std::uint8_t code) {
    dos(static_cast<std::uint16_t>(0x4C00 | code));
    throw ProgramExit{code};  // DOS does not come back
}

// The BIOS data area's tick count: a dword, 18.2 a second, back to 0 at midnight.
inline constexpr std::uint16_t kBiosData = 0x0040, kTickCount = 0x006C;
inline constexpr std::uint32_t kTicksPerDay = 0x1800B0;

inline std::uint32_t bios_ticks() {
    return peekw(kBiosData, kTickCount) | std::uint32_t{peekw(kBiosData, kTickCount + 2)} << 16;
}

// Ticks from `start` to `now`, across one midnight.
inline std::uint32_t ticks_since(std::uint32_t start, std::uint32_t now) {
    if (now < start) now += kTicksPerDay;
    return now - start;
}

// Timer channel 0's count, latched: it runs down from 65,536 in each tick.
inline std::uint16_t timer_latch() {
    outb(0x43, 0x00);
    std::uint8_t low = inb(0x40);
    return static_cast<std::uint16_t>(low | inb(0x40) << 8);
}

// The environment block at `environment`: NUL-ended NAME=value strings, then an empty one.
inline constexpr std::uint16_t kEnvironmentLimit = 0x8000;  // bytes searched

// The offset of the empty string that ends the strings (0 for a block without any).
inline std::uint16_t environment_end(std::uint16_t environment) {
    std::uint16_t at = 0;
    while (at + 1 < kEnvironmentLimit &&
           (peekb(environment, at) != 0 ||
            peekb(environment, static_cast<std::uint16_t>(at + 1)) != 0))
        ++at;
    return at;
}

// The value of NAME, or nothing when no string sets it.
inline std::optional<std::string> environment_value(std::uint16_t environment,
                                                    std::string_view name) {
    std::string entry;
    for (std::uint16_t at = 0; at < kEnvironmentLimit; ++at) {
        char c = static_cast<char>(peekb(environment, at));
        if (c != 0) {
            entry += c;
            continue;
        }
        if (entry.empty()) break;  // the empty string that ends the block
        if (entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 &&
            entry[name.size()] == '=') {
            return entry.substr(name.size() + 1);
        }
        entry.clear();
    }
    return std::nullopt;
}

// The parameter block of exec (AX=4B00h), as its seven words: the environment (0, a copy
// of the parent's), the command tail, and the two FCBs.
inline std::array<std::uint16_t, 7> exec_block(FarPtr tail, FarPtr fcb1, FarPtr fcb2) {
    return {0, tail.offset, tail.segment, fcb1.offset, fcb1.segment, fcb2.offset, fcb2.segment};
}

}  // namespace pc::calls
