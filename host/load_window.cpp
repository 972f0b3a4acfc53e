// The programs' window front end, loaded from its module when a run asks for a window: a
// headless run then loads neither SDL nor the libraries SDL needs. A program that links
// the window front end itself (the tests) has its definitions instead of these.
#include <dlfcn.h>

#include <cstdlib>
#include <iostream>

#include "host/frontend.h"

namespace host {

namespace {

void* window_module() {
    static void* module = [] {
        void* handle = dlopen(PC_WINDOW_MODULE, RTLD_NOW | RTLD_LOCAL);
        if (!handle) std::cerr << "window: " << dlerror() << '\n';
        return handle;
    }();
    return module;
}

template <class Function>
Function* entry(const char* name) {
    void* module = window_module();
    return module ? reinterpret_cast<Function*>(dlsym(module, name)) : nullptr;
}

bool set(const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
}

}  // namespace

[[gnu::weak]] std::unique_ptr<Frontend> make_window(const Settings& settings) {
    auto* open = entry<Frontend*(const Settings&)>("host_window_open");
    return std::unique_ptr<Frontend>(open ? open(settings) : nullptr);
}

[[gnu::weak]] bool window_display_available() {
    if (!set("DISPLAY") && !set("WAYLAND_DISPLAY") && !set("SDL_VIDEODRIVER")) return false;
    auto* available = entry<bool()>("host_window_display_available");
    return available && available();
}

}  // namespace host
