#include "pc/vga/svga/card.h"

#include <algorithm>
#include <span>

#include "pc/bios/bios.h"
#include "pc/vga/video_bios.h"

namespace pc::vga::svga {

namespace {

void set_bda_word(Machine& machine, std::uint16_t offset, std::uint16_t value) {
    const std::uint32_t at = bios::kDataSegment * 16u + offset;
    machine.memory().write(at, value & 0xFF);
    machine.memory().write(at + 1, value >> 8);
}

}  // namespace

Card::Card(Machine& machine, std::uint32_t memory_bytes)
    : machine_(machine), vga_(vga_of(machine)), memory_bytes_(memory_bytes) {
    if (vga_.vram().size() < memory_bytes) vga_.resize_memory(memory_bytes);
    vga_.set_extension(this);
}

void Card::attach(std::initializer_list<std::uint16_t> ports) {
    for (std::uint16_t port : ports) machine_.ports().claim(port, port, this);
    vga_bios_ = machine_.vector(0x10);
    machine_.set_vector(0x10, machine_.bind_platform([this](Regs& r) { service(r); }));
}

// A mode set or a window move may change what the window maps.
void Card::service(Regs& r) {
    serve(r);
    vga_.decoding_changed();
}

void Card::serve(Regs& r) {
    if (r.ah() == 0x4F && has_vbe() && vbe_service(r)) return;
    if (r.ah() == 0x00) vbe_mode_ = 0;
    if (vendor_service(r)) return;
    if (r.ah() == 0x00) packed_ = false;  // a mode of the VGA's own
    machine_.jump(vga_bios_, r);
}

bool Card::packed() const {
    return packed_ && (vga_.ac(0x10) & 0x40);
}

void Card::set_packed_mode(std::uint8_t mode, bool keep_memory, int lines) {
    namespace bda = bios::video_data;
    bios::set_video_mode(machine_, keep_memory ? 0x93 : 0x13);
    if (lines == 480) {  // mode 12h's 60 Hz timing: 525 lines, 480 shown
        static constexpr std::uint8_t kTiming[][2] = {{0x06, 0x0B}, {0x07, 0x3E}, {0x10, 0xEA},
                                                      {0x11, 0x8C}, {0x12, 0xDF}, {0x15, 0xE7},
                                                      {0x16, 0x04}};
        vga_.set_misc(0xE3);
        for (const auto& [index, value] : kTiming) vga_.set_crtc(index, value);
    }
    // Every line its own and 640 bytes a line.
    vga_.set_crtc(0x09, 0x40);
    vga_.set_crtc(0x13, 0x50);
    vga_.set_crtc(0x14, 0x00);
    vga_.set_crtc(0x17, 0xE3);
    machine_.memory().write(bios::kDataSegment * 16u + bda::kMode, mode);
    machine_.memory().write(bios::kDataSegment * 16u + bda::kRowsMinusOne,
                            static_cast<std::uint8_t>(lines / 16 - 1));
    set_bda_word(machine_, bda::kColumns, 80);
    set_bda_word(machine_, bda::kCharHeight, 16);
    reset_bank();
    packed_ = true;
    vbe_mode_ = 0;
}

void Card::put_rom(std::uint16_t offset, std::string_view bytes) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    machine_.memory().load_rom(bios::kVideoRomSegment * 16u + offset,
                               std::span(data, bytes.size()));
}

bool Card::map_window(std::uint32_t window_offset, std::uint32_t& linear) {
    const WindowMapping mapping = window_mapping();
    if (mapping.kind != WindowMapping::linear) return false;
    linear = (mapping.linear_base + window_offset) % memory_bytes_;
    return true;
}

Extension::WindowMapping Card::window_mapping() {
    if (!packed()) return {WindowMapping::planar};
    return {WindowMapping::linear, window_base() % memory_bytes_};
}

// One byte a pixel, lines `pitch` bytes apart from the start of memory.
bool Card::scan_out(const Vga& vga, Frame& frame) {
    if (!packed()) return false;
    const int repeat = ((vga.crtc(0x09) & 0x1F) + 1) * ((vga.crtc(0x09) & 0x80) ? 2 : 1);
    const std::uint32_t pitch = vga.crtc(0x13) * 8u;
    frame.width = vga.timing().display_chars * 8;
    frame.height = vga.timing().display_lines / repeat;
    frame.pixels.resize(static_cast<std::size_t>(frame.width) * frame.height);
    if ((vga.seq(0x01) & 0x20) || !vga.palette_enabled()) {  // screen off
        std::fill(frame.pixels.begin(), frame.pixels.end(), 0);
        return true;
    }

    std::uint32_t colours[256];
    for (int i = 0; i < 256; ++i) {
        std::uint32_t rgb = vga.dac().colour(i & vga.dac().pel_mask());
        colours[i] = vga.monochrome() ? ((rgb >> 8) & 0xFF) * 0x010101u : rgb;
    }
    const std::uint8_t* vram = vga.vram().data();
    std::uint32_t* out = frame.pixels.data();
    for (int y = 0; y < frame.height; ++y) {
        const std::uint32_t line = (y * pitch) % memory_bytes_;
        if (line + frame.width <= memory_bytes_) {
            for (int x = 0; x < frame.width; ++x) *out++ = colours[vram[line + x]];
        } else {  // the line wraps at the end of memory
            for (int x = 0; x < frame.width; ++x)
                *out++ = colours[vram[(line + x) % memory_bytes_]];
        }
    }
    return true;
}

}  // namespace pc::vga::svga
