// The window front end's entry points when it is loaded as a module (host/load_window.cpp).
#include "host/frontend.h"

extern "C" host::Frontend* host_window_open(const host::Settings& settings) {
    return host::make_window(settings).release();
}

extern "C" bool host_window_display_available(std::string* note) {
    return host::window_display_available(note);
}
