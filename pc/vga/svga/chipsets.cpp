// The chipset models: each answers its own probes and keeps its own bank registers.
#include <array>

#include "pc/vga/svga/card.h"
#include "pc/vga/svga/svga.h"

namespace pc::vga::svga {

namespace {

bool is_mode_set(const Regs& r, std::uint8_t mode) {
    return r.ah() == 0x00 && (r.al() & 0x7F) == mode;
}

bool keeps_memory(const Regs& r) {
    return r.al() & 0x80;
}

// Memory in 256 KiB steps, as most vendor BIOSes count it.
std::uint8_t quarter_megabytes(const Card& card) {
    return static_cast<std::uint8_t>(card.memory_bytes() / (256 * 1024));
}

// Sets the vendor's 640x400x256 mode when `r` is the AH=00h call of mode `mode`.
bool vendor_mode(Card& card, Regs& r, std::uint8_t mode) {
    if (!is_mode_set(r, mode)) return false;
    card.set_packed_mode(mode, keeps_memory(r));
    return true;
}

// ATI: extended registers behind index port 1CEh and data port 1CFh, "31" at C000h:0040h.
// Register B2h holds the bank in bits 1-4; bit 5 of BBh tells 512 KiB.
class Ati final : public Card {
  public:
    explicit Ati(Machine& machine) : Card(machine) {
        registers_[kMemory] = memory_bytes() >= 512 * 1024 ? 0x20 : 0x00;
        put_rom(0x40, "31");
        attach({kIndexPort, kDataPort});
    }
    std::uint8_t in(std::uint16_t port) override {
        return port == kIndexPort ? index_ : registers_[index_];
    }

  protected:
    void write_port(std::uint16_t port, std::uint8_t value) override {
        if (port == kIndexPort) {
            index_ = value;
        } else if (index_ != kMemory) {
            registers_[index_] = value;
        }
    }
    std::uint32_t window_base() const override {
        return bank_base((registers_[kBank] >> 1) & 0x0F);
    }
    bool vendor_service(Regs& r) override { return vendor_mode(*this, r, 0x61); }
    void reset_bank() override { registers_[kBank] &= 0xE1; }
    std::uint8_t packed_mode_number() const override { return 0x61; }
    std::string_view oem_name() const override { return "ATI VGA"; }
    void set_window_position(unsigned bank) override {
        registers_[kBank] =
            static_cast<std::uint8_t>((registers_[kBank] & 0xE1) | (bank & 0x0F) << 1);
    }

  private:
    static constexpr std::uint16_t kIndexPort = 0x1CE, kDataPort = 0x1CF;
    static constexpr std::uint8_t kBank = 0xB2, kMemory = 0xBB;
    std::array<std::uint8_t, 256> registers_{};
    std::uint8_t index_ = 0;
};

// The Everex BIOS: AX=7000h names the board (AL 70h, memory in bits 6-7 of CH, the board
// id in DX); AX=0070h sets the extended mode in BL, 30h being 640x400x256.
bool everex_service(Card& card, Regs& r, std::uint16_t board) {
    if (r.ax == 0x7000) {
        r.set_al(0x70);
        r.set_ch(static_cast<std::uint8_t>((quarter_megabytes(card) / 2) << 6));
        r.dx = board;
        return true;
    }
    if (!is_mode_set(r, 0x70)) return false;
    if (r.bl() == 0x30) card.set_packed_mode(0x30, keeps_memory(r));
    return true;
}

// Everex: the bank's bit 0 in bit 7 of sequencer 08h, its bit 1 inverted in bit 5 of the
// miscellaneous output.
class Everex final : public Card {
  public:
    explicit Everex(Machine& machine) : Card(machine) { attach({}); }
    std::optional<std::uint8_t> read_extended(Controller c, std::uint8_t index) override {
        if (c == Controller::sequencer && index == 0x08) return control_;
        return std::nullopt;
    }
    bool write_extended(Controller c, std::uint8_t index, std::uint8_t value) override {
        if (c != Controller::sequencer || index != 0x08) return false;
        control_ = value;
        return true;
    }

  protected:
    std::uint32_t window_base() const override {
        return bank_base((control_ >> 7) | (misc_bit5() ? 0 : 2));
    }
    bool vendor_service(Regs& r) override { return everex_service(*this, r, kBoard); }
    void reset_bank() override { set_window_position(0); }
    std::uint8_t packed_mode_number() const override { return 0x30; }
    std::string_view oem_name() const override { return "Everex VGA"; }
    // Two bank bits: the window reaches 256 KiB, too little for 640x480.
    std::uint32_t window_reach() const override { return 4 * 64 * 1024; }
    void set_window_position(unsigned bank) override {
        control_ = static_cast<std::uint8_t>((control_ & 0x7F) | (bank & 0x01) << 7);
        set_misc_bit5(!(bank & 0x02));
    }

  private:
    static constexpr std::uint16_t kBoard = 0x6790;
    std::uint8_t control_ = 0;
};

// Trident: sequencer 0Bh reads the chip's version; the read switches sequencer 0Eh to its
// new meaning, the bank with bit 1 inverted, and a write of 0Bh switches it back.
class Trident : public Card {
  public:
    explicit Trident(Machine& machine) : Card(machine) { attach({}); }
    std::optional<std::uint8_t> read_extended(Controller c, std::uint8_t index) override {
        if (c != Controller::sequencer) return std::nullopt;
        switch (index) {
            case 0x0B:
                new_mode_ = true;
                return kVersion;
            case 0x0E:
                return new_mode_ ? static_cast<std::uint8_t>(bank_ ^ 0x02) : old_control_;
            default:
                return std::nullopt;
        }
    }
    bool write_extended(Controller c, std::uint8_t index, std::uint8_t value) override {
        if (c != Controller::sequencer) return false;
        switch (index) {
            case 0x0B:
                new_mode_ = false;
                return true;
            case 0x0E:
                if (new_mode_) {
                    bank_ = value ^ 0x02;
                } else {
                    old_control_ = value;
                }
                return true;
            default:
                return false;
        }
    }

  protected:
    std::uint32_t window_base() const override { return bank_base(bank_ & 0x0F); }
    bool vendor_service(Regs& r) override { return vendor_mode(*this, r, 0x5C); }
    void reset_bank() override { bank_ = 0; }
    std::uint8_t packed_mode_number() const override { return 0x5C; }
    std::string_view oem_name() const override { return "Trident VGA"; }
    void set_window_position(unsigned bank) override {
        bank_ = static_cast<std::uint8_t>(bank & 0x0F);
    }

  private:
    static constexpr std::uint8_t kVersion = 0x03;
    bool new_mode_ = false;
    std::uint8_t bank_ = 0, old_control_ = 0;
};

// An Everex board with a Trident chip: the Everex BIOS over Trident's registers.
class EverexTrident final : public Trident {
  public:
    using Trident::Trident;

  protected:
    bool vendor_service(Regs& r) override { return everex_service(*this, r, kBoard); }
    std::uint8_t packed_mode_number() const override { return 0x30; }
    std::string_view oem_name() const override { return "Everex VGA (Trident)"; }

  private:
    static constexpr std::uint16_t kBoard = 0x6784;
};

// Video7: extended sequencer registers 80h-FFh, reachable after EAh is written to sequencer
// 06h (which then reads 01h). The bank: bit 0 in F9h, bit 1 in bit 5 of the miscellaneous
// output, bits 2-3 in bits 2-3 of F6h.
class Video7 final : public Card {
  public:
    explicit Video7(Machine& machine) : Card(machine) { attach({}); }
    std::optional<std::uint8_t> read_extended(Controller c, std::uint8_t index) override {
        if (c != Controller::sequencer) return std::nullopt;
        if (index == kUnlock) return unlocked_ ? 0x01 : 0x00;
        if (index >= kFirst && unlocked_) return extended(index);
        return std::nullopt;
    }
    bool write_extended(Controller c, std::uint8_t index, std::uint8_t value) override {
        if (c != Controller::sequencer) return false;
        if (index == kUnlock) {
            unlocked_ = value == 0xEA;
            return true;
        }
        if (index < kFirst || !unlocked_) return false;
        extended(index) = value;
        return true;
    }

  protected:
    std::uint32_t window_base() const override {
        return bank_base((extended(kPage) & 0x0C) | (misc_bit5() ? 2 : 0) |
                         (extended(kBankBit0) & 0x01));
    }
    bool vendor_service(Regs& r) override {
        switch (r.ax) {
            case 0x6F00:
                r.bx = 0x5637;  // "V7"
                return true;
            case 0x6F05:
                if (r.bl() == 0x67) set_packed_mode(0x67, false);
                return true;
            case 0x6F07:
                r.set_al(0x6F);
                r.set_ah(0x80 | quarter_megabytes(*this));  // bit 7: video RAM
                return true;
            default:
                return false;
        }
    }

    void reset_bank() override {
        extended(kPage) &= 0xF0;
        set_window_position(0);
    }
    std::uint8_t packed_mode_number() const override { return 0x67; }
    std::string_view oem_name() const override { return "Video7 VGA"; }
    void set_window_position(unsigned bank) override {
        extended(kBankBit0) =
            static_cast<std::uint8_t>((extended(kBankBit0) & 0xFE) | (bank & 0x01));
        set_misc_bit5(bank & 0x02);
        extended(kPage) = static_cast<std::uint8_t>((extended(kPage) & 0xF3) | (bank & 0x0C));
    }

  private:
    static constexpr std::uint8_t kUnlock = 0x06, kFirst = 0x80, kPage = 0xF6, kBankBit0 = 0xF9;
    std::uint8_t& extended(std::uint8_t index) { return extended_[index - kFirst]; }
    std::uint8_t extended(std::uint8_t index) const { return extended_[index - kFirst]; }
    bool unlocked_ = false;
    std::array<std::uint8_t, 0x80> extended_{};
};

// Paradise: graphics controller 09h offsets the window in 4 KiB steps, in every mode; it
// takes writes while graphics controller 0Fh holds the key 05h in its low three bits.
class Paradise final : public Card {
  public:
    explicit Paradise(Machine& machine) : Card(machine) { attach({}); }
    std::optional<std::uint8_t> read_extended(Controller c, std::uint8_t index) override {
        if (c != Controller::graphics) return std::nullopt;
        if (index == kOffset) return offset_;
        if (index == kLock) return lock_;
        return std::nullopt;
    }
    bool write_extended(Controller c, std::uint8_t index, std::uint8_t value) override {
        if (c != Controller::graphics) return false;
        if (index == kLock) {
            lock_ = value & 0x07;  // the register has the key bits only
            return true;
        }
        if (index != kOffset || lock_ != 0x05) return false;
        offset_ = value & 0x7F;
        return true;
    }
    std::uint32_t window_displacement() override { return window_base(); }

  protected:
    std::uint32_t window_base() const override { return bank_base(offset_, 12); }
    // Its BIOS sets every mode, the VGA's own among them, with the window at offset 0: the
    // offset works in those modes too, and a program may leave it elsewhere.
    bool vendor_service(Regs& r) override {
        if (r.ah() == 0x00) offset_ = 0;
        return vendor_mode(*this, r, 0x5E);
    }
    void reset_bank() override { offset_ = 0; }
    std::uint8_t packed_mode_number() const override { return 0x5E; }
    std::string_view oem_name() const override { return "Paradise VGA"; }
    unsigned granule_bits() const override { return 12; }
    void set_window_position(unsigned granules) override {
        offset_ = static_cast<std::uint8_t>(granules & 0x7F);
    }

  private:
    static constexpr std::uint8_t kOffset = 0x09, kLock = 0x0F;
    std::uint8_t offset_ = 0, lock_ = 0;
};

// Chips and Technologies: extended registers behind index port 3D6h and data port 3D7h;
// register 10h places the window in 16 KiB steps. The set-up port 46E8h and the option
// port 103h take the sequence that enables the registers, which answer here without it.
class Chips final : public Card {
  public:
    explicit Chips(Machine& machine) : Card(machine) {
        attach({kSetupPort, kOptionPort, kIndexPort, kDataPort});
    }
    std::uint8_t in(std::uint16_t port) override {
        if (port == kIndexPort) return index_;
        if (port == kDataPort) return registers_[index_];
        return 0xFF;
    }

  protected:
    void write_port(std::uint16_t port, std::uint8_t value) override {
        if (port == kIndexPort) index_ = value;
        if (port == kDataPort) registers_[index_] = value;
    }
    std::uint32_t window_base() const override { return bank_base(registers_[kBank], 14); }
    std::uint8_t packed_mode_number() const override { return 0x78; }
    std::string_view oem_name() const override { return "Chips and Technologies VGA"; }
    unsigned granule_bits() const override { return 14; }
    void set_window_position(unsigned granules) override {
        registers_[kBank] = static_cast<std::uint8_t>(granules);
    }
    bool vendor_service(Regs& r) override {
        if (r.ax != 0x5F00) return vendor_mode(*this, r, 0x78);
        r.set_al(0x5F);
        r.set_bl(kChip);
        r.set_bh(static_cast<std::uint8_t>(quarter_megabytes(*this) / 2));  // 0: 256 KiB
        return true;
    }
    void reset_bank() override { registers_[kBank] = 0; }

  private:
    static constexpr std::uint16_t kSetupPort = 0x46E8, kOptionPort = 0x103;
    static constexpr std::uint16_t kIndexPort = 0x3D6, kDataPort = 0x3D7;
    static constexpr std::uint8_t kBank = 0x10, kChip = 0x10;
    std::array<std::uint8_t, 256> registers_{};
    std::uint8_t index_ = 0;
};

// Tseng: the segment select at port 3CDh; both chips take mode 2Dh for 640x400x256.
class Tseng : public Card {
  public:
    using Card::Card;
    std::uint8_t in(std::uint16_t port) override { return port == kSegment ? segment_ : 0xFF; }

  protected:
    void write_port(std::uint16_t port, std::uint8_t value) override {
        if (port == kSegment) segment_ = value;
    }
    static constexpr std::uint16_t kSegment = 0x3CD;
    bool vendor_service(Regs& r) override { return vendor_mode(*this, r, 0x2D); }
    void reset_bank() override { segment_ = 0; }
    std::uint8_t packed_mode_number() const override { return 0x2D; }
    std::uint8_t segment_ = 0;
};

// ET3000: the write bank in bits 0-2 of the segment select, the read bank in bits 3-5.
class Et3000 final : public Tseng {
  public:
    explicit Et3000(Machine& machine) : Tseng(machine) { attach({kSegment}); }

  protected:
    std::uint32_t window_base() const override { return bank_base(segment_ & 0x07); }
    std::string_view oem_name() const override { return "Tseng ET3000"; }
    void set_window_position(unsigned bank) override {
        segment_ =
            static_cast<std::uint8_t>((segment_ & 0xC0) | (bank & 0x07) | (bank & 0x07) << 3);
    }
};

// ET4000: the write bank in bits 0-3 of the segment select, the read bank in bits 4-7; CRT
// controller 32h-37h answer once the key is written: 03h to port 3BFh, then A0h to 3D8h.
class Et4000 final : public Tseng {
  public:
    explicit Et4000(Machine& machine) : Tseng(machine) {
        attach({kSegment, kHerculesPort, kModePort});
    }
    std::optional<std::uint8_t> read_extended(Controller c, std::uint8_t index) override {
        if (!reaches(c, index)) return std::nullopt;
        return crtc_[index - kFirst];
    }
    bool write_extended(Controller c, std::uint8_t index, std::uint8_t value) override {
        if (!reaches(c, index)) return false;
        crtc_[index - kFirst] = value;
        return true;
    }

  protected:
    void write_port(std::uint16_t port, std::uint8_t value) override {
        if (port == kHerculesPort) hercules_ = value;
        if (port == kModePort) keyed_ = hercules_ == 0x03 && value == 0xA0;
        Tseng::write_port(port, value);
    }
    std::uint32_t window_base() const override { return bank_base(segment_ & 0x0F); }
    std::string_view oem_name() const override { return "Tseng ET4000"; }
    void set_window_position(unsigned bank) override {
        segment_ = static_cast<std::uint8_t>((bank & 0x0F) | (bank & 0x0F) << 4);
    }

  private:
    static constexpr std::uint16_t kHerculesPort = 0x3BF, kModePort = 0x3D8;
    static constexpr std::uint8_t kFirst = 0x32, kLast = 0x37;
    bool reaches(Controller c, std::uint8_t index) const {
        return keyed_ && c == Controller::crtc && index >= kFirst && index <= kLast;
    }
    std::uint8_t hercules_ = 0;
    bool keyed_ = false;
    std::array<std::uint8_t, kLast - kFirst + 1> crtc_{};
};

// Ahead: writing 20h to graphics controller 0Fh enables the extensions; the register reads
// back with the chip's revision in its low bits. Both chips take mode 61h.
class Ahead : public Card {
  public:
    Ahead(Machine& machine, std::uint8_t revision) : Card(machine), revision_(revision) {}
    std::optional<std::uint8_t> read_extended(Controller c, std::uint8_t index) override {
        if (c == Controller::graphics && index == kEnable) return enable_ | revision_;
        return std::nullopt;
    }
    bool write_extended(Controller c, std::uint8_t index, std::uint8_t value) override {
        if (c != Controller::graphics || index != kEnable) return false;
        enable_ = value & 0xF0;
        return true;
    }

  protected:
    static constexpr std::uint8_t kEnable = 0x0F;
    bool enabled() const { return enable_ == 0x20; }
    bool vendor_service(Regs& r) override { return vendor_mode(*this, r, 0x61); }
    std::uint8_t packed_mode_number() const override { return 0x61; }

  private:
    std::uint8_t revision_;
    std::uint8_t enable_ = 0;
};

// Ahead A: the bank's bit 0 in bit 5 of the miscellaneous output, bits 1-3 in bits 0-2 of
// the register at port 3D0h.
class AheadA final : public Ahead {
  public:
    explicit AheadA(Machine& machine) : Ahead(machine, 0x00) { attach({kBankPort}); }
    std::uint8_t in(std::uint16_t) override { return bank_register_; }

  protected:
    void write_port(std::uint16_t, std::uint8_t value) override { bank_register_ = value; }
    std::uint32_t window_base() const override {
        return bank_base((bank_register_ & 0x07) << 1 | (misc_bit5() ? 1 : 0));
    }
    void reset_bank() override { set_window_position(0); }
    std::string_view oem_name() const override { return "Ahead A"; }
    void set_window_position(unsigned bank) override {
        bank_register_ = static_cast<std::uint8_t>((bank_register_ & 0xF8) | (bank >> 1 & 0x07));
        set_misc_bit5(bank & 0x01);
    }

  private:
    static constexpr std::uint16_t kBankPort = 0x3D0;
    std::uint8_t bank_register_ = 0;
};

// Ahead B: graphics controller 0Dh, the write bank in bits 0-3 and the read bank in bits
// 4-7, written while the extensions are enabled.
class AheadB final : public Ahead {
  public:
    explicit AheadB(Machine& machine) : Ahead(machine, 0x01) { attach({}); }
    std::optional<std::uint8_t> read_extended(Controller c, std::uint8_t index) override {
        if (c == Controller::graphics && index == kBank) return bank_;
        return Ahead::read_extended(c, index);
    }
    bool write_extended(Controller c, std::uint8_t index, std::uint8_t value) override {
        if (c != Controller::graphics || index != kBank)
            return Ahead::write_extended(c, index, value);
        if (!enabled()) return false;
        bank_ = value;
        return true;
    }

  protected:
    std::uint32_t window_base() const override { return bank_base(bank_ & 0x0F); }
    void reset_bank() override { bank_ = 0; }
    std::string_view oem_name() const override { return "Ahead B"; }
    void set_window_position(unsigned bank) override {
        bank_ = static_cast<std::uint8_t>((bank & 0x0F) | (bank & 0x0F) << 4);
    }

  private:
    static constexpr std::uint8_t kBank = 0x0D;
    std::uint8_t bank_ = 0;
};

// A Cirrus-type card: CRT controller 1Fh holds its id; writing the id to sequencer 06h turns
// the extensions on (06h reads 01h), any other value off (00h). No vendor mode, no banks.
class Cirrus final : public Card {
  public:
    explicit Cirrus(Machine& machine) : Card(machine) { attach({}); }
    std::optional<std::uint8_t> read_extended(Controller c, std::uint8_t index) override {
        if (c == Controller::crtc && index == 0x1F) return kId;
        if (c == Controller::sequencer && index == kUnlock) return unlocked_ ? 0x01 : 0x00;
        return std::nullopt;
    }
    bool write_extended(Controller c, std::uint8_t index, std::uint8_t value) override {
        if (c != Controller::sequencer || index != kUnlock) return false;
        unlocked_ = value == kId;
        return true;
    }

  protected:
    std::uint32_t window_base() const override { return 0; }
    bool vendor_service(Regs&) override { return false; }
    void reset_bank() override {}
    bool has_vbe() const override { return false; }
    std::uint8_t packed_mode_number() const override { return 0; }
    std::string_view oem_name() const override { return {}; }
    void set_window_position(unsigned) override {}

  private:
    static constexpr std::uint8_t kId = 0xEC, kUnlock = 0x06;
    bool unlocked_ = false;
};

template <class Chipset>
void add(Machine& machine) {
    machine.add_device<Chipset>(machine);
}

struct Entry {
    Model model;
    void (*install)(Machine&);
};

constexpr Entry kChipsets[] = {
    {Model::ati, add<Ati>},
    {Model::everex, add<Everex>},
    {Model::everex_trident, add<EverexTrident>},
    {Model::trident, add<Trident>},
    {Model::video7, add<Video7>},
    {Model::paradise, add<Paradise>},
    {Model::chips, add<Chips>},
    {Model::et3000, add<Et3000>},
    {Model::et4000, add<Et4000>},
    {Model::ahead_a, add<AheadA>},
    {Model::ahead_b, add<AheadB>},
    {Model::cirrus, add<Cirrus>},
};

}  // namespace

std::optional<Model> model_named(std::string_view name) {
    for (const ModelName& entry : kModelNames) {
        if (entry.name == name) return entry.model;
    }
    return std::nullopt;
}

std::string_view name_of(Model model) {
    for (const ModelName& entry : kModelNames) {
        if (entry.model == model) return entry.name;
    }
    return "?";
}

void install(Machine& machine, Model model) {
    for (const Entry& entry : kChipsets) {
        if (entry.model == model) entry.install(machine);
    }
}

}  // namespace pc::vga::svga
