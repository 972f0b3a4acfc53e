// A program run twice in one process, each time on a fresh machine: the port trace, the
// last frame, the sound and the console of both runs, for a test that they are the same.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "host/runner.h"
#include "host/settings.h"
#include "pc/board.h"
#include "pc/dos/dos.h"
#include "pc/dos/exec.h"
#include "pc/dos/files.h"
#include "pc/keyboard.h"
#include "pc/sound/sound_blaster.h"
#include "pc/types.h"
#include "pc/vga/scanout.h"
#include "tests/harness/files.h"
#include "tests/harness/recorder.h"

namespace test {

struct RepeatCase {
    const char* name;
    const char* file;  // on the system drive
    std::string tail;
    std::vector<std::pair<double, const char*>> keys;        // seconds, key name
    double seconds;                                          // the run's time limit
    int status;                                              // what each run ends with
    std::vector<std::pair<const char*, std::string>> files;  // put on drive C: first
};

struct RepeatOutcome {
    int status = 0;
    std::vector<pc::PortAccess> trace;
    pc::vga::Frame frame;
    std::vector<std::uint8_t> sound;
    std::string console;
};

// A run of a program started from its file on the system drive, on a fresh machine with
// drive C: on a fresh folder; `programs` are those the machine can run.
inline RepeatOutcome run_once(const RepeatCase& c, const std::vector<host::Program>& programs) {
    test::TempDir drive_c("repeat");
    for (const auto& [name, source] : c.files) {
        std::filesystem::copy_file(source, drive_c / name);
    }
    pc::BoardConfig config;
    config.machine.time_limit = pc::seconds(c.seconds);
    auto machine = pc::build_pc(config);
    test::Recorder recorder;
    machine->set_host(&recorder);
    auto* dos = machine->device<pc::dos::Dos>();
    for (const host::Program& p : programs) dos->add_program(p.name, p.entry);
    machine->device<pc::dos::Files>()->set_root(drive_c.path());
    machine->device<pc::dos::Files>()->set_system_drive(host::default_system_folder());
    for (const auto& [at, key] : c.keys) {
        machine->clock().schedule(pc::seconds(at), [&m = *machine, key] { pc::press_key(m, key); });
    }
    machine->trace_ports(true);
    RepeatOutcome out;
    out.status = host::run_entry(*machine, [&] {
        auto result = machine->device<pc::dos::Exec>()->run(std::string("D:\\") + c.file, c.tail);
        EXPECT_EQ(result.error, 0);
        throw pc::ProgramExit{result.exit_code};
    });
    if (auto* card = machine->device<pc::sound::SoundBlaster>()) card->flush_audio();
    out.trace = machine->port_trace();
    out.frame = pc::vga::scan_out(*machine);
    out.sound = recorder.sound();
    out.console = recorder.console_text();
    machine->set_host(nullptr);
    return out;
}

// The second run gave what the first did.
inline void expect_same(const RepeatOutcome& first, const RepeatOutcome& second) {
    EXPECT_EQ(first.console, second.console);
    EXPECT_EQ(first.trace.size(), second.trace.size());
    EXPECT_TRUE(first.trace == second.trace) << "the port traces differ";
    EXPECT_EQ(first.frame.width, second.frame.width);
    EXPECT_TRUE(first.frame.pixels == second.frame.pixels) << "the last frames differ";
    EXPECT_EQ(first.sound.size(), second.sound.size());
    EXPECT_TRUE(first.sound == second.sound) << "the sound differs";
}

// Runs each case twice: the second run sees what the first saw. A module whose globals
// keep what the first run left behind shows here. Each run ends with the case's status.
inline void expect_same_twice(const std::vector<RepeatCase>& cases,
                              const std::vector<host::Program>& programs) {
    for (const RepeatCase& c : cases) {
        SCOPED_TRACE(c.name);
        RepeatOutcome first = run_once(c, programs);
        RepeatOutcome second = run_once(c, programs);
        EXPECT_FALSE(first.trace.empty() && first.console.empty()) << "the run did nothing";
        EXPECT_EQ(first.status, c.status);
        EXPECT_EQ(second.status, c.status);
        expect_same(first, second);
    }
}

}  // namespace test
