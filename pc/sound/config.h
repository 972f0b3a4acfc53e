// Which sound card the board carries, and where.
#pragma once

#include <cstdint>

namespace pc::sound {

enum class Card { none, sb, sbpro };

// Faults a card can be built with, so that programs' fallbacks can be tried.
enum class Fault {
    none,
    no_reset,    // the DSP never answers a reset with AAh
    no_irq,      // the interrupt line never rises
    no_end_irq,  // no interrupt at the end of a transfer (F2h still interrupts)
};

struct SoundConfig {
    Card card = Card::sbpro;
    std::uint16_t port = 0x220;
    int irq = 7;
    int dma = 1;
    Fault fault = Fault::none;
};

}  // namespace pc::sound
