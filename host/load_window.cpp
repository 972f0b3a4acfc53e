// The programs' window front end, loaded from its module when a run asks for a window: a
// headless run then loads neither SDL nor the libraries SDL needs. A program that links
// the window front end itself (the tests) has its definitions instead of these.
#include <dlfcn.h>

#include <cstdlib>
#include <string>

#include "host/frontend.h"
#include "host/settings.h"

namespace host {

namespace {

// The module, opened at the first call; null (with why in `problem`) when it cannot be.
void* window_module(std::string& problem) {
    static std::string why;
    static void* module = [] {
        void* handle = dlopen(PC_WINDOW_MODULE, RTLD_NOW | RTLD_LOCAL);
        if (!handle) why = dlerror();
        return handle;
    }();
    problem = why;
    return module;
}

template <class Function>
Function* entry(const char* name, std::string& problem) {
    void* module = window_module(problem);
    return module ? reinterpret_cast<Function*>(dlsym(module, name)) : nullptr;
}

bool set(const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
}

}  // namespace

[[gnu::weak]] std::unique_ptr<Frontend> make_window(const Settings& settings) {
    std::string problem;
    auto* open = entry<Frontend*(const Settings&)>("host_window_open", problem);
    if (!open) {
        throw SettingError(
            "PC_FRONTEND",
            "the window could not be opened: its module is missing (" + problem + ")");
    }
    return std::unique_ptr<Frontend>(open(settings));
}

[[gnu::weak]] bool window_display_available(std::string* note) {
    if (!set("DISPLAY") && !set("WAYLAND_DISPLAY") && !set("SDL_VIDEODRIVER")) return false;
    std::string problem;
    auto* available = entry<bool(std::string*)>("host_window_display_available", problem);
    if (!available) {
        if (note) *note = "the window's module is missing (" + problem + ")";
        return false;
    }
    return available(note);
}

}  // namespace host
