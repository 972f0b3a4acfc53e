// Runs a program on a machine built from the settings.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/program.h"
#include "host/settings.h"
#include "pc/dos/dos.h"
#include "pc/machine.h"

namespace host {

// Exit statuses of the runner beside the program's own exit code.
inline constexpr int kSettingErrorStatus = 2;
inline constexpr int kTimeLimitStatus = 124;
inline constexpr int kMachineResetStatus = 125;
inline constexpr int kMachineFaultStatus = 126;
// A capture file could not be written, or another failure of the host.
inline constexpr int kHostErrorStatus = 123;
// A headless run stopped by a signal (SIGINT, SIGTERM) ends with this plus its number.
inline constexpr int kSignalStatus = 128;

// The host binary's run: settings from the environment (a bad one is reported on stderr and
// nothing runs), the arguments as the command tail. `also` are the other programs this
// binary links, which the program may start.
int run_program(const Program& program, int argc, char** argv,
                const std::vector<Program>& also = {});
int run_program(const Program& program);
// Starts the program by exec of its file on the system drive (or loads a test's image).
int run_program(const Program& program, const Settings& settings,
                std::string_view command_tail = "", const std::vector<Program>& also = {});

// Checks the settings a run needs beyond their syntax: key names, the capture folder
// (see prepare_capture_folder). Throws SettingError.
void check_settings(const Settings& settings);

// Runs a stage of a run (the load and the program, or the front end's finish): its
// status, or, when it failed, the status of the failure (a machine fault, or a host error
// of the front end), its message added to `failures` ("; " between), which the run gives
// as its one line on standard error.
int guarded_stage(const std::function<int()>& stage, std::string& failures);

// Runs an entry on a machine already built, made current for the run: returns the exit
// code of the program (0 when the entry returns), or one of the statuses above.
// `ended_by_itself`, when given, says whether the program returned or exited.
int run_entry(pc::Machine& machine, const std::function<void()>& entry,
              bool* ended_by_itself = nullptr);

// The command tail DOS gives for these arguments (" A B"), or nothing when it is longer
// than DOS's 126 characters.
std::optional<std::string> command_tail(int argc, char** argv);

}  // namespace host
