// A host front end: what connects a running machine to the real world.
#pragma once

#include <memory>
#include <string>

#include "host/capture_file.h"
#include "host/settings.h"
#include "pc/machine.h"
#include "pc/vga/scanout.h"

namespace host {

class Frontend : public pc::HostLink {
  public:
    // Before the program's entry runs, with the machine built and the program loaded.
    virtual void start(pc::Machine& /*machine*/) {}
    // The program ended by itself (returned or exited) with `code`, before finish().
    virtual void program_ended(pc::Machine& /*machine*/, int /*code*/) {}
    // After the program ended, however it ended.
    virtual void finish(pc::Machine& /*machine*/) {}
};

// Thrown by a front end when the user closed its window; the run ends as if the program
// had ended with code 0.
struct WindowClosed {};

// Thrown by a front end to end the run with `status`, its reason already reported.
struct RunStopped {
    int status;
};

// Headless: plays the key script in virtual time and writes the capture folder.
std::unique_ptr<Frontend> make_headless(const Settings& settings);
// A window with sound (SDL2); null when this build has none. One that cannot be opened
// throws SettingError naming PC_FRONTEND and why.
std::unique_ptr<Frontend> make_window(const Settings& settings);
// Whether a window can be opened on a display here (not SDL's offscreen or dummy video,
// unless SDL_VIDEODRIVER asks for them). A display named that does not answer in a few
// seconds is none; `note`, when given, then says why.
bool window_display_available(std::string* note = nullptr);

// Key names of the key script: checks a name, and presses and releases the key on the
// machine's keyboard (make code now, break code a little later).
bool is_key_name(const std::string& word);
void press_key(pc::Machine& machine, const std::string& word);

// Writes the displayed frame as a PNG file, stretched to the screen's 4:3 as a monitor
// shows it (360x480 and 640x400 as 640x480, 320x200 as 320x240, text as 720x540).
void write_snapshot(pc::Machine& machine, const std::string& path);
pc::vga::Frame at_screen_aspect(const pc::vga::Frame& frame);
// The two halves of it: the frame as the snapshot shows it, taken on the machine's thread,
// and its PNG file, which any thread may write (a palette PNG up to 256 colours).
pc::vga::Frame snapshot_frame(pc::Machine& machine);
// The file is written as `path` + kPartSuffix and renamed to `path` when whole; a failure
// throws HostError naming the file and leaves neither.
void write_png(const pc::vga::Frame& frame, const std::string& path);
inline constexpr const char* kPartSuffix = ".part";

}  // namespace host
