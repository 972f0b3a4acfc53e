#include "host/keyscript.h"

#include <cstdlib>
#include <sstream>

#include "host/settings.h"

namespace host {

namespace {

pc::Time parse_time(const std::string& text) {
    std::string number = text;
    double scale = 1e9;
    if (text.size() > 2 && text.compare(text.size() - 2, 2, "ms") == 0) {
        number = text.substr(0, text.size() - 2);
        scale = 1e6;
    } else if (!text.empty() && text.back() == 's') {
        number = text.substr(0, text.size() - 1);
    } else {
        throw SettingError("PC_KEYS", "time '" + text + "' needs a unit, s or ms");
    }
    char* end = nullptr;
    double value = std::strtod(number.c_str(), &end);
    if (number.empty() || *end != '\0' || value < 0) {
        throw SettingError("PC_KEYS", "'" + text + "' is not a time");
    }
    return static_cast<pc::Time>(value * scale);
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
            throw SettingError("PC_KEYS", "'" + entry + "' is not TIME:KEY");
        }
        items.push_back({parse_time(entry.substr(0, colon)), entry.substr(colon + 1)});
    }
    return items;
}

}  // namespace host
