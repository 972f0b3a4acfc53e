// The window front end (SDL2). Placeholder until it is written.
#include "host/frontend.h"

namespace host {

std::unique_ptr<Frontend> make_window(const Settings&) {
    return nullptr;
}

}  // namespace host
