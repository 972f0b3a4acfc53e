#include "pc/vga/vga.h"

namespace pc::vga {

namespace {

// The standard ports the VGA answers; the rest of 3B0h-3DFh is left to SVGA chipsets.
constexpr std::uint16_t kPorts[] = {0x3B4, 0x3B5, 0x3BA, 0x3C0, 0x3C1, 0x3C2, 0x3C4,
                                    0x3C5, 0x3C6, 0x3C7, 0x3C8, 0x3C9, 0x3CA, 0x3CC,
                                    0x3CE, 0x3CF, 0x3D4, 0x3D5, 0x3DA};

// CRT controller registers that shape the timing.
bool is_timing_register(int index) {
    switch (index) {
        case 0x00:
        case 0x01:
        case 0x06:
        case 0x07:
        case 0x10:
        case 0x11:
        case 0x12:
            return true;
        default:
            return false;
    }
}

}  // namespace

Vga::Vga(Machine& machine, std::uint32_t memory_bytes)
    : machine_(machine), plane_bytes_(memory_bytes / 4), vram_(memory_bytes, 0) {
    if (memory_bytes < 4 || (plane_bytes_ & (plane_bytes_ - 1))) {
        throw MachineFault("video memory must be four planes of a power of two");
    }
    // A card that has not been programmed yet: colour addressing, 80x25 text timing.
    misc_ = 0x67;
    seq_ = {0x03, 0x00, 0x03, 0x00, 0x02};
    update_decoding();
    update_timing();
}

void Vga::resize_memory(std::uint32_t memory_bytes) {
    const std::uint32_t plane_bytes = memory_bytes / 4;
    if (memory_bytes < 4 || (plane_bytes & (plane_bytes - 1))) {
        throw MachineFault("video memory must be four planes of a power of two");
    }
    plane_bytes_ = plane_bytes;
    vram_.resize(memory_bytes, 0);  // plane-interleaved, so every plane offset keeps its place
    ++direct_changes_;
    update_route();
}

Vga::~Vga() {
    if (retrace_scheduled_) machine_.clock().cancel(retrace_event_);
    machine_.memory().map_video(nullptr);
}

void Vga::attach() {
    for (std::uint16_t port : kPorts) machine_.ports().claim(port, port, this);
    machine_.memory().map_video(this);
    update_route();
    schedule_retrace();
}

Vga& vga_of(Machine& machine) {
    Vga* vga = machine.device<Vga>();
    if (!vga) throw MachineFault("this machine has no VGA");
    return *vga;
}

// ---- ports

std::uint8_t Vga::in(std::uint16_t port) {
    bool colour = misc_ & 1;
    if ((port & 0xFFF0) == 0x3B0 && colour) return 0xFF;
    if ((port & 0xFFF0) == 0x3D0 && !colour) return 0xFF;
    switch (port) {
        case 0x3B4:
        case 0x3D4:
            return crtc_index_;
        case 0x3B5:
        case 0x3D5:
            return read_indexed(Controller::crtc, crtc_index_);
        case 0x3BA:
        case 0x3DA: {
            ac_expect_data_ = false;
            Time now = machine_.clock().now();
            std::uint8_t bits = status(now);
            if (bits & 0x08) note_retrace_seen(now);
            return bits;
        }
        case 0x3C0:
            return ac_index_;
        case 0x3C1:
            return ac_index_ % 32 < ac_.size() ? ac_[ac_index_ % 32] : 0xFF;
        case 0x3C2:
            return 0x10;  // input status 0: switch sense
        case 0x3C4:
            return seq_index_;
        case 0x3C5:
            return read_indexed(Controller::sequencer, seq_index_);
        case 0x3C6:
            return dac_.pel_mask();
        case 0x3C7:
            return dac_.state();
        case 0x3C8:
            return dac_.write_index();
        case 0x3C9:
            return dac_.read_data();
        case 0x3CA:
            return 0x00;  // feature control
        case 0x3CC:
            return misc_;
        case 0x3CE:
            return gc_index_;
        case 0x3CF:
            return read_indexed(Controller::graphics, gc_index_);
        default:
            return 0xFF;
    }
}

void Vga::out(std::uint16_t port, std::uint8_t value) {
    bool colour = misc_ & 1;
    if ((port & 0xFFF0) == 0x3B0 && colour) return;
    if ((port & 0xFFF0) == 0x3D0 && !colour) return;
    switch (port) {
        case 0x3B4:
        case 0x3D4:
            crtc_index_ = value;
            break;
        case 0x3B5:
        case 0x3D5:
            write_indexed(Controller::crtc, crtc_index_, value);
            break;
        case 0x3C0:
            write_ac_port(value);
            break;
        case 0x3C2:
            write_indexed(Controller::misc, 0, value);
            break;
        case 0x3C4:
            seq_index_ = value;
            break;
        case 0x3C5:
            write_indexed(Controller::sequencer, seq_index_, value);
            break;
        case 0x3C6:
            dac_.set_pel_mask(value);
            break;
        case 0x3C7:
            dac_.set_read_index(value);
            break;
        case 0x3C8:
            dac_.set_write_index(value);
            break;
        case 0x3C9:
            dac_.write_data(value);
            break;
        case 0x3CE:
            gc_index_ = value;
            break;
        case 0x3CF:
            write_indexed(Controller::graphics, gc_index_, value);
            break;
        default:
            break;  // 3BAh/3DAh feature control, 3CAh: nothing to keep
    }
}

Time Vga::next_change(std::uint16_t port) {
    if (port != ((misc_ & 1) ? 0x3DA : 0x3BA)) return kNever;
    Time now = machine_.clock().now();
    std::uint8_t here = status(now);
    // The bits change only at the end of the displayed lines, at the retrace edges and at
    // the start of the next frame.
    Position p = position(now);
    const std::int64_t line_dots = timing_.dots_per_line();
    const std::int64_t edges[] = {std::int64_t{timing_.display_lines} * line_dots,
                                  std::int64_t{timing_.retrace_start} * line_dots,
                                  std::int64_t{timing_.retrace_end} * line_dots,
                                  timing_.dots_per_frame()};
    Time best = kNever;
    for (std::int64_t frame = p.frame; frame <= p.frame + 1; ++frame) {
        for (std::int64_t dot : edges) {
            Time t = time_of(frame, dot);
            if (t > now && t < best && status(t) != here) best = t;
        }
        if (best != kNever) return best;
    }
    return best;
}

void Vga::write_ac_port(std::uint8_t value) {
    if (!ac_expect_data_) {
        ac_index_ = value & 0x3F;
    } else {
        write_indexed(Controller::attribute, ac_index_ & 0x1F, value);
    }
    ac_expect_data_ = !ac_expect_data_;
}

// ---- indexed registers

std::uint8_t Vga::read_indexed(Controller c, std::uint8_t index) {
    std::size_t size = c == Controller::sequencer ? seq_.size()
                       : c == Controller::crtc    ? crtc_.size()
                                                  : gc_.size();
    if (index < size) {
        switch (c) {
            case Controller::sequencer:
                return seq_[index];
            case Controller::crtc:
                return crtc_[index];
            default:
                return gc_[index];
        }
    }
    if (extension_) {
        if (auto v = extension_->read_extended(c, index)) return *v;
    }
    return 0xFF;
}

void Vga::write_indexed(Controller c, std::uint8_t index, std::uint8_t value) {
    switch (c) {
        case Controller::sequencer:
            if (index >= seq_.size()) break;
            set_seq(index, value);
            return;
        case Controller::crtc:
            if (index >= crtc_.size()) break;
            // Write protection (bit 7 of 11h) covers 00h-07h, all but the line compare bit of 07h.
            if ((crtc_[0x11] & 0x80) && index <= 0x07) {
                if (index != 0x07) return;
                value = (crtc_[0x07] & ~0x10) | (value & 0x10);
            }
            set_crtc(index, value);
            return;
        case Controller::graphics:
            if (index >= gc_.size()) break;
            set_gc(index, value);
            return;
        case Controller::attribute:
            if (index >= ac_.size()) return;
            set_ac(index, value);
            return;
        case Controller::misc:
            set_misc(value);
            return;
    }
    if (extension_ && extension_->write_extended(c, index, value)) update_route();
}

void Vga::set_seq(int index, std::uint8_t value) {
    seq_[index] = value;
    if (index == 0x02) route_map_mask();
    if (index == 0x04) update_decoding();
    if (index == 0x01) update_timing();
}

void Vga::set_crtc(int index, std::uint8_t value) {
    crtc_[index] = value;
    if (is_timing_register(index)) update_timing();
}

void Vga::set_gc(int index, std::uint8_t value) {
    gc_[index] = value;
    if (index == 0x05 || index == 0x06) {
        update_decoding();  // and the write path with it
    } else {
        update_write_path();
    }
}

void Vga::set_ac(int index, std::uint8_t value) {
    ac_[index] = value;
    if (index == 0x10) update_route();  // a chipset's packed pixels follow bit 6
}

void Vga::set_misc(std::uint8_t value) {
    misc_ = value;
    update_timing();
    update_route();  // some chipsets keep a bank bit here
}

void Vga::enable_palette(bool on) {
    ac_index_ = on ? (ac_index_ | 0x20) : (ac_index_ & ~0x20);
    ac_expect_data_ = false;
}

void Vga::update_decoding() {
    static constexpr std::uint32_t kBase[] = {0xA0000, 0xA0000, 0xB0000, 0xB8000};
    static constexpr std::uint32_t kSize[] = {0x20000, 0x10000, 0x8000, 0x8000};
    int map = (gc_[0x06] >> 2) & 3;
    window_base_ = kBase[map];
    window_size_ = kSize[map];
    chain4_ = seq_[0x04] & 0x08;
    odd_even_ = !(seq_[0x04] & 0x04);
    update_write_path();
}

}  // namespace pc::vga
