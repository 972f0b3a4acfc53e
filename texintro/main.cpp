// texintro: the textured-object intro.
#include "host/runner.h"
#include "texintro/intro.h"

int main() {
    host::Program program{"texintro", texintro::run_intro, texintro::program_image(),
                          "C:\\TEXINTRO.EXE"};
    return host::run_program(program);
}
