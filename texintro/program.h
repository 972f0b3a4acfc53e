// texintro as a program of the system.
#pragma once

#include "host/program.h"

host::Program texintro_program();
