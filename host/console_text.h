// The DOS console's bytes (code page 437) as UTF-8 text for the host's terminal.
#pragma once

#include <string>
#include <string_view>

namespace host {

// Every byte as its code page 437 character in UTF-8, but the controls a terminal acts on
// as a PC's console does (BEL, BS, TAB, LF, CR and ESC, so ANSI escape sequences and line
// ends pass unchanged); NUL, which the PC shows as a blank, is a space.
std::string cp437_to_utf8(std::string_view text);

}  // namespace host
