// The art the loader carries, written at build time by data/make_assets.
#pragma once

#include <cstdint>

#include "picsetup/picsetup.h"

namespace picsetup {

extern const std::uint8_t asset_pcx_360x480[PCX_360X480_SIZE];  // ZSoft PCX 5, 360x480
extern const std::uint8_t asset_pcx_640x400[PCX_640X400_SIZE];  // ZSoft PCX 5, 640x400
extern const std::uint8_t asset_setup_screen[TEXT_SCREEN_BYTES];
extern const std::uint8_t asset_closing_screen[TEXT_SCREEN_BYTES];

}  // namespace picsetup
