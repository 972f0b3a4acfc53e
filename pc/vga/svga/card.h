// What every SVGA chipset model shares: its video memory, the banked 64 KiB window onto
// it, the 640x400x256 packed-pixel mode and its scan-out, vendor video BIOS functions in
// front of the VGA's own, and bytes of the video ROM.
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
    void out(std::uint16_t, std::uint8_t) override {}

    bool map_window(std::uint32_t window_offset, std::uint32_t& linear) override;
    bool scan_out(const Vga& vga, Frame& frame) override;

    // Whether the vendor's 640x400x256 mode is on: the window reaches linear memory.
    bool packed() const;
    std::uint32_t memory_bytes() const { return memory_bytes_; }
    // The vendor mode set: 640x400 packed pixels, `mode` in the BIOS data area.
    void set_packed_mode(std::uint8_t mode, bool keep_memory);

  protected:
    // Where in video memory the window starts, as the bank registers say.
    virtual std::uint32_t window_base() const = 0;
    // The vendor's INT 10h functions, the mode set of its 640x400x256 mode among them;
    // false passes the call on to the VGA BIOS.
    virtual bool vendor_service(Regs& r) = 0;
    // Bank 0, as the vendor mode set leaves it.
    virtual void reset_bank() = 0;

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

    Machine& machine_;
    Vga& vga_;
    std::uint32_t memory_bytes_;
    FarPtr vga_bios_{};
    bool packed_ = false;
};

}  // namespace pc::vga::svga
