// A program of the system as a host binary carries it.
#pragma once

#include <functional>
#include <string>

#include "pc/program_image.h"

namespace host {

// A program of the system, native code behind a DOS program file.
struct Program {
    std::string name;             // the name its program file's record holds, e.g. "texintro"
    std::string file;             // its file on the system drive, e.g. "TEXINTRO.EXE"; none:
                                  // a program of a test, loaded from its image
    std::function<void()> entry;  // returning from it ends the program with code 0
    pc::dos::ProgramImage image;
};

}  // namespace host
