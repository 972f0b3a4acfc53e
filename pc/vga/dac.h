// The VGA's colour look-up table: 256 entries of 6-bit red, green and blue.
#pragma once

#include <array>
#include <cstdint>

namespace pc::vga {

class Dac {
  public:
    // Port 3C8h: entry the next data writes go to.
    void set_write_index(std::uint8_t index) {
        write_index_ = index;
        write_step_ = 0;
        reading_ = false;
    }
    // Port 3C7h: entry the next data reads come from.
    void set_read_index(std::uint8_t index) {
        read_index_ = index;
        read_step_ = 0;
        reading_ = true;
    }
    std::uint8_t write_index() const { return write_index_; }
    // Port 3C7h read: 3 after a read index was set, 0 after a write index.
    std::uint8_t state() const { return reading_ ? 3 : 0; }

    // Port 3C9h: red, green, blue in turn; the index moves on after blue.
    void write_data(std::uint8_t value) {
        pending_[write_step_] = value & 0x3F;
        if (++write_step_ == 3) {
            for (int c = 0; c < 3; ++c) rgb_[write_index_ * 3 + c] = pending_[c];
            write_step_ = 0;
            ++write_index_;
        }
    }
    std::uint8_t read_data() {
        std::uint8_t value = rgb_[read_index_ * 3 + read_step_];
        if (++read_step_ == 3) {
            read_step_ = 0;
            ++read_index_;
        }
        return value;
    }

    std::uint8_t pel_mask() const { return pel_mask_; }
    void set_pel_mask(std::uint8_t mask) { pel_mask_ = mask; }

    // Direct access for the BIOS and the scan-out.
    std::uint8_t component(int entry, int c) const { return rgb_[entry * 3 + c]; }
    void set_entry(int entry, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
        rgb_[entry * 3] = r & 0x3F;
        rgb_[entry * 3 + 1] = g & 0x3F;
        rgb_[entry * 3 + 2] = b & 0x3F;
    }
    // 0x00RRGGBB of an entry, 6-bit values widened to 8 bits.
    std::uint32_t colour(int entry) const {
        auto widen = [](std::uint32_t v) { return (v << 2) | (v >> 4); };
        return widen(rgb_[entry * 3]) << 16 | widen(rgb_[entry * 3 + 1]) << 8 |
               widen(rgb_[entry * 3 + 2]);
    }

  private:
    std::array<std::uint8_t, 768> rgb_{};
    std::array<std::uint8_t, 3> pending_{};
    std::uint8_t write_index_ = 0, read_index_ = 0;
    int write_step_ = 0, read_step_ = 0;
    bool reading_ = false;
    std::uint8_t pel_mask_ = 0xFF;
};

}  // namespace pc::vga
