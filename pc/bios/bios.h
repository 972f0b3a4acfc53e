// The system BIOS: default vectors, the data area and the timer tick.
#pragma once

#include <cstdint>

#include "pc/machine.h"

namespace pc::bios {

inline constexpr std::uint16_t kDataSegment = 0x0040;
// Offsets in the BIOS data area.
inline constexpr std::uint16_t kMemorySize = 0x0013;  // KiB of conventional memory
inline constexpr std::uint16_t kTickCount = 0x006C;   // dword, ticks since midnight
inline constexpr std::uint16_t kMidnight = 0x0070;    // set when the count rolled over
inline constexpr std::uint32_t kTicksPerDay = 0x1800B0;

// Points every vector at the platform's default handlers, sets up the data area and
// installs the timer interrupt (INT 8, which calls INT 1Ch).
void install_core(Machine& machine);

std::uint32_t tick_count(Machine& machine);
void set_tick_count(Machine& machine, std::uint32_t ticks);

// End of interrupt for a hardware line, slave first where the line is on the slave.
void end_of_interrupt(Machine& machine, int line);

}  // namespace pc::bios
