// One frame on the machine: the object reaches the screen only through the 70x70 window,
// over the backdrop the window saved, and the off-screen window is put back after it.
#include <gtest/gtest.h>

#include <vector>

#include "intro_support.h"
#include "texintro/assets.h"
#include "texintro/intro.h"
#include "texintro/rot3d.h"
#include "texintro/vgautil.h"

namespace {

using namespace texintro;

bool in_window(int x, int y) {
    return x >= ANIM_LEFT && x < ANIM_LEFT + ANIM_SIZE && y >= ANIM_TOP && y < ANIM_TOP + ANIM_SIZE;
}

void start_first_frame() {
    build_sin_cos();
    view_distance = VIEW_DISTANCE;
    spin_angle = SPIN_START;
    tilt_angle = 0;
    projection_scale = PROJ_SCALE;
    motion_phase = PHASE_START;
    get_list_image(texture_list.data(), face_textures[0], 1);
    get_list_image(texture_list.data(), face_textures[2], 2);
    get_list_image(texture_list.data(), face_textures[1], 3);
    get_list_image(texture_list.data(), face_textures[3], 4);
}

TEST(AnimationWindow, FrameShowsTheObjectOverTheSavedBackdropAndPutsItBack) {
    intro_test::Pc t;
    start_first_frame();
    offscreen_buffer = pc::conventional(0x3000, 0, OFFSCREEN_SIZE);
    window_background = pc::conventional(0x4000, 0, BACKGROUND_SIZE);
    std::fill_n(offscreen_buffer, OFFSCREEN_SIZE, 0xEE);  // what the allocation happened to hold
    set_mode_13h();
    ASSERT_TRUE(load_iff_picture(backdrop_iff, &backdrop_palette));
    const auto backdrop = intro_test::frame();
    save_window();
    restore_window();
    for (int r = 0; r < ANIM_SIZE; ++r) {
        for (int c = 0; c < ANIM_SIZE; ++c) {
            ASSERT_EQ(window_background[r * ANIM_SIZE + c],
                      backdrop[(ANIM_TOP + r) * SCREEN_WIDTH + ANIM_LEFT + c]);
        }
    }

    // The same frame drawn over the backdrop in host memory.
    std::vector<std::uint8_t> expected = backdrop;
    std::uint8_t* machine_buffer = offscreen_buffer;
    offscreen_buffer = expected.data();
    transform_object();
    order_faces();
    for (std::uint8_t face : face_order) {
        cur_tex_pixels = face_textures[face - 1].pixels;
        cur_tex_width = face_textures[face - 1].width;
        cur_tex_last_row = static_cast<std::uint8_t>(face_textures[face - 1].height - 1);
        draw_face(face);
    }
    offscreen_buffer = machine_buffer;

    draw_frame();
    const auto shown = intro_test::frame();
    int object_pixels = 0;
    for (int y = 0; y < SCREEN_HEIGHT; ++y) {
        for (int x = 0; x < SCREEN_WIDTH; ++x) {
            int i = y * SCREEN_WIDTH + x;
            ASSERT_EQ(shown[i], in_window(x, y) ? expected[i] : backdrop[i]) << x << ", " << y;
            object_pixels += shown[i] != backdrop[i];
        }
    }
    EXPECT_GT(object_pixels, 200);
    for (int r = 0; r < ANIM_SIZE; ++r) {
        for (int c = 0; c < ANIM_SIZE; ++c) {
            ASSERT_EQ(offscreen_buffer[ANIM_OFFSET + r * SCREEN_WIDTH + c],
                      window_background[r * ANIM_SIZE + c]);
        }
    }
}

}  // namespace
