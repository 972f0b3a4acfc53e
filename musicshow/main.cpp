// musicshow as a program of the virtual PC.
#include "host/runner.h"
#include "musicshow/image.h"
#include "musicshow/musicshow.h"

int main() {
    return host::run_program({"MUSICSHOW", run_musicshow, image::program(), "C:\\MUSICSHOW.EXE"});
}
