// The display adapter and monitor the machine has, as the video BIOS reports them.
#pragma once

namespace pc::vga {

enum class Display {
    vga,       // VGA with an analogue colour monitor (display code 08h)
    vga_mono,  // VGA with an analogue monochrome monitor (07h): the monitor shows green
    ega,       // EGA (04h): the VGA's own BIOS functions are missing
    none,      // a BIOS without the display combination service
};

}  // namespace pc::vga
