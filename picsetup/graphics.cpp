// The graphics module: processor and VGA probes, SVGA chipset detection and 64 KB bank
// switching, the 640x400 and 360x480 modes, the two pixel writers and the closing slide.
#include "pc/api.h"
#include "picsetup/picsetup.h"

namespace picsetup {

ChipsetFlags chipset_flags{};
BankRoutine bank_routine = bank_none;
std::uint16_t cur_bank = 0;
std::uint16_t line_pixels = 640;

const std::array<CrtcPair, 17> MODE_X_CRTC = {{
    {0x00, 0x6B},
    {0x01, 0x59},
    {0x02, 0x5A},
    {0x03, 0x8E},
    {0x04, 0x5E},
    {0x05, 0x8A},
    {0x06, 0x0D},
    {0x07, 0x3E},
    {0x09, 0x40},
    {0x10, 0xEA},
    {0x11, 0xAC},
    {0x12, 0xDF},
    {0x13, 0x2D},
    {0x14, 0x00},
    {0x15, 0xE7},
    {0x16, 0x06},
    {0x17, 0xE3},
}};

namespace {

constexpr std::uint16_t SEQUENCER = 0x3C4;
constexpr std::uint16_t GRAPHICS = 0x3CE;
constexpr std::uint16_t GRAPHICS_DATA = 0x3CF;
constexpr std::uint16_t CRTC = 0x3D4;
constexpr std::uint16_t CRTC_DATA = 0x3D5;
constexpr std::uint16_t MISC_WRITE = 0x3C2;
constexpr std::uint16_t MISC_READ = 0x3CC;
constexpr std::uint16_t INPUT_STATUS = 0x3DA;
constexpr std::uint8_t VERTICAL_RETRACE = 0x08;

constexpr std::uint16_t TSENG_SEGMENT = 0x3CD;
constexpr std::uint16_t TSENG_KEY_HERCULES = 0x3BF;
constexpr std::uint16_t TSENG_KEY_MODE = 0x3D8;
constexpr std::uint16_t ATI_INDEX = 0x1CE;
constexpr std::uint16_t ATI_DATA = 0x1CF;
constexpr std::uint16_t CHIPS_SETUP = 0x46E8;
constexpr std::uint16_t CHIPS_OPTION = 0x103;
constexpr std::uint16_t CHIPS_EXTENDED = 0x3D6;
constexpr std::uint16_t AHEAD_A_DATA = 0x3D0;

constexpr std::uint16_t VIDEO_ROM = 0xC000;
constexpr std::uint16_t ATI_SIGNATURE_OFFSET = 0x0040;
constexpr std::uint16_t ATI_SIGNATURE = 0x3133;  // "31"
constexpr std::uint16_t VIDEO_SEGMENT = 0xA000;
constexpr std::uint16_t TEXT_SEGMENT = 0xB800;
constexpr std::uint16_t MODE_X_CLEAR_WORDS = 21600;
constexpr std::uint16_t TEXT_ROW_BYTES = 160;
constexpr int SLIDE_STEPS = 23;

// Any stack pointer tells the two ways of PUSH SP apart.
constexpr std::uint16_t PROBE_STACK_POINTER = 0x0100;

void write_indexed(std::uint16_t port, std::uint8_t index, std::uint8_t value) {
    pc::outw(port, static_cast<std::uint16_t>(value << 8 | index));
}

std::uint8_t read_indexed(std::uint16_t port, std::uint8_t index) {
    pc::outb(port, index);
    return pc::inb(static_cast<std::uint16_t>(port + 1));
}

pc::Regs video_bios(std::uint16_t ax, std::uint16_t bx = 0) {
    pc::Regs r;
    r.ax = ax;
    r.bx = bx;
    pc::intr(0x10, r);
    return r;
}

// Sets bit 5 of the miscellaneous output when `on`, keeping the other bits.
void misc_bit5(bool on) {
    std::uint8_t misc = pc::inb(MISC_READ) & 0xDF;
    pc::outb(MISC_WRITE, static_cast<std::uint8_t>(on ? misc | 0x20 : misc));
}

void wait_retrace_start() {
    while (!(pc::inb(INPUT_STATUS) & VERTICAL_RETRACE)) {
    }
}

void wait_retrace_end() {
    while (pc::inb(INPUT_STATUS) & VERTICAL_RETRACE) {
    }
}

// --- the detection's steps: each sets its flags and bank routine and says whether it
// recognised its chipset ---

bool detect_ati() {
    if (pc::peekw(VIDEO_ROM, ATI_SIGNATURE_OFFSET) != ATI_SIGNATURE) return false;
    chipset_flags.ati = 1;
    bank_routine = bank_ati;
    pc::cli();
    std::uint8_t memory = read_indexed(ATI_INDEX, 0xBB);
    pc::sti();
    if (memory & 0x20) chipset_flags.mem_512k = 1;
    return true;
}

bool detect_everex() {
    pc::Regs r = video_bios(0x7000);
    if (r.al() != 0x70) return false;
    chipset_flags.everex = 1;
    bank_routine = bank_everex;
    if (r.ch() & 0xC0) chipset_flags.mem_512k = 1;
    // Two of Everex's boards carry a Trident chip.
    std::uint16_t board = r.dx & 0xFFF0;
    if (board == 0x6780 || board == 0x2360) {
        chipset_flags.trident = 1;
        bank_routine = bank_trident;
    }
    return true;
}

bool detect_trident() {
    std::uint8_t version = read_indexed(SEQUENCER, 0x0B) & 0x0F;
    if (version < 2 || version > 6) return false;
    chipset_flags.trident = 1;
    bank_routine = bank_trident;
    chipset_flags.mem_512k = 1;
    return true;
}

bool detect_video7() {
    if (video_bios(0x6F00).bx != 0x5637) return false;
    chipset_flags.video7 = 1;
    bank_routine = bank_video7;
    if ((video_bios(0x6F07).ah() & 0x7F) > 1) chipset_flags.mem_512k = 1;
    return true;
}

bool detect_paradise() {
    if (read_indexed(GRAPHICS, 0x09) != 0x00) return false;
    write_indexed(GRAPHICS, 0x0F, 0x05);  // unlock the bank registers
    if (!bank_test(paradise_select, 0x01, 0x00)) return false;
    chipset_flags.paradise = 1;
    bank_routine = bank_paradise;
    chipset_flags.mem_512k = 1;
    return true;
}

bool detect_chips() {
    pc::Regs r = video_bios(0x5F00);
    if (r.al() != 0x5F) return false;
    chipset_flags.chips_tech = 1;
    bank_routine = bank_chips;
    if (r.bh() >= 1) chipset_flags.mem_512k = 1;
    return true;
}

// The ET4000 keeps bits 16-17 of its start and cursor addresses in CRT controller 33h,
// reachable once the key is written; the ET3000 has no register there.
bool tseng_is_et4000() {
    pc::outb(TSENG_KEY_HERCULES, 0x03);
    pc::outb(TSENG_KEY_MODE, 0xA0);
    std::uint8_t saved = read_indexed(CRTC, 0x33);
    write_indexed(CRTC, 0x33, 0x0A);
    bool answers = (read_indexed(CRTC, 0x33) & 0x0F) == 0x0A;
    write_indexed(CRTC, 0x33, saved);
    return answers;
}

bool detect_tseng() {
    if (pc::inb(TSENG_SEGMENT) & 0x3F) return false;
    if (tseng_is_et4000()) {
        chipset_flags.tseng_et4000 = 1;
        bank_routine = bank_et4000;
    } else {
        chipset_flags.tseng_et3000 = 1;
        bank_routine = bank_et3000;
    }
    return true;
}

bool detect_ahead() {
    write_indexed(GRAPHICS, 0x0F, 0x20);
    std::uint8_t answer = pc::inb(GRAPHICS_DATA);
    if (answer == 0x21) {
        chipset_flags.ahead_b = 1;
        bank_routine = bank_ahead_b;
    } else if (answer == 0x20) {
        chipset_flags.ahead_a = 1;
        bank_routine = bank_ahead_a;
    } else {
        return false;
    }
    chipset_flags.mem_512k = 1;
    return true;
}

bool detect_cirrus_step() {
    detect_cirrus();
    return chipset_flags.cirrus_type;
}

struct ModeCall {
    std::uint16_t ChipsetFlags::*flag;
    std::uint16_t ax;
    std::uint8_t bl;
};

constexpr ModeCall SVGA_640X400_MODES[] = {
    {&ChipsetFlags::ahead_a, 0x0061, 0},      {&ChipsetFlags::ahead_b, 0x0061, 0},
    {&ChipsetFlags::everex, 0x0070, 0x30},    {&ChipsetFlags::ati, 0x0061, 0},
    {&ChipsetFlags::trident, 0x005C, 0},      {&ChipsetFlags::video7, 0x6F05, 0x67},
    {&ChipsetFlags::chips_tech, 0x0078, 0},   {&ChipsetFlags::paradise, 0x005E, 0},
    {&ChipsetFlags::tseng_et3000, 0x002D, 0}, {&ChipsetFlags::tseng_et4000, 0x002D, 0},
};

const ModeCall* svga_mode_call() {
    for (const ModeCall& call : SVGA_640X400_MODES) {
        if (chipset_flags.*call.flag) return &call;
    }
    return nullptr;
}

}  // namespace

void reset_graphics() {
    chipset_flags = {};
    bank_routine = bank_none;
    cur_bank = 0;
    line_pixels = 640;
}

// --- processor and VGA probes ---

std::uint16_t cpu_type() {
    std::uint16_t saved = pc::get_flags();
    std::uint16_t code;
    pc::set_flags(0x0000);
    if ((pc::get_flags() & 0xF000) == 0xF000) {
        code = 86;
    } else if (pc::pushed_sp(PROBE_STACK_POINTER) != PROBE_STACK_POINTER) {
        code = 186;
    } else {
        pc::set_flags(0xF000);
        code = (pc::get_flags() & 0xF000) == 0 ? 286 : 386;
    }
    pc::set_flags(saved);
    return code;
}

std::uint16_t vga_present() {
    std::uint8_t display = video_bios(0x1A00).bl();
    return display == 0x07 || display == 0x08 ? 5 : 0;
}

// --- SVGA chipset detection ---

std::uint16_t detect_svga() {
    constexpr bool (*STEPS[])() = {detect_ati,    detect_everex,      detect_trident,
                                   detect_video7, detect_cirrus_step, detect_paradise,
                                   detect_chips,  detect_tseng,       detect_ahead};
    for (auto step : STEPS) {
        if (step()) return 1;
    }
    return 0;
}

void detect_cirrus() {
    std::uint8_t start_high = read_indexed(CRTC, 0x0C);
    pc::outb(CRTC, 0x0C);
    pc::outb(CRTC_DATA, 0x00);
    std::uint8_t id = read_indexed(CRTC, 0x1F);
    std::uint8_t swapped = static_cast<std::uint8_t>(id << 4 | id >> 4);
    write_indexed(SEQUENCER, 0x06, swapped);
    if (read_indexed(SEQUENCER, 0x06) == 0x00) {
        write_indexed(SEQUENCER, 0x06, id);
        if (read_indexed(SEQUENCER, 0x06) == 0x01) {
            chipset_flags.cirrus_type = 1;
            bank_routine = bank_none;
        }
    }
    write_indexed(CRTC, 0x0C, start_high);
}

bool bank_test(BankSelect select, std::uint8_t first, std::uint8_t second) {
    return pattern_test(0x1234, select, first, second) &&
           pattern_test(0x4321, select, first, second);
}

bool pattern_test(std::uint16_t pattern, BankSelect select, std::uint8_t first,
                  std::uint8_t second) {
    const std::uint8_t low = pattern & 0xFF, high = pattern >> 8;
    auto exchange = [](std::uint8_t value) {
        std::uint8_t old = pc::peekb(TEXT_SEGMENT, 0);
        pc::pokeb(TEXT_SEGMENT, 0, value);
        return old;
    };
    select(first);
    std::uint8_t saved1 = exchange(low);
    select(second);
    std::uint8_t saved2 = exchange(high);
    select(first);
    bool low_intact = pc::peekb(TEXT_SEGMENT, 0) == low;
    select(second);
    bool high_intact = pc::peekb(TEXT_SEGMENT, 0) == high;
    // Back in reverse order, so the byte is as it was also when both banks reach it.
    select(second);
    pc::pokeb(TEXT_SEGMENT, 0, saved2);
    select(first);
    pc::pokeb(TEXT_SEGMENT, 0, saved1);
    select(0x00);
    return low_intact && high_intact;
}

void paradise_select(std::uint8_t value) {
    write_indexed(GRAPHICS, 0x09, value);
}

// --- bank switching: each routine runs with interrupts disabled and enables them ---

void bank_et3000(std::uint16_t bank) {
    std::uint8_t b = bank & 0x07;
    pc::outb(TSENG_SEGMENT, static_cast<std::uint8_t>(0x40 | b | b << 3));
    pc::sti();
}

void bank_et4000(std::uint16_t bank) {
    std::uint8_t b = bank & 0x0F;
    pc::outb(TSENG_KEY_HERCULES, 0x03);
    pc::outb(TSENG_KEY_MODE, 0xA0);
    pc::outb(TSENG_SEGMENT, static_cast<std::uint8_t>(b | b << 4));
    pc::sti();
}

void bank_trident(std::uint16_t bank) {
    write_indexed(GRAPHICS, 0x06, read_indexed(GRAPHICS, 0x06) | 0x04);
    read_indexed(SEQUENCER, 0x0B);  // the read switches sequencer 0Eh to its new meaning
    write_indexed(SEQUENCER, 0x0E, static_cast<std::uint8_t>(bank ^ 0x02));
    pc::sti();
}

void bank_video7(std::uint16_t bank) {
    std::uint8_t n = bank & 0x0F;
    write_indexed(SEQUENCER, 0x06, 0xEA);  // extensions on
    write_indexed(SEQUENCER, 0xF9, n & 0x01);
    std::uint8_t page = read_indexed(SEQUENCER, 0xF6) & 0xF0;
    write_indexed(SEQUENCER, 0xF6, static_cast<std::uint8_t>(page | (n & 0x0C) | (n & 0x0C) >> 2));
    misc_bit5(n & 0x02);
    pc::sti();
}

void bank_paradise(std::uint16_t bank) {
    write_indexed(GRAPHICS, 0x0F, 0x05);
    write_indexed(GRAPHICS, 0x09, static_cast<std::uint8_t>(bank << 4));
    pc::sti();
}

void bank_chips(std::uint16_t bank) {
    pc::outw(CHIPS_SETUP, 0x001E);
    pc::outw(CHIPS_OPTION, 0x0050);
    pc::outw(CHIPS_SETUP, 0x000E);
    pc::outw(CHIPS_EXTENDED, static_cast<std::uint16_t>((bank << 2 & 0xFF) << 8 | 0x10));
    pc::sti();
}

void bank_ati(std::uint16_t bank) {
    std::uint8_t kept = read_indexed(ATI_INDEX, 0xB2) & 0xE1;
    pc::outw(ATI_INDEX, static_cast<std::uint16_t>(((kept | bank << 1) & 0xFF) << 8 | 0xB2));
    pc::sti();
}

void bank_everex(std::uint16_t bank) {
    std::uint8_t kept = read_indexed(SEQUENCER, 0x08) & 0x7F;
    write_indexed(SEQUENCER, 0x08, static_cast<std::uint8_t>(kept | (bank & 0x01) << 7));
    misc_bit5(!(bank & 0x02));
    pc::sti();
}

// Port 3CFh serves as an index port here and 3D0h as its data port, for bank bits 1-3.
void bank_ahead_a(std::uint16_t bank) {
    write_indexed(GRAPHICS, 0x0F, 0x20);
    misc_bit5(bank & 0x01);
    pc::outb(GRAPHICS_DATA, 0x00);
    std::uint8_t kept = pc::inb(AHEAD_A_DATA) & 0xF8;
    pc::outw(GRAPHICS_DATA, static_cast<std::uint16_t>(((kept | bank >> 1) & 0xFF) << 8));
    pc::sti();
}

void bank_ahead_b(std::uint16_t bank) {
    write_indexed(GRAPHICS, 0x0F, 0x20);
    write_indexed(GRAPHICS, 0x0D, static_cast<std::uint8_t>(bank << 4 | bank));
    pc::sti();
}

void bank_none(std::uint16_t) {
    pc::sti();
}

void new_bank(std::uint16_t bank) {
    pc::cli();
    cur_bank = bank;
    bank_routine(bank);
}

// A pixel's call with its three arguments and its address: the line times the row
// (a multiply), the column added to the 32-bit product. Its port and video accesses cost
// their own time.
std::uint64_t pixel_address_cycles(const pc::OpCosts& c) {
    return c.far_call + c.far_return + 3 * c.mem_write + c.mem_read + c.mul16 + 2 * c.reg;
}

namespace {

// The two pixel writers' own cycles, summed once for the processor whose table they are
// of (each processor has one table): a picture is a quarter of a million calls.
struct PixelCycles {
    const pc::OpCosts* table = nullptr;
    std::uint64_t banked = 0, planar = 0;
};

const PixelCycles& pixel_cycles() {
    static PixelCycles sums;
    const pc::OpCosts& c = pc::op_costs();
    if (sums.table != &c) {
        sums.table = &c;
        sums.banked = pixel_address_cycles(c) + c.mem_read + c.reg + c.branch_not_taken;
        sums.planar = pixel_address_cycles(c) + 6 * c.reg;  // the plane's mask, the column / 4
    }
    return sums;
}

}  // namespace

void put_pixel_banked(std::uint16_t x, std::uint16_t y, std::uint16_t colour) {
    pc::cycles(pixel_cycles().banked);  // with the bank test
    std::uint32_t address = std::uint32_t{line_pixels} * y + x;
    auto bank = static_cast<std::uint16_t>(address >> 16);
    if (bank != cur_bank) new_bank(bank);
    pc::pokeb(VIDEO_SEGMENT, static_cast<std::uint16_t>(address), colour & 0xFF);
}

void set_svga_640x400() {
    if (const ModeCall* call = svga_mode_call()) video_bios(call->ax, call->bl);
    cur_bank = 0xFFFF;
    line_pixels = 640;
}

bool svga_mode_known() {
    return svga_mode_call() != nullptr;
}

// --- Mode X ---

void set_mode_x() {
    line_pixels = 360;
    video_bios(0x0013);
    write_indexed(SEQUENCER, 0x04, 0x06);  // chain-4 off
    write_indexed(SEQUENCER, 0x02, 0x0F);  // all planes
    for (std::uint16_t word = 0; word < MODE_X_CLEAR_WORDS; ++word)
        pc::pokew(VIDEO_SEGMENT, static_cast<std::uint16_t>(word * 2), 0);
    write_indexed(SEQUENCER, 0x00, 0x01);  // synchronous reset
    pc::outb(MISC_WRITE, 0xE7);
    write_indexed(SEQUENCER, 0x00, 0x03);
    std::uint8_t retrace_end = read_indexed(CRTC, 0x11);
    pc::outb(CRTC_DATA, retrace_end & 0x7F);  // unprotect 00h-07h
    for (const CrtcPair& pair : MODE_X_CRTC) write_indexed(CRTC, pair.index, pair.value);
}

void put_pixel_planar(std::uint16_t x, std::uint16_t y, std::uint16_t colour) {
    pc::cycles(pixel_cycles().planar);
    write_indexed(SEQUENCER, 0x02, static_cast<std::uint8_t>(1 << (x & 3)));
    auto offset = static_cast<std::uint16_t>((line_pixels / 4) * y + x / 4);
    pc::pokeb(VIDEO_SEGMENT, offset, colour & 0xFF);
}

// --- the closing slide ---

void slide_in_closing_screen() {
    std::uint16_t destination = (SLIDE_STEPS)*TEXT_ROW_BYTES;
    for (int step = 0; step < SLIDE_STEPS; ++step) {
        wait_retrace_start();
        wait_retrace_end();
        pc::copy_to(TEXT_SEGMENT, destination, closing_screen_80x25, TEXT_SCREEN_BYTES);
        destination -= TEXT_ROW_BYTES;
    }
}

}  // namespace picsetup
