// artlaunch as a program of the virtual PC.
#pragma once

#include "host/program.h"

host::Program artlaunch_program();
