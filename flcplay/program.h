// The player as a program of the system: its name, file and entry.
#pragma once

#include "host/program.h"

host::Program flcplay_program();
