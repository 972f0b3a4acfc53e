// A frame and a DAC for fuzzing the picture loader alone: every write is checked.
#pragma once

#include <array>
#include <cstdint>

namespace fuzz {

struct Platform {
    std::array<std::uint8_t, 64000> frame{};
    int frame_writes = 0;  // pixels written
    int dac_index_writes = 0;
    int dac_data_writes = 0;
};

Platform& platform();
void reset_platform();

}  // namespace fuzz
