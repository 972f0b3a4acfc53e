// Console output redirected: the console output services follow handle 1 when it is a file.
#include <vector>

#include "pc/dos/files.h"

namespace pc::dos {

// The console output services write to standard output: to a file when handle 1 is one.
void Files::redirect_console_output() {
    for (std::uint8_t ah : {0x02, 0x06, 0x09}) {
        Dos::Service console = dos_.service(ah);
        dos_.set_service(ah, [this, ah, console](Regs& r) {
            OpenFile* out = handle(1);
            bool input = ah == 0x06 && r.dl() == 0xFF;
            if (input || !out || out->kind == Kind::console) {
                if (console) console(r);
                return;
            }
            std::vector<char> bytes;
            if (ah == 0x09) {
                std::uint16_t offset = r.dx;
                for (std::uint32_t n = 0; n < 0x10000; ++n, ++offset) {
                    char c =
                        static_cast<char>(machine_.memory().read(Memory::linear(r.ds, offset)));
                    if (c == '$') break;
                    bytes.push_back(c);
                }
                r.set_al('$');
            } else {
                bytes.push_back(static_cast<char>(r.dl()));
                r.set_al(r.dl());
            }
            if (out->writable) write_to(*out, bytes);
        });
    }
}

}  // namespace pc::dos
