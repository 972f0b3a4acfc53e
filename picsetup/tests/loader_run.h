// A whole run of picsetup on a fresh deterministic machine, and what a test looks at: the
// console transcript, the program's own port accesses, the DAC loads it made, the service
// calls, the text page and the frame.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/frontend.h"
#include "host/runner.h"
#include "pc/api.h"
#include "pc/board.h"
#include "pc/dos/dos.h"
#include "pc/vga/vga.h"
#include "picsetup/picsetup.h"
#include "picsetup/runtime.h"
#include "tests/harness/program_run.h"

namespace loader_test {

using namespace picsetup;

using Palette = std::array<std::uint8_t, 768>;

inline pc::BoardConfig board(pc::Cpu cpu = pc::Cpu::i80486,
                             pc::vga::Display display = pc::vga::Display::vga) {
    pc::BoardConfig config;
    config.machine.cpu = cpu;
    config.machine.time_limit = pc::seconds(60);
    config.display = display;
    config.sound.card = pc::sound::Card::none;
    return config;
}

using Call = test::Call;

class LoaderRun : public test::ProgramRun {
  public:
    explicit LoaderRun(pc::BoardConfig config = board())
        : test::ProgramRun(config), vga(&pc::vga::vga_of(*machine)) {
        machine->device<pc::dos::Dos>()->load(program_image(), "C:\\PICSETUP.EXE");
        recorder_ = std::make_unique<test::CallRecorder>(
            *machine, std::initializer_list<std::uint8_t>{0x10, 0x16, 0x21});
    }

    int run() {
        machine->trace_ports(true);
        return test::ProgramRun::run(run_picsetup);
    }

    // Every load of all 256 DAC entries the program made (3C8h := 0, then 768 data bytes;
    // an interrupt handler's accesses to other ports may fall between them).
    std::vector<Palette> dac_loads() const {
        std::vector<Palette> loads;
        const auto& trace = machine->port_trace();
        for (std::size_t i = 0; i < trace.size(); ++i) {
            if (!(trace[i].write && trace[i].port == 0x3C8 && trace[i].value == 0)) continue;
            Palette p{};
            std::size_t n = 0;
            for (std::size_t j = i + 1; j < trace.size() && n < p.size(); ++j) {
                if (trace[j].port < 0x3C0 || trace[j].port > 0x3DF) continue;  // a handler's
                if (trace[j].port != 0x3C9 || !trace[j].write) break;
                p[n++] = trace[j].value;
            }
            if (n == p.size()) loads.push_back(p);
        }
        return loads;
    }

    Palette dac() const {
        Palette p;
        for (int i = 0; i < 768; ++i) p[i] = vga->dac().component(i / 3, i % 3);
        return p;
    }
    void set_dac(const Palette& p) {
        for (int e = 0; e < 256; ++e) vga->dac().set_entry(e, p[e * 3], p[e * 3 + 1], p[e * 3 + 2]);
    }

    std::string text_row(int row) const {
        std::string s;
        for (int c = 0; c < 80; ++c)
            s += static_cast<char>(vga->read(0xB8000 + (row * 80 + c) * 2));
        return s;
    }
    std::vector<std::uint8_t> text_memory(std::uint32_t offset, std::uint32_t bytes) const {
        std::vector<std::uint8_t> out(bytes);
        for (std::uint32_t i = 0; i < bytes; ++i) out[i] = vga->read(0xB8000 + offset + i);
        return out;
    }
    // Text as the CRT controller scans it out, not through the CPU's window: character and
    // attribute of each cell from the start address on, from planes 0 and 1.
    std::vector<std::uint8_t> shown_text(std::uint32_t offset, std::uint32_t bytes) const {
        const std::uint32_t start = vga->crtc(0x0C) << 8 | vga->crtc(0x0D);
        std::vector<std::uint8_t> out(bytes);
        for (std::uint32_t i = 0; i < bytes; ++i) {
            const std::uint32_t cell = start + (offset + i) / 2;
            out[i] = vga->plane(static_cast<int>((offset + i) & 1), cell * 2);
        }
        return out;
    }

    // Pixel (x, y) of the 360x480 unchained frame.
    std::uint8_t mode_x_pixel(int x, int y) const { return vga->plane(x & 3, 90 * y + x / 4); }

    std::vector<Call> calls(std::uint8_t vector, int ah = -1) const {
        return recorder_->calls(vector, ah);
    }
    bool video_call(std::uint16_t ax) const {
        for (const Call& c : calls(0x10))
            if (c.in.ax == ax) return true;
        return false;
    }

    pc::vga::Vga* vga;

  private:
    std::unique_ptr<test::CallRecorder> recorder_;
};

// The 768 bytes of a palette as the DAC holds them after the picture's fade-in: the
// 8-bit values shifted to 6 bits, odd ones a step darker.
inline Palette faded_in(const std::uint8_t* pcx_palette) {
    Palette p;
    for (int i = 0; i < 768; ++i) p[i] = static_cast<std::uint8_t>((pcx_palette[i] >> 2) & ~1);
    return p;
}

}  // namespace loader_test
