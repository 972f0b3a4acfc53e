#include "pc/ports.h"

#include <string>

namespace pc {

void PortBus::claim(std::uint16_t first, std::uint16_t last, PortDevice* device) {
    for (std::uint32_t p = first; p <= last; ++p) {
        if (map_[p] && map_[p] != device) {
            throw MachineFault("port " + std::to_string(p) + " claimed twice");
        }
        map_[p] = device;
    }
}

}  // namespace pc
