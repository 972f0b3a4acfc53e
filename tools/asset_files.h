// What the build-time generators of the programs' art share: writing a file, and writing
// bytes as a C++ array for the program to carry.
#pragma once

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace asset_files {

// Writes `bytes` as the whole of `path`. False, with a line on standard error, when the
// file cannot be made or any of it cannot be written, its closing included.
inline bool write_file(const std::string& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out.fail()) return true;
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    return false;
}

inline bool write_file(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    return write_file(path, {reinterpret_cast<const char*>(bytes.data()), bytes.size()});
}

// Appends `const std::uint8_t name[size]`, with its extern declaration, twenty bytes a line.
inline void write_array(std::string& out, const char* name,
                        const std::vector<std::uint8_t>& bytes) {
    char line[160];
    std::snprintf(line, sizeof line,
                  "extern const std::uint8_t %s[%zu];\nconst std::uint8_t %s[%zu] = {", name,
                  bytes.size(), name, bytes.size());
    out += line;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(line, sizeof line, "%s0x%02X,", i % 20 ? "" : "\n", bytes[i]);
        out += line;
    }
    out += "\n};\n\n";
}

}  // namespace asset_files
