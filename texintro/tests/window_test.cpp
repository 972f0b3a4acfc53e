// One frame on the machine: the object reaches the screen only through the 70x70 window,
// over the backdrop the window saved, and the off-screen window is put back after it.
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <vector>

#include "animation.h"
#include "intro_support.h"
#include "texintro/assets.h"
#include "texintro/intro.h"
#include "texintro/rot3d.h"
#include "texintro/vgautil.h"

#ifdef PC_HAVE_SDL2
#include <SDL.h>

#include "host/window.h"
#include "host/window_view.h"
#include "pc/vga/scanout.h"
#include "tests/host/xvfb.h"
#endif

namespace {

using namespace texintro;

bool in_window(int x, int y) {
    return x >= ANIM_LEFT && x < ANIM_LEFT + ANIM_SIZE && y >= ANIM_TOP && y < ANIM_TOP + ANIM_SIZE;
}

TEST(AnimationWindow, FrameShowsTheObjectOverTheSavedBackdropAndPutsItBack) {
    intro_test::Pc t;
    intro_test::start_object();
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

#ifdef PC_HAVE_SDL2

// The 70x70 window of a 320x200 frame (0x00RRGGBB).
using WindowPixels = std::vector<std::uint32_t>;

WindowPixels window_of(const pc::vga::Frame& frame) {
    WindowPixels w;
    for (int y = ANIM_TOP; y < ANIM_TOP + ANIM_SIZE; ++y)
        for (int x = ANIM_LEFT; x < ANIM_LEFT + ANIM_SIZE; ++x)
            w.push_back(frame.pixels[y * 320 + x]);
    return w;
}

// The same pixels on the screen: the picture is the window's 640x480, each frame pixel
// taken at its centre.
WindowPixels window_on_screen(const xvfb::Image& screen, SDL_Window* window) {
    int wx = 0, wy = 0;
    SDL_GetWindowPosition(window, &wx, &wy);
    SDL_Rect p = host::place_picture(320, 200, host::kBaseWidth, host::kBaseHeight).picture;
    WindowPixels w;
    for (int y = ANIM_TOP; y < ANIM_TOP + ANIM_SIZE; ++y) {
        for (int x = ANIM_LEFT; x < ANIM_LEFT + ANIM_SIZE; ++x) {
            int sx = wx + p.x + (2 * x + 1) * p.w / 640, sy = wy + p.y + (2 * y + 1) * p.h / 400;
            bool inside = sx >= 0 && sy >= 0 && sx < screen.width && sy < screen.height;
            w.push_back(inside ? screen.at(sx, sy) : 0xFFFFFFFF);
        }
    }
    return w;
}

// Pixels of `seen` that differ from `top`'s rows above some row and `bottom`'s from there
// on, at the row that makes them fewest.
int torn_difference(const WindowPixels& top, const WindowPixels& bottom, const WindowPixels& seen) {
    std::vector<int> top_rows(ANIM_SIZE), bottom_rows(ANIM_SIZE);
    for (std::size_t i = 0; i < seen.size(); ++i) {
        top_rows[i / ANIM_SIZE] += top[i] != seen[i];
        bottom_rows[i / ANIM_SIZE] += bottom[i] != seen[i];
    }
    int best = 1 << 30;
    for (int split = 0; split <= ANIM_SIZE; ++split) {
        int n = 0;
        for (int r = 0; r < ANIM_SIZE; ++r) n += r < split ? top_rows[r] : bottom_rows[r];
        best = std::min(best, n);
    }
    return best;
}

// The intro in the window in real time, on an X server of the test's own. Screenshots
// taken while it runs each show a frame it drew, in the order of the motion, and a few
// frames apart: the object turns at the machine's drawing speed, not the host's.
TEST(AnimationWindow, ScreenshotsShowTheRotationTurningInMotionOrder) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "real time needs an optimised build";
#endif
    xvfb::VirtualDisplay display;
    if (!display.ok()) GTEST_SKIP() << display.problem();
    if (!display.screenshot()) GTEST_SKIP() << "no screenshots: xwd and xwdtopnm are needed";
    setenv("DISPLAY", display.name().c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    unsetenv("SDL_RENDER_DRIVER");

    pc::BoardConfig config = intro_test::board();
    config.machine.pacing = pc::Pacing::realtime;
    host::Settings settings;
    settings.window_scale = 1;
    [[maybe_unused]] xvfb::LibraryLeaksIgnored ignored;
    host::Window window(settings);
    intro_test::Intro intro(config);
    intro.machine->set_host(&window);
    window.start(*intro.machine);

    struct Drawn {
        int frame;
        WindowPixels pixels;
    };
    struct Shot {
        std::chrono::steady_clock::time_point at;
        int shown;  // the frame the screen shows, 0 when it shows none drawn before it
    };
    // The frame among those drawn (the latest first) that the screen shows. The intro does
    // not wait for the retrace, so the screen may show the top rows of one frame over the
    // bottom rows of the one before (the window scanned out while the copy ran).
    auto frame_on_screen = [&](const std::deque<Drawn>& drawn, const xvfb::Image& screen) {
        WindowPixels seen = window_on_screen(screen, window.view().window());
        for (std::size_t i = drawn.size(); i-- > 1;) {
            if (torn_difference(drawn[i].pixels, drawn[i - 1].pixels, seen) * 50 <=
                static_cast<int>(seen.size()))
                return drawn[i].frame;
        }
        return 0;
    };
    constexpr std::size_t kShots = 10;
    std::deque<Drawn> drawn;  // the latest frames
    std::vector<Shot> shots;
    int frames = 0;
    auto next_shot = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    pc::FarPtr bios = intro.machine->vector(0x16);
    intro.machine->set_vector(0x16, intro.machine->bind_platform([&, bios](pc::Regs& r) {
        if (r.ah() == 0x01 && shots.size() < kShots) {  // a frame was shown
            drawn.push_back({++frames, window_of(pc::vga::scan_out(*intro.machine))});
            if (drawn.size() > 60) drawn.pop_front();
            auto now = std::chrono::steady_clock::now();
            if (now >= next_shot) {
                if (auto screen = display.screenshot()) {
                    shots.push_back({now, frame_on_screen(drawn, *screen)});
                }
                next_shot = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
                if (shots.size() == kShots) pc::press_key(*intro.machine, "space");
            }
        }
        intro.machine->jump(bios, r);
    }));
    int status = host::run_entry(*intro.machine, texintro::run_intro);
    window.finish(*intro.machine);
    intro.machine->set_host(nullptr);
    EXPECT_EQ(status, 0);
    ASSERT_EQ(shots.size(), kShots);
    for (std::size_t i = 0; i < shots.size(); ++i) {
        EXPECT_NE(shots[i].shown, 0) << "shot " << i << " shows none of the frames drawn before it";
        if (i > 0) {
            EXPECT_GT(shots[i].shown, shots[i - 1].shown) << "shot " << i;
        }
    }
    double seconds = std::chrono::duration<double>(shots.back().at - shots.front().at).count();
    double rate = (shots.back().shown - shots.front().shown) / seconds;
    EXPECT_GT(rate, 40) << "frames a second between the shots";
    EXPECT_LT(rate, 400) << "frames a second between the shots";
}

#endif

}  // namespace
