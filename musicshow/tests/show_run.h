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

namespace show_test {

// A board without a sound card: the show runs silent.
inline pc::BoardConfig silent_board() {
    pc::BoardConfig config;
    config.sound.card = pc::sound::Card::none;
    return config;
}

// A service call the program made, at a place of the port trace.
struct Call {
    std::uint8_t vector;
    pc::Regs in, out;
    pc::Time time;
    std::size_t trace_at;
};

// A byte the CPU wrote into A0000h-BFFFFh, with the map mask it met.
struct VideoWrite {
    std::uint32_t address;
    std::uint8_t map_mask;
};

class Console : public pc::HostLink {
  public:
    void console(std::string_view text) override { text_.append(text); }
    const std::string& text() const { return text_; }

  private:
    std::string text_;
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

class ShowRun {
  public:
    explicit ShowRun(pc::BoardConfig config = {}) : machine(pc::build_pc(config)) {
        machine->set_host(&console);
        vga = &pc::vga::vga_of(*machine);
        tap = std::make_unique<VideoTap>(*vga);
        machine->memory().map_video(tap.get());
        keyboard = machine->device<pc::Keyboard>();
        process = machine->device<pc::dos::Dos>()->load(image::program(), "C:\\MUSICSHOW.EXE");
        for (std::uint8_t v : {0x10, 0x16, 0x21}) watch(v);
    }
    ~ShowRun() { machine->set_host(nullptr); }

    // Presses and releases a key; the break code follows 50 ms later.
    void key_at(double seconds, std::uint8_t make_code, bool extended = false) {
        at(seconds,
           [this, make_code, extended] { keyboard->key_event(make_code, extended, true); });
        at(seconds + 0.05,
           [this, make_code, extended] { keyboard->key_event(make_code, extended, false); });
    }
    void at(double seconds, std::function<void()> action) {
        machine->clock().schedule(pc::seconds(seconds), std::move(action));
    }

    int run() {
        machine->trace_ports(true);
        return host::run_entry(*machine, run_musicshow);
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
        std::vector<Call> found;
        for (const Call& c : calls_) {
            if (c.vector == vector && (ah < 0 || c.in.ah() == ah)) found.push_back(c);
        }
        return found;
    }
    const std::vector<Call>& all_calls() const { return calls_; }

    // The program's video port accesses and service calls as tokens: "R" a retrace wait
    // ended (bit 3 of 3DAh read set, then clear), "W0:768" and "D128:384" DAC writes and
    // reads (first entry, bytes), "INT10:0013" a call with its AX, "MAP:n" n map mask
    // values written at 3C5h in a row, "3D4:0A=20" an indexed register write.
    std::vector<std::string> script() const;

    std::unique_ptr<pc::Machine> machine;
    Console console;
    pc::vga::Vga* vga;
    std::unique_ptr<VideoTap> tap;
    pc::Keyboard* keyboard;
    pc::dos::Process process;

  private:
    // Puts a recorder in front of a service; the service's own port accesses stay out of
    // the trace, so the trace holds the program's alone.
    void watch(std::uint8_t vector) {
        pc::FarPtr service = machine->vector(vector);
        pc::FarPtr recorder = machine->bind_platform([this, vector, service](pc::Regs& r) {
            if (service_depth_ > 0) {  // a service calling another: not the program's call
                machine->jump(service, r);
                return;
            }
            Call call{vector, r, {}, machine->clock().now(), machine->port_trace().size()};
            std::size_t index = calls_.size();
            calls_.push_back(call);
            machine->trace_ports(false);
            ++service_depth_;
            struct Resume {
                ShowRun& run;
                ~Resume() {
                    if (--run.service_depth_ == 0) run.machine->trace_ports(true);
                }
            } resume{*this};
            machine->jump(service, r);
            calls_[index].out = r;
        });
        machine->set_vector(vector, recorder);
    }

    std::vector<Call> calls_;
    int service_depth_ = 0;
};

// Tokens [first, first + count) of the script, joined with spaces, for readable failures.
std::string join(const std::vector<std::string>& tokens, std::size_t first, std::size_t count);
// `token` repeated, or a group of tokens repeated, as one list.
std::vector<std::string> repeat(const std::vector<std::string>& group, int times);

}  // namespace show_test
