#include "host/keyscript.h"

#include <sstream>

#include "host/frontend.h"
#include "host/settings.h"

namespace host {

namespace {

// "2.5s" or "250ms": a decimal number and its unit, at most the longest time.
pc::Time parse_time(const std::string& text) {
    pc::Time unit = pc::seconds(1);
    std::string_view number = text;
    if (number.ends_with("ms")) {
        number.remove_suffix(2);
        unit = pc::milliseconds(1);
    } else if (number.ends_with('s')) {
        number.remove_suffix(1);
    } else {
        throw SettingError("PC_KEYS", "time " + excerpt(text) + " needs a unit, s or ms");
    }
    auto time = parse_decimal_time(number, unit);
    if (!time) {
        throw SettingError("PC_KEYS", excerpt(text) + " is not a decimal time up to " +
                                          std::to_string(kLongestTime / pc::seconds(1)) + " s");
    }
    return *time;
}

}  // namespace

std::vector<ScriptItem> parse_key_script(const std::string& text) {
    std::vector<ScriptItem> items;
    std::stringstream stream(text);
    std::string entry;
    while (std::getline(stream, entry, ',')) {
        if (entry.empty()) continue;
        auto colon = entry.find(':');
        if (colon == std::string::npos || colon + 1 == entry.size()) {
            throw SettingError("PC_KEYS", excerpt(entry) + " is not TIME:KEY");
        }
        std::string word = entry.substr(colon + 1);
        if (word != "snap" && !is_key_name(word)) {
            throw SettingError("PC_KEYS", excerpt(word) + " is not a key name");
        }
        items.push_back({parse_time(entry.substr(0, colon)), word});
    }
    return items;
}

pc::Time play_key_script(pc::Machine& machine, const std::vector<ScriptItem>& script,
                         ScriptPlayer player) {
    if (!player.key) player.key = [&machine](const std::string& word) { press_key(machine, word); };
    pc::Time last = 0;
    for (const ScriptItem& item : script) {
        last = std::max(last, item.at);
        if (item.word == "snap") {
            machine.clock().observe(item.at, player.snap);
        } else {
            machine.clock().schedule(item.at, [player, word = item.word] { player.key(word); });
        }
    }
    return last;
}

}  // namespace host
