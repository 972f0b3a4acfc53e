// The main module: the loader's run, the set-up screen with its system check and mode
// menu, the PCX decoder and the palette fades.
#include <algorithm>
#include <cstring>

#include "pc/api.h"
#include "picsetup/picsetup.h"
#include "picsetup/runtime.h"

namespace picsetup {

const std::uint8_t* pcx_360x480 = nullptr;
const std::uint8_t* pcx_640x400 = nullptr;
const std::uint8_t* setup_screen = nullptr;
const std::uint8_t* closing_screen_80x25 = nullptr;

std::uint16_t chosen_mode = 0;
std::uint16_t svga_present = 0;
std::uint16_t pcx_read_pos = PCX_HEADER_BYTES;
DacPalette pcx_palette{};

namespace {

constexpr std::uint16_t TEXT_SEGMENT = 0xB800;
constexpr std::uint16_t INPUT_STATUS = 0x3DA;
constexpr std::uint8_t VERTICAL_RETRACE = 0x08;
constexpr std::uint16_t DAC_READ_INDEX = 0x3C7;
constexpr std::uint16_t DAC_WRITE_INDEX = 0x3C8;
constexpr std::uint16_t DAC_DATA = 0x3C9;
constexpr std::uint16_t PALETTE_BYTES = 768;

constexpr int FADE_STEPS = 32;
constexpr std::uint32_t CHECK_PAUSE_MS = 500;
constexpr int SCROLL_OFF_LINES = 30;
constexpr int LINE_TAIL_BLANKS = 60;
constexpr std::uint16_t VGA_PRESENT = 5;

constexpr std::uint8_t KEY_ESC = 0x1B;
constexpr std::uint8_t KEY_ENTER = 0x0D;
constexpr std::uint8_t SCAN_DOWN = 0x50;
constexpr std::uint8_t SCAN_UP = 0x48;

constexpr int MENU_FIRST_ROW = 16;
constexpr int MARKER_COLUMN = 8;

struct PlacedText {
    int row, column;
    const char* text;
};

constexpr PlacedText SETUP_TEXTS[] = {
    {15, 8, "Performing Systems Check..."},
    {16, 10, "Computer CPU... :"},
    {17, 10, "Monitor........ :                 (SVGA *NOT* Required)"},
    {16, 8, "\xFE"},
    {16, 28, ""},  // the processor line follows
    {17, 8, "\xFE"},
    {17, 28, ""},  // the chipset name follows
    {20, 8, "\xFE Press [Esc] to exit, [Anything Else] to continue."},
};
constexpr const char* NO_VGA_MESSAGE = "\xFE No VGA Found!  Get a VGA, Cheap-o! [Enter]:";

struct ChipsetName {
    std::uint16_t ChipsetFlags::*flag;
    const char* name;
};
constexpr ChipsetName CHIPSET_NAMES[] = {
    {&ChipsetFlags::tseng_et3000, "Tseng SVGA"}, {&ChipsetFlags::tseng_et4000, "Tseng 4000 SVGA"},
    {&ChipsetFlags::trident, "Trident SVGA"},    {&ChipsetFlags::video7, "Video7 SVGA"},
    {&ChipsetFlags::paradise, "Paradise SVGA"},  {&ChipsetFlags::chips_tech, "Chipstech SVGA"},
    {&ChipsetFlags::ati, "Ativga SVGA"},         {&ChipsetFlags::everex, "Everex SVGA"},
    {&ChipsetFlags::ahead_a, "Aheada SVGA"},     {&ChipsetFlags::ahead_b, "Aheadb SVGA"},
};
constexpr const char* PLAIN_VGA_NAME = "VGA";

constexpr PlacedText MENU_TEXTS[] = {
    {15, 8, "Select your personal preference:"},
    {16, 10, "SVGA Mode   (640x400x256) \xF0 Obviously, SVGA Required."},
    {17, 10, "VGA  Mode X (360x480x256) \xF0 Only a VGA Required."},
};
constexpr int MENU_WIPED_ROWS[] = {15, 16, 17, 18, 19, 20};

void write_at(const PlacedText& t) {
    console_print("\x1b[%d;%dH%s", t.row, t.column, t.text);
}

void write_at(int row, int column, const char* text) {
    write_at({row, column, text});
}

const char* chipset_name() {
    for (const ChipsetName& entry : CHIPSET_NAMES) {
        if (chipset_flags.*entry.flag) return entry.name;
    }
    return PLAIN_VGA_NAME;
}

[[noreturn]] void scroll_off_and_exit() {
    for (int line = 0; line < SCROLL_OFF_LINES; ++line) console_write("\n");
    exit_program(0);
}

// One fade: in each step every byte of the palette changed by `rule`, then to the DAC.
// A byte of a fade's step: the byte and its limit fetched, compared, stepped, stored.
template <class Rule>
void fade(std::uint8_t* palette, Rule rule) {
    const pc::OpCosts& c = pc::op_costs();
    for (int step = 0; step < FADE_STEPS; ++step) {
        for (std::uint16_t i = 0; i < PALETTE_BYTES; ++i) palette[i] = rule(palette[i], i);
        pc::cycles(PALETTE_BYTES *
                   (2 * c.mem_read + 2 * c.reg + c.branch_taken + c.mem_write + c.loop_step));
        write_dac(palette);
    }
}

void fade_to_black(std::uint8_t* palette) {
    fade(palette, [](std::uint8_t v, std::uint16_t) {
        return static_cast<std::uint8_t>(v > 1 ? v - 2 : v);
    });
}

void wait_retrace() {
    while (!(pc::inb(INPUT_STATUS) & VERTICAL_RETRACE)) {
    }
}

// The system check: processor, then VGA and chipset; ends the program without a VGA.
void system_check() {
    for (int step = 0; step < 5; ++step) write_at(SETUP_TEXTS[step]);
    console_print("80%d", cpu_type());
    if (cpu_type() == 386) console_write("/80486");
    delay_ms(CHECK_PAUSE_MS);
    write_at(SETUP_TEXTS[5]);
    write_at(SETUP_TEXTS[6]);
    if (vga_present() != VGA_PRESENT) {
        console_write(NO_VGA_MESSAGE);
        read_key();
        scroll_off_and_exit();
    }
    console_write(chipset_name());
    delay_ms(CHECK_PAUSE_MS);
}

// The two-line menu; returns the line chosen with Enter (0 SVGA, 1 Mode X).
std::uint8_t mode_menu() {
    for (int row : MENU_WIPED_ROWS) {
        write_at(row, MARKER_COLUMN, "");
        clear_line_tail();
    }
    for (const PlacedText& t : MENU_TEXTS) write_at(t);
    std::uint8_t selection = 0;
    for (;;) {
        write_at(MENU_FIRST_ROW + selection, MARKER_COLUMN, "\xFE");
        std::uint8_t key = read_key();
        if (key == SCAN_DOWN || key == SCAN_UP) {
            write_at(MENU_FIRST_ROW + selection, MARKER_COLUMN, " ");
            selection = selection == 0 ? 1 : 0;  // two lines: both keys go to the other
        } else if (key == KEY_ENTER) {
            return selection;
        }
    }
}

// The set-up screen appears behind a flash of white and settles on the console's colours.
void flash_in_setup_screen() {
    std::uint8_t* starting = heap_get(PALETTE_BYTES);
    std::uint8_t* working = heap_get(PALETTE_BYTES);
    if (!starting || !working) {  // no fades without both palettes
        pc::copy_to(TEXT_SEGMENT, 0, setup_screen, TEXT_SCREEN_BYTES);
    } else {
        read_dac(starting);
        read_dac(working);
        fade(working, [](std::uint8_t v, std::uint16_t) {
            return static_cast<std::uint8_t>(v < 62 ? v + 2 : v);
        });
        pc::copy_to(TEXT_SEGMENT, 0, setup_screen, TEXT_SCREEN_BYTES);
        fade(working, [starting](std::uint8_t v, std::uint16_t i) {
            return static_cast<std::uint8_t>(v - 1 > starting[i] ? v - 2 : v);
        });
    }
    if (working) heap_free(working);
    if (starting) heap_free(starting);
}

}  // namespace

void reset_loader() {
    chosen_mode = 0;
    svga_present = 0;
    pcx_read_pos = PCX_HEADER_BYTES;
    pcx_palette.fill(0);
}

void reset_picsetup() {
    reset_runtime();
    reset_loader();
    reset_graphics();
}

void run_picsetup() {
    reset_picsetup();
    start_runtime();
    pcx_360x480 = pc::conventional(image_segment(IMAGE_PCX_360X480), 0, PCX_360X480_SIZE);
    pcx_640x400 = pc::conventional(image_segment(IMAGE_PCX_640X400), 0, PCX_640X400_SIZE);
    setup_screen = pc::conventional(image_segment(IMAGE_SETUP_SCREEN), 0, TEXT_SCREEN_BYTES);
    closing_screen_80x25 =
        pc::conventional(image_segment(IMAGE_CLOSING_SCREEN), 0, TEXT_SCREEN_BYTES);
    exit_program(static_cast<std::uint8_t>(loader_main()));
}

int loader_main() {
    prepare_picture_mode();
    show_picture();
    slide_in_closing_screen();
    return 0;
}

void prepare_picture_mode() {
    svga_present = detect_svga();
    run_setup_screen();
    const std::uint8_t* palette =
        chosen_mode == 1 ? pcx_640x400 + PCX_640X400_PALETTE : pcx_360x480 + PCX_360X480_PALETTE;
    if (std::uint8_t* working = heap_get(PALETTE_BYTES)) {
        read_dac(working);
        std::copy(palette, palette + PALETTE_BYTES, pcx_palette.begin());
        fade_to_black(working);
        heap_free(working);
    } else {
        std::copy(palette, palette + PALETTE_BYTES, pcx_palette.begin());
    }
    if (chosen_mode == 1) {
        set_svga_640x400();
    } else {
        set_mode_x();
    }
}

void run_setup_screen() {
    flash_in_setup_screen();
    system_check();
    write_at(SETUP_TEXTS[7]);
    if (read_key() == KEY_ESC) scroll_off_and_exit();
    if (svga_present == 0) {
        chosen_mode = 0;
        return;
    }
    std::uint8_t selection = mode_menu();
    // A card found by its extension test alone has no 640x400 mode: it gets Mode X.
    chosen_mode = selection == 0 && svga_present != 0 && svga_mode_known() ? 1 : 0;
}

void clear_line_tail() {
    console_print("%*s", LINE_TAIL_BLANKS, "");
}

void delay_ms(std::uint32_t count) {
    std::uint32_t end = clock_ms() + count;
    while (static_cast<std::int32_t>(clock_ms()) < static_cast<std::int32_t>(end)) pc::poll();
}

void set_text_mode() {
    pc::Regs r;
    r.ax = 0x0003;
    pc::intr(0x10, r);
}

// --- the picture ---

void show_picture() {
    for (std::uint8_t& v : pcx_palette) v = static_cast<std::uint8_t>(v >> 2);
    std::uint8_t* working = heap_get(PALETTE_BYTES);
    if (!working) {  // the picture without fades
        decode_picture();
        write_dac(pcx_palette.data());
        while (key_waiting()) read_key();
        read_key();
        set_text_mode();
        return;
    }
    std::memset(working, 0, PALETTE_BYTES);
    write_dac(working);
    decode_picture();
    fade(working, [](std::uint8_t v, std::uint16_t i) {
        return static_cast<std::uint8_t>(v < pcx_palette[i] - 1 ? v + 2 : v);
    });
    while (key_waiting()) read_key();
    read_key();
    fade_to_black(working);
    heap_free(working);
    set_text_mode();
}

void decode_picture() {
    if (chosen_mode == 1) {
        for (std::int16_t y = 0; y < 400; ++y) decode_line_640(y);
    } else {
        for (std::int16_t y = 0; y < 480; ++y) decode_line_360(y);
    }
}

namespace {

// One run-length line; a run never spills into the next line. A line that meets the end
// of the picture ends there, so a damaged picture is never read past its last byte.
template <std::uint16_t WIDTH>
std::uint16_t decode_line(const std::uint8_t* picture, std::uint16_t size, std::int16_t y,
                          void (*put_pixel)(std::uint16_t, std::uint16_t, std::uint16_t)) {
    std::uint16_t x = 0;
    auto line = static_cast<std::uint16_t>(y);
    std::uint16_t runs = 0;
    const std::uint16_t start = pcx_read_pos;
    while (x < WIDTH && pcx_read_pos < size) {
        std::uint8_t b = picture[pcx_read_pos++];
        if ((b & 0xC0) == 0xC0) {
            if (pcx_read_pos >= size) break;
            ++runs;
            std::uint8_t count = b & 0x3F;
            std::uint8_t colour = picture[pcx_read_pos++];
            for (; count > 0 && x < WIDTH; --count) put_pixel(x++, line, colour);
        } else {
            put_pixel(x++, line, b);
        }
    }
    // Each packet: the loop's two tests, its byte fetched and tested; a run its colour
    // fetched; each pixel its loop step (the pixel's call charges itself).
    const pc::OpCosts& c = pc::op_costs();
    std::uint16_t packets = static_cast<std::uint16_t>(pcx_read_pos - start - runs);
    pc::cycles(packets *
                   (2 * (c.reg + c.branch_not_taken) + c.mem_read + 2 * c.reg + c.branch_taken) +
               runs * (c.mem_read + 2 * c.reg) + x * (2 * c.reg + c.branch_taken));
    return x;
}

}  // namespace

std::uint16_t decode_line_640(std::int16_t y) {
    return decode_line<640>(pcx_640x400, PCX_640X400_SIZE, y, put_pixel_banked);
}

std::uint16_t decode_line_360(std::int16_t y) {
    return decode_line<360>(pcx_360x480, PCX_360X480_SIZE, y, put_pixel_planar);
}

// Each byte: LODSB (or STOSB), the port access and LOOP; the accesses charge themselves.
void write_dac(const std::uint8_t* palette) {
    wait_retrace();
    pc::outb(DAC_WRITE_INDEX, 0);
    for (std::uint16_t i = 0; i < PALETTE_BYTES; ++i) pc::outb(DAC_DATA, palette[i]);
    const pc::OpCosts& c = pc::op_costs();
    pc::cycles(PALETTE_BYTES * (c.mem_read + c.loop_step));
}

void read_dac(std::uint8_t* palette) {
    wait_retrace();
    pc::outb(DAC_READ_INDEX, 0);
    for (std::uint16_t i = 0; i < PALETTE_BYTES; ++i) palette[i] = pc::inb(DAC_DATA);
    const pc::OpCosts& c = pc::op_costs();
    pc::cycles(PALETTE_BYTES * (c.mem_write + c.loop_step));
}

}  // namespace picsetup
