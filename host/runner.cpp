#include "host/runner.h"

#include <cstdio>
#include <filesystem>
#include <iostream>

#include "host/frontend.h"
#include "host/keyscript.h"
#include "host/stop_signals.h"
#include "pc/dos/exec.h"
#include "pc/dos/files.h"

namespace host {

namespace {

constexpr std::size_t kLongestCommandTail = 126;

std::string exec_failure(std::uint16_t error, const std::string& path, const std::string& folder) {
    switch (error) {
        case pc::dos::kErrorFileNotFound:
        case pc::dos::kErrorPathNotFound:
            return "no program file " + path + " (the system drive is " + folder + ")";
        case pc::dos::kErrorNoMemory:
            return "not enough memory to load the program";
        case pc::dos::kErrorBadFormat:
            return path + " is not a program file of this system";
        default:
            return "cannot run " + path + " (DOS error " + std::to_string(error) + ")";
    }
}

// The program's start as DOS would make it: by exec of its file, or a test's image loaded.
void start(pc::Machine& machine, const Program& program, const Settings& settings,
           std::string_view command_tail) {
    auto* dos = machine.device<pc::dos::Dos>();
    if (program.file.empty()) {
        dos->load(program.image, "C:\\" + program.name + ".EXE", command_tail);
        if (program.entry) program.entry();
        return;
    }
    std::string path = "D:\\" + program.file;
    auto result = machine.device<pc::dos::Exec>()->run(path, command_tail);
    if (result.error) throw pc::MachineFault(exec_failure(result.error, path, settings.system));
    throw pc::ProgramExit{result.exit_code};
}

}  // namespace

int run_entry(pc::Machine& machine, const std::function<void()>& entry, bool* ended_by_itself) {
    pc::MachineScope scope(machine);
    if (ended_by_itself) *ended_by_itself = false;
    try {
        entry();
        if (ended_by_itself) *ended_by_itself = true;
        return 0;
    } catch (const pc::ProgramExit& exit) {
        if (ended_by_itself) *ended_by_itself = true;
        return exit.code & 0xFF;
    } catch (const pc::TimeLimitReached&) {
        return kTimeLimitStatus;
    } catch (const pc::MachineReset&) {
        return kMachineResetStatus;
    } catch (const WindowClosed&) {
        return 0;
    } catch (const RunStopped& stop) {
        return stop.status;
    }
}

void check_settings(const Settings& settings) {
    parse_key_script(settings.keys);
    check_capture_folder(settings);
    check_stats_file(settings);
    check_system_folder(settings);
}

int guarded_stage(const std::function<int()>& stage, std::string& failures) {
    auto add = [&](const std::string& failure) {
        // A file that failed in the run and again at its end is named once.
        if (failures.find(failure) != std::string::npos) return;
        failures += (failures.empty() ? "" : "; ") + failure;
    };
    try {
        return stage();
    } catch (const pc::MachineFault& fault) {
        add("machine fault: " + std::string(fault.what()));
        return kMachineFaultStatus;
    } catch (const std::exception& error) {
        add(error.what());
        return kHostErrorStatus;
    }
}

std::optional<std::string> command_tail(int argc, char** argv) {
    std::string tail;
    for (int i = 1; i < argc; ++i) tail += std::string(" ") + argv[i];
    if (tail.size() > kLongestCommandTail) return std::nullopt;
    return tail;
}

int run_program(const Program& program) {
    return run_program(program, 0, nullptr);
}

int run_program(const Program& program, int argc, char** argv, const std::vector<Program>& also) {
    StopSignals signals;  // before anything is looked at, removed or written
    std::optional<std::string> tail = command_tail(argc, argv);
    if (!tail) {
        std::cerr << program.name << ": the arguments are longer than DOS's " << kLongestCommandTail
                  << " characters\n";
        return kSettingErrorStatus;
    }
    try {
        return run_program(program, settings_from_environment(), *tail, also);
    } catch (const SettingError& e) {
        // A start cut short by a stop signal (a display's wait) ends as the signal asked.
        if (int signal = take_stop_signal()) {
            std::cerr << program.name << ": stopped by signal " << signal << " ("
                      << stop_signal_name(signal) << ") before the run began\n";
            return kSignalStatus + signal;
        }
        std::cerr << program.name << ": setting " << e.what() << '\n';
        return kSettingErrorStatus;
    }
}

int run_program(const Program& program, const Settings& settings, std::string_view command_tail,
                const std::vector<Program>& also) {
    StopSignals signals;
    check_settings(settings);
    std::unique_ptr<Frontend> frontend =
        settings.frontend == FrontendKind::window ? make_window(settings) : make_headless(settings);
    if (!frontend) throw SettingError("PC_FRONTEND", "the window could not be opened");
    // Only once the front end is open: a run that cannot start leaves the earlier capture.
    prepare_capture_folder(settings);

    auto machine = pc::build_pc(settings.board);
    machine->set_host(frontend.get());
    auto* dos = machine->device<pc::dos::Dos>();
    dos->add_program(program.name, program.entry);
    for (const Program& p : also) dos->add_program(p.name, p.entry);
    machine->device<pc::dos::Files>()->set_system_drive(settings.system);
    std::string failures;
    int status = guarded_stage(
        [&] {
            frontend->start(*machine);
            bool ended_by_itself = false;
            int code = run_entry(
                *machine, [&] { start(*machine, program, settings, command_tail); },
                &ended_by_itself);
            if (ended_by_itself) frontend->program_ended(*machine, code);
            return code;
        },
        failures);
    if (status == kMachineResetStatus) failures = "the machine was reset (Ctrl+Alt+Del)";
    // What the run captured is written however it ended; a file that could not be
    // written makes the run's status a host error.
    int finished = guarded_stage(
        [&] {
            frontend->finish(*machine);
            return 0;
        },
        failures);
    if (finished != 0) status = finished;
    if (!failures.empty()) std::cerr << program.name << ": " << failures << '\n';
    machine->set_host(nullptr);
    return status;
}

}  // namespace host
