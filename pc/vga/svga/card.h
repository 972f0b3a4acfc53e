// What every SVGA chipset model shares: its video memory, the banked 64 KiB window onto
// it, the 640x400x256 and 640x480x256 packed-pixel modes and their scan-out, vendor video
// BIOS functions and the VESA BIOS Extension in front of the VGA's own, and bytes of the
// video ROM.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "pc/machine.h"
#include "pc/ports.h"
#include "pc/vga/vga.h"

namespace pc::vga::svga {

class Card : public Extension, public PortDevice {
  public:
    static constexpr std::uint32_t kMemoryBytes = 512 * 1024;

    Card(Machine& machine, std::uint32_t memory_bytes = kMemoryBytes);

    // Claims the vendor ports and puts the vendor BIOS in front of INT 10h.
    void attach(std::initializer_list<std::uint16_t> ports);

    // The vendor ports; a chipset without any keeps these.
    std::uint8_t in(std::uint16_t) override { return 0xFF; }
    void out(std::uint16_t port, std::uint8_t value) final {
        write_port(port, value);
        vga_.decoding_changed();
    }

    bool map_window(std::uint32_t window_offset, std::uint32_t& linear) override;
    WindowMapping window_mapping() override;
    bool scan_out(const Vga& vga, Frame& frame) override;
    std::uint8_t display_mode() const override { return packed() ? 1 : 0; }

    // Whether the vendor's 640x400x256 mode is on: the window reaches linear memory.
    bool packed() const;
    std::uint32_t memory_bytes() const { return memory_bytes_; }
    // The packed-pixel mode set: 640 by `lines` (400 at 70 Hz or 480 at 60 Hz), `mode` in
    // the BIOS data area.
    void set_packed_mode(std::uint8_t mode, bool keep_memory, int lines = 400);

    // The window position in granules, as the bank registers give it.
    unsigned window_position() const { return window_base() >> granule_bits(); }
    unsigned granule_bytes() const { return 1u << granule_bits(); }

  protected:
    // A write of one of the vendor's ports (the VGA hears of it after each).
    virtual void write_port(std::uint16_t, std::uint8_t) {}
    // Where in video memory the window starts, as the bank registers say.
    virtual std::uint32_t window_base() const = 0;
    // The vendor's INT 10h functions, the mode set of its 640x400x256 mode among them;
    // false passes the call on to the VGA BIOS.
    virtual bool vendor_service(Regs& r) = 0;
    // Bank 0, as the vendor mode set leaves it.
    virtual void reset_bank() = 0;
    // The VESA BIOS Extension: the vendor's number of its 640x400x256 mode, the name the
    // controller information gives, the step of the window position in bits, and the
    // window move through the chipset's own bank registers (read and write bank alike).
    // A chipset without a 256-colour mode answers no VESA function.
    virtual bool has_vbe() const { return true; }
    virtual std::uint8_t packed_mode_number() const = 0;
    virtual std::string_view oem_name() const = 0;
    virtual unsigned granule_bits() const { return 16; }
    // Bytes of video memory the bank registers reach; a mode larger than that is not offered.
    virtual std::uint32_t window_reach() const { return memory_bytes_; }
    virtual void set_window_position(unsigned granules) = 0;

    void put_rom(std::uint16_t offset, std::string_view bytes);

    Vga& vga() const { return vga_; }
    // The bank bit that some chipsets keep in bit 5 of the miscellaneous output.
    bool misc_bit5() const { return vga_.misc() & 0x20; }
    void set_misc_bit5(bool on) {
        vga_.set_misc(static_cast<std::uint8_t>(on ? vga_.misc() | 0x20 : vga_.misc() & ~0x20));
    }
    // 64 KiB bank `bank`, wrapped at the end of memory.
    std::uint32_t bank_base(unsigned bank, unsigned granule_bits = 16) const {
        return (bank << granule_bits) % memory_bytes_;
    }

  private:
    void service(Regs& r);
    void serve(Regs& r);
    // AH=4Fh; false for a call that is not the extension's.
    bool vbe_service(Regs& r);
    void vbe_controller_info(Regs& r);
    bool vbe_mode_info(std::uint16_t mode, std::uint32_t at);
    bool vbe_set_mode(std::uint16_t mode);
    bool vbe_window(Regs& r);
    bool vbe_has_mode(std::uint16_t mode) const;
    void write_rom_tables();

    Machine& machine_;
    Vga& vga_;
    std::uint32_t memory_bytes_;
    FarPtr vga_bios_{};
    FarPtr window_function_{};
    bool packed_ = false;
    std::uint16_t vbe_mode_ = 0;  // the VESA mode set last, while it lasts
};

}  // namespace pc::vga::svga
