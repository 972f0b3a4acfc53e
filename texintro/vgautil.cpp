#include "texintro/vgautil.h"

#include "pc/api.h"

namespace texintro {

namespace {

void set_video_mode(std::uint8_t mode) {
    pc::Regs r;
    r.ax = mode;  // AH = 00h, set mode
    pc::intr(0x10, r);
}

}  // namespace

void set_mode_13h() {
    set_video_mode(0x13);
}

void set_mode_3() {
    set_video_mode(0x03);
}

void get_list_image(const std::uint8_t* list, ImageRef& ref, std::uint8_t index) {
    const std::uint8_t* position = list;
    ref.width = position[0];
    ref.height = position[1];
    position += 2;
    for (; index > 1; --index) {
        position += static_cast<std::uint16_t>(ref.width * ref.height);
        ref.width = position[0];
        ref.height = position[1];
        position += 2;
    }
    ref.pixels = position;
}

}  // namespace texintro
