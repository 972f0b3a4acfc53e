// Placeholders until the keyboard and the VGA arrive.
#include "host/frontend.h"

namespace host {

void write_snapshot(pc::Machine&, const std::string&) {}

}  // namespace host
