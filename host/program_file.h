// The build's tool that writes a program's DOS program file.
#pragma once

#include "host/program.h"

namespace host {

// program_file OUT [APPEND...]: writes the program file of `program` to OUT, with the files
// APPEND behind it in that order. Returns the tool's exit status.
int write_program_file(int argc, char** argv, const Program& program);

}  // namespace host
