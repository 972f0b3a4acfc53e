// The loader's two 80x25 text screens, as text video memory holds them: character and
// attribute per cell, rows top to bottom.
#pragma once

#include <array>
#include <cstdint>

namespace screens {

using TextScreen = std::array<std::uint8_t, 4000>;

// The set-up screen: logo, caption, title box and the blank message frame.
TextScreen setup();
// The closing screen: the group's logo, signature and credits.
TextScreen closing();

}  // namespace screens
