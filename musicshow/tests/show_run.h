// A whole run of musicshow on a fresh deterministic machine, with what a test looks at:
// the console, the calls of INT 10h, 16h and 21h, the program's own video port accesses
// as a script of tokens, and every write into video memory.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "host/runner.h"
#include "musicshow/image.h"
#include "musicshow/musicshow.h"
#include "pc/api.h"
#include "pc/bios/keyboard.h"
#include "pc/board.h"
#include "pc/dos/dos.h"
#include "pc/keyboard.h"
#include "pc/vga/vga.h"
#include "tests/harness/program_run.h"

namespace show_test {

using namespace musicshow;

// A board without a sound card: the show runs silent.
inline pc::BoardConfig silent_board() {
    pc::BoardConfig config;
    config.sound.card = pc::sound::Card::none;
    return config;
}

using Call = test::Call;

// A byte the CPU wrote into A0000h-BFFFFh, with the map mask it met.
struct VideoWrite {
    std::uint32_t address;
    std::uint8_t map_mask;
};

// Counts every CPU write into video memory, then lets the VGA decode it.
class VideoTap : public pc::MemoryWindow {
  public:
    explicit VideoTap(pc::vga::Vga& vga) : vga_(vga) {}
    std::uint8_t read(std::uint32_t address) override { return vga_.read(address); }
    void write(std::uint32_t address, std::uint8_t value) override {
        writes.push_back({address, vga_.seq(2)});
        vga_.write(address, value);
    }
    std::vector<VideoWrite> writes;

  private:
    pc::vga::Vga& vga_;
};

class ShowRun : public test::ProgramRun {
  public:
    explicit ShowRun(pc::BoardConfig config = {})
        : test::ProgramRun(config),
          vga(&pc::vga::vga_of(*machine)),
          tap(std::make_unique<VideoTap>(*vga)),
          keyboard(machine->device<pc::Keyboard>()),
          process(machine->device<pc::dos::Dos>()->load(image::program(), "C:\\MUSICSHOW.EXE")),
          recorder_(*machine, {0x10, 0x16, 0x21}) {
        machine->memory().map_video(tap.get());
    }

    // Presses and releases a key; the break code follows 50 ms later.
    void key_at(double seconds, std::uint8_t make_code, bool extended = false) {
        at(seconds,
           [this, make_code, extended] { keyboard->key_event(make_code, extended, true); });
        at(seconds + 0.05,
           [this, make_code, extended] { keyboard->key_event(make_code, extended, false); });
    }

    int run() {
        machine->trace_ports(true);
        return test::ProgramRun::run(run_musicshow);
    }

    // The vector table as it stands now.
    std::vector<std::uint8_t> vectors() const {
        std::vector<std::uint8_t> table(1024);
        for (std::uint32_t i = 0; i < table.size(); ++i) table[i] = machine->memory().read(i);
        return table;
    }
    std::vector<std::uint8_t> dac() const {
        std::vector<std::uint8_t> values(768);
        for (int i = 0; i < 768; ++i) values[i] = vga->dac().component(i / 3, i % 3);
        return values;
    }
    std::vector<std::uint8_t> text_memory(std::uint32_t bytes = 8000) const {
        std::vector<std::uint8_t> text(bytes);
        for (std::uint32_t i = 0; i < bytes; ++i) text[i] = vga->read(0xB8000 + i);
        return text;
    }
    std::size_t keystrokes_waiting() const {
        return pc::peekw(0x40, pc::bios::kKeyBufferHead) ==
                       pc::peekw(0x40, pc::bios::kKeyBufferTail)
                   ? 0
                   : 1;
    }

    // The cursor of page 0 as the BIOS keeps it: column, row.
    std::pair<int, int> cursor() const {
        return {machine->memory().read(0x450), machine->memory().read(0x451)};
    }

    // The calls of one service (AH), in order.
    std::vector<Call> calls(std::uint8_t vector, int ah = -1) const {
        return recorder_.calls(vector, ah);
    }
    const std::vector<Call>& all_calls() const { return recorder_.all(); }

    // The program's video port accesses and service calls as tokens: "R" a retrace wait
    // ended (bit 3 of 3DAh read set, then clear), "W0:768" and "D128:384" DAC writes and
    // reads (first entry, bytes), "INT10:0013" a call with its AX, "MAP:n" n map mask
    // values written at 3C5h in a row, "3D4:0A=20" an indexed register write.
    std::vector<std::string> script() const;

    pc::vga::Vga* vga;
    std::unique_ptr<VideoTap> tap;
    pc::Keyboard* keyboard;
    pc::dos::Process process;

  private:
    test::CallRecorder recorder_;
};

// Tokens [first, first + count) of the script, joined with spaces, for readable failures.
std::string join(const std::vector<std::string>& tokens, std::size_t first, std::size_t count);
// `token` repeated, or a group of tokens repeated, as one list.
std::vector<std::string> repeat(const std::vector<std::string>& group, int times);

}  // namespace show_test
