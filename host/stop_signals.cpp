#include "host/stop_signals.h"

#include <csignal>

namespace host {

namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

volatile std::sig_atomic_t g_stop_signal = 0;
int g_depth = 0;
struct sigaction g_saved[3];
struct sigaction g_saved_pipe;

void note_stop_signal(int signal) {
    g_stop_signal = signal;
}

}  // namespace

StopSignals::StopSignals() {
    if (g_depth++ > 0) return;
    g_stop_signal = 0;
    struct sigaction stop {};
    stop.sa_handler = note_stop_signal;
    stop.sa_flags = SA_RESETHAND;
    sigemptyset(&stop.sa_mask);
    for (int i = 0; i < 3; ++i) sigaction(kStopSignals[i], &stop, &g_saved[i]);
    // What the program prints also goes to standard output, which may be a closed pipe.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, &g_saved_pipe);
}

StopSignals::~StopSignals() {
    if (--g_depth > 0) return;
    for (int i = 0; i < 3; ++i) sigaction(kStopSignals[i], &g_saved[i], nullptr);
    sigaction(SIGPIPE, &g_saved_pipe, nullptr);
}

int pending_stop_signal() {
    return g_stop_signal;
}

int take_stop_signal() {
    int signal = g_stop_signal;
    g_stop_signal = 0;
    return signal;
}

const char* stop_signal_name(int signal) {
    switch (signal) {
        case SIGINT:
            return "SIGINT";
        case SIGTERM:
            return "SIGTERM";
        case SIGHUP:
            return "SIGHUP";
        default:
            return "signal";
    }
}

}  // namespace host
