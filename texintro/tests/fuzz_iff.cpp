// Fuzz target: the picture loader over arbitrary blocks. It must read nothing past the
// block (the sanitizer or a guard page catches that), write only inside the frame, load
// the DAC whole or not at all, and leave everything untouched without "FORM".
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "texintro/iffpic.h"
#include "texintro/tests/fuzz_platform.h"

namespace {

void require(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "picture loader: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const texintro::DacPalette palette{};
    fuzz::reset_platform();
    bool with_palette = size % 2 == 0;
    bool loaded = texintro::load_iff_picture({data, size}, with_palette ? &palette : nullptr);

    const fuzz::Platform& p = fuzz::platform();
    bool dac_loaded = p.dac_index_writes == 1 && p.dac_data_writes == 768;
    require(dac_loaded || (p.dac_index_writes == 0 && p.dac_data_writes == 0),
            "DAC loaded in part");
    require(with_palette || !dac_loaded, "DAC loaded without a palette");
    require(!loaded || !with_palette || dac_loaded, "picture decoded without its palette");
    require(loaded || p.frame_writes == 0, "frame written by a load that failed");
    if (size < 4 || std::memcmp(data, "FORM", 4) != 0) {
        require(!loaded && p.dac_index_writes == 0 && p.frame_writes == 0,
                "a block without FORM was used");
    }
    return 0;
}
