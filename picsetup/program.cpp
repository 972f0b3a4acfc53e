#include "picsetup/program.h"

#include "picsetup/picsetup.h"
#include "picsetup/runtime.h"

host::Program picsetup_program() {
    return {"picsetup", "PICSETUP.EXE", picsetup::run_picsetup, picsetup::program_image()};
}
