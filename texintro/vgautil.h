// vgautil: the two video modes and the lookup of one image in a packed image list.
#pragma once

#include <cstdint>

namespace texintro {

// One image of a packed list: width byte, height byte, then width x height pixels.
struct ImageRef {
    std::uint8_t width = 0;
    std::uint8_t height = 0;
    const std::uint8_t* pixels = nullptr;
};

void set_mode_13h();
void set_mode_3();

// Image number `index`, counted from 1 (0 gives the first as well). The list has no count:
// the caller asks only for images it holds.
void get_list_image(const std::uint8_t* list, ImageRef& ref, std::uint8_t index);

}  // namespace texintro
