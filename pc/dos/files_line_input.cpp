// The console's line input: what a read of the console (handle 0 on CON) takes.
#include <string>

#include "pc/dos/console.h"
#include "pc/dos/files.h"

namespace pc::dos {

namespace {

constexpr std::size_t kLongestLine = 127;  // a typed line, without its CR
constexpr std::uint8_t kBell = 0x07;

}  // namespace

// A line as DOS reads it from the console: echoed, Backspace takes back a character, Enter
// ends it as CR LF.
void Files::read_line() {
    std::string line;
    for (;;) {
        Regs k;
        k.ax = 0x0800;  // no echo, Ctrl-C checked
        dos_.dispatch(k);
        char ch = static_cast<char>(k.al());
        if (ch == 0) {  // an extended key: its scan code follows, and it types nothing
            k.ax = 0x0800;
            dos_.dispatch(k);
        } else if (ch == '\r') {
            break;
        } else if (ch == '\b') {
            if (line.empty()) continue;
            line.pop_back();
            for (std::uint8_t c : {'\b', ' ', '\b'}) console_write(c);
        } else if (line.size() == kLongestLine) {
            console_write(kBell);
        } else {
            line += ch;
            console_write(static_cast<std::uint8_t>(ch));
        }
    }
    console_write('\r');
    console_write('\n');
    typed_ = line + "\r\n";
}

void Files::console_write(std::uint8_t ch) {
    if (auto* console = machine_.device<ConsoleServices>()) {
        console->write(ch);
    } else {
        dos_.write_console(ch);
    }
}

}  // namespace pc::dos
