// Whether the display a window would open on answers, asked in bounded time before any
// display library connects to it (which would wait for ever on a server that never replies).
#pragma once

#include <chrono>
#include <string>

namespace host {

enum class DisplayServer { none, x11, wayland };

struct DisplayAnswer {
    DisplayServer server = DisplayServer::none;
    std::string problem;  // why there is none, e.g. "the display :96 does not answer"
};

// The X server that DISPLAY names, else the Wayland compositor of WAYLAND_DISPLAY (or only
// the one that `only` names): connects, sends the first request of its protocol and waits
// up to `timeout` for the first byte of an answer. A stop signal ends the wait (no display).
DisplayAnswer probe_display(DisplayServer only = DisplayServer::none,
                            std::chrono::milliseconds timeout = std::chrono::seconds(3));

}  // namespace host
