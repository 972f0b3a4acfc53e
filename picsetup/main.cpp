// picsetup as a program of the virtual PC.
#include "host/runner.h"
#include "picsetup/picsetup.h"
#include "picsetup/runtime.h"

int main() {
    return host::run_program({"PICSETUP", run_picsetup, program_image(), "C:\\PICSETUP.EXE"});
}
