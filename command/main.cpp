// command: the command interpreter, started from its program file on the system drive. It
// links every program of the system, so that each of their files on D: runs from its line.
#include "artlaunch/program.h"
#include "command/program.h"
#include "flcplay/program.h"
#include "musicshow/program.h"
#include "picsetup/program.h"
#include "texintro/program.h"

int main(int argc, char** argv) {
    return host::run_program(command_program(), argc, argv,
                             {musicshow_program(), picsetup_program(), texintro_program(),
                              artlaunch_program(), flcplay_program()});
}
