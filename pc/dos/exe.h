// DOS executable files (MZ) of this system's programs: the header, the relocation table and
// the load module, with a record in the header that names the native program behind it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "pc/dos/dos.h"

namespace pc::dos {

// The name record: a tag and the program's name, in the header's reserved bytes from 1Ch, in
// front of the relocation table. The load module is the program's image, byte for byte.
inline constexpr std::uint16_t kNameRecordOffset = 0x1C;
inline constexpr std::size_t kProgramNameBytes = 12;
inline constexpr char kNameRecordTag[4] = {'N', 'P', 'R', 'G'};

// An executable file's contents as DOS reads them.
struct Executable {
    std::string name;  // the program the record names
    std::vector<std::uint8_t> module;
    ProgramImage layout;  // relocations, extra memory and stack; no bytes

    ProgramImage image() const {
        ProgramImage image = layout;
        image.bytes = module;
        return image;
    }
};

// The file for `image`, named `name` (at most kProgramNameBytes characters).
std::vector<std::uint8_t> make_executable(const std::string& name, const ProgramImage& image);

// The executable in `file`, or nothing when it is not one of this system's programs: no MZ
// signature, no name record, a header or load module that the file does not hold whole.
std::optional<Executable> read_executable(std::span<const std::uint8_t> file);

// What the header at the start of `file` says (its first 40h bytes are enough): the bytes of
// the file it covers and the memory it asks for, whether or not the file holds that much;
// nothing when `file` does not start with a header of this system's programs.
inline constexpr std::size_t kHeaderBytes = 0x40;
struct ExecutableHeader {
    std::uint32_t file_bytes;
    BlockNeed need;
};
std::optional<ExecutableHeader> read_header(std::span<const std::uint8_t> file);

}  // namespace pc::dos
