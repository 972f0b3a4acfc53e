// DOS files and directories: the handle and directory services of INT 21h on a host folder.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "pc/dos/dos.h"
#include "pc/machine.h"

namespace pc::dos {

// Error codes of the file services, in AX with the carry flag set.
inline constexpr std::uint16_t kErrorInvalidFunction = 0x01;
inline constexpr std::uint16_t kErrorFileNotFound = 0x02;
inline constexpr std::uint16_t kErrorPathNotFound = 0x03;
inline constexpr std::uint16_t kErrorTooManyOpenFiles = 0x04;
inline constexpr std::uint16_t kErrorAccessDenied = 0x05;
inline constexpr std::uint16_t kErrorHandle = 0x06;
inline constexpr std::uint16_t kErrorInvalidAccess = 0x0C;
inline constexpr std::uint16_t kErrorInvalidDrive = 0x0F;
inline constexpr std::uint16_t kErrorCurrentDirectory = 0x10;

// Drive C: is a host folder, the root. DOS names are 8.3 names in any case; a host entry
// matches whatever its case, and new entries are made in lower case. Paths take "\" or "/",
// may start with "C:", and never reach outside the root: ".." above it is "path not
// found", a link that leads out of it "access denied". Handles 0-2 are the console (CON):
// a read takes a typed line; 3 and 4 discard what is written.
//
// INT 21h: 0Eh, 19h, 39h, 3Ah, 3Bh, 3Ch, 3Dh, 3Eh, 3Fh, 40h, 41h, 42h, 43h (AL=0), 47h.
class Files : public Device {
  public:
    static constexpr std::size_t kHandles = 20;
    static constexpr std::size_t kLongestDirectory = 63;  // what AH=47h returns, no NUL
    static constexpr std::uint32_t kDiskBytes = 64u << 20;

    Files(Machine& machine, Dos& dos, const std::filesystem::path& root);

    // A new root; the current directory goes back to it.
    void set_root(const std::filesystem::path& root);
    const std::filesystem::path& root() const { return root_; }

    // The current directory as AH=47h gives it ("" at the root, "SAMPLE\WORK" below).
    std::string current_directory() const;
    std::filesystem::path host_current_directory() const;

    // The host path of a DOS path (the last part need not exist), or the DOS error.
    std::uint16_t resolve(std::string_view dos_path, std::filesystem::path& host) const;

  private:
    enum class Kind { closed, console, null, file };
    struct Handle {
        Kind kind = Kind::closed;
        bool readable = false, writable = false;
        std::fstream stream;
        std::filesystem::path path;
        std::uint32_t position = 0;
    };
    using Parts = std::vector<std::string>;

    void install();
    std::uint16_t parse(std::string_view text, Parts& parts) const;
    std::uint16_t host_path(const Parts& parts, std::filesystem::path& host) const;
    bool inside_root(const std::filesystem::path& p) const;
    std::uint16_t path_argument(const Regs& r, Parts& parts, std::filesystem::path& host) const;
    Handle* handle(std::uint16_t number);
    int free_handle() const;

    void open(Regs& r, bool create);
    void close(Regs& r);
    void read(Regs& r);
    void write(Regs& r);
    void seek(Regs& r);
    void remove_file(Regs& r);
    void make_directory(Regs& r);
    void remove_directory(Regs& r);
    void change_directory(Regs& r);
    void attributes(Regs& r);
    void get_directory(Regs& r);
    void read_line();
    void console_write(std::uint8_t ch);

    Machine& machine_;
    Dos& dos_;
    std::filesystem::path root_;
    Parts current_;  // upper case, from the root
    std::array<Handle, kHandles> handles_;
    std::string typed_;  // what the console's reads have not taken yet
};

// Puts the file services on DOS, with the process's current directory as the root.
Files& install_files(Machine& machine, Dos& dos);

}  // namespace pc::dos
