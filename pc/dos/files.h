// DOS files and directories: the handle and directory services of INT 21h on host folders.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "pc/dos/disk_limit.h"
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
inline constexpr std::uint16_t kErrorWriteProtected = 0x13;
inline constexpr std::uint16_t kErrorSeek = 0x19;

// Drive C: is a host folder, the root; drive D:, when mapped, another folder that DOS only
// reads (the system drive). Only regular files and folders are there: anything else (a pipe,
// a device) is "access denied". C: holds a set number of bytes more than it held at the
// start; a write past that writes what fits, as on a full disk. DOS names are 8.3 names in any
// case (a longer name or extension is cut, as DOS does; "NUL:" and "CON:" are the devices); a
// host entry matches whatever its case, and new entries are made in lower case. Paths take
// "\" or "/", may start with a drive, and never reach outside the drive's folder: ".." above it is
// "path not found", a link that leads out of it "access denied". A file ends for DOS at
// FFFFFFFFh, the last position its 32 bits hold: reads, writes and seeks go no further.
//
// Open files are entries of a system file table, shared by reference count; each process has
// its own table of 20 handles onto them, inherited by its children. Handles 0-2 start on the
// console (CON: a read takes a typed line), 3 and 4 on devices that discard what is written.
//
// INT 21h: 0Eh, 19h, 39h, 3Ah, 3Bh, 3Ch, 3Dh, 3Eh, 3Fh, 40h, 41h, 42h, 43h (AL=0), 44h
// (AL=0), 45h, 46h, 47h, 60h; and 02h, 06h and 09h follow handle 1 when it is not the console.
class Files : public Device {
  public:
    static constexpr std::size_t kHandles = 20;
    static constexpr std::size_t kOpenFiles = 40;
    static constexpr std::size_t kLongestDirectory = 63;  // what AH=47h returns, no NUL
    static constexpr std::uint32_t kLongestProgramFile = 1u << 20;

    Files(Machine& machine, Dos& dos, const std::filesystem::path& root);

    // A new root for C:; its current directory goes back to the root.
    void set_root(const std::filesystem::path& root);
    const std::filesystem::path& root() const { return drives_[0].root; }
    // Maps D: onto `folder`, read-only.
    void set_system_drive(const std::filesystem::path& folder);
    // How much C: may grow in this run; past it a write is cut short, as on a full disk.
    void set_disk_bytes(std::uint64_t bytes) { disk_.set_bytes(bytes); }

    // C:'s current directory as AH=47h gives it ("" at the root, "SAMPLE\WORK" below).
    std::string current_directory() const;
    std::filesystem::path host_current_directory() const;

    // The bytes of a program file, for exec, and its full DOS path ("C:\SAMPLE\PLAY.EXE");
    // 0 or the DOS error.
    std::uint16_t read_program(std::string_view dos_path, std::vector<std::uint8_t>& bytes,
                               std::string& full_path);

    // A child's handles: copies of its parent's; and their end when it ends.
    void inherit(std::uint16_t parent_psp, std::uint16_t child_psp);
    void close_all(std::uint16_t psp);

  private:
    enum class Kind { closed, console, null, file };
    struct OpenFile {
        Kind kind = Kind::closed;
        bool readable = false, writable = false, inherit = true;
        std::fstream stream;
        std::filesystem::path path;
        std::int64_t position = 0;  // below 0: before the start
        bool written = false;
        int references = 0;
    };
    using Parts = std::vector<std::string>;
    struct Drive {
        std::filesystem::path root;
        bool mapped = false, read_only = false;
        Parts current;  // upper case, from the root
    };
    struct Location {
        std::size_t drive = 0;  // 0 is C:, 1 is D:
        Parts parts;
    };
    static constexpr std::uint8_t kNoFile = 0xFF;
    using HandleTable = std::array<std::uint8_t, kHandles>;

    void install();
    std::uint16_t parse(std::string_view text, Location& at) const;
    std::uint16_t host_path(const Location& at, std::filesystem::path& host) const;
    bool inside(const std::filesystem::path& p, const Drive& drive) const;
    std::uint16_t path_at(std::uint16_t segment, std::uint16_t offset, Location& at) const;
    std::uint16_t path_argument(const Regs& r, Location& at, std::filesystem::path& host) const;
    std::string dos_path(const Location& at) const;

    HandleTable& table();
    HandleTable& table_of(std::uint16_t psp);
    OpenFile* handle(std::uint16_t number);
    int free_handle();
    int free_open_file() const;
    void release(std::uint8_t index);
    std::size_t write_to(OpenFile& file, const std::vector<char>& bytes);
    void transfer_time(std::size_t bytes);

    void open(Regs& r, bool create);
    void close(Regs& r);
    void read(Regs& r);
    void write(Regs& r);
    void seek(Regs& r);
    void duplicate(Regs& r);
    void force_duplicate(Regs& r);
    void device_information(Regs& r);
    void remove_file(Regs& r);
    void make_directory(Regs& r);
    void remove_directory(Regs& r);
    void change_directory(Regs& r);
    void attributes(Regs& r);
    void get_directory(Regs& r);
    void true_name(Regs& r);
    // The console's line input (files_line_input.cpp) and the console output services sent
    // to handle 1 when it is a file (files_redirect.cpp).
    void read_line();
    void console_write(std::uint8_t ch);
    void redirect_console_output();

    Machine& machine_;
    Dos& dos_;
    std::array<Drive, 2> drives_;
    std::array<OpenFile, kOpenFiles> open_files_;
    std::map<std::uint16_t, HandleTable> tables_;  // by PSP
    std::string typed_;                            // what the console's reads have not taken yet
    DiskLimit disk_;
};

// Puts the file services on DOS, with the process's current directory as the root.
Files& install_files(Machine& machine, Dos& dos);

}  // namespace pc::dos
