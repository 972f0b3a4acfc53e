// The VESA BIOS Extension 1.2 of the chipset models: controller and mode information, the
// mode set of 640x400x256 (100h) and 640x480x256 (101h), the current mode and the window
// control, both as AX=4F05h and as the far routine the mode information points at.
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "pc/bios/bios.h"
#include "pc/vga/svga/card.h"
#include "pc/vga/video_bios.h"

namespace pc::vga::svga {

namespace {

constexpr std::uint16_t kSupported = 0x004F;  // AL=4Fh: the function exists; AH=00h: done
constexpr std::uint16_t kFailed = 0x014F;

// Where the extension keeps its tables and its window routine in the video ROM.
constexpr std::uint16_t kOemString = 0x0080, kModeList = 0x00C0, kWindowFunction = 0x00E0;

constexpr std::uint16_t kMode640x400 = 0x100, kMode640x480 = 0x101;
constexpr std::uint16_t kKeepMemory = 0x8000;

int lines_of(std::uint16_t mode) {
    return mode == kMode640x400 ? 400 : mode == kMode640x480 ? 480 : 0;
}

class Block {
  public:
    explicit Block(std::size_t size) : bytes_(size, 0) {}
    void byte(std::size_t at, std::uint8_t v) { bytes_[at] = v; }
    void word(std::size_t at, std::uint16_t v) {
        bytes_[at] = v & 0xFF;
        bytes_[at + 1] = v >> 8;
    }
    void far(std::size_t at, FarPtr p) {
        word(at, p.offset);
        word(at + 2, p.segment);
    }
    void text(std::size_t at, std::string_view s) { std::memcpy(&bytes_[at], s.data(), s.size()); }
    void store(Machine& machine, std::uint32_t at) const {
        for (std::size_t i = 0; i < bytes_.size(); ++i)
            machine.memory().write((at + i) & (Memory::kSize - 1), bytes_[i]);
    }
    std::span<const std::uint8_t> bytes() const { return bytes_; }

  private:
    std::vector<std::uint8_t> bytes_;
};

}  // namespace

bool Card::vbe_service(Regs& r) {
    const std::uint32_t block = Memory::linear(r.es, r.di);
    switch (r.al()) {
        case 0x00:
            vbe_controller_info(r);
            r.ax = kSupported;
            return true;
        case 0x01:
            r.ax = vbe_mode_info(r.cx & 0x3FFF, block) ? kSupported : kFailed;
            return true;
        case 0x02:
            r.ax = vbe_set_mode(r.bx) ? kSupported : kFailed;
            return true;
        case 0x03:
            r.bx =
                vbe_mode_ && packed()
                    ? vbe_mode_
                    : machine_.memory().read(bios::kDataSegment * 16u + bios::video_data::kMode) &
                          0x7F;
            r.ax = kSupported;
            return true;
        case 0x05:
            r.ax = vbe_window(r) ? kSupported : kFailed;
            return true;
        default:
            r.ax = kFailed;  // save/restore state, scan line length, display start, DAC width
            return true;
    }
}

void Card::write_rom_tables() {
    std::string oem(oem_name());
    oem.push_back('\0');
    put_rom(kOemString, oem);
    std::string modes;
    for (std::uint16_t mode : {kMode640x400, kMode640x480}) {
        if (!vbe_has_mode(mode)) continue;
        modes.push_back(static_cast<char>(mode & 0xFF));
        modes.push_back(static_cast<char>(mode >> 8));
    }
    modes.append("\xFF\xFF");
    put_rom(kModeList, modes);
    if (window_function_.segment == 0) {
        window_function_ = {kWindowFunction, bios::kVideoRomSegment};
        machine_.bind(window_function_, [this](Regs& r) {
            vbe_window(r);
            vga_.decoding_changed();
        });
    }
}

void Card::vbe_controller_info(Regs& r) {
    write_rom_tables();
    Block info(256);
    info.text(0x00, "VESA");
    info.word(0x04, 0x0102);
    info.far(0x06, {kOemString, bios::kVideoRomSegment});
    info.far(0x0E, {kModeList, bios::kVideoRomSegment});
    info.word(0x12, static_cast<std::uint16_t>(memory_bytes_ >> 16));
    info.store(machine_, Memory::linear(r.es, r.di));
}

bool Card::vbe_has_mode(std::uint16_t mode) const {
    const int lines = lines_of(mode);
    return lines && 640u * lines <= window_reach();
}

bool Card::vbe_mode_info(std::uint16_t mode, std::uint32_t at) {
    if (!vbe_has_mode(mode)) return false;
    const int lines = lines_of(mode);
    write_rom_tables();
    Block m(256);
    m.word(0x00, 0x001B);  // supported, extended information, colour, graphics
    m.byte(0x02, 0x07);    // window A: there, readable, writable
    m.word(0x04, static_cast<std::uint16_t>(granule_bytes() / 1024));
    m.word(0x06, 64);
    m.word(0x08, 0xA000);
    m.far(0x0C, window_function_);
    m.word(0x10, 640);
    m.word(0x12, 640);
    m.word(0x14, static_cast<std::uint16_t>(lines));
    m.byte(0x16, 8);  // character cell
    m.byte(0x17, 16);
    m.byte(0x18, 1);  // planes
    m.byte(0x19, 8);  // bits a pixel
    m.byte(0x1A, 1);  // banks
    m.byte(0x1B, 4);  // packed pixels
    m.byte(0x1D, static_cast<std::uint8_t>(memory_bytes_ / (640u * lines) - 1));
    m.byte(0x1E, 1);
    m.store(machine_, at);
    return true;
}

bool Card::vbe_set_mode(std::uint16_t request) {
    const std::uint16_t mode = request & 0x3FFF;
    const bool keep = request & kKeepMemory;
    if (mode < 0x100) {  // a mode of the VGA's own
        packed_ = false;
        vbe_mode_ = 0;
        return bios::set_video_mode(machine_, static_cast<std::uint8_t>(mode | (keep ? 0x80 : 0)));
    }
    if (!vbe_has_mode(mode)) return false;
    const int lines = lines_of(mode);
    set_packed_mode(packed_mode_number(), keep, lines);
    vbe_mode_ = mode;
    return true;
}

// BH=00h sets window BL to DX granules, BH=01h gets it; only window A exists.
bool Card::vbe_window(Regs& r) {
    if (r.bl() != 0) return false;
    if (r.bh() == 0x01) {
        r.dx = static_cast<std::uint16_t>(window_position());
        return true;
    }
    if (r.bh() != 0x00) return false;
    if (std::uint32_t{r.dx} * granule_bytes() >= window_reach()) return false;
    set_window_position(r.dx);
    return true;
}

}  // namespace pc::vga::svga
