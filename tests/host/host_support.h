// What the host's tests share: a folder of their own, settings read from a map, a small
// program of the test's own and its output.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <utility>

#include "host/keyscript.h"
#include "host/program.h"
#include "host/runner.h"
#include "host/settings.h"
#include "pc/api.h"

namespace host_test {

namespace fs = std::filesystem;

// A folder of the test's own, removed with it.
struct TempFolder {
    TempFolder() {
        path = fs::temp_directory_path() /
               ("pc_host_" + std::to_string(getpid()) + "_" + std::to_string(++count));
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~TempFolder() { fs::remove_all(path); }
    fs::path operator/(const std::string& name) const { return path / name; }
    fs::path path;
    static inline int count = 0;
};

inline host::Settings headless_in(const fs::path& capture) {
    host::Settings settings;
    settings.frontend = host::FrontendKind::headless;
    settings.capture = capture.string();
    settings.board.sound.card = pc::sound::Card::none;
    return settings;
}

inline const std::uint8_t kImage[16] = {};

inline host::Program program(std::function<void()> entry) {
    host::Program p;
    p.name = "hosttest";
    p.entry = std::move(entry);
    p.image.bytes = kImage;
    return p;
}

inline void print(const std::string& text) {
    for (char c : text) {
        pc::Regs r;
        r.ax = 0x0200;
        r.dx = static_cast<std::uint8_t>(c);
        pc::intr(0x21, r);
    }
}

inline void wait_for_ever() {
    for (;;) pc::poll();
}

inline std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline host::Settings settings_with(const std::string& name, const std::string& value) {
    return host::read_settings(
        [&](const char* n) -> const char* { return name == n ? value.c_str() : nullptr; });
}

inline std::string setting_error(const std::string& name, const std::string& value) {
    try {
        host::Settings s = settings_with(name, value);
        host::check_settings(s);
        for (const host::ScriptItem& item : host::parse_key_script(s.keys)) (void)item;
    } catch (const host::SettingError& e) {
        return e.what();
    }
    return "";
}

}  // namespace host_test
