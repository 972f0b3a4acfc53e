// The window and its picture: every mode fills the same 4:3 rectangle, as on a monitor.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/window_stretch.h"
#include "pc/vga/scanout.h"

namespace host {

// Where a frame goes in a window's drawable area. The frame is first enlarged by whole
// factors (every source pixel a block of equal pixels), then smoothed to the picture's
// size, so pixels stay sharp and even; where the picture is a whole multiple of the frame
// the second step changes nothing. Without a GPU the frame goes to the picture's size in
// one nearest-pixel step, on the CPU.
struct Placement {
    SDL_Rect picture;  // the largest 4:3 rectangle, centred
    int prescale_x, prescale_y;
};
Placement place_picture(int frame_width, int frame_height, int area_width, int area_height);

// Standard error sent nowhere for its scope: what libraries print while SDL opens its
// video and sound is not passed on (a failure is reported in one line of ours).
class QuietStderr {
  public:
    QuietStderr();
    ~QuietStderr();
    QuietStderr(const QuietStderr&) = delete;
    QuietStderr& operator=(const QuietStderr&) = delete;

  private:
    int saved_ = -1;
};

// Initialises SDL's video on the display that answers (see probe_display), SDL's driver
// pinned to it unless SDL_VIDEODRIVER chose one; SDL installs no signal handlers. False,
// with the reason in `why` when given, when there is none.
bool open_video(std::string* why);

// Whether SDL's video shows on a display: not its offscreen or dummy drivers (which it
// falls back to without one), unless SDL_VIDEODRIVER chose them. Video must be initialised.
bool shows_on_a_display();

// The window is sized in steps of this, the 4:3 size of a VGA picture.
inline constexpr int kBaseWidth = 640;
inline constexpr int kBaseHeight = 480;

class View {
  public:
    // `scale` steps of 640x480; 0, or more than fits, chooses the largest that fits the
    // desktop (the latter with a note on standard error). Throws
    // std::runtime_error when no window can be opened.
    View(const std::string& title, int scale);
    ~View();
    View(const View&) = delete;
    View& operator=(const View&) = delete;

    // Shows `frame`; false when it is the frame already shown and nothing needs redrawing.
    bool show(const pc::vga::Frame& frame);
    // The window was exposed or resized: the next show() draws even an unchanged frame.
    void redraw_needed() { dirty_ = true; }
    bool redraw_pending() const { return dirty_; }

    // Desktop full screen, asked of the desktop: one that does not grant it (an X server
    // without a window manager keeps the window's size) is undone at check_fullscreen(),
    // kGrantWaitMs later, and the window gets its size back.
    void toggle_fullscreen();
    bool fullscreen() const;
    void check_fullscreen();
    Uint32 window_id() const { return SDL_GetWindowID(window_); }
    SDL_Window* window() const { return window_; }
    // The host display's refresh rate, 60 when it does not say.
    int refresh_hz() const;
    // SDL's renderer, or "window surface" where the picture is drawn here.
    std::string renderer_name() const;

  private:
    static constexpr Uint32 kGrantWaitMs = 300;

    void leave_fullscreen();
    bool size_not_given(int& real_width, int& real_height);
    bool upload(const pc::vga::Frame& frame);
    void render();
    bool draw_on_surface(const pc::vga::Frame& frame);
    SDL_Texture* prescaled(int width, int height);

    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;  // null: the picture is drawn on the window's surface
    SDL_Texture* frame_texture_ = nullptr;
    SDL_Texture* prescaled_texture_ = nullptr;
    int frame_width_ = 0, frame_height_ = 0;
    int prescaled_width_ = 0, prescaled_height_ = 0;
    std::vector<std::uint32_t> shown_;
    bool dirty_ = true;
    int windowed_width_ = 0, windowed_height_ = 0;
    bool fullscreen_check_due_ = false;
    bool size_pending_ = false;  // full screen asked for, its size not yet given
    Uint32 fullscreen_check_at_ = 0;
    bool software_ = false;       // SDL's own renderer: scaled nearest, in one step
    bool upload_failed_ = false;  // said once
    // Drawing on the window's surface: the picture as laid out when last drawn, the stretch
    // to it, and the picture's pixels where the surface has another format than the frame's.
    SDL_Surface* surface_ = nullptr;
    int surface_width_ = 0, surface_height_ = 0;
    SDL_Rect picture_{};
    std::optional<Stretch> stretch_;
    std::vector<std::uint32_t> converted_;
};

}  // namespace host
