// The animation's start as the intro makes it, for the tests and the benchmark that run its
// frames without the rest of the program.
#pragma once

#include "pc/api.h"
#include "texintro/assets.h"
#include "texintro/iffpic.h"
#include "texintro/intro.h"
#include "texintro/rot3d.h"
#include "texintro/vgautil.h"

namespace intro_test {

// The object at its start, with the faces' textures.
inline void start_object() {
    texintro::build_sin_cos();
    texintro::start_motion(texintro::texture_list.data());
}

// And the backdrop in mode 13h with the window saved and drawn, the buffers in conventional
// memory at 3000h and 4000h.
inline void start_animation() {
    using namespace texintro;
    start_object();
    offscreen_buffer = pc::conventional(0x3000, 0, OFFSCREEN_SIZE);
    window_background = pc::conventional(0x4000, 0, BACKGROUND_SIZE);
    set_mode_13h();
    load_iff_picture(backdrop_iff, &backdrop_palette);
    save_window();
    restore_window();
}

}  // namespace intro_test
