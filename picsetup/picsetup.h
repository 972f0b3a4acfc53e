// picsetup: the system-check picture loader. Declarations shared by its two modules.
#pragma once

#include <array>
#include <cstdint>

namespace picsetup {

using DacPalette = std::array<std::uint8_t, 768>;

// Resets every module's globals to their values in the program image: all of them
// (reset_picsetup, which the start calls) or one module's.
void reset_picsetup();
void reset_loader();
void reset_graphics();

// The whole program as DOS starts it: the run time, then loader_main.
void run_picsetup();

// --- the data the program carries, where DOS loaded it (set by the entry wrapper) ---

inline constexpr std::uint16_t PCX_360X480_SIZE = 49008;
inline constexpr std::uint16_t PCX_640X400_SIZE = 57486;
inline constexpr std::uint16_t TEXT_SCREEN_BYTES = 4000;

extern const std::uint8_t* pcx_360x480;
extern const std::uint8_t* pcx_640x400;
extern const std::uint8_t* setup_screen;
extern const std::uint8_t* closing_screen_80x25;

// --- main module: set-up screen, menu, picture decoding and fades ---

inline constexpr std::uint16_t PCX_HEADER_BYTES = 128;
inline constexpr std::uint16_t PCX_360X480_PALETTE = 48240;
inline constexpr std::uint16_t PCX_640X400_PALETTE = 56718;

extern std::uint16_t chosen_mode;  // 1: SVGA 640x400, 0: Mode X 360x480
extern std::uint16_t svga_present;
extern std::uint16_t pcx_read_pos;
extern DacPalette pcx_palette;

int loader_main();
void prepare_picture_mode();
void run_setup_screen();
void clear_line_tail();
void delay_ms(std::uint32_t count);
void set_text_mode();

void show_picture();
void decode_picture();
std::uint16_t decode_line_640(std::int16_t y);
std::uint16_t decode_line_360(std::int16_t y);
void write_dac(const std::uint8_t* palette);
void read_dac(std::uint8_t* palette);

// --- graphics module: probes, chipset detection and banks, modes, pixel writers ---

struct ChipsetFlags {
    std::uint16_t mem_512k;
    std::uint16_t cirrus_type;
    std::uint16_t video7;
    std::uint16_t tseng_et3000;
    std::uint16_t tseng_et4000;
    std::uint16_t paradise;
    std::uint16_t chips_tech;
    std::uint16_t trident;
    std::uint16_t ati;
    std::uint16_t everex;
    std::uint16_t ahead_a;
    std::uint16_t ahead_b;
    bool operator==(const ChipsetFlags&) const = default;
};
extern ChipsetFlags chipset_flags;

using BankRoutine = void (*)(std::uint16_t bank);
extern BankRoutine bank_routine;
extern std::uint16_t cur_bank;  // FFFFh: none selected since the mode was set
extern std::uint16_t line_pixels;

std::uint16_t detect_svga();
void detect_cirrus();
using BankSelect = void (*)(std::uint8_t value);
bool bank_test(BankSelect select, std::uint8_t first, std::uint8_t second);
bool pattern_test(std::uint16_t pattern, BankSelect select, std::uint8_t first,
                  std::uint8_t second);
void paradise_select(std::uint8_t value);

void bank_et3000(std::uint16_t bank);
void bank_et4000(std::uint16_t bank);
void bank_trident(std::uint16_t bank);
void bank_video7(std::uint16_t bank);
void bank_paradise(std::uint16_t bank);
void bank_chips(std::uint16_t bank);
void bank_ati(std::uint16_t bank);
void bank_everex(std::uint16_t bank);
void bank_ahead_a(std::uint16_t bank);
void bank_ahead_b(std::uint16_t bank);
void bank_none(std::uint16_t bank);

void new_bank(std::uint16_t bank);
void put_pixel_banked(std::uint16_t x, std::uint16_t y, std::uint16_t colour);
void set_svga_640x400();
// Whether set_svga_640x400 has a mode call for the chipset found.
bool svga_mode_known();

std::uint16_t cpu_type();
std::uint16_t vga_present();
void set_mode_x();
void put_pixel_planar(std::uint16_t x, std::uint16_t y, std::uint16_t colour);
void slide_in_closing_screen();

struct CrtcPair {
    std::uint8_t index, value;
};
extern const std::array<CrtcPair, 17> MODE_X_CRTC;

}  // namespace picsetup
