#include "pc/board.h"

#include "pc/bios/bios.h"
#include "pc/bios/keyboard.h"
#include "pc/dma.h"
#include "pc/dos/console.h"
#include "pc/dos/dos.h"
#include "pc/dos/exec.h"
#include "pc/dos/files.h"
#include "pc/keyboard.h"
#include "pc/sound/sound_blaster.h"
#include "pc/vga/svga/svga.h"
#include "pc/vga/video_bios.h"

namespace pc {

std::unique_ptr<Machine> build_pc(const BoardConfig& config) {
    auto machine = std::make_unique<Machine>(config.machine);
    bios::install_core(*machine);
    bios::install_video(*machine, config.display);
    vga::svga::install(*machine, config.svga);
    install_keyboard_controller(*machine);
    bios::install_keyboard_services(*machine);
    install_dma(*machine);
    sound::install_sound(*machine, config.sound);
    dos::Dos& dos = dos::install(*machine, config.dos_arena_segment);
    dos::install_console(*machine, dos);
    dos::Files& files = dos::install_files(*machine, dos);
    files.set_disk_bytes(config.disk_bytes);
    dos::install_exec(*machine, dos, files);
    return machine;
}

}  // namespace pc
