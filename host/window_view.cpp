#include "host/window_view.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "host/display_probe.h"

#ifdef PC_HAVE_X11
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#endif

namespace host {

namespace {

// The size the window system gives the window; false where it cannot be asked.
bool native_size([[maybe_unused]] SDL_Window* window, int& width, int& height) {
#ifdef PC_HAVE_X11
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(info.info.x11.display, info.info.x11.window, &attributes)) {
        return false;
    }
    width = attributes.width;
    height = attributes.height;
    return true;
#else
    (void)width;
    (void)height;
    return false;
#endif
}

int ceil_div(int a, int b) {
    return (a + b - 1) / b;
}

// The largest whole step of 640x480 that leaves room for the window's frame.
int fitting_scale() {
    SDL_Rect usable;
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0) return 1;
    constexpr int kDecoration = 48;
    int scale = std::min(usable.w / kBaseWidth, (usable.h - kDecoration) / kBaseHeight);
    return std::max(scale, 1);
}

// A GL that rasterises on the CPU (as on a machine without a GPU, or under Xvfb) costs
// several times what SDL's own software renderer does for the same picture.
bool renders_on_the_cpu(SDL_Renderer* renderer) {
    SDL_RendererInfo info{};
    if (SDL_GetRendererInfo(renderer, &info) != 0 || !info.name) return false;
    std::string name = info.name;
    if (name.rfind("opengl", 0) != 0) return false;
    using GetString = const unsigned char* (*)(unsigned);
    constexpr unsigned kGlRenderer = 0x1F01;
    auto get_string = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    const unsigned char* gl = get_string ? get_string(kGlRenderer) : nullptr;
    if (!gl) return false;
    std::string rasteriser = reinterpret_cast<const char*>(gl);
    for (const char* cpu : {"llvmpipe", "softpipe", "swrast"}) {
        if (rasteriser.find(cpu) != std::string::npos) return true;
    }
    return false;
}

std::runtime_error sdl_error(const std::string& what) {
    return std::runtime_error(what + ": " + SDL_GetError());
}

}  // namespace

QuietStderr::QuietStderr() {
    std::fflush(stderr);
    saved_ = ::dup(STDERR_FILENO);
    int nowhere = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved_ >= 0 && nowhere >= 0) ::dup2(nowhere, STDERR_FILENO);
    if (nowhere >= 0) ::close(nowhere);
}

QuietStderr::~QuietStderr() {
    if (saved_ < 0) return;
    std::fflush(stderr);
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
}

bool open_video(std::string* why) {
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    const char* chosen = SDL_getenv("SDL_VIDEODRIVER");
    std::string driver = chosen ? chosen : "";
    DisplayServer only = driver == "x11"       ? DisplayServer::x11
                         : driver == "wayland" ? DisplayServer::wayland
                                               : DisplayServer::none;
    if (driver.empty() || only != DisplayServer::none) {
        DisplayAnswer answer = probe_display(only);
        if (answer.server == DisplayServer::none) {
            if (why) *why = answer.problem;
            return false;
        }
        if (driver.empty()) {
            SDL_SetHint(SDL_HINT_VIDEODRIVER,
                        answer.server == DisplayServer::x11 ? "x11" : "wayland");
        }
    }
    QuietStderr quiet;
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) return true;
    if (why) *why = std::string("no video: ") + SDL_GetError();
    return false;
}

bool shows_on_a_display() {
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver) return false;
    const char* chosen = SDL_getenv("SDL_VIDEODRIVER");
    if (chosen && *chosen) return true;
    std::string name = driver;
    return name != "offscreen" && name != "dummy" && name != "evdev";
}

Placement place_picture(int frame_width, int frame_height, int area_width, int area_height) {
    Placement p{};
    if (area_width * 3 <= area_height * 4) {
        p.picture.w = area_width;
        p.picture.h = area_width * 3 / 4;
    } else {
        p.picture.h = area_height;
        p.picture.w = area_height * 4 / 3;
    }
    p.picture.x = (area_width - p.picture.w) / 2;
    p.picture.y = (area_height - p.picture.h) / 2;
    p.prescale_x = std::max(1, ceil_div(p.picture.w, std::max(frame_width, 1)));
    p.prescale_y = std::max(1, ceil_div(p.picture.h, std::max(frame_height, 1)));
    return p;
}

View::View(const std::string& title, int scale) {
    std::string why;
    if (!open_video(&why)) throw std::runtime_error(why);
    if (!shows_on_a_display()) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        throw std::runtime_error("no display to open a window on");
    }
    int fits = fitting_scale();
    if (scale > fits) {
        std::fprintf(stderr, "window: PC_SCALE=%d is larger than the desktop; using %d\n", scale,
                     fits);
        scale = fits;
    }
    if (scale <= 0) scale = fits;
    QuietStderr quiet;
    window_ = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                               kBaseWidth * scale, kBaseHeight * scale,
                               SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!window_) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        throw sdl_error("no window");
    }
    // No vsync: the machine presents at its own retraces, limited to the host's rate.
    renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED);
    bool user_chose = SDL_GetHint(SDL_HINT_RENDER_DRIVER) != nullptr;
    if (renderer_ && !user_chose && renders_on_the_cpu(renderer_)) {
        SDL_DestroyRenderer(renderer_);
        renderer_ = nullptr;
    }
    if (!renderer_) {
        // SDL's own frame buffer (shared memory on X), not one behind a renderer.
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        if (user_chose || !SDL_GetWindowSurface(window_)) {
            renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
        }
    }
    software_ = renderer_ && renderer_name() == "software";
    if (!renderer_ && !SDL_GetWindowSurface(window_)) {
        SDL_DestroyWindow(window_);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        throw sdl_error("no renderer");
    }
    SDL_StopTextInput();
}

View::~View() {
    if (prescaled_texture_) SDL_DestroyTexture(prescaled_texture_);
    if (frame_texture_) SDL_DestroyTexture(frame_texture_);
    if (renderer_) SDL_DestroyRenderer(renderer_);
    SDL_DestroyWindow(window_);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

bool View::show(const pc::vga::Frame& frame) {
    if (frame.width <= 0 || frame.height <= 0) return false;
    if (!renderer_) return draw_on_surface(frame);
    bool same =
        frame.width == frame_width_ && frame.height == frame_height_ && frame.pixels == shown_;
    if (same && !dirty_) return false;
    if (!same && !upload(frame)) return false;
    render();
    dirty_ = false;
    return true;
}

// False when the renderer cannot take a frame of this size; the window then keeps what
// it showed.
bool View::upload(const pc::vga::Frame& frame) {
    if (frame.width != frame_width_ || frame.height != frame_height_ || !frame_texture_) {
        if (frame_texture_) SDL_DestroyTexture(frame_texture_);
        frame_texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888,
                                           SDL_TEXTUREACCESS_STREAMING, frame.width, frame.height);
        frame_width_ = frame_height_ = 0;
        if (!frame_texture_) {
            if (!upload_failed_) {
                std::fprintf(stderr, "window: no %dx%d picture: %s\n", frame.width, frame.height,
                             SDL_GetError());
            }
            upload_failed_ = true;
            return false;
        }
        SDL_SetTextureScaleMode(frame_texture_, SDL_ScaleModeNearest);
        frame_width_ = frame.width;
        frame_height_ = frame.height;
    }
    SDL_UpdateTexture(frame_texture_, nullptr, frame.pixels.data(),
                      frame.width * static_cast<int>(sizeof(std::uint32_t)));
    shown_ = frame.pixels;
    return true;
}

void View::render() {
    int width = 0, height = 0;
    SDL_GetRendererOutputSize(renderer_, &width, &height);
    int real_width = 0, real_height = 0, shift_down = 0;
    if (size_not_given(real_width, real_height)) {
        // GL counts from the bottom of the drawable SDL assumes, which is taller.
        if (!software_) shift_down = std::max(height - real_height, 0);
        width = real_width;
        height = real_height;
    }
    Placement p = place_picture(frame_width_, frame_height_, width, height);
    p.picture.y += shift_down;
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    int big_width = frame_width_ * p.prescale_x;
    int big_height = frame_height_ * p.prescale_y;
    // Smoothing on the CPU would cost more than all the rest: one whole step there.
    if (software_ || (big_width == p.picture.w && big_height == p.picture.h)) {
        SDL_RenderCopy(renderer_, frame_texture_, nullptr, &p.picture);
    } else if (SDL_Texture* big = prescaled(big_width, big_height)) {
        SDL_SetRenderTarget(renderer_, big);
        SDL_RenderCopy(renderer_, frame_texture_, nullptr, nullptr);
        SDL_SetRenderTarget(renderer_, nullptr);
        SDL_RenderCopy(renderer_, big, nullptr, &p.picture);
    } else {
        SDL_RenderCopy(renderer_, frame_texture_, nullptr, &p.picture);
    }
    SDL_RenderPresent(renderer_);
}

// The frame's changed part stretched onto the window's surface, and only that part sent to
// the display; all of it, and the bars, after the window's size or the frame's changed.
bool View::draw_on_surface(const pc::vga::Frame& frame) {
    SDL_Surface* surface = SDL_GetWindowSurface(window_);
    if (!surface) {
        if (!upload_failed_) std::fprintf(stderr, "window: no picture: %s\n", SDL_GetError());
        upload_failed_ = true;
        return false;
    }
    int width = surface->w, height = surface->h, real_width = 0, real_height = 0;
    if (size_not_given(real_width, real_height)) {
        width = std::min(width, real_width);
        height = std::min(height, real_height);
    }
    const SDL_Rect picture = place_picture(frame.width, frame.height, width, height).picture;
    const bool laid_out = frame.width == frame_width_ && frame.height == frame_height_ &&
                          SDL_RectEquals(&picture, &picture_) && stretch_;
    if (!laid_out || surface != surface_ || surface->w != surface_width_ ||
        surface->h != surface_height_) {
        dirty_ = true;
    }
    Area part{0, 0, frame.width, frame.height};
    if (!dirty_) {
        part = changed_area(frame.pixels.data(), shown_.data(), frame.width, frame.height);
        if (part.empty()) return false;
    }
    if (!laid_out) stretch_.emplace(frame.width, frame.height, picture.w, picture.h);
    if (dirty_) SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));

    const Area area = stretch_->covering(part);
    if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
    auto* at = static_cast<std::uint8_t*>(surface->pixels) + picture.y * surface->pitch +
               picture.x * surface->format->BytesPerPixel;
    const Uint32 format = surface->format->format;
    if (format == SDL_PIXELFORMAT_RGB888 || format == SDL_PIXELFORMAT_ARGB8888) {
        stretch_->draw(frame.pixels.data(), part, reinterpret_cast<std::uint32_t*>(at),
                       surface->pitch / 4);
    } else {
        converted_.resize(static_cast<std::size_t>(picture.w) * picture.h);
        stretch_->draw(frame.pixels.data(), part, converted_.data(), picture.w);
        SDL_ConvertPixels(area.width, area.height, SDL_PIXELFORMAT_RGB888,
                          &converted_[static_cast<std::size_t>(area.y) * picture.w + area.x],
                          picture.w * 4, format,
                          at + area.y * surface->pitch + area.x * surface->format->BytesPerPixel,
                          surface->pitch);
    }
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);

    if (dirty_) {
        SDL_UpdateWindowSurface(window_);
    } else {
        const SDL_Rect changed{picture.x + area.x, picture.y + area.y, area.width, area.height};
        SDL_UpdateWindowSurfaceRects(window_, &changed, 1);
    }
    shown_ = frame.pixels;
    frame_width_ = frame.width;
    frame_height_ = frame.height;
    surface_ = surface;
    surface_width_ = surface->w;
    surface_height_ = surface->h;
    picture_ = picture;
    dirty_ = false;
    return true;
}

// The whole-factor enlargement as a render target; null when the renderer has none.
SDL_Texture* View::prescaled(int width, int height) {
    if (prescaled_texture_ && width == prescaled_width_ && height == prescaled_height_) {
        return prescaled_texture_;
    }
    if (prescaled_texture_) SDL_DestroyTexture(prescaled_texture_);
    prescaled_texture_ = nullptr;
    if (!SDL_RenderTargetSupported(renderer_)) return nullptr;
    prescaled_texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888,
                                           SDL_TEXTUREACCESS_TARGET, width, height);
    if (!prescaled_texture_) return nullptr;
    SDL_SetTextureScaleMode(prescaled_texture_, SDL_ScaleModeLinear);
    prescaled_width_ = width;
    prescaled_height_ = height;
    return prescaled_texture_;
}

void View::toggle_fullscreen() {
    if (fullscreen()) {
        leave_fullscreen();
        return;
    }
    SDL_GetWindowSize(window_, &windowed_width_, &windowed_height_);
    SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN_DESKTOP);
    SDL_ShowCursor(SDL_DISABLE);
    dirty_ = true;
    size_pending_ = true;
    fullscreen_check_due_ = true;
    fullscreen_check_at_ = SDL_GetTicks() + kGrantWaitMs;
}

// SDL takes the size it asked for as the window's; the window keeps its own where nothing
// grants it, and SDL's stays behind when full screen ends, unless set again.
void View::leave_fullscreen() {
    SDL_SetWindowFullscreen(window_, 0);
    if (windowed_width_ > 0) SDL_SetWindowSize(window_, windowed_width_, windowed_height_);
    SDL_ShowCursor(SDL_ENABLE);
    dirty_ = true;
    size_pending_ = false;
    fullscreen_check_due_ = false;
}

// SDL takes the full screen's size as the window's the moment it asks for it: until the
// window system has given the window that size, the picture is laid out for the size the
// window still has (its top left part of what SDL draws).
bool View::size_not_given(int& real_width, int& real_height) {
    if (!size_pending_) return false;
    int width = 0, height = 0;
    SDL_GetWindowSize(window_, &width, &height);
    if (native_size(window_, real_width, real_height) &&
        (real_width != width || real_height != height)) {
        return true;
    }
    size_pending_ = false;
    return false;
}

void View::check_fullscreen() {
    if (!fullscreen_check_due_ || !SDL_TICKS_PASSED(SDL_GetTicks(), fullscreen_check_at_)) return;
    fullscreen_check_due_ = false;
    if (!fullscreen()) return;
    int width = 0, height = 0, real_width = 0, real_height = 0;
    SDL_GetWindowSize(window_, &width, &height);
    if (!native_size(window_, real_width, real_height)) return;
    if (real_width == width && real_height == height) return;
    std::fprintf(stderr, "window: the desktop did not grant full screen\n");
    leave_fullscreen();
}

bool View::fullscreen() const {
    return (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) ==
           SDL_WINDOW_FULLSCREEN_DESKTOP;
}

std::string View::renderer_name() const {
    if (!renderer_) return "window surface";
    SDL_RendererInfo info{};
    return SDL_GetRendererInfo(renderer_, &info) == 0 && info.name ? info.name : "";
}

int View::refresh_hz() const {
    SDL_DisplayMode mode;
    int display = SDL_GetWindowDisplayIndex(window_);
    if (display < 0 || SDL_GetCurrentDisplayMode(display, &mode) != 0 || mode.refresh_rate <= 0) {
        return 60;
    }
    return mode.refresh_rate;
}

}  // namespace host
