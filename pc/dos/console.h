// The DOS console: an ANSI driver over the video BIOS, and the console services of INT 21h.
#pragma once

#include <array>
#include <cstdint>

#include "pc/dos/dos.h"
#include "pc/machine.h"

namespace pc::dos {

// Writes through INT 10h with BIOS teletype rules (CR, LF, BS, BEL, tab, scrolling at the
// bottom row) in its current attribute, and interprets the escape sequences ESC [ ... of
// cursor position (H, f), cursor up, down, forward and back (A, B, C, D), save and restore
// (s, u), erase display (J) and line (K) and graphic rendition (m: 0, 1, 5, 7, 8, 30-37,
// 40-47).
class AnsiConsole : public Device, public ConsoleDriver {
  public:
    static constexpr std::uint8_t kDefaultAttribute = 0x07;

    explicit AnsiConsole(Machine& machine) : machine_(machine) {}

    void write(std::uint8_t ch) override;
    std::uint8_t attribute() const;

  private:
    struct Cursor {
        int row = 0, column = 0;
    };
    struct Screen {
        int rows, columns;
        std::uint8_t page;
    };

    void put_text(std::uint8_t ch);
    void sequence_byte(std::uint8_t ch);  // ESC [ seen
    void sequence(std::uint8_t final_byte);
    void select_rendition();
    void erase_display(int mode);
    void erase_line(int mode);
    int parameter(std::size_t i, int fallback) const;

    Screen screen();
    Cursor cursor(const Screen& s);
    void move_cursor(const Screen& s, Cursor c);
    void write_cells(const Screen& s, Cursor at, std::uint8_t ch, int count);
    void clear_rows(const Screen& s, int first, int last);
    void line_feed(const Screen& s, Cursor& c);
    void video(Regs& r);

    Machine& machine_;
    enum class State { text, escape, parameters } state_ = State::text;
    std::array<int, 16> parameters_{};
    std::size_t parameter_count_ = 0;
    bool private_sequence_ = false;  // ESC [ ? or ESC [ =: modes, not interpreted
    Cursor saved_;
    int foreground_ = 7, background_ = 0;
    bool bold_ = false, blink_ = false, reverse_ = false, concealed_ = false;
};

// Character input and output of INT 21h: AH=01h, 02h, 06h, 07h, 08h, 09h, 0Bh, 0Ch and
// AH=40h on handles 1 and 2. Keys come from INT 16h; an extended key reads as 00h and then
// its scan code. Ctrl-C, and Ctrl-Break as the BIOS reports it through INT 1Bh, met in any
// of them but 06h and 07h print "^C", flush the type-ahead (the break's 0000h keystroke
// with it) and call INT 23h (the default handler ends the program); when INT 23h returns,
// the call goes on.
class ConsoleServices : public Device {
  public:
    ConsoleServices(Machine& machine, Dos& dos);

    // Handles a pending Ctrl-Break or a waiting Ctrl-C.
    void check_break();
    // A program ended: a break pressed while it ran that it never met ends with it, so
    // its parent does not meet it. The Ctrl-Break's 0000h keystroke, or the Ctrl-C, goes
    // when it is the next key; the keys typed behind it stay.
    void program_ended();
    void write(std::uint8_t ch) { dos_.write_console(ch); }
    void break_pressed() { break_pending_ = true; }

  private:
    void install();
    std::uint8_t read_key(bool check);
    bool key_waiting();
    bool ctrl_c_waiting();
    void take_break();
    void discard_type_ahead();
    std::uint16_t bios_key(std::uint8_t ah, bool* waiting = nullptr);
    void flush_input();

    Machine& machine_;
    Dos& dos_;
    bool break_pending_ = false;
    int pending_scan_ = -1;  // the second half of an extended key
};

// Puts the ANSI console and the console services on DOS, and DOS's Ctrl-Break hook on
// INT 1Bh.
void install_console(Machine& machine, Dos& dos);

}  // namespace pc::dos
