// A whole PC as the settings describe it: the machine with its firmware and cards.
#pragma once

#include <cstdint>
#include <memory>

#include "pc/dos/disk_limit.h"
#include "pc/machine.h"
#include "pc/sound/config.h"
#include "pc/vga/display.h"
#include "pc/vga/svga/svga.h"

namespace pc {

struct BoardConfig {
    MachineConfig machine;
    std::uint16_t dos_arena_segment =
        0x0FFF;  // MCB of the first free block; the PSP (1000h) follows it
    vga::Display display = vga::Display::vga;
    vga::svga::Model svga = vga::svga::Model::none;
    sound::SoundConfig sound;                                  // the sound card, on DMA channel 1
    std::uint64_t disk_bytes = dos::DiskLimit::kDefaultBytes;  // how much C: may grow in a run
};

std::unique_ptr<Machine> build_pc(const BoardConfig& config);

}  // namespace pc
