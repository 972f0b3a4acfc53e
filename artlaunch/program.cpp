#include "artlaunch/program.h"

#include "artlaunch/artlaunch.h"
#include "artlaunch/runtime.h"

host::Program artlaunch_program() {
    return {"artlaunch", "ARTLAUNC.EXE", artlaunch::run_artlaunch, artlaunch::program_image()};
}
