#include "pc/dos/console.h"

#include <algorithm>
#include <utility>

#include "pc/bios/bios.h"
#include "pc/bios/keyboard.h"
#include "pc/vga/video_bios.h"

namespace pc::dos {

namespace {

constexpr std::uint8_t kEscape = 0x1B;
constexpr std::uint8_t kBell = 0x07;
constexpr std::uint8_t kCtrlC = 0x03;
constexpr int kTabWidth = 8;
constexpr int kLargestParameter = 9999;
constexpr int kNotGiven = -1;

// ANSI colour numbers (red = 1, green = 2, blue = 4) as PC colours (blue = 1, red = 4).
constexpr int kPcColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

constexpr std::uint16_t kHandleOutput = 1;
constexpr std::uint16_t kHandleError = 2;
constexpr std::uint16_t kErrorInvalidHandle = 6;

}  // namespace

// ---- The ANSI driver ----

void AnsiConsole::write(std::uint8_t ch) {
    switch (state_) {
        case State::text:
            if (ch == kEscape) {
                state_ = State::escape;
            } else {
                put_text(ch);
            }
            return;
        case State::escape:
            if (ch == '[') {
                state_ = State::parameters;
                parameter_count_ = 0;
                private_sequence_ = false;
                return;
            }
            // Not a sequence: the escape shows as it stands.
            state_ = State::text;
            put_text(kEscape);
            write(ch);
            return;
        case State::parameters:
            sequence_byte(ch);
            return;
    }
}

void AnsiConsole::sequence_byte(std::uint8_t ch) {
    if (ch >= '0' && ch <= '9') {
        if (parameter_count_ == 0) parameters_[parameter_count_++] = kNotGiven;
        int& p = parameters_[parameter_count_ - 1];
        p = std::min((p == kNotGiven ? 0 : p) * 10 + (ch - '0'), kLargestParameter);
    } else if (ch == ';') {
        if (parameter_count_ == 0) parameters_[parameter_count_++] = kNotGiven;
        if (parameter_count_ < parameters_.size()) parameters_[parameter_count_++] = kNotGiven;
    } else if ((ch == '?' || ch == '=') && parameter_count_ == 0) {
        private_sequence_ = true;
    } else if (ch >= 0x40 && ch <= 0x7E) {
        state_ = State::text;
        sequence(ch);
    } else if (ch < 0x20) {
        // A control character breaks the sequence off and acts as usual.
        state_ = State::text;
        write(ch);
    }
}

std::uint8_t AnsiConsole::attribute() const {
    int fg = foreground_, bg = background_;
    if (reverse_) std::swap(fg, bg);
    if (concealed_) return static_cast<std::uint8_t>((blink_ ? 0x80 : 0) | bg << 4 | bg);
    return static_cast<std::uint8_t>((blink_ ? 0x80 : 0) | bg << 4 | (bold_ ? 0x08 : 0) | fg);
}

int AnsiConsole::parameter(std::size_t i, int fallback) const {
    if (i >= parameter_count_ || parameters_[i] == kNotGiven) return fallback;
    return parameters_[i];
}

void AnsiConsole::sequence(std::uint8_t final_byte) {
    if (private_sequence_) return;  // display modes: the BIOS mode stays as it is
    Screen s = screen();
    Cursor c = cursor(s);
    int steps = std::max(parameter(0, 1), 1);
    switch (final_byte) {
        case 'H':
        case 'f':
            c.row = std::clamp(parameter(0, 1), 1, s.rows) - 1;
            c.column = std::clamp(parameter(1, 1), 1, s.columns) - 1;
            break;
        case 'A':
            c.row = std::max(c.row - steps, 0);
            break;
        case 'B':
            c.row = std::min(c.row + steps, s.rows - 1);
            break;
        case 'C':
            c.column = std::min(c.column + steps, s.columns - 1);
            break;
        case 'D':
            c.column = std::max(c.column - steps, 0);
            break;
        case 's':
            saved_ = c;
            return;
        case 'u':
            c.row = std::min(saved_.row, s.rows - 1);
            c.column = std::min(saved_.column, s.columns - 1);
            break;
        case 'J':
            erase_display(parameter(0, 0));
            return;
        case 'K':
            erase_line(parameter(0, 0));
            return;
        case 'm':
            select_rendition();
            return;
        default:
            return;
    }
    move_cursor(s, c);
}

void AnsiConsole::select_rendition() {
    std::size_t count = std::max<std::size_t>(parameter_count_, 1);
    for (std::size_t i = 0; i < count; ++i) {
        int p = parameter(i, 0);
        if (p == 0) {
            foreground_ = 7;
            background_ = 0;
            bold_ = blink_ = reverse_ = concealed_ = false;
        } else if (p == 1) {
            bold_ = true;
        } else if (p == 5) {
            blink_ = true;
        } else if (p == 7) {
            reverse_ = true;
        } else if (p == 8) {
            concealed_ = true;
        } else if (p >= 30 && p <= 37) {
            foreground_ = kPcColour[p - 30];
        } else if (p >= 40 && p <= 47) {
            background_ = kPcColour[p - 40];
        }
    }
}

void AnsiConsole::erase_display(int mode) {
    Screen s = screen();
    Cursor c = cursor(s);
    switch (mode) {
        case 0:
            write_cells(s, c, ' ', s.columns - c.column);
            if (c.row + 1 < s.rows) clear_rows(s, c.row + 1, s.rows - 1);
            break;
        case 1:
            if (c.row > 0) clear_rows(s, 0, c.row - 1);
            write_cells(s, {c.row, 0}, ' ', c.column + 1);
            break;
        case 2:
            clear_rows(s, 0, s.rows - 1);
            c = {};
            break;
        default:
            return;
    }
    move_cursor(s, c);
}

void AnsiConsole::erase_line(int mode) {
    Screen s = screen();
    Cursor c = cursor(s);
    switch (mode) {
        case 0:
            write_cells(s, c, ' ', s.columns - c.column);
            break;
        case 1:
            write_cells(s, {c.row, 0}, ' ', c.column + 1);
            break;
        case 2:
            write_cells(s, {c.row, 0}, ' ', s.columns);
            break;
        default:
            return;
    }
    move_cursor(s, c);
}

void AnsiConsole::put_text(std::uint8_t ch) {
    Screen s = screen();
    Cursor c = cursor(s);
    auto advance = [&](int cells) {
        c.column += cells;
        if (c.column >= s.columns) {
            c.column = 0;
            line_feed(s, c);
        }
    };
    switch (ch) {
        case '\r':
            c.column = 0;
            break;
        case '\n':
            line_feed(s, c);
            break;
        case '\b':
            c.column = std::max(c.column - 1, 0);
            break;
        case kBell: {
            Regs r;
            r.ax = 0x0E00 | kBell;
            r.set_bh(s.page);
            video(r);
            return;
        }
        case '\t': {
            int cells = std::min(kTabWidth - c.column % kTabWidth, s.columns - c.column);
            write_cells(s, c, ' ', cells);
            advance(cells);
            break;
        }
        default:
            write_cells(s, c, ch, 1);
            advance(1);
            break;
    }
    move_cursor(s, c);
}

AnsiConsole::Screen AnsiConsole::screen() {
    using namespace bios::video_data;
    Memory& m = machine_.memory();
    std::uint32_t data = bios::kDataSegment * 16u;
    int columns = m.read(data + kColumns) | m.read(data + kColumns + 1) << 8;
    int rows = m.read(data + kRowsMinusOne) + 1;
    // Before a video BIOS has set a mode: the 80x25 screen it would set.
    if (columns == 0) columns = 80;
    if (rows == 1) rows = 25;
    return {rows, columns, m.read(data + kActivePage)};
}

AnsiConsole::Cursor AnsiConsole::cursor(const Screen& s) {
    Regs r;
    r.ax = 0x0300;
    r.set_bh(s.page);
    video(r);
    return {std::min<int>(r.dh(), s.rows - 1), std::min<int>(r.dl(), s.columns - 1)};
}

void AnsiConsole::move_cursor(const Screen& s, Cursor c) {
    Regs r;
    r.ax = 0x0200;
    r.set_bh(s.page);
    r.set_dh(static_cast<std::uint8_t>(c.row));
    r.set_dl(static_cast<std::uint8_t>(c.column));
    video(r);
}

void AnsiConsole::write_cells(const Screen& s, Cursor at, std::uint8_t ch, int count) {
    if (count <= 0) return;
    move_cursor(s, at);
    Regs r;
    r.ax = 0x0900 | ch;
    r.set_bh(s.page);
    r.set_bl(attribute());
    r.cx = static_cast<std::uint16_t>(count);
    video(r);
}

void AnsiConsole::clear_rows(const Screen& s, int first, int last) {
    Regs r;
    r.ax = 0x0600;  // AL = 0: blank the whole window
    r.set_bh(attribute());
    r.set_ch(static_cast<std::uint8_t>(first));
    r.set_dh(static_cast<std::uint8_t>(last));
    r.set_dl(static_cast<std::uint8_t>(s.columns - 1));
    video(r);
}

void AnsiConsole::line_feed(const Screen& s, Cursor& c) {
    if (c.row + 1 < s.rows) {
        ++c.row;
        return;
    }
    Regs r;
    r.ax = 0x0601;
    r.set_bh(attribute());
    r.set_dh(static_cast<std::uint8_t>(s.rows - 1));
    r.set_dl(static_cast<std::uint8_t>(s.columns - 1));
    video(r);
}

void AnsiConsole::video(Regs& r) {
    machine_.interrupt(0x10, r);
}

// ---- The console services ----

ConsoleServices::ConsoleServices(Machine& machine, Dos& dos) : machine_(machine), dos_(dos) {
    install();
}

std::uint16_t ConsoleServices::bios_key(std::uint8_t ah, bool* waiting) {
    Regs r;
    r.set_ah(ah);
    machine_.interrupt(0x16, r);
    if (waiting) *waiting = !r.zero();
    return r.ax;
}

// A key is waiting; the 0000h keystroke of Ctrl-Break, whose break DOS learns through
// INT 1Bh, is passed over.
bool ConsoleServices::key_waiting() {
    for (;;) {
        bool waiting = false;
        std::uint16_t k = bios_key(0x01, &waiting);
        if (!waiting) return false;
        if (k != 0) return true;
        bios_key(0x00);
    }
}

std::uint8_t ConsoleServices::read_key(bool check) {
    for (;;) {
        if (check) check_break();
        if (pending_scan_ >= 0) return static_cast<std::uint8_t>(std::exchange(pending_scan_, -1));
        std::uint16_t k = bios_key(0x00);
        if (k == 0) continue;
        std::uint8_t ch = k & 0xFF;
        if (ch == 0) {
            pending_scan_ = k >> 8;
            return 0;
        }
        if (check && ch == kCtrlC) {
            take_break();
            continue;
        }
        return ch;
    }
}

// Looks at the BIOS buffer itself, as a peek through INT 16h would count as a poll.
bool ConsoleServices::ctrl_c_waiting() {
    auto k = bios::peek_keystroke(machine_);
    if (!k || (*k & 0xFF) != kCtrlC) return false;
    bios::drop_keystroke(machine_);
    return true;
}

void ConsoleServices::check_break() {
    if (break_pending_ || ctrl_c_waiting()) take_break();
}

void ConsoleServices::take_break() {
    break_pending_ = false;
    discard_type_ahead();
    for (std::uint8_t ch : {'^', 'C', '\r', '\n'}) write(ch);
    Regs r;
    machine_.interrupt(0x23, r);
    if (r.carry()) throw ProgramExit{0, kEndedByBreak};
}

void ConsoleServices::program_ended() {
    auto k = bios::peek_keystroke(machine_);
    bool ctrl_c = k && (*k & 0xFF) == kCtrlC;
    if ((break_pending_ && k == 0x0000) || ctrl_c) bios::drop_keystroke(machine_);
    break_pending_ = false;
}

// Straight from the BIOS buffer: a look through INT 16h would count as a poll.
void ConsoleServices::discard_type_ahead() {
    pending_scan_ = -1;
    while (bios::peek_keystroke(machine_)) bios::drop_keystroke(machine_);
}

void ConsoleServices::flush_input() {
    pending_scan_ = -1;
    while (key_waiting()) bios_key(0x00);
}

void ConsoleServices::install() {
    Memory& m = machine_.memory();
    dos_.set_service(0x01, [this](Regs& r) {
        bool second_half = pending_scan_ >= 0;
        std::uint8_t ch = read_key(true);
        if (!second_half && ch != 0) write(ch);
        r.set_al(ch);
    });
    dos_.set_service(0x02, [this](Regs& r) {
        check_break();
        write(r.dl());
        r.set_al(r.dl());
    });
    dos_.set_service(0x06, [this](Regs& r) {
        if (r.dl() != 0xFF) {
            write(r.dl());
            r.set_al(r.dl());
        } else if (pending_scan_ >= 0 || key_waiting()) {
            r.set_al(read_key(false));
            r.set_zero(false);
        } else {
            r.set_al(0);
            r.set_zero(true);
        }
    });
    dos_.set_service(0x07, [this](Regs& r) { r.set_al(read_key(false)); });
    dos_.set_service(0x08, [this](Regs& r) { r.set_al(read_key(true)); });
    dos_.set_service(0x09, [this, &m](Regs& r) {
        check_break();
        // A string without its "$" ends after one segment instead of never.
        std::uint16_t offset = r.dx;
        for (std::uint32_t n = 0; n < 0x10000; ++n, ++offset) {
            std::uint8_t ch = m.read(Memory::linear(r.ds, offset));
            if (ch == '$') break;
            write(ch);
        }
        r.set_al('$');
    });
    dos_.set_service(0x0B, [this](Regs& r) {
        check_break();
        r.set_al(pending_scan_ >= 0 || key_waiting() ? 0xFF : 0x00);
    });
    dos_.set_service(0x0C, [this](Regs& r) {
        flush_input();
        std::uint8_t function = r.al();
        if (function == 0x01 || function == 0x06 || function == 0x07 || function == 0x08) {
            r.set_ah(function);
            dos_.dispatch(r);
        } else {
            r.set_al(0);
        }
    });
    dos_.set_service(0x40, [this, &m](Regs& r) {
        if (r.bx != kHandleOutput && r.bx != kHandleError) {
            r.ax = kErrorInvalidHandle;
            r.set_carry(true);
            return;
        }
        check_break();
        for (std::uint16_t i = 0; i < r.cx; ++i) {
            write(m.read(Memory::linear(r.ds, static_cast<std::uint16_t>(r.dx + i))));
        }
        r.ax = r.cx;
        r.set_carry(false);
    });
}

void install_console(Machine& machine, Dos& dos) {
    auto& driver = machine.add_device<AnsiConsole>(machine);
    dos.set_console(&driver);
    auto& services = machine.add_device<ConsoleServices>(machine, dos);
    machine.set_vector(0x1B,
                       machine.bind_platform([&services](Regs&) { services.break_pressed(); }));
}

}  // namespace pc::dos
