// A whole run of artlaunch on a fresh deterministic machine with drive C: in a temporary
// folder that holds the built executable, and what a test looks at: the console, the
// service calls, the files left behind.
#pragma once

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "artlaunch/artlaunch.h"
#include "artlaunch/program.h"
#include "artlaunch/runtime.h"
#include "artlaunch_table.h"
#include "host/frontend.h"
#include "host/runner.h"
#include "pc/api.h"
#include "pc/board.h"
#include "pc/dos/dos.h"
#include "pc/dos/files.h"
#include "pc/vga/vga.h"
#include "tests/harness/files.h"
#include "tests/harness/program_run.h"

namespace launch_test {

namespace fs = std::filesystem;
using test::Bytes;
using test::read_file;
using test::TempDir;
using test::Tree;
using test::tree;
using test::write_file;

inline Bytes gen_file(const char* name) {
    return read_file(fs::path(ARTLAUNCH_GEN) / name);
}

using Call = test::Call;

inline pc::BoardConfig board() {
    pc::BoardConfig config;
    config.machine.time_limit = pc::seconds(60);
    config.sound.card = pc::sound::Card::none;
    return config;
}

class LaunchRun : public test::ProgramRun {
  public:
    explicit LaunchRun(pc::BoardConfig config = board())
        : test::ProgramRun(config), vga(&pc::vga::vga_of(*machine)) {
        machine->device<pc::dos::Files>()->set_root(dir.path());
        machine->device<pc::dos::Files>()->set_system_drive(PC_SYSTEM_DIR);
        auto* dos = machine->device<pc::dos::Dos>();
        for (const host::Program& p : artlaunch_table()) dos->add_program(p.name, p.entry);
        // The built program file, in the start folder so that a test can change it.
        fs::copy_file(ARTLAUNCH_EXE, dir.path() / "ARTLAUNC.EXE");
        psp_ = dos->load(artlaunch::program_image(), "C:\\ARTLAUNC.EXE").psp;
        recorder_ = std::make_unique<test::CallRecorder>(
            *machine, std::initializer_list<std::uint8_t>{0x10, 0x21},
            test::CallRecorder::Mode::every_call);
        recorder_->describe([this](Call& call) {
            std::uint8_t ah = call.in.ah();
            if (call.vector != 0x21) return;
            if (ah == 0x39 || ah == 0x3A || ah == 0x3B || ah == 0x3C || ah == 0x3D || ah == 0x41 ||
                ah == 0x43)
                call.text = asciz(call.in.ds, call.in.dx);
            if (ah == 0x4B) call.text = tail(call.in);
            if (on_call_) on_call_(call);
        });
    }

    // Runs `action` as the DOS call that matches comes in, before DOS serves it.
    void on_call(std::function<void(const Call&)> action) { on_call_ = std::move(action); }

    int run() { return test::ProgramRun::run(artlaunch::run_artlaunch); }

    const fs::path& root() const { return dir.path(); }
    std::string current_directory() const {
        return machine->device<pc::dos::Files>()->current_directory();
    }

    // The launcher's own calls (not those of the programs it starts).
    std::vector<Call> calls(std::uint8_t vector, int ah = -1) const {
        std::vector<Call> found;
        for (const Call& c : recorder_->calls(vector, ah))
            if (c.psp == psp_) found.push_back(c);
        return found;
    }
    std::vector<Call> video_calls(std::uint16_t ax) const {
        std::vector<Call> found;
        for (const Call& c : calls(0x10))
            if (c.in.ax == ax) found.push_back(c);
        return found;
    }
    // The command tails of the execs, from after the count byte to before the CR.
    std::vector<std::string> commands() const {
        std::vector<std::string> tails;
        for (const Call& c : calls(0x21, 0x4B)) tails.push_back(c.text);
        return tails;
    }
    // Whether the command interpreter ran for the launcher's first command.
    bool exec_served() const {
        auto execs = calls(0x21, 0x4B);
        return !execs.empty() && !execs[0].out.carry();
    }

    std::uint8_t text_cell(int row, int column, int byte) const {
        return vga->read(0xB8000 + (row * 80 + column) * 2 + byte);
    }

    TempDir dir{"artlaunch"};
    pc::vga::Vga* vga;

  private:
    std::string asciz(std::uint16_t segment, std::uint16_t offset) const {
        std::string s;
        for (int i = 0; i < 128; ++i) {
            char c =
                static_cast<char>(machine->memory().read(pc::Memory::linear(segment, offset + i)));
            if (!c) break;
            s += c;
        }
        return s;
    }
    std::string tail(const pc::Regs& r) const {
        auto word = [&](std::uint32_t a) {
            return static_cast<std::uint16_t>(machine->memory().read(a) |
                                              machine->memory().read(a + 1) << 8);
        };
        std::uint32_t block = pc::Memory::linear(r.es, r.bx);
        std::uint32_t at = pc::Memory::linear(word(block + 4), word(block + 2));
        std::string s;
        for (int i = 0; i < machine->memory().read(at); ++i)
            s += static_cast<char>(machine->memory().read(at + 1 + i));
        return s;
    }

    std::uint16_t psp_ = 0;
    std::unique_ptr<test::CallRecorder> recorder_;
    std::function<void(const Call&)> on_call_;
};

// The trailer as the build appended it: the FLC file, the ANSI file, the player.
struct Trailer {
    Bytes flc = gen_file("flc.flc");
    Bytes ansi = gen_file("ansi.ans");
    Bytes player = read_file(ARTLAUNCH_PLAYER_FILE);
};

}  // namespace launch_test
