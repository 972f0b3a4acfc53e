// Writes the sizes of the three files the launcher carries behind its program image. The
// header is rewritten only when its text changes, so that a rebuilt player of the same size
// does not rebuild what includes it.
//
//   artlaunch_make_sizes FLC ANSI PLAYER OUT.h
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "tools/asset_files.h"

namespace {

// The first `limit` bytes of the file, or fewer (a device need not end).
std::string file_start(const char* path, std::size_t limit) {
    std::string bytes(limit, '\0');
    std::ifstream in(path, std::ios::binary);
    in.read(bytes.data(), static_cast<std::streamsize>(limit));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s FLC ANSI PLAYER OUT.h\n", argv[0]);
        return 2;
    }
    std::uintmax_t sizes[3];
    for (int i = 0; i < 3; ++i) {
        std::error_code ec;
        sizes[i] = std::filesystem::file_size(argv[i + 1], ec);
        if (ec) {
            std::fprintf(stderr, "%s: %s\n", argv[i + 1], ec.message().c_str());
            return 1;
        }
    }
    char text[400];
    std::snprintf(text, sizeof text,
                  "// Written by artlaunch_make_sizes from the files appended to the program.\n"
                  "#pragma once\n#include <cstdint>\n\n"
                  "inline constexpr std::uint32_t FLC_FILE_BYTES = %ju;\n"
                  "inline constexpr std::uint32_t ANSI_FILE_BYTES = %ju;\n"
                  "inline constexpr std::uint32_t PLAYER_FILE_BYTES = %ju;\n",
                  sizes[0], sizes[1], sizes[2]);
    if (file_start(argv[4], std::strlen(text) + 1) == text) return 0;
    return asset_files::write_file(argv[4], text) ? 0 : 1;
}
