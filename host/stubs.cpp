// Placeholders until the keyboard and the VGA arrive.
#include "host/frontend.h"

namespace host {

}  // namespace host
