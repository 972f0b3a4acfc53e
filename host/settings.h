// The machine's settings, read like a BIOS set-up from PC_* environment variables.
#pragma once

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "pc/board.h"

namespace host {

enum class FrontendKind { window, headless };

// The folder the build wrote the program files into.
std::string default_system_folder();

// The default machine's SVGA card (PC_SVGA unset); "none" is the plain VGA.
inline constexpr pc::vga::svga::Model kDefaultSvga = pc::vga::svga::Model::et4000;

// The board of a run that sets nothing: what users run, and what the benchmarks measure.
pc::BoardConfig default_board();

struct Settings {
    FrontendKind frontend = FrontendKind::headless;
    pc::BoardConfig board;
    std::string keys;                 // PC_KEYS, the key script
    std::string capture = "capture";  // PC_CAPTURE, folder for what a headless run writes
    int window_scale = 0;             // PC_SCALE, window size in 640x480 steps; 0: fit the desktop
    std::string stats;                // PC_STATS, file for the window's counters at the end
    std::string system = default_system_folder();  // PC_SYSTEM, the folder of the system drive
};

// A bad value: names the setting.
class SettingError : public std::runtime_error {
  public:
    SettingError(const std::string& name, const std::string& problem)
        : std::runtime_error(name + ": " + problem) {}
};

// Reads the settings through `lookup` (getenv by default); throws SettingError.
using Lookup = std::function<const char*(const char*)>;
Settings read_settings(const Lookup& lookup);
Settings settings_from_environment();

// Whether a window can be opened here (a display and a window front end built in).
bool display_available();

// The longest time a setting takes: PC_TIME_LIMIT's largest value, and the latest moment
// of a key script.
inline constexpr pc::Time kLongestTime = pc::seconds(1e6);

// A decimal number ("2.5", "640", ".5") of units of `unit` nanoseconds, at most `longest`:
// digits and one point only (no sign, exponent or space); digits finer than a nanosecond
// are dropped. Nothing when the text is not such a number.
std::optional<pc::Time> parse_decimal_time(std::string_view text, pc::Time unit,
                                           pc::Time longest = kLongestTime);

// A setting's value as an error message quotes it: a short excerpt, unprintable bytes as
// \xNN.
std::string excerpt(std::string_view value);

// Checks, without writing anything, that the capture folder can take a run's files when
// the run writes any (headless, or a `snap` in the key script): a writable folder, or one
// that can be made. Throws SettingError naming PC_CAPTURE.
void check_capture_folder(const Settings& settings);
// Once the front end is open: makes the capture folder when missing, and removes the files
// of the names this run writes (headless: snapN.png, last.png, console.txt, audio.wav; a
// window: snapN.png) left by an earlier run, and such files still being written (".part").
// Throws SettingError naming PC_CAPTURE.
void prepare_capture_folder(const Settings& settings);
// PC_STATS, when set, names a file that can be written. Throws SettingError.
void check_stats_file(const Settings& settings);
// PC_SYSTEM names a folder. Throws SettingError.
void check_system_folder(const Settings& settings);

}  // namespace host
