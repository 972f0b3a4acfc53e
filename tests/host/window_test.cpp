// The window front end on an X server of the test's own (Xvfb), with SDL's dummy audio.
#include <gtest/gtest.h>

#ifdef PC_HAVE_SDL2

#include <SDL.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/runner.h"
#include "host/stop_signals.h"
#include "host/window.h"
#include "pc/api.h"
#include "pc/vga/scanout.h"
#include "tests/host/xvfb.h"
#include "tests/support.h"
#include "tests/vga_drawing.h"

#ifdef PC_HAVE_X11
#include <X11/Xlib.h>
#undef None  // X's names that meet the test's own
#undef Status
#undef Bool
#endif

namespace {

using pc::Regs;
using xvfb::Image;
using xvfb::LibraryLeaksIgnored;
using xvfb::VirtualDisplay;

// A rectangle in pixels of the screenshot, given by its top left corner and size. A box of four
// zeros stands for a screen with nothing lit.
struct Box {
    int x, y, width, height;
    bool operator==(const Box&) const = default;
};

// GoogleTest prints a box through this when a comparison fails, in X's geometry form: a 640x480
// box at the corner reads 640x480+0+0.
std::ostream& operator<<(std::ostream& os, const Box& b) {
    return os << b.width << 'x' << b.height << '+' << b.x << '+' << b.y;
}

// The bounding box of everything that is not black.
Box lit_area(const Image& image) {
    // The bounds start inside out, so the first lit pixel sets all four, and x1 still at -1 after
    // the loops means that none was lit. Black pixels inside the picture do no harm, but a black
    // outer row or column would make the box too small, so the test pictures have to be coloured
    // up to their edges.
    int x0 = image.width, y0 = image.height, x1 = -1, y1 = -1;
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            if (image.at(x, y) == 0) continue;
            x0 = std::min(x0, x);
            x1 = std::max(x1, x);
            y0 = std::min(y0, y);
            y1 = std::max(y1, y);
        }
    }
    if (x1 < 0) return {0, 0, 0, 0};
    // Both ends are lit pixels, so the size is the difference plus one: columns 0 to 639 are 640
    // wide.
    return {x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

// One X server serves a whole suite, while each test gets a machine and a window of its own. When
// the server did not start, SetUp skips before window_ is made, so code that runs after a skip has
// to allow for a null window.
class WindowTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { display_ = new VirtualDisplay; }
    static void TearDownTestSuite() {
        delete display_;
        display_ = nullptr;
    }

    void SetUp() override {
        if (!display_->ok()) GTEST_SKIP() << display_->problem();
        // The environment has to be in place before the window is built below, as SDL looks at
        // these variables when it picks its video, audio and render drivers.
        setenv("DISPLAY", display_->name().c_str(), 1);
        setenv("SDL_VIDEODRIVER", "x11", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        if (const char* driver = renderer()) {
            setenv("SDL_RENDER_DRIVER", driver, 1);
        } else {
            // The variable lasts as long as the process, so a driver asked for by an earlier test
            // has to be taken out again.
            unsetenv("SDL_RENDER_DRIVER");
        }
        host::Settings settings;
        settings.window_scale = 1;
        [[maybe_unused]] LibraryLeaksIgnored ignored;
        window_ = std::make_unique<host::Window>(settings);
        pc_.machine->set_host(window_.get());
        window_->start(machine());
    }

    void TearDown() override {
        // TearDown runs after a skipped SetUp too, and then there is no window to finish.
        if (!window_) return;
        // The order matters: the window finishes while the machine is still attached to it, then
        // the machine lets go of its host, and last the window is destroyed. Otherwise the machine
        // would be left pointing at a destroyed window.
        window_->finish(machine());
        pc_.machine->set_host(nullptr);
        window_.reset();
    }

    // The SDL renderer to ask for; null leaves the choice to the front end.
    virtual const char* renderer() const { return nullptr; }
    pc::Machine& machine() { return *pc_.machine; }
    host::Window& window() { return *window_; }

    // Redraws until the screen shows a picture in `expected` (X draws asynchronously).
    Image screen_showing(Box expected) {
        Image shot;
        // Up to a hundred tries with 10 ms between them give the server at least a second. If the
        // picture never matches, the last shot is returned all the same, so the caller's
        // comparison fails with the box that was really on the screen.
        for (int attempt = 0; attempt < 100; ++attempt) {
            window().handle_events();
            window().view().redraw_needed();
            window().present();
            SDL_Delay(10);
            auto image = display_->screenshot();
            if (!image) {
                ADD_FAILURE() << "no screenshot: xwd and xwdtopnm are needed";
                return shot;
            }
            shot = std::move(*image);
            if (lit_area(shot) == expected) break;
        }
        return shot;
    }

    // Static, because the suite's set-up and tear-down are. The derived fixtures use the same
    // pointer, which works since suites run one after another and each creates and deletes its own
    // server.
    static VirtualDisplay* display_;
    test::Pc pc_;
    std::unique_ptr<host::Window> window_;
};

VirtualDisplay* WindowTest::display_ = nullptr;

// Calls the video BIOS, INT 10h: the high byte of ax is the function and the low byte its
// argument, so 0x0013 sets mode 13h. The registers come back as the call left them.
Regs video(std::uint16_t ax, std::uint16_t cx = 0) {
    Regs r;
    r.ax = ax;
    r.cx = cx;
    pc::intr(0x10, r);
    return r;
}

// Test pictures: one colour over the whole frame and another in its top left quarter, so
// that the picture's extent and its orientation both show on the screen.
void draw_mode_13h() {
    video(0x0013);
    // Mode 13h has one byte to a pixel, so 320 * 200 bytes of colour 1 cover the screen. The next
    // line lays colour 4 over the left 160 pixels of the upper 100 rows.
    pc::fill(0xA000, 0, 1, 320 * 200);
    for (int y = 0; y < 100; ++y) pc::fill(0xA000, static_cast<std::uint16_t>(320 * y), 4, 160);
}

void draw_mode_x() {
    vga_drawing::set_mode_x();
    // The word write puts index 2, the map mask, in the low byte and 0Fh in the high one. With all
    // planes enabled a byte written sets four neighbouring pixels, so a row of 360 takes 90 bytes
    // and its left half 45.
    pc::outw(0x3C4, 0x0F02);  // all four planes
    pc::fill(0xA000, 0, 1, 90 * 480);
    for (int y = 0; y < 240; ++y) pc::fill(0xA000, static_cast<std::uint16_t>(90 * y), 4, 45);
}

void draw_text_80x25() {
    video(0x0003);
    video(0x0100, 0x2000);  // no cursor
    for (int row = 0; row < 25; ++row) {
        for (int col = 0; col < 80; ++col) {
            // A character cell is two bytes, the character and then its attribute: row 1, column 0
            // is at offset 160.
            auto offset = static_cast<std::uint16_t>((row * 80 + col) * 2);
            pc::pokeb(0xB800, offset, ' ');
            // A space shows nothing but its background, which is bits 4 to 6 of the attribute: 4
            // for 0x4F and 1 for 0x1F, the same colour numbers as in the graphics pictures. Twelve
            // of the 25 rows are coloured, so the sampling point at a quarter of the height falls
            // well inside.
            pc::pokeb(0xB800, offset + 1, row < 12 && col < 40 ? 0x4F : 0x1F);
        }
    }
}

// A way to draw a test picture and the frame size the scan-out must report for it. Text is 720x400
// because its 80 columns are 9 pixels wide and its 25 rows 16 lines high.
struct ModeCase {
    const char* name;
    void (*draw)();
    int width, height;  // of the scanned-out frame
};

const ModeCase kModes[] = {
    {"mode 13h", draw_mode_13h, 320, 200},
    {"Mode X 360x480", draw_mode_x, 360, 480},
    {"80x25 text", draw_text_80x25, 720, 400},
};

// Where the window's picture must be: the largest 4:3 rectangle, centred in the window.
Box picture_in_window(SDL_Window* window, int width, int height) {
    int x = 0, y = 0;
    SDL_GetWindowPosition(window, &x, &y);
    // The frame size of 1x1 stands in for any other, since just the rectangle is used here: the
    // Placement cases below give the same rectangle for different frames in one area. The frame's
    // size matters to the prescale factors, which are ignored.
    host::Placement p = host::place_picture(1, 1, width, height);
    // Screenshots cover the whole screen, so the window's own position is added to the place of
    // the picture within it.
    return {x + p.picture.x, y + p.picture.y, p.picture.w, p.picture.h};
}

// The pictures on each way of drawing them: the front end's choice (SDL's software
// renderer here, as the X server's GL renders on the CPU) and GL, which smooths.
class WindowPictureTest : public WindowTest, public ::testing::WithParamInterface<const char*> {
  protected:
    const char* renderer() const override {
        // The parameter is a C string, so it is compared as a std::string; comparing the pointers
        // would compare addresses. Null for "default" makes the base SetUp clear
        // SDL_RENDER_DRIVER.
        return std::string(GetParam()) == "default" ? nullptr : GetParam();
    }
    void SetUp() override {
        WindowTest::SetUp();
        // A skip in the base SetUp returns from that function alone, so it has to be asked about
        // here before window() follows a pointer that may be null.
        if (IsSkipped() || !renderer()) return;
        // Asking for a renderer does not ensure getting it. If another was chosen the test is
        // skipped, as it would otherwise pass in the name of a renderer it never used.
        if (window().view().renderer_name() != renderer()) {
            GTEST_SKIP() << "no " << renderer() << " renderer on this X server";
        }
    }
};

INSTANTIATE_TEST_SUITE_P(Renderers, WindowPictureTest, ::testing::Values("default", "opengl"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             // The parameter becomes the end of the test's name, so it may hold
                             // just letters, digits and underscores.
                             return std::string(info.param);
                         });

// The three modes follow one another on the same machine and window, so this covers the change
// from one frame size to the next as well.
TEST_P(WindowPictureTest, EveryModeFillsTheSame4To3Picture) {
    for (const ModeCase& mode : kModes) {
        SCOPED_TRACE(mode.name);
        mode.draw();
        // The frame is scanned out straight from the machine to learn the two colours the screen
        // has to show. No palette values need to be written down here.
        pc::vga::Frame frame = pc::vga::scan_out(machine());
        ASSERT_EQ(frame.width, mode.width);
        ASSERT_EQ(frame.height, mode.height);
        // The samples come from the middle of the coloured quarter and of the quarter opposite it,
        // in a 320x200 frame pixels (80,50) and (240,150). They are far from any border, where a
        // smoothing renderer would mix the colours.
        std::uint32_t quarter = frame.pixels[(frame.height / 4) * frame.width + frame.width / 4];
        std::uint32_t rest =
            frame.pixels[(frame.height * 3 / 4) * frame.width + frame.width * 3 / 4];
        ASSERT_NE(quarter, rest);

        Box expected = picture_in_window(window().view().window(), 640, 480);
        Image screen = screen_showing(expected);
        Box lit = lit_area(screen);
        EXPECT_EQ(lit, expected);
        // With nothing lit the box is all zeros and the corner sample below would be at -1, so the
        // case ends after its failed comparison.
        if (lit.width == 0) continue;
        EXPECT_EQ(screen.at(lit.x + lit.width / 4, lit.y + lit.height / 4), quarter);
        EXPECT_EQ(screen.at(lit.x + lit.width * 3 / 4, lit.y + lit.height * 3 / 4), rest);
        // The very last pixel has to have the full colour too: smoothing must not blend the
        // picture's edge with the black around it.
        EXPECT_EQ(screen.at(lit.x + lit.width - 1, lit.y + lit.height - 1), rest);
    }
}

TEST_P(WindowPictureTest, AResizedWindowKeeps4To3WithBlackBars) {
    draw_mode_13h();
    // The shorter side of the window decides. At 800x480 the height allows 480 * 4 / 3 = 640
    // across, which leaves bars of 80 on each side; at 640x700 the width allows 480 down, which
    // leaves 110 above and below.
    const struct {
        int width, height;
        int picture_width, picture_height;
    } sizes[] = {
        {800, 480, 640, 480},   // bars left and right
        {640, 700, 640, 480},   // bars above and below
        {1000, 600, 800, 600},  // 2.5 times 320
        {960, 720, 960, 720},   // 3 times 320 wide, 3.6 times 200 high
    };
    for (const auto& size : sizes) {
        SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
        SDL_SetWindowSize(window().view().window(), size.width, size.height);
        Box expected = picture_in_window(window().view().window(), size.width, size.height);
        // The expected box comes from place_picture, which is itself under test, so its size is
        // first held against the numbers written in the table.
        ASSERT_EQ(expected.width, size.picture_width);
        ASSERT_EQ(expected.height, size.picture_height);
        EXPECT_EQ(lit_area(screen_showing(expected)), expected);
    }
}

TEST(Placement, ThePictureIsTheLargestCentred4To3RectangleEnlargedByWholeFactorsFirst) {
    // The prescale factors are the enlargement on each axis rounded up, and at least 1. For
    // 320x200 on 640x480 that is 2 across and 2.4, so 3, down; for 720x400 it is 0.89, so 1,
    // across and 1.2, so 2, down. In the last case the width is 100 * 4 / 3 cut to 133, and half
    // of the 67 columns left over gives x = 33.
    const struct {
        int frame_width, frame_height, area_width, area_height;
        SDL_Rect picture;
        int prescale_x, prescale_y;
    } cases[] = {
        {320, 200, 640, 480, {0, 0, 640, 480}, 2, 3},        // 2x wide, 2.4x high
        {320, 200, 1280, 960, {0, 0, 1280, 960}, 4, 5},      // 4x wide, 4.8x high
        {360, 480, 640, 480, {0, 0, 640, 480}, 2, 1},        // lines 1:1
        {360, 480, 1280, 960, {0, 0, 1280, 960}, 4, 2},      // lines 2:1
        {720, 400, 640, 480, {0, 0, 640, 480}, 1, 2},        // text shrinks across
        {640, 480, 1920, 1080, {240, 0, 1440, 1080}, 3, 3},  // pillarbox, wholly 3x
        {640, 480, 1280, 1024, {0, 32, 1280, 960}, 2, 2},    // letterbox, wholly 2x
        {320, 200, 200, 100, {33, 0, 133, 100}, 1, 1},       // smaller than the frame
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.frame_width) + "x" + std::to_string(c.frame_height) + " in " +
                     std::to_string(c.area_width) + "x" + std::to_string(c.area_height));
        host::Placement p =
            host::place_picture(c.frame_width, c.frame_height, c.area_width, c.area_height);
        // SDL_Rect has no comparison of its own, so its fields are checked one at a time, which
        // also names the one that is wrong.
        EXPECT_EQ(p.picture.x, c.picture.x);
        EXPECT_EQ(p.picture.y, c.picture.y);
        EXPECT_EQ(p.picture.w, c.picture.w);
        EXPECT_EQ(p.picture.h, c.picture.h);
        EXPECT_EQ(p.prescale_x, c.prescale_x);
        EXPECT_EQ(p.prescale_y, c.prescale_y);
    }
}

// Xvfb has no window manager: the X server keeps the window's size whatever SDL asks for.
TEST_P(WindowPictureTest, AltEnterThatTheDesktopDoesNotGrantLeavesTheWindowAsItWas) {
    draw_mode_13h();
    // The event goes into SDL's queue and has no effect until handle_events takes it out. Fields
    // not set here stay zero.
    auto press = [](SDL_Scancode scancode, bool down) {
        SDL_Event e{};
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.key.keysym.scancode = scancode;
        SDL_PushEvent(&e);
    };
    // Alt has to be down before Enter for the pair to count as the shortcut. All four events are
    // handled in one go, so both keys are up again on return and no modifier is left held for the
    // next call.
    auto alt_enter = [&](SDL_Scancode alt, SDL_Scancode enter) {
        press(alt, true);
        press(enter, true);
        press(enter, false);
        press(alt, false);
        window().handle_events();
    };
    auto expect_window_as_it_was = [&] {
        int width = 0, height = 0;
        SDL_GetWindowSize(window().view().window(), &width, &height);
        EXPECT_EQ(width, 640);
        EXPECT_EQ(height, 480);
        Box expected = picture_in_window(window().view().window(), 640, 480);
        EXPECT_EQ(lit_area(screen_showing(expected)), expected);
    };

    // Noted before the request, because the picture must stay at this place while the request is
    // pending.
    const Box as_it_was = picture_in_window(window().view().window(), 640, 480);
    alt_enter(SDL_SCANCODE_LALT, SDL_SCANCODE_RETURN);
    EXPECT_TRUE(window().view().fullscreen()) << "asked for";
    EXPECT_EQ(lit_area(screen_showing(as_it_was)), as_it_was)
        << "before the desktop's answer, the picture is laid out as it was";
    // The window gets real time to find that its size has not changed. The check takes place in
    // between_slices, which undoes the request, so that call has to come after the wait.
    SDL_Delay(400);
    window().between_slices();
    EXPECT_FALSE(window().view().fullscreen()) << "not granted, undone";
    expect_window_as_it_was();

    // Asked and switched back before the check.
    alt_enter(SDL_SCANCODE_RALT, SDL_SCANCODE_KP_ENTER);
    EXPECT_TRUE(window().view().fullscreen());
    // The other Alt and the other Enter switch back, so the two calls together cover both keys of
    // each kind. No wait comes between them, so the second call meets a request that is still
    // pending.
    alt_enter(SDL_SCANCODE_LALT, SDL_SCANCODE_RETURN);
    EXPECT_FALSE(window().view().fullscreen());
    expect_window_as_it_was();
}

// Host keys arrive at port 60h as the set-1 bytes a PC keyboard sends.
class WindowKeysTest : public WindowTest {
  protected:
    void SetUp() override {
        WindowTest::SetUp();
        if (IsSkipped()) return;
        // Bit 1 of port 21h masks IRQ 1, the keyboard. Were it open, the BIOS handler would read
        // port 60h first and the test would find the bytes gone. Reading the mask and setting one
        // bit leaves the other lines as they were.
        pc::outb(0x21, pc::inb(0x21) | 0x02);  // keep the BIOS off the keyboard's line
    }

    // Queues one key event. Nothing is sent to the machine before bytes_at_port_60h has the window
    // handle the queue, so a test can line up several events and get their bytes as one sequence.
    static void push(SDL_Scancode scancode, bool down, bool repeat = false) {
        SDL_Event e{};
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.key.repeat = repeat;
        e.key.keysym.scancode = scancode;
        SDL_PushEvent(&e);
    }

    // Handles the queued events, then collects what the keyboard sends. Each round runs the
    // machine for a millisecond so that the next byte can arrive; bit 0 of port 64h says one is
    // waiting, and reading port 60h takes it away and makes room for another. The first
    // millisecond without a byte ends the list, so no byte is left for a later call.
    std::vector<std::uint8_t> bytes_at_port_60h() {
        window().handle_events();
        std::vector<std::uint8_t> bytes;
        for (;;) {
            machine().run_until(pc::now() + pc::milliseconds(1));
            if (!(pc::inb(0x64) & 0x01)) return bytes;
            bytes.push_back(pc::inb(0x60));
        }
    }
};

TEST_F(WindowKeysTest, HostKeysBecomeSet1ScanCodes) {
    struct Event {
        SDL_Scancode scancode;
        bool down;
        bool repeat = false;
    };
    // In set 1 a release is the press code with bit 7 set: A is 1E down and 9E up. Keys added
    // after the first PC keyboards carry an E0 prefix before both codes, which is what tells Up
    // (E0 48) from keypad 8 (48). Pause is the exception, with its whole sequence sent on the
    // press.
    const struct {
        const char* name;
        std::vector<Event> events;
        std::vector<std::uint8_t> bytes;
    } cases[] = {
        {"Esc", {{SDL_SCANCODE_ESCAPE, true}, {SDL_SCANCODE_ESCAPE, false}}, {0x01, 0x81}},
        {"A", {{SDL_SCANCODE_A, true}, {SDL_SCANCODE_A, false}}, {0x1E, 0x9E}},
        {"main Enter", {{SDL_SCANCODE_RETURN, true}, {SDL_SCANCODE_RETURN, false}}, {0x1C, 0x9C}},
        {"keypad Enter",
         {{SDL_SCANCODE_KP_ENTER, true}, {SDL_SCANCODE_KP_ENTER, false}},
         {0xE0, 0x1C, 0xE0, 0x9C}},
        {"Up", {{SDL_SCANCODE_UP, true}, {SDL_SCANCODE_UP, false}}, {0xE0, 0x48, 0xE0, 0xC8}},
        {"Down", {{SDL_SCANCODE_DOWN, true}, {SDL_SCANCODE_DOWN, false}}, {0xE0, 0x50, 0xE0, 0xD0}},
        {"Left", {{SDL_SCANCODE_LEFT, true}}, {0xE0, 0x4B}},
        {"Right", {{SDL_SCANCODE_RIGHT, true}}, {0xE0, 0x4D}},
        {"keypad 8", {{SDL_SCANCODE_KP_8, true}, {SDL_SCANCODE_KP_8, false}}, {0x48, 0xC8}},
        {"keypad 0 and .",
         {{SDL_SCANCODE_KP_0, true}, {SDL_SCANCODE_KP_PERIOD, true}},
         {0x52, 0x53}},
        {"keypad / * - +",
         {{SDL_SCANCODE_KP_DIVIDE, true},
          {SDL_SCANCODE_KP_MULTIPLY, true},
          {SDL_SCANCODE_KP_MINUS, true},
          {SDL_SCANCODE_KP_PLUS, true}},
         {0xE0, 0x35, 0x37, 0x4A, 0x4E}},
        {"Home and Delete",
         {{SDL_SCANCODE_HOME, true}, {SDL_SCANCODE_DELETE, true}},
         {0xE0, 0x47, 0xE0, 0x53}},
        {"shifts", {{SDL_SCANCODE_LSHIFT, true}, {SDL_SCANCODE_RSHIFT, true}}, {0x2A, 0x36}},
        {"Ctrls", {{SDL_SCANCODE_LCTRL, true}, {SDL_SCANCODE_RCTRL, true}}, {0x1D, 0xE0, 0x1D}},
        {"Alts", {{SDL_SCANCODE_LALT, true}, {SDL_SCANCODE_RALT, true}}, {0x38, 0xE0, 0x38}},
        {"held key repeats its make code",
         {{SDL_SCANCODE_SPACE, true},
          {SDL_SCANCODE_SPACE, true, true},
          {SDL_SCANCODE_SPACE, false}},
         {0x39, 0x39, 0xB9}},
        {"Pause: one sequence on press, nothing on release",
         {{SDL_SCANCODE_PAUSE, true}, {SDL_SCANCODE_PAUSE, false}},
         {0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5}},
        {"Ctrl+Pause is Break",
         {{SDL_SCANCODE_LCTRL, true}, {SDL_SCANCODE_PAUSE, true}, {SDL_SCANCODE_LCTRL, false}},
         {0x1D, 0xE0, 0x46, 0xE0, 0xC6, 0x9D}},
        {"Print Screen",
         {{SDL_SCANCODE_PRINTSCREEN, true}, {SDL_SCANCODE_PRINTSCREEN, false}},
         {0xE0, 0x2A, 0xE0, 0x37, 0xE0, 0xB7, 0xE0, 0xAA}},
        {"Alt+Enter stays with the window",
         {{SDL_SCANCODE_LALT, true},
          {SDL_SCANCODE_RETURN, true},
          {SDL_SCANCODE_RETURN, false},
          {SDL_SCANCODE_LALT, false}},
         {0x38, 0xB8}},
        {"a release without its press", {{SDL_SCANCODE_B, false}}, {}},
        {"a key the PC lacks", {{SDL_SCANCODE_LGUI, true}, {SDL_SCANCODE_LGUI, false}}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The events of a case are all queued before any is handled, so the bytes have to come out
        // complete and in order even when several keys arrive together.
        for (const Event& e : c.events) push(e.scancode, e.down, e.repeat);
        EXPECT_EQ(bytes_at_port_60h(), c.bytes);
        // The Alt+Enter case really asks for full screen, so it is switched back before the next
        // case starts.
        if (window().view().fullscreen()) window().view().toggle_fullscreen();
        // Release what the case left held, and take its bytes away.
        SDL_Event lost{};
        // Several cases press keys without releasing them. A Ctrl still held from an earlier case
        // would, for instance, turn the Pause case into Break.
        lost.type = SDL_WINDOWEVENT;
        lost.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
        SDL_PushEvent(&lost);
        bytes_at_port_60h();
    }
}

TEST_F(WindowKeysTest, KeysHeldWhenTheWindowLosesTheKeyboardAreReleased) {
    push(SDL_SCANCODE_LCTRL, true);
    push(SDL_SCANCODE_UP, true);
    SDL_Event lost{};
    lost.type = SDL_WINDOWEVENT;
    lost.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
    SDL_PushEvent(&lost);
    push(SDL_SCANCODE_UP, false);  // the release went elsewhere; nothing more to send
    // Ctrl and Up go down, then the loss of focus releases both. The release queued after it adds
    // no second E0 C8, because Up no longer counts as held.
    EXPECT_EQ(bytes_at_port_60h(), (std::vector<std::uint8_t>{0x1D, 0xE0, 0x48, 0x9D, 0xE0, 0xC8}));
}

TEST_F(WindowTest, ClosingTheWindowEndsTheProgramNormally) {
    SDL_Event close{};
    close.type = SDL_WINDOWEVENT;
    close.window.event = SDL_WINDOWEVENT_CLOSE;
    // The event names the window it is for, as a real one from the window system would.
    close.window.windowID = window().view().window_id();
    SDL_PushEvent(&close);
    bool ran_on = false;
    // The close request leaves between_slices by unwinding out of the program, so the line after
    // it is not reached, and run_entry turns that into status 0.
    int status = host::run_entry(machine(), [&] {
        window().between_slices();  // the host's turn sees the event
        ran_on = true;
    });
    EXPECT_EQ(status, 0);
    EXPECT_FALSE(ran_on);
    // Reported once: code that runs while the program unwinds is not interrupted again.
    EXPECT_NO_THROW(window().between_slices());
}

// After the program's end the window shows its last screen, the machine's clock running,
// until a key; the title says how the program ended.
class LastScreenTest : public WindowTest {
  protected:
    // This takes the place of the base SetUp and does not call it, so window_ stays null. Each run
    // builds its own window and machine, as the tests change settings_ first and may run more than
    // once.
    void SetUp() override {
        if (!display_->ok()) GTEST_SKIP() << display_->problem();
        setenv("DISPLAY", display_->name().c_str(), 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        settings_.window_scale = 1;
        // The machine's clock keeps step with the host's, so the last screen stays up for as long
        // as the key script says.
        settings_.board.machine.pacing = pc::Pacing::realtime;
        // The process id in the name keeps test processes that run side by side out of each
        // other's captures.
        settings_.capture =
            (std::filesystem::temp_directory_path() / ("last-screen-" + std::to_string(getpid())))
                .string();
    }
    void TearDown() override { std::filesystem::remove_all(settings_.capture); }

    // What a run did between the program's end and the window's. The status starts at -1, which is
    // not the exit code the test program gives.
    struct Linger {
        int status = -1;
        double virtual_seconds = 0;  // from the program's end to the window's
        std::int64_t frames = 0;     // presented meanwhile
        std::string title;
    };

    // A program that writes a line in text mode and exits with code 3; then the last screen
    // until `end` (called first) ends it.
    Linger run(const std::function<void()>& end) {
        [[maybe_unused]] LibraryLeaksIgnored ignored;
        host::Window window(settings_);
        auto machine = pc::build_pc(settings_.board);
        machine->set_host(&window);
        window.start(*machine);
        bool ended = false;
        Linger linger;
        // run_entry returns the program's exit code and sets ended when the program came to its
        // own end, as opposed to the user closing the window. The window is still open at this
        // point.
        linger.status = host::run_entry(
            *machine,
            [] {
                video(0x0003);
                for (char c : std::string("done\r\n"))
                    video(static_cast<std::uint16_t>(0x0E00 | c));
                Regs r;
                // AH = 4Ch ends a DOS program, with the exit code, here 3, in AL.
                r.ax = 0x4C03;
                pc::intr(0x21, r);
            },
            &ended);
        EXPECT_TRUE(ended);
        // The clock and the frame count are read right after the program ended, so that the
        // differences below cover the last screen alone. The clock counts nanoseconds.
        pc::Time at_end = machine->clock().now();
        std::int64_t frames = window.stats().frames_presented;
        // Events queued here are waiting when program_ended begins. That call does not return
        // until the last screen is over, so they could not be sent after it.
        end();
        window.program_ended(*machine, linger.status);
        linger.virtual_seconds = static_cast<double>(machine->clock().now() - at_end) / 1e9;
        linger.frames = window.stats().frames_presented - frames;
        // The title has to be read before finish, while the SDL window is sure to exist.
        linger.title = SDL_GetWindowTitle(window.view().window());
        window.finish(*machine);
        // The machine lets go of the window before both go out of scope.
        machine->set_host(nullptr);
        return linger;
    }

    host::Settings settings_;
};

TEST_F(LastScreenTest, StaysUntilTheKeyScriptsKeyAndItsOtherItemsStillPlay) {
    // The key is due 1.2 s into the run but the wait is counted from the program's end, a little
    // later than the start, so it comes out below 1.2 s. The lower bound shows that the last
    // screen did not end at once, and the snapshot that the script kept playing after the program
    // was gone.
    settings_.keys = "700ms:snap,1200ms:space";
    Linger linger = run([] {});
    EXPECT_EQ(linger.status, 3);
    EXPECT_NE(linger.title.find("ended, exit code 3"), std::string::npos) << linger.title;
    EXPECT_GT(linger.virtual_seconds, 0.5);
    EXPECT_LT(linger.virtual_seconds, 1.2);
    EXPECT_GT(linger.frames, 2) << "the cursor blinks";
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(settings_.capture) / "snap1.png"));
}

TEST_F(LastScreenTest, AHostKeyEndsItButAModifierAloneDoesNot) {
    // The scripted space is the fallback that ends the runs in which the host key does not count.
    // A wait of less than half a second therefore means that the pushed key ended it, and a longer
    // one that the script had to.
    settings_.keys = "1s:space";
    const struct {
        const char* name;
        std::vector<SDL_Scancode> keys;
        bool ends;
    } cases[] = {{"Shift", {SDL_SCANCODE_LSHIFT}, false},
                 {"Scroll Lock", {SDL_SCANCODE_SCROLLLOCK}, false},
                 {"Caps Lock", {SDL_SCANCODE_CAPSLOCK}, false},
                 {"Shift and A", {SDL_SCANCODE_LSHIFT, SDL_SCANCODE_A}, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Linger linger = run([&] {
            for (SDL_Scancode key : c.keys) {
                // Just the press is queued, so a key that ends the last screen has to do so when
                // it goes down.
                SDL_Event e{};
                e.type = SDL_KEYDOWN;
                e.key.state = SDL_PRESSED;
                e.key.keysym.scancode = key;
                SDL_PushEvent(&e);
            }
        });
        EXPECT_EQ(linger.status, 3);
        EXPECT_EQ(linger.virtual_seconds < 0.5, c.ends) << linger.virtual_seconds;
    }
}

// SIGINT, SIGTERM and SIGHUP end a window run as closing the window does (status 0, with
// PC_STATS written); a PC_STATS that cannot be written at the end is a host error.
TEST_F(LastScreenTest, AStopSignalEndsTheRunAsClosingTheWindowDoes) {
    // The statistics file is written into this folder, so it has to exist before the first run;
    // TearDown removes it with all it holds.
    std::filesystem::create_directories(settings_.capture);
    const auto stats = std::filesystem::path(settings_.capture) / "stats.txt";
    struct Case {
        int signal;
        std::string stats;
    };
    // /dev/full opens for writing like a file but fails writes for want of space. So the SIGINT
    // case ends its program normally and meets the error later, when finish writes the statistics.
    for (const Case& c :
         {Case{SIGHUP, stats.string()}, Case{SIGTERM, stats.string()}, Case{SIGINT, "/dev/full"}}) {
        SCOPED_TRACE(c.signal);
        // The file of the case before must go, or its first line could pass for this one's.
        std::filesystem::remove(stats);
        settings_.stats = c.stats;
        [[maybe_unused]] LibraryLeaksIgnored ignored;
        // This has to be in place before the signal is raised, as the default action of each of
        // the three would end the test process itself.
        host::StopSignals signals;
        host::Window window(settings_);
        auto machine = pc::build_pc(settings_.board);
        machine->set_host(&window);
        window.start(*machine);
        bool ran_on = false;
        int status = host::run_entry(*machine, [&] {
            // The handler has run by the time raise returns, but the program goes on until the
            // signal is noticed in pc::poll. The loop gives it a thousand chances, and ran_on
            // would show that none was taken.
            std::raise(c.signal);
            for (int i = 0; i < 1000; ++i) pc::poll();
            ran_on = true;
        });
        EXPECT_EQ(status, 0);
        EXPECT_FALSE(ran_on);
        if (c.stats == "/dev/full") {
            EXPECT_THROW(window.finish(*machine), host::HostError);
        } else {
            window.finish(*machine);
            std::ifstream in(stats);
            std::string first;
            in >> first;
            // Reading the first word is enough to know that the statistics were written: each line
            // is a name and a value, and this name comes first.
            EXPECT_EQ(first, "wall_seconds");
        }
        machine->set_host(nullptr);
    }
}

// The built show, run whole in the window on the test's X server, ending by its keys.
class ShowInWindowTest : public ::testing::Test {
  protected:
    // Both tests of this suite share one server, to which the child processes connect by name. The
    // programs run as they would for a user, with nothing but environment variables to steer them.
    static void SetUpTestSuite() { display_ = new VirtualDisplay; }
    static void TearDownTestSuite() {
        delete display_;
        display_ = nullptr;
    }

    // Runs the program with these settings besides the window's; its exit status, or -1.
    static int run(const std::string& program, const std::vector<std::string>& settings) {
        // The environment is changed in the child alone, so the test process keeps its own.
        pid_t pid = fork();
        if (pid == 0) {
            setenv("DISPLAY", display_->name().c_str(), 1);
            setenv("SDL_AUDIODRIVER", "dummy", 1);
            setenv("PC_FRONTEND", "window", 1);
            // putenv keeps the pointer it is given and does not copy the string. That holds here,
            // as the vector lives until execl replaces the process. These settings come after the
            // ones above, so a caller can replace PC_FRONTEND.
            for (const std::string& s : settings) putenv(const_cast<char*>(s.c_str()));
            std::freopen("/dev/null", "w", stdout);
            execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
            // Reached if the program could not be started; 127 is the shell's status for that too.
            // _exit leaves without the exit handlers and buffered output the child has from the
            // test process.
            _exit(127);
        }
        int status = 0;
        // A child that could not be made or waited for, or that a signal ended, gives -1, which no
        // exit status can equal.
        if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
        return WEXITSTATUS(status);
    }

    // Reads pairs of a name and a number until one does not fit. A file that is missing gives an
    // empty map, and a name that is missing reads as 0, which fails the lower bounds the test
    // sets.
    static std::map<std::string, double> read_stats(const std::string& path) {
        std::map<std::string, double> stats;
        std::ifstream in(path);
        std::string name;
        double value;
        while (in >> name >> value) stats[name] = value;
        return stats;
    }

    static VirtualDisplay* display_;
};

VirtualDisplay* ShowInWindowTest::display_ = nullptr;

TEST_F(ShowInWindowTest, MusicshowPlaysInRealTimeAndEndsByItsKeys) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "a real-time show needs an optimised build to keep up";
#endif
    if (!display_->ok()) GTEST_SKIP() << display_->problem();
    // The programs are looked for beside the running test binary, so the result does not depend on
    // the directory the tests are started from.
    auto build = std::filesystem::read_symlink("/proc/self/exe").parent_path();
    auto program = build / "musicshow" / "musicshow";
    if (!std::filesystem::exists(program)) GTEST_SKIP() << "musicshow is not built";
    auto stats_file = std::filesystem::temp_directory_path() /
                      ("window-show-" + std::to_string(getpid()) + ".txt");
    auto capture = std::filesystem::temp_directory_path() /
                   ("window-show-capture-" + std::to_string(getpid()));
    // Esc after the music has played a while (it starts at about 4 s), a key for the closing
    // screen, one for the last screen; the limit ends a show that does not listen (exit
    // status 124). The snaps are written off the machine's thread.
    int status = run(program.string(),
                     {"PC_KEYS=3s:snap,3.1s:snap,6s:esc,12s:space,16s:space", "PC_TIME_LIMIT=30",
                      "PC_STATS=" + stats_file.string(), "PC_CAPTURE=" + capture.string()});
    // The statistics are read and both files removed before the status is checked. The size checks
    // on the snapshots serve as existence checks too, since file_size throws for a missing file.
    auto stats = read_stats(stats_file.string());
    std::filesystem::remove(stats_file);
    EXPECT_GT(std::filesystem::file_size(capture / "snap1.png"), 0u);
    EXPECT_GT(std::filesystem::file_size(capture / "snap2.png"), 0u);
    std::filesystem::remove_all(capture);
    EXPECT_EQ(status, 0);
    // The last key comes at 16 s, so a run that listened to its keys is over before 20, well short
    // of the time limit of 30.
    EXPECT_LT(stats["wall_seconds"], 20);
    EXPECT_GT(stats["frames_presented"], 100) << "the fades";
    // At 48000 frames a second, which the last check confirms, this is one second of sound.
    EXPECT_GT(stats["audio_frames"], 48000) << "a second of sound, at least";
    EXPECT_EQ(stats["audio_device_rate"], 48000);
}

// Returns the whole file, read as binary so that nothing is translated. A file that cannot be
// opened gives an empty string, so two missing files would compare equal; the caller has to check
// for emptiness first.
std::string file_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A busy program (the intro draws without waiting for the retrace) shows in the window at a
// moment of its time what a headless run shows then: presenting takes host time, not the
// program's, so the snapshots of the key script are the headless run's to the byte.
TEST_F(ShowInWindowTest, TexintrosFramesAreTheHeadlessRunsAtTheSameMoments) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "a real-time show needs an optimised build to keep up";
#endif
    if (!display_->ok()) GTEST_SKIP() << display_->problem();
    auto build = std::filesystem::read_symlink("/proc/self/exe").parent_path();
    auto program = build / "texintro" / "texintro";
    if (!std::filesystem::exists(program)) GTEST_SKIP() << "texintro is not built";
    auto capture = std::filesystem::temp_directory_path() /
                   ("window-intro-capture-" + std::to_string(getpid()));
    // Both runs get these keys. The windowed one needs a further space at 6.5 s to leave its last
    // screen, a wait the headless run does not have.
    const std::string keys = "PC_KEYS=0.5s:snap,2.5s:snap,5s:snap,5.5s:space";
    EXPECT_EQ(run(program.string(), {keys + ",6.5s:space", "PC_TIME_LIMIT=10", "PC_SCALE=2",
                                     "PC_CAPTURE=" + (capture / "window").string()}),
              0);
    // PC_FRONTEND is given again here and wins over the "window" that run sets, because the
    // caller's settings are applied last.
    EXPECT_EQ(run(program.string(),
                  {keys, "PC_FRONTEND=headless", "PC_CAPTURE=" + (capture / "headless").string()}),
              0);
    for (const char* snap : {"snap1.png", "snap2.png", "snap3.png"}) {
        std::string window = file_bytes(capture / "window" / snap);
        EXPECT_FALSE(window.empty()) << snap;
        // Compared with == inside EXPECT_TRUE so that a difference does not print two PNG files
        // into the test's output.
        EXPECT_TRUE(window == file_bytes(capture / "headless" / snap)) << snap;
    }
    std::filesystem::remove_all(capture);
}

TEST_F(WindowTest, TheCardsStreamReachesTheDeviceAtTheDevicesRate) {
    // No device until the first sound: a program that plays none costs the host no sound.
    EXPECT_EQ(window().stats().audio_device_rate, 0);
    // The samples are one byte each, so a tenth of a second takes rate / 10 * channels bytes. The
    // rate 11111 does not divide by ten: a tenth is 1111 frames and the ten together 11110, which
    // is why the expected count below uses rate / 10 * 10.
    const struct {
        int rate, channels;
    } streams[] = {{22050, 1}, {11111, 1}, {22050, 2}, {44100, 2}};
    std::int64_t frames = 0;
    for (const auto& s : streams) {
        SCOPED_TRACE(std::to_string(s.rate) + " Hz, " + std::to_string(s.channels) + " channels");
        // A second of sound, a tenth at a time, as a card plays it.
        std::vector<std::uint8_t> tenth(static_cast<std::size_t>(s.rate / 10 * s.channels), 0xC0);
        for (int i = 0; i < 10; ++i) window().audio(tenth, s.rate, s.channels);
        ASSERT_EQ(window().stats().audio_device_rate, 48000)
            << "SDL's dummy driver takes the rate asked for";
        // audio_frames runs on over all the streams, so each is measured by the difference from
        // the one before. At 11111 Hz the 11110 frames should give 48000 * 11110 / 11111, about
        // 47996 device frames; the stereo streams are counted in frames and not in samples, so
        // they give 48000 as well.
        std::int64_t now = window().stats().audio_frames;
        // Within the 1 % that following the device's clock may change.
        EXPECT_NEAR(static_cast<double>(now - frames), 48000.0 * (s.rate / 10 * 10) / s.rate,
                    480.0 + 2);
        frames = now;
        // The loop hands over a full second without pausing, yet what is queued must stay within
        // the limit. The extra millisecond allows for rounding.
        EXPECT_LE(window().stats().audio_queued_ms, host::AudioOut::kMostQueuedMs + 1.0);
    }
}

TEST_F(WindowTest, AScaleLargerThanTheDesktopIsClampedWithANote) {
    // The note is written while the View is being built, so the capture has to begin before it and
    // end right after. Eight steps of 640x480 would be 5120x3840.
    testing::internal::CaptureStderr();
    host::View view("clamped", 8);
    std::string note = testing::internal::GetCapturedStderr();
    int width = 0, height = 0;
    SDL_GetWindowSize(view.window(), &width, &height);
    // 1280x1024 leaves room for two steps of 640x480 and the window's frame.
    EXPECT_EQ(width, 2 * host::kBaseWidth);
    EXPECT_EQ(height, 2 * host::kBaseHeight);
    EXPECT_NE(note.find("PC_SCALE"), std::string::npos) << note;
}

// Environment variables set for a scope, and put back after it.
class ScopedEnvironment {
  public:
    // Remembers the present value and then sets the new one; a null value removes the variable.
    // The old value is copied into a string first, as the pointer from getenv may not survive the
    // change. An empty optional records that the variable was not set, which is different from set
    // to nothing.
    void set(const char* name, const char* value) {
        const char* old = std::getenv(name);
        saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
        if (value) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    ~ScopedEnvironment() {
        // Going backwards matters when a name was set twice: its first entry holds the value from
        // before the scope, and so is put back last.
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second) {
                setenv(it->first.c_str(), it->second->c_str(), 1);
            } else {
                unsetenv(it->first.c_str());
            }
        }
    }

  private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// SDL falls back to a video driver that shows nothing; only a display that opens counts,
// and a window asked for without one is the "could not be opened" setting error.
TEST(WindowDisplay, WithoutAnXServerThereIsNoDisplayAndAForcedWindowIsASettingError) {
    // Two ways to have no display: a name that no server answers to, and no name at all.
    for (const char* display : {":999", static_cast<const char*>(nullptr)}) {
        SCOPED_TRACE(display ? display : "no DISPLAY");
        ScopedEnvironment env;
        env.set("DISPLAY", display);
        // Without these two SDL cannot find a Wayland session of the desktop the tests happen to
        // run on, which would count as a display.
        env.set("WAYLAND_DISPLAY", nullptr);
        env.set("SDL_VIDEODRIVER", nullptr);
        env.set("XDG_RUNTIME_DIR", nullptr);
        [[maybe_unused]] LibraryLeaksIgnored ignored;
        testing::internal::CaptureStderr();
        EXPECT_FALSE(host::window_display_available());
        // The reader returns null for every variable, so no front end is asked for and the choice
        // rests on whether a display opens.
        EXPECT_EQ(host::read_settings([](const char*) { return nullptr; }).frontend,
                  host::FrontendKind::headless);
        auto capture =
            std::filesystem::temp_directory_path() / ("no-display-" + std::to_string(getpid()));
        std::filesystem::create_directories(capture);
        // The script below would write a snap1.png of its own. The run has to be refused before it
        // touches the folder, which the check at the end sees by this file still being there.
        std::ofstream(capture / "snap1.png") << "earlier";
        host::Settings settings;
        settings.frontend = host::FrontendKind::window;
        settings.keys = "1s:snap";
        settings.capture = capture.string();
        // A program with an empty entry is enough, as the run must fail before the program would
        // start.
        static const std::uint8_t image[16] = {};
        host::Program program;
        program.name = "nodisplay";
        program.entry = [] {};
        program.image.bytes = image;
        EXPECT_THROW(host::run_program(program, settings), host::SettingError);
        std::string errors = testing::internal::GetCapturedStderr();
        if (display) {
            // All of stderr since the capture began is compared, so any further line, from the
            // front end or from a library, fails the test.
            EXPECT_EQ(errors,
                      "headless: the display :999 does not answer; running without a window\n");
        } else {
            EXPECT_EQ(errors, "") << "no library's own lines";
        }
        EXPECT_TRUE(std::filesystem::exists(capture / "snap1.png")) << "the earlier capture stays";
        std::filesystem::remove_all(capture);
    }
}

// Destroys every top-level window on the display, as another X client may.
void destroy_windows_on(const std::string& name) {
#ifdef PC_HAVE_X11
    // Opens a connection of its own, so that to the server the requests come from a client other
    // than the one that owns the windows.
    Display* x = XOpenDisplay(name.c_str());
    if (!x) return;
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    // Xvfb runs no window manager that would put frames around windows, so the top-level windows
    // are the direct children of the root. The list belongs to the caller, who has to free it.
    if (XQueryTree(x, DefaultRootWindow(x), &root, &parent, &children, &count)) {
        for (unsigned i = 0; i < count; ++i) XDestroyWindow(x, children[i]);
        if (children) XFree(children);
    }
    // Sends the requests and waits until the server has carried them out, so the windows are gone
    // when this function returns.
    XSync(x, False);
    XCloseDisplay(x);
#endif
}

// The X server going away, or the window destroyed by another client, ends a window run
// as closing the window does: status 0, with PC_STATS written, not Xlib's message and
// status 1.
TEST(WindowDisplay, LosingTheXConnectionOrTheWindowEndsTheRunAsClosingIt) {
    auto build = std::filesystem::read_symlink("/proc/self/exe").parent_path();
    auto program = build / "texintro" / "texintro";
    if (!std::filesystem::exists(program)) GTEST_SKIP() << "texintro is not built";
    for (bool server_ends : {true, false}) {
        SCOPED_TRACE(server_ends ? "the X server ends" : "the window is destroyed");
#ifndef PC_HAVE_X11
        // Destroying the window takes Xlib, so without it the second round has nothing to do.
        if (!server_ends) continue;
#endif
        // Each round needs a server of its own, because the first one ends it in the middle of the
        // run.
        auto display = std::make_unique<VirtualDisplay>();
        if (!display->ok()) GTEST_SKIP() << display->problem();
        auto stats = std::filesystem::temp_directory_path() /
                     ("window-lost-" + std::to_string(getpid()) + ".txt");
        // A file left from the round before would make the check for written statistics pass by
        // itself.
        std::filesystem::remove(stats);
        pid_t pid = fork();
        if (pid == 0) {
            setenv("DISPLAY", display->name().c_str(), 1);
            setenv("SDL_AUDIODRIVER", "dummy", 1);
            setenv("PC_FRONTEND", "window", 1);
            setenv("PC_STATS", stats.c_str(), 1);
            // With the display gone SDL's state is left to the process's end, on purpose.
            setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
            std::freopen("/dev/null", "w", stdout);
            std::freopen("/dev/null", "w", stderr);
            execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        ASSERT_GT(pid, 0);
        SDL_Delay(1500);  // the intro is up and spinning
        if (server_ends) {
            display.reset();
        } else {
            destroy_windows_on(display->name());
        }
        // waitpid with WNOHANG returns 0 and leaves the status alone while the child runs, so -1
        // still there after the loop means that it never ended. The wait is at most 200 times 50
        // ms, ten seconds.
        int status = -1;
        for (int waited = 0; waited < 200 && waitpid(pid, &status, WNOHANG) == 0; ++waited) {
            SDL_Delay(50);
        }
        if (status == -1) {
            // The child is killed and then waited for, so that neither a running program nor a
            // zombie outlives the round.
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            ADD_FAILURE() << "the run went on";
            continue;
        }
        // The run has to leave by an ordinary exit. Ending on a signal, even after the statistics
        // were written, is a failure.
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
        EXPECT_TRUE(std::filesystem::exists(stats)) << "PC_STATS written";
        std::filesystem::remove(stats);
    }
}

}  // namespace

#else

// Without SDL2 this one test takes the place of all the others, so the report shows a skip with
// its reason and not an empty list.
TEST(Window, NeedsSdl2) {
    GTEST_SKIP() << "this build has no window front end (SDL2 was missing)";
}

#endif
