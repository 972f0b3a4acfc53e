// The VGA: sequencer, CRT controller, graphics and attribute controllers, miscellaneous
// output, DAC, input status and 256 KiB of planar video memory behind A0000h-BFFFFh.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "pc/clock.h"
#include "pc/machine.h"
#include "pc/memory.h"
#include "pc/ports.h"
#include "pc/vga/dac.h"
#include "pc/vga/display.h"
#include "pc/vga/scanout.h"

namespace pc::vga {

enum class Controller { sequencer, crtc, graphics, attribute, misc };

class Vga;

// What an SVGA chipset adds: extended registers behind the standard index ports, a banked
// window onto linear video memory and its own display modes.
class Extension {
  public:
    virtual ~Extension() = default;
    // Registers beyond the standard ones; nullopt (or false) when the chipset has none there.
    virtual std::optional<std::uint8_t> read_extended(Controller, std::uint8_t /*index*/) {
        return std::nullopt;
    }
    virtual bool write_extended(Controller, std::uint8_t /*index*/, std::uint8_t /*value*/) {
        return false;
    }
    // A CPU access at `window_offset` into the 64 KiB window at A0000h: true when the
    // chipset maps it straight to linear video memory at `linear` (banked packed pixels).
    virtual bool map_window(std::uint32_t /*window_offset*/, std::uint32_t& /*linear*/) {
        return false;
    }
    // The whole window's mapping while the registers stay as they are, for the VGA's direct
    // write route: straight onto linear memory from `linear_base` up, decoded by the standard
    // memory logic, or unknown (every access asks map_window). A chipset that answers calls
    // Vga::decoding_changed() whenever its answer may change.
    struct WindowMapping {
        enum Kind { unknown, planar, linear } kind = unknown;
        std::uint32_t linear_base = 0;
    };
    virtual WindowMapping window_mapping() { return {}; }
    // Bytes the chipset adds to a window offset that the standard memory logic decodes
    // (a bank offset that works in the VGA's own modes too).
    virtual std::uint32_t window_displacement() { return 0; }
    // An extended display mode: true when it filled the frame.
    virtual bool scan_out(const Vga&, Frame&) { return false; }
    // Which of its display modes the chipset's registers choose (0: the VGA's own), for a
    // front end that tells whether the picture may have changed.
    virtual std::uint8_t display_mode() const { return 0; }
};

// Display timing as the registers program it, in dots of the dot clock.
struct Timing {
    std::int64_t dot_hz = 25'175'000;
    int dots_per_char = 8;
    int chars_per_line = 100;  // horizontal total
    int display_chars = 80;    // horizontal display end
    int lines = 449;           // vertical total
    int display_lines = 400;   // vertical display end + 1
    int retrace_start = 412;   // first line of vertical retrace
    int retrace_end = 414;     // first line after it
    bool operator==(const Timing&) const = default;

    std::int64_t dots_per_line() const { return std::int64_t{chars_per_line} * dots_per_char; }
    std::int64_t dots_per_frame() const { return dots_per_line() * lines; }
};

class Vga : public PortDevice, public MemoryWindow {
  public:
    static constexpr std::uint32_t kMemoryBytes = 256 * 1024;
    static constexpr std::uint16_t kStatusPort = 0x3DA;

    explicit Vga(Machine& machine, std::uint32_t memory_bytes = kMemoryBytes);
    ~Vga() override;

    // Claims the ports, maps the memory window and starts the retrace clock.
    void attach();

    // Port I/O.
    std::uint8_t in(std::uint16_t port) override;
    void out(std::uint16_t port, std::uint8_t value) override;
    Time next_change(std::uint16_t port) override;
    // The index ports of the sequencer, graphics controller and CRT controller take an
    // index and its data in one word.
    bool decodes_16_bits(std::uint16_t port) const override {
        return port == 0x3C4 || port == 0x3CE || port == 0x3D4 || port == 0x3B4;
    }

    // CPU access to A0000h-BFFFFh.
    std::uint8_t read(std::uint32_t address) override;
    void write(std::uint32_t address, std::uint8_t value) override;
    void write_block(std::uint32_t address, const std::uint8_t* bytes, std::size_t length) override;
    // Off: every write takes the general path, byte by byte (to compare the two).
    void enable_fast_paths(bool on);
    std::uint32_t latches() const { return latches_; }

    // Registers, for the BIOS and the scan-out.
    std::uint8_t seq(int index) const { return seq_[index]; }
    std::uint8_t crtc(int index) const { return crtc_[index]; }
    std::uint8_t gc(int index) const { return gc_[index]; }
    std::uint8_t ac(int index) const { return ac_[index]; }
    std::uint8_t misc() const { return misc_; }
    bool palette_enabled() const { return ac_index_ & 0x20; }
    void set_seq(int index, std::uint8_t value);
    void set_crtc(int index, std::uint8_t value);  // ignores the write protection
    void set_gc(int index, std::uint8_t value);
    void set_ac(int index, std::uint8_t value);
    void set_misc(std::uint8_t value);
    void enable_palette(bool on);

    Dac& dac() { return dac_; }
    const Dac& dac() const { return dac_; }

    // Video memory, plane-interleaved: byte `plane` of plane offset `o` at index 4 * o + plane.
    std::uint32_t plane_bytes() const { return plane_bytes_; }
    std::uint8_t plane(int plane, std::uint32_t offset) const {
        return vram_[((offset % plane_bytes_) << 2) | plane];
    }
    void set_plane(int plane, std::uint32_t offset, std::uint8_t value) {
        vram_[((offset % plane_bytes_) << 2) | plane] = value;
        ++direct_changes_;
    }
    std::vector<std::uint8_t>& vram() {
        ++direct_changes_;
        return vram_;
    }
    const std::vector<std::uint8_t>& vram() const { return vram_; }
    // A card with more video memory than the VGA's own; what the planes hold stays.
    void resize_memory(std::uint32_t memory_bytes);
    // Changes of video memory not made through the memory window (the BIOS's own, a
    // resize): with Memory::video_writes, whether video memory may have changed.
    std::uint64_t direct_changes() const { return direct_changes_; }

    // A monochrome monitor shows the green signal alone.
    void set_monochrome(bool on) { monochrome_ = on; }
    bool monochrome() const { return monochrome_; }

    void set_extension(Extension* extension) {
        extension_ = extension;
        update_route();
    }
    // The extension's registers changed: the direct write route is worked out again.
    void decoding_changed() { update_route(); }
    Extension* extension() const { return extension_; }

    const Timing& timing() const { return timing_; }
    // Time of the frame that is being scanned out now, from its first displayed line.
    Time frame_start(Time t) const;
    Time frame_period() const;
    // Frames since the machine started, for blinking.
    std::int64_t frame_number(Time t) const;
    // Start of the next vertical retrace after `t` (or at it).
    Time next_retrace(Time t) const;
    std::uint8_t status(Time t) const;
    // Vertical retraces during which the status port was read with bit 3 set: the retraces
    // a program waiting for them met.
    std::int64_t retraces_seen() const { return retraces_seen_; }

    Machine& machine() const { return machine_; }

  private:
    struct Position {
        std::int64_t frame;
        std::int64_t dot;  // within the frame
    };
    Position position(Time t) const;
    Time time_of(std::int64_t frame, std::int64_t dot) const;

    std::uint8_t read_indexed(Controller c, std::uint8_t index);
    void write_indexed(Controller c, std::uint8_t index, std::uint8_t value);
    void write_ac_port(std::uint8_t value);
    void update_decoding();
    void update_timing();
    void schedule_retrace();
    void note_retrace_seen(Time t);

    bool window_offset(std::uint32_t address, std::uint32_t& offset) const;
    void load_latches(std::uint32_t plane_offset) { latches_ = word_at(plane_offset); }
    std::uint32_t word_at(std::uint32_t plane_offset) const;
    void store_word(std::uint32_t plane_offset, std::uint32_t value, std::uint32_t lanes);
    void update_write_path();
    void update_route();
    void route_map_mask();
    bool plain_write() const;
    bool linear_window() const { return mapping_.kind == Extension::WindowMapping::linear; }
    std::uint32_t linear_address(std::uint32_t offset) const {
        return (mapping_.linear_base + (offset & 0xFFFF)) %
               static_cast<std::uint32_t>(vram_.size());
    }
    void write_linear_block(std::uint32_t offset, const std::uint8_t* bytes, std::size_t length);
    // The linear address of a window offset when the chipset maps the window straight to
    // linear memory; else the bytes the chipset adds to the offset.
    bool map_linear(std::uint32_t offset, std::uint32_t& linear) const;
    std::uint32_t displacement() const;
    void write_general(std::uint32_t offset, std::uint8_t value);
    void write_plain(std::uint32_t offset, std::uint8_t value);

    Machine& machine_;
    Extension* extension_ = nullptr;
    bool monochrome_ = false;

    std::array<std::uint8_t, 5> seq_{};
    std::array<std::uint8_t, 25> crtc_{};
    std::array<std::uint8_t, 9> gc_{};
    std::array<std::uint8_t, 21> ac_{};
    std::uint8_t misc_ = 0;
    std::uint8_t seq_index_ = 0, crtc_index_ = 0, gc_index_ = 0, ac_index_ = 0;
    bool ac_expect_data_ = false;
    Dac dac_;

    std::uint32_t plane_bytes_;
    std::vector<std::uint8_t> vram_;
    std::uint64_t direct_changes_ = 0;
    std::uint32_t latches_ = 0;

    // Decoding state derived from the registers.
    std::uint32_t window_base_ = 0xA0000, window_size_ = 0x20000;
    bool chain4_ = false, odd_even_ = false;
    // Write mode 0 without rotation, function or bit mask: with no set/reset on the planes
    // written the byte goes to them unchanged.
    bool plain_write_ = false;
    bool fast_paths_ = true;
    // The direct write route before the map mask is applied: which planes it needs.
    enum class RoutePlanes { any, all, one, pair };
    VideoRoute route_;
    // The chipset's window mapping and displacement as update_route last asked for them.
    Extension::WindowMapping mapping_{Extension::WindowMapping::planar};
    std::uint32_t displacement_ = 0;
    RoutePlanes route_planes_ = RoutePlanes::any;

    Timing timing_;
    Time epoch_ = 0;  // a moment at which a frame began (line 0, dot 0)
    Clock::EventId retrace_event_{};
    bool retrace_scheduled_ = false;
    std::int64_t retraces_seen_ = 0;
    Time last_retrace_seen_ = -1;  // the start of the retrace last seen
};

// The VGA of a machine; throws when it has none.
Vga& vga_of(Machine& machine);

}  // namespace pc::vga
