// SIGINT, SIGTERM and SIGHUP end a run in order: the handler only takes note, and the
// front end ends the run at its next turn with what it captured written.
#pragma once

namespace host {

// Installs the handlers for its scope; scopes nest, the outermost one installs and
// restores. A second signal of the same kind ends the process at once.
class StopSignals {
  public:
    StopSignals();
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;
};

// The signal noted and not yet taken, 0 for none.
int pending_stop_signal();
// The signal noted, which is then no longer pending; 0 for none.
int take_stop_signal();
// "SIGINT", "SIGTERM", "SIGHUP".
const char* stop_signal_name(int signal);

}  // namespace host
