#include "musicshow/program.h"

#include "musicshow/image.h"
#include "musicshow/musicshow.h"

host::Program musicshow_program() {
    return {"musicshow", "MUSICSHO.EXE", musicshow::run_musicshow, musicshow::image::program()};
}
