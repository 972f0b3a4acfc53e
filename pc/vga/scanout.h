// The displayed picture, built from the VGA's registers and memory.
#pragma once

#include <cstdint>
#include <vector>

#include "pc/machine.h"

namespace pc::vga {

struct Frame {
    int width = 0, height = 0;
    std::vector<std::uint32_t> pixels;  // 0x00RRGGBB, row-major
};

// The picture at its native resolution: 720x400 or 640x400 text, 640x480 (mode 12h),
// 320x200 (mode 13h), 360x480 (unchained). Front ends stretch every mode to 4:3.
Frame scan_out(pc::Machine& machine);
// The same into `frame`, whose buffer is reused (a front end scanning out every retrace).
void scan_out(pc::Machine& machine, Frame& frame);

}  // namespace pc::vga
