// What the build-time generators of the programs' art share: writing a file, and writing
// bytes as a C++ array for the program to carry.
#pragma once

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace asset_files {

inline bool write_file(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out.flush());
}

// `const std::uint8_t name[size]`, with its extern declaration, twenty bytes a line.
inline void write_array(std::FILE* out, const char* name, const std::vector<std::uint8_t>& bytes) {
    std::fprintf(out, "extern const std::uint8_t %s[%zu];\nconst std::uint8_t %s[%zu] = {", name,
                 bytes.size(), name, bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i)
        std::fprintf(out, "%s0x%02X,", i % 20 ? "" : "\n", bytes[i]);
    std::fprintf(out, "\n};\n\n");
}

}  // namespace asset_files
