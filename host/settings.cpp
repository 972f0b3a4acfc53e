#include "host/settings.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <regex>

#include "host/frontend.h"
#include "host/keyscript.h"

namespace host {

namespace {

long parse_number(const char* name, const std::string& text, long low, long high) {
    long value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < low || value > high) {
        throw SettingError(name, excerpt(text) + " is not a number from " + std::to_string(low) +
                                     " to " + std::to_string(high));
    }
    return value;
}

pc::Cpu parse_cpu(const std::string& text) {
    if (text == "8086" || text == "8088") return pc::Cpu::i8086;
    if (text == "186" || text == "80186") return pc::Cpu::i80186;
    if (text == "286" || text == "80286") return pc::Cpu::i80286;
    if (text == "386" || text == "80386") return pc::Cpu::i80386;
    if (text == "486" || text == "80486") return pc::Cpu::i80486;
    throw SettingError("PC_CPU", excerpt(text) + " is not one of 8086, 186, 286, 386, 486");
}

// Decimal seconds, from 1 ms to the longest time.
pc::Time parse_time_limit(const std::string& text) {
    auto limit = parse_decimal_time(text, pc::seconds(1));
    if (!limit || *limit < pc::milliseconds(1)) {
        throw SettingError("PC_TIME_LIMIT",
                           excerpt(text) + " is not a decimal number of seconds from 0.001 to " +
                               std::to_string(kLongestTime / pc::seconds(1)));
    }
    return *limit;
}

// Megahertz with up to two decimals ("4.77"), kept as kHz.
std::uint32_t parse_cpu_khz(const std::string& text) {
    char* end = nullptr;
    double mhz = std::strtod(text.c_str(), &end);
    std::size_t dot = text.find('.');
    bool decimals_ok = dot == std::string::npos || text.size() - dot - 1 <= 2;
    double khz = mhz * 1000;
    bool plain = text.find_first_not_of("0123456789.") == std::string::npos;
    if (text.empty() || !plain || *end != '\0' || !decimals_ok || !(khz >= pc::timing::kMinKhz) ||
        khz > pc::timing::kMaxKhz) {
        throw SettingError("PC_CPU_MHZ", excerpt(text) + " is not a clock from " +
                                             std::to_string(pc::timing::kMinKhz / 1000) + " to " +
                                             std::to_string(pc::timing::kMaxKhz / 1000) +
                                             " MHz (up to two decimals, as in 4.77)");
    }
    return static_cast<std::uint32_t>(khz + 0.5);
}

pc::vga::Display parse_display(const std::string& text) {
    if (text == "vga") return pc::vga::Display::vga;
    if (text == "vga-mono") return pc::vga::Display::vga_mono;
    if (text == "ega") return pc::vga::Display::ega;
    if (text == "none") return pc::vga::Display::none;
    throw SettingError("PC_DISPLAY", excerpt(text) + " is not one of vga, vga-mono, ega, none");
}

pc::vga::svga::Model parse_svga(const std::string& text) {
    if (auto model = pc::vga::svga::model_named(text)) return *model;
    std::string names;
    for (const auto& entry : pc::vga::svga::kModelNames) {
        names += (names.empty() ? "" : ", ") + std::string(entry.name);
    }
    throw SettingError("PC_SVGA", excerpt(text) + " is not one of " + names);
}

pc::sound::Card parse_sound_card(const std::string& text) {
    if (text == "none") return pc::sound::Card::none;
    if (text == "sb") return pc::sound::Card::sb;
    if (text == "sbpro") return pc::sound::Card::sbpro;
    throw SettingError("PC_SOUND", excerpt(text) + " is not one of none, sb, sbpro");
}

// "220,7": the base port in hexadecimal and the interrupt line.
void parse_sound_place(const std::string& text, pc::sound::SoundConfig& sound) {
    auto comma = text.find(',');
    unsigned port = 0;
    const char* first = text.data();
    const char* port_end = first + (comma == std::string::npos ? text.size() : comma);
    auto [end, error] = std::from_chars(first, port_end, port, 16);
    if (comma == std::string::npos || error != std::errc() || end != port_end || port < 0x210 ||
        port > 0x260 || port % 0x10 != 0) {
        throw SettingError("PC_SB", excerpt(text) +
                                        " is not a port from 210 to 260 (hexadecimal, in steps "
                                        "of 10) and a line from 3 to 10, as in 220,7");
    }
    sound.port = static_cast<std::uint16_t>(port);
    sound.irq = static_cast<int>(parse_number("PC_SB", text.substr(comma + 1), 3, 10));
}

pc::sound::Fault parse_sound_fault(const std::string& text) {
    if (text == "none") return pc::sound::Fault::none;
    if (text == "no-reset") return pc::sound::Fault::no_reset;
    if (text == "no-irq") return pc::sound::Fault::no_irq;
    if (text == "no-end-irq") return pc::sound::Fault::no_end_irq;
    throw SettingError("PC_SB_FAULT",
                       excerpt(text) + " is not one of none, no-reset, no-irq, no-end-irq");
}

}  // namespace

bool display_available() {
    std::string note;
    if (window_display_available(&note)) return true;
    if (!note.empty()) std::cerr << "headless: " << note << "; running without a window\n";
    return false;
}

std::string excerpt(std::string_view value) {
    constexpr std::size_t kExcerpt = 40;
    std::string out = "'";
    for (std::size_t i = 0; i < value.size() && i < kExcerpt; ++i) {
        auto c = static_cast<unsigned char>(value[i]);
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02X", c);
            out += escape;
        }
    }
    out += "'";
    if (value.size() > kExcerpt) out += " (" + std::to_string(value.size()) + " characters)";
    return out;
}

std::optional<pc::Time> parse_decimal_time(std::string_view text, pc::Time unit, pc::Time longest) {
    std::size_t point = text.find('.');
    std::string_view whole = text.substr(0, point);
    std::string_view fraction = point == text.npos ? std::string_view() : text.substr(point + 1);
    auto digits = [](std::string_view part) {
        return part.find_first_not_of("0123456789") == part.npos;
    };
    if (whole.empty() && fraction.empty()) return std::nullopt;
    if (!digits(whole) || !digits(fraction)) return std::nullopt;
    pc::Time value = 0;
    for (char c : whole) {
        value = value * 10 + (c - '0');
        if (value > longest / unit) return std::nullopt;
    }
    value *= unit;
    pc::Time place = unit;
    for (char c : fraction) {
        place /= 10;
        if (place == 0) break;
        value += (c - '0') * place;
    }
    if (value > longest) return std::nullopt;
    return value;
}

namespace {

namespace fs = std::filesystem;

// The names a run writes into the capture folder (a window run only its snapshots), and
// those names with kPartSuffix while being written: snap1.png, snap2.png... as a run
// numbers them, no other spelling of a number.
bool is_capture_name(const std::string& name, bool snaps_only) {
    static const std::regex snap("snap[1-9][0-9]*\\.png");
    std::string base = name;
    const std::string part = kPartSuffix;
    if (base.size() > part.size() && base.ends_with(part)) base.resize(base.size() - part.size());
    if (std::regex_match(base, snap)) return true;
    return !snaps_only && (base == "last.png" || base == "console.txt" || base == "audio.wav");
}

bool writes_capture(const Settings& settings) {
    if (settings.frontend == FrontendKind::headless) return true;
    for (const ScriptItem& item : parse_key_script(settings.keys)) {
        if (item.word == "snap") return true;
    }
    return false;
}

// A file the run may create or replace: an existing one writable, or a writable folder to
// make it in. Throws SettingError naming `setting`.
void check_writable_file(const char* setting, const std::string& path) {
    std::error_code error;
    const std::string name = excerpt(path);
    fs::file_status status = fs::status(path, error);
    if (fs::is_directory(status)) throw SettingError(setting, name + " is a folder");
    if (fs::exists(status)) {
        if (access(path.c_str(), W_OK) != 0)
            throw SettingError(setting, name + " cannot be written");
        return;
    }
    fs::path folder = fs::path(path).parent_path();
    if (folder.empty()) folder = ".";
    if (!fs::is_directory(folder, error) || access(folder.c_str(), W_OK | X_OK) != 0) {
        throw SettingError(setting, name + " cannot be made: its folder is not a writable folder");
    }
}

}  // namespace

void check_capture_folder(const Settings& settings) {
    if (!writes_capture(settings)) return;
    const std::string name = excerpt(settings.capture);
    std::error_code error;
    fs::path folder = settings.capture;
    // A folder still to be made: the nearest folder that is there must take it.
    while (!fs::exists(folder, error) && folder.has_relative_path() && folder.has_parent_path() &&
           folder.parent_path() != folder) {
        folder = folder.parent_path();
    }
    if (!fs::exists(folder, error)) folder = ".";
    if (!fs::is_directory(folder, error)) {
        throw SettingError("PC_CAPTURE", name + " is not a folder");
    }
    if (access(folder.c_str(), W_OK | X_OK) != 0) {
        throw SettingError("PC_CAPTURE", name + " cannot be written");
    }
}

void prepare_capture_folder(const Settings& settings) {
    if (!writes_capture(settings)) return;
    check_capture_folder(settings);
    const fs::path folder = settings.capture;
    const std::string name = excerpt(settings.capture);
    const bool snaps_only = settings.frontend == FrontendKind::window;
    std::error_code error;
    if (!fs::exists(folder, error)) {
        fs::create_directories(folder, error);
        if (error) throw SettingError("PC_CAPTURE", "cannot make " + name + ": " + error.message());
    }
    // Permissions do not tell all (a file system that refuses even root): a file is made,
    // before anything of the earlier run is removed.
    const fs::path check = folder / (".write-check-" + std::to_string(::getpid()));
    int fd = ::open(check.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        throw SettingError("PC_CAPTURE", name + " cannot be written: " + std::strerror(errno));
    }
    ::close(fd);
    ::unlink(check.c_str());
    for (fs::directory_iterator entry(folder, error), end; !error && entry != end;
         entry.increment(error)) {
        if (!is_capture_name(entry->path().filename().string(), snaps_only)) continue;
        if (entry->is_directory(error)) continue;
        if (!fs::remove(entry->path(), error) || error) {
            throw SettingError("PC_CAPTURE", "cannot remove " + excerpt(entry->path().string()) +
                                                 " of an earlier run: " + error.message());
        }
    }
    if (error) throw SettingError("PC_CAPTURE", "cannot read " + name + ": " + error.message());
}

void check_stats_file(const Settings& settings) {
    if (!settings.stats.empty()) check_writable_file("PC_STATS", settings.stats);
}

void check_system_folder(const Settings& settings) {
    std::error_code error;
    if (!fs::is_directory(settings.system, error)) {
        throw SettingError("PC_SYSTEM", excerpt(settings.system) + " is not a folder");
    }
}

pc::BoardConfig default_board() {
    pc::BoardConfig board;
    board.svga = kDefaultSvga;
    return board;
}

Settings read_settings(const Lookup& lookup) {
    Settings s;
    s.board = default_board();
    auto get = [&](const char* name) -> const char* {
        const char* v = lookup(name);
        return v && *v ? v : nullptr;
    };
    if (const char* v = get("PC_FRONTEND"); !v) {
        s.frontend = display_available() ? FrontendKind::window : FrontendKind::headless;
    } else {
        std::string text = v;
        if (text == "window") {
#ifndef PC_HAVE_SDL2
            throw SettingError("PC_FRONTEND",
                               "this build has no window front end (SDL2 was missing)");
#endif
            s.frontend = FrontendKind::window;
        } else if (text == "headless") {
            s.frontend = FrontendKind::headless;
        } else {
            throw SettingError("PC_FRONTEND", excerpt(text) + " is not window or headless");
        }
    }
    if (const char* v = get("PC_CPU")) s.board.machine.cpu = parse_cpu(v);
    if (const char* v = get("PC_CPU_MHZ")) s.board.machine.cpu_khz = parse_cpu_khz(v);
    if (const char* v = get("PC_DISPLAY")) s.board.display = parse_display(v);
    if (const char* v = get("PC_SVGA")) s.board.svga = parse_svga(v);
    if (const char* v = get("PC_MEMORY")) {
        s.board.machine.memory_kib =
            static_cast<std::uint32_t>(parse_number("PC_MEMORY", v, 64, 640));
    }
    if (const char* v = get("PC_KEYS")) s.keys = v;
    if (const char* v = get("PC_CAPTURE")) s.capture = v;
    if (const char* v = get("PC_SCALE"))
        s.window_scale = static_cast<int>(parse_number("PC_SCALE", v, 1, 8));
    if (const char* v = get("PC_STATS")) s.stats = v;
    if (const char* v = get("PC_SYSTEM")) s.system = v;
    if (const char* v = get("PC_DISK_MIB")) {
        s.board.disk_bytes = static_cast<std::uint64_t>(parse_number("PC_DISK_MIB", v, 1, 4096))
                             << 20;
    }
    if (const char* v = get("PC_TIME_LIMIT")) s.board.machine.time_limit = parse_time_limit(v);
    if (const char* v = get("PC_SOUND")) s.board.sound.card = parse_sound_card(v);
    if (const char* v = get("PC_SB")) parse_sound_place(v, s.board.sound);
    if (const char* v = get("PC_SB_FAULT")) s.board.sound.fault = parse_sound_fault(v);
    if (const char* v = get("PC_LOAD_SEGMENT")) {
        // Where DOS puts the program: the PSP, with its MCB in the paragraph before it.
        std::string text = v;
        long seg = 0;
        auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seg, 16);
        if (error != std::errc() || end != text.data() + text.size() || seg < 0x0100 ||
            seg > 0x8000) {
            throw SettingError("PC_LOAD_SEGMENT",
                               excerpt(text) + " is not a hexadecimal paragraph from 100 to 8000");
        }
        s.board.dos_arena_segment = static_cast<std::uint16_t>(seg - 1);
    }
    s.board.machine.pacing =
        s.frontend == FrontendKind::window ? pc::Pacing::realtime : pc::Pacing::deterministic;
    return s;
}

std::string default_system_folder() {
    return PC_SYSTEM_FOLDER;
}

Settings settings_from_environment() {
    return read_settings([](const char* name) { return std::getenv(name); });
}

}  // namespace host
