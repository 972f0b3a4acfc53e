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

// What a scan-out reads: video memory, the registers and the DAC, the chipset's display
// mode and the text blink phase. Comparing them costs a fraction of scanning out, so a
// front end that looks at every retrace scans out only when the picture may have changed.
class PictureInputs {
  public:
    // True when they differ from the last call's (always on the first); they are kept.
    bool changed(pc::Machine& machine);
    // The next call says changed.
    void forget() { registers_.clear(); }

  private:
    std::vector<std::uint8_t> vram_;
    std::uint64_t writes_ = 0, direct_ = 0;  // the counts of video memory's changes then
    std::vector<std::uint8_t> registers_;
    std::vector<std::uint8_t> looked_;  // this call's registers, kept to avoid reallocating
};

}  // namespace pc::vga
