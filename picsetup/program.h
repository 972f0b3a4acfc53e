// picsetup as a program of the system.
#pragma once

#include "host/program.h"

host::Program picsetup_program();
