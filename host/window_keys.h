// Host keys as the PC's keyboard sends them.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <optional>

namespace host {

// A key of the 101-key keyboard: its set-1 make code, sent behind E0h when extended.
struct Set1Key {
    std::uint8_t make;
    bool extended;
    bool operator==(const Set1Key&) const = default;
};

// The key at a host key's position; nullopt for keys the PC's keyboard lacks, and for
// Pause and Print Screen, whose sequences are of their own.
std::optional<Set1Key> set1_key(SDL_Scancode scancode);

}  // namespace host
