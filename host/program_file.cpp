#include "host/program_file.h"

#include <fstream>
#include <iostream>
#include <iterator>

#include "pc/dos/exe.h"

namespace host {

int write_program_file(int argc, char** argv, const Program& program) {
    if (argc < 2) {
        std::cerr << "usage: " << argv[0] << " OUT [APPEND...]\n";
        return 2;
    }
    std::vector<std::uint8_t> file = pc::dos::make_executable(program.name, program.image);
    for (int i = 2; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        if (!in) {
            std::cerr << argv[0] << ": cannot read " << argv[i] << '\n';
            return 1;
        }
        file.insert(file.end(), std::istreambuf_iterator<char>(in), {});
    }
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(file.data()),
              static_cast<std::streamsize>(file.size()));
    out.close();
    if (out.fail()) {
        std::cerr << argv[0] << ": cannot write " << argv[1] << '\n';
        return 1;
    }
    return 0;
}

}  // namespace host
