// Placeholders until the keyboard and the VGA arrive.
#include "host/frontend.h"

namespace host {

bool is_key_name(const std::string&) {
    return false;
}
void press_key(pc::Machine&, const std::string&) {}
void write_snapshot(pc::Machine&, const std::string&) {}

}  // namespace host
