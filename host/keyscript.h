// The key script of a headless run: words at moments of virtual time.
#pragma once

#include <string>
#include <vector>

#include "pc/types.h"

namespace host {

struct ScriptItem {
    pc::Time at;
    std::string word;  // a key name ("esc", "ctrl+alt+del"), or "snap"
};

// Parses "2.5s:esc,4s:space,6s:snap" (times in s or ms); throws SettingError naming PC_KEYS.
std::vector<ScriptItem> parse_key_script(const std::string& text);

}  // namespace host
