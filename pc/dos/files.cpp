#include "pc/dos/files.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <system_error>

#include "pc/dos/console.h"

namespace pc::dos {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kLongestPath = 128;
constexpr std::int64_t kLastPosition = 0xFFFFFFFF;  // where a file ends for DOS at the latest
constexpr std::uint16_t kReadOnly = 0x01;
constexpr std::uint16_t kVolumeLabel = 0x08;
constexpr std::uint16_t kDirectory = 0x10;
constexpr std::uint16_t kArchive = 0x20;
constexpr std::uint8_t kDriveC = 2;             // DOS's drive numbers: A: is 0
constexpr std::uint16_t kConsoleInfo = 0x80D3;  // a device: standard input and output
constexpr std::uint16_t kNullInfo = 0x8084;
constexpr std::uint16_t kUnwritten = 0x0040;
constexpr std::uint8_t kNoInherit = 0x80;
constexpr std::size_t kConsoleFile = 0, kAuxFile = 1, kPrinterFile = 2;
constexpr std::uint8_t kDriveLetters = 5;  // LASTDRIVE's default, E:

void fail(Regs& r, std::uint16_t error) {
    r.ax = error;
    r.set_carry(true);
}

void succeed(Regs& r) {
    r.set_carry(false);
}

char upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string upper(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](char c) { return upper(c); });
    return s;
}

bool name_character(char c) {
    auto u = static_cast<unsigned char>(c);
    return u >= 0x80 || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::strchr("!#$%&'()-@^_`{}~", c) != nullptr;
}

// An 8.3 name in upper case ("NAME.EXT", "NAME" for "NAME."), or nothing. As DOS does, a
// longer name is cut to eight characters and a longer extension to three.
std::optional<std::string> dos_name(std::string_view part) {
    std::string name = upper(std::string(part));
    std::size_t dot = name.find('.');
    std::string base = name.substr(0, dot);
    std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
    if (base.empty()) return std::nullopt;
    base = base.substr(0, 8);
    ext = ext.substr(0, 3);
    if (!std::all_of(base.begin(), base.end(), name_character)) return std::nullopt;
    if (!std::all_of(ext.begin(), ext.end(), name_character)) return std::nullopt;
    return ext.empty() ? base : base + "." + ext;
}

// The device a name stands for: CON or NUL with any extension, in any directory.
std::string device_name(const std::string& name) {
    std::string base = name.substr(0, name.find('.'));
    return base == "CON" || base == "NUL" ? base : "";
}

std::string joined(const std::vector<std::string>& parts) {
    std::string s;
    for (const std::string& part : parts) s += (s.empty() ? "" : "\\") + part;
    return s;
}

// A pipe, a device or a socket: nothing DOS could open.
bool special(const fs::path& p) {
    std::error_code ec;
    fs::file_status status = fs::status(p, ec);
    return fs::exists(status) && !fs::is_regular_file(status) && !fs::is_directory(status);
}

std::uint64_t size_of(const fs::path& p) {
    std::error_code ec;
    std::uintmax_t size = fs::file_size(p, ec);
    return ec ? 0 : size;
}

bool read_only(const fs::path& p) {
    std::error_code ec;
    return (fs::status(p, ec).permissions() & fs::perms::owner_write) == fs::perms::none;
}

}  // namespace

Files::Files(Machine& machine, Dos& dos, const fs::path& root) : machine_(machine), dos_(dos) {
    set_root(root);
    open_files_[kConsoleFile].kind = Kind::console;
    open_files_[kAuxFile].kind = open_files_[kPrinterFile].kind = Kind::null;
    for (std::size_t i : {kConsoleFile, kAuxFile, kPrinterFile}) {
        open_files_[i].readable = open_files_[i].writable = true;
    }
    install();
}

void Files::set_root(const fs::path& root) {
    std::error_code ec;
    drives_[0] = {fs::weakly_canonical(fs::absolute(root, ec), ec), true, false, {}};
}

void Files::set_system_drive(const fs::path& folder) {
    std::error_code ec;
    drives_[1] = {fs::weakly_canonical(fs::absolute(folder, ec), ec), true, true, {}};
}

std::string Files::current_directory() const {
    return joined(drives_[0].current);
}

fs::path Files::host_current_directory() const {
    fs::path host;
    return host_path({0, drives_[0].current}, host) == 0 ? host : drives_[0].root;
}

std::string Files::dos_path(const Location& at) const {
    return std::string(1, static_cast<char>('C' + at.drive)) + ":\\" + joined(at.parts);
}

// Splits a DOS path into 8.3 names from its drive's root, with "." and ".." taken out.
std::uint16_t Files::parse(std::string_view text, Location& at) const {
    at.drive = 0;
    if (text.size() >= 2 && text[1] == ':') {
        char letter = upper(text[0]);
        if (letter != 'C' && letter != 'D') return kErrorPathNotFound;
        at.drive = static_cast<std::size_t>(letter - 'C');
        if (!drives_[at.drive].mapped) return kErrorPathNotFound;
        text.remove_prefix(2);
    }
    if (text.empty()) return kErrorPathNotFound;
    auto separator = [](char c) { return c == '\\' || c == '/'; };
    at.parts = separator(text[0]) ? Parts{} : drives_[at.drive].current;
    while (!text.empty()) {
        std::size_t end = std::find_if(text.begin(), text.end(), separator) - text.begin();
        std::string_view part = text.substr(0, end);
        text.remove_prefix(std::min(end + 1, text.size()));
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (at.parts.empty()) return kErrorPathNotFound;
            at.parts.pop_back();
            continue;
        }
        bool last = text.empty();
        if (last && part.size() > 1 && part.back() == ':' &&
            !device_name(upper(std::string(part.substr(0, part.size() - 1)))).empty()) {
            part.remove_suffix(1);  // "NUL:" is the device NUL
        }
        std::optional<std::string> name = dos_name(part);
        if (!name) return kErrorPathNotFound;
        at.parts.push_back(*name);
    }
    return 0;
}

bool Files::inside(const fs::path& p, const Drive& drive) const {
    std::error_code ec;
    fs::path target = fs::canonical(p, ec);
    if (ec) return false;
    fs::path relative = target.lexically_relative(drive.root);
    return !relative.empty() && *relative.begin() != "..";
}

// Finds each name in the host folder whatever its case; a missing last name becomes a new
// entry in lower case.
std::uint16_t Files::host_path(const Location& at, fs::path& host) const {
    const Drive& drive = drives_[at.drive];
    fs::path p = drive.root;
    for (std::size_t i = 0; i < at.parts.size(); ++i) {
        bool last = i + 1 == at.parts.size();
        std::vector<fs::path> matches;
        std::error_code ec;
        for (const fs::directory_entry& e : fs::directory_iterator(p, ec)) {
            if (upper(e.path().filename().string()) == at.parts[i]) matches.push_back(e.path());
        }
        if (matches.empty()) {
            if (!last) return kErrorPathNotFound;
            std::string name = at.parts[i];
            std::transform(name.begin(), name.end(), name.begin(), [](char c) { return lower(c); });
            host = p / name;
            return 0;
        }
        p = *std::min_element(matches.begin(), matches.end());
        if (fs::is_symlink(fs::symlink_status(p, ec)) && !inside(p, drive)) {
            return kErrorAccessDenied;
        }
        if (!last && !fs::is_directory(p, ec)) return kErrorPathNotFound;
    }
    host = p;
    return 0;
}

// The ASCIZ path at segment:offset.
std::uint16_t Files::path_at(std::uint16_t segment, std::uint16_t offset, Location& at) const {
    std::string text;
    for (;; ++offset) {
        char c = static_cast<char>(machine_.memory().read(Memory::linear(segment, offset)));
        if (c == 0) break;
        if (text.size() == kLongestPath) return kErrorPathNotFound;
        text += c;
    }
    return parse(text, at);
}

// The ASCIZ path at DS:DX.
std::uint16_t Files::path_argument(const Regs& r, Location& at, fs::path& host) const {
    if (std::uint16_t error = path_at(r.ds, r.dx, at)) return error;
    return host_path(at, host);
}

// The running process's handles.
Files::HandleTable& Files::table() {
    return table_of(dos_.process().psp);
}

// A process's handles; one whose table DOS has not made yet (none, or one loaded without
// exec) gets the standard five.
Files::HandleTable& Files::table_of(std::uint16_t psp) {
    auto it = tables_.find(psp);
    if (it != tables_.end()) return it->second;
    HandleTable standard;
    standard.fill(kNoFile);
    standard[0] = standard[1] = standard[2] = kConsoleFile;
    standard[3] = kAuxFile;
    standard[4] = kPrinterFile;
    for (std::uint8_t index : {0, 1, 2, 3, 4}) ++open_files_[standard[index]].references;
    return tables_.emplace(psp, standard).first->second;
}

Files::OpenFile* Files::handle(std::uint16_t number) {
    if (number >= kHandles) return nullptr;
    std::uint8_t index = table()[number];
    return index == kNoFile ? nullptr : &open_files_[index];
}

int Files::free_handle() {
    HandleTable& t = table();
    for (std::size_t i = 0; i < kHandles; ++i) {
        if (t[i] == kNoFile) return static_cast<int>(i);
    }
    return -1;
}

int Files::free_open_file() const {
    for (std::size_t i = kPrinterFile + 1; i < kOpenFiles; ++i) {
        if (open_files_[i].kind == Kind::closed) return static_cast<int>(i);
    }
    return -1;
}

// One handle fewer on an open file; the last one closes it. The three devices stay.
void Files::release(std::uint8_t index) {
    OpenFile& file = open_files_[index];
    if (--file.references > 0 || index <= kPrinterFile) return;
    file = OpenFile{};
}

void Files::inherit(std::uint16_t parent_psp, std::uint16_t child_psp) {
    HandleTable copy = table_of(parent_psp);
    for (std::uint8_t& index : copy) {
        if (index == kNoFile) continue;
        if (!open_files_[index].inherit) {
            index = kNoFile;
            continue;
        }
        ++open_files_[index].references;
    }
    tables_[child_psp] = copy;
}

void Files::close_all(std::uint16_t psp) {
    auto it = tables_.find(psp);
    if (it == tables_.end()) return;
    for (std::uint8_t index : it->second) {
        if (index != kNoFile) release(index);
    }
    tables_.erase(it);
}

std::uint16_t Files::read_program(std::string_view path, std::vector<std::uint8_t>& bytes,
                                  std::string& full_path) {
    Location at;
    fs::path host;
    if (std::uint16_t error = parse(path, at)) return error;
    if (std::uint16_t error = host_path(at, host)) return error;
    std::error_code ec;
    if (at.parts.empty() || !device_name(at.parts.back()).empty()) return kErrorAccessDenied;
    if (!fs::exists(host, ec)) return kErrorFileNotFound;
    if (!fs::is_regular_file(host, ec)) return kErrorAccessDenied;
    std::ifstream in(host, std::ios::binary);
    if (!in) return kErrorAccessDenied;
    bytes.resize(kLongestProgramFile);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
    full_path = dos_path(at);
    return 0;
}

void Files::open(Regs& r, bool create) {
    std::uint8_t mode = r.al() & 0x07;
    if (!create && mode > 2) return fail(r, kErrorInvalidAccess);
    if (create && (r.cx & (kDirectory | kVolumeLabel))) return fail(r, kErrorAccessDenied);
    Location at;
    fs::path host;
    if (std::uint16_t error = path_argument(r, at, host)) return fail(r, error);
    int number = free_handle();
    if (at.parts.empty()) return fail(r, kErrorAccessDenied);
    if (number < 0) return fail(r, kErrorTooManyOpenFiles);
    bool writable = create || mode != 0;
    std::size_t index = 0;
    if (std::string device = device_name(at.parts.back()); !device.empty()) {
        index = device == "CON" ? kConsoleFile : kAuxFile;
    } else {
        std::error_code ec;
        if (fs::is_directory(host, ec) || special(host)) return fail(r, kErrorAccessDenied);
        bool exists = fs::exists(host, ec);
        if (!create && !exists) return fail(r, kErrorFileNotFound);
        if (writable && drives_[at.drive].read_only) return fail(r, kErrorWriteProtected);
        if (exists && writable && read_only(host)) return fail(r, kErrorAccessDenied);
        int free = free_open_file();
        if (free < 0) return fail(r, kErrorTooManyOpenFiles);
        OpenFile& file = open_files_[static_cast<std::size_t>(free)];
        auto flags = std::ios::binary | std::ios::in;
        if (writable) flags |= std::ios::out;
        if (create) flags |= std::ios::trunc;
        std::uint64_t cut = create && exists ? size_of(host) : 0;
        file.stream.open(host, flags);
        if (!file.stream.is_open()) return fail(r, kErrorAccessDenied);
        disk_.changed(-static_cast<std::int64_t>(cut));
        file.kind = Kind::file;
        file.readable = create || mode != 1;
        file.writable = writable;
        file.inherit = create || !(r.al() & kNoInherit);
        file.path = host;
        index = static_cast<std::size_t>(free);
    }
    ++open_files_[index].references;
    table()[static_cast<std::size_t>(number)] = static_cast<std::uint8_t>(index);
    r.ax = static_cast<std::uint16_t>(number);
    succeed(r);
}

void Files::close(Regs& r) {
    if (!handle(r.bx)) return fail(r, kErrorHandle);
    release(std::exchange(table()[r.bx], kNoFile));
    succeed(r);
}

void Files::duplicate(Regs& r) {
    if (!handle(r.bx)) return fail(r, kErrorHandle);
    int number = free_handle();
    if (number < 0) return fail(r, kErrorTooManyOpenFiles);
    HandleTable& t = table();
    t[static_cast<std::size_t>(number)] = t[r.bx];
    ++open_files_[t[r.bx]].references;
    r.ax = static_cast<std::uint16_t>(number);
    succeed(r);
}

// CX becomes another handle onto BX's file; what CX had open is closed first.
void Files::force_duplicate(Regs& r) {
    if (!handle(r.bx) || r.cx >= kHandles) return fail(r, kErrorHandle);
    HandleTable& t = table();
    if (r.cx == r.bx) return succeed(r);
    ++open_files_[t[r.bx]].references;
    if (t[r.cx] != kNoFile) release(t[r.cx]);
    t[r.cx] = t[r.bx];
    succeed(r);
}

void Files::device_information(Regs& r) {
    if (r.al() != 0) return fail(r, kErrorInvalidFunction);
    OpenFile* file = handle(r.bx);
    if (!file) return fail(r, kErrorHandle);
    switch (file->kind) {
        case Kind::console:
            r.dx = kConsoleInfo;
            break;
        case Kind::null:
            r.dx = kNullInfo;
            break;
        default:
            r.dx = kDriveC | (file->written ? 0 : kUnwritten);
            break;
    }
    r.ax = r.dx;
    succeed(r);
}

void Files::read(Regs& r) {
    OpenFile* h = handle(r.bx);
    if (!h) return fail(r, kErrorHandle);
    if (!h->readable) return fail(r, kErrorAccessDenied);
    std::vector<char> bytes;
    if (h->kind == Kind::console && r.cx != 0) {
        if (typed_.empty()) read_line();
        std::size_t n = std::min<std::size_t>(r.cx, typed_.size());
        bytes.assign(typed_.begin(), typed_.begin() + static_cast<std::ptrdiff_t>(n));
        typed_.erase(0, n);
    } else if (h->kind == Kind::file && h->position >= 0) {
        bytes.resize(
            static_cast<std::size_t>(std::min<std::int64_t>(r.cx, kLastPosition - h->position)));
        h->stream.clear();
        h->stream.seekg(h->position);
        h->stream.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        bytes.resize(static_cast<std::size_t>(std::max<std::streamsize>(h->stream.gcount(), 0)));
        h->stream.clear();
        h->position += static_cast<std::int64_t>(bytes.size());
    }
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        machine_.memory().write(Memory::linear(r.ds, static_cast<std::uint16_t>(r.dx + i)),
                                static_cast<std::uint8_t>(bytes[i]));
    }
    if (h->kind == Kind::file) transfer_time(bytes.size());
    r.ax = static_cast<std::uint16_t>(bytes.size());
    succeed(r);
}

// A write of no bytes cuts or extends the file to the position. What would grow the disk
// past its size, or the file past the last position DOS holds, is not written.
std::size_t Files::write_to(OpenFile& file, const std::vector<char>& bytes) {
    std::size_t written = bytes.size();
    if (file.kind == Kind::console) {
        if (auto* console = machine_.device<ConsoleServices>()) console->check_break();
        for (char c : bytes) console_write(static_cast<std::uint8_t>(c));
    } else if (file.kind == Kind::file) {
        if (file.position < 0) return 0;
        written = static_cast<std::size_t>(std::min<std::int64_t>(
            static_cast<std::int64_t>(written), kLastPosition - file.position));
        if (!bytes.empty() && written == 0) return 0;
        file.stream.flush();
        std::uint64_t size = size_of(file.path);
        const auto position = static_cast<std::uint64_t>(file.position);
        if (std::optional<std::size_t> fits = disk_.cut(size, position, written)) {
            written = *fits;
            if (bytes.empty() || written == 0) return 0;
        }
        std::uint64_t end = position + written;
        file.stream.clear();
        if (bytes.empty()) {
            std::error_code ec;
            fs::resize_file(file.path, static_cast<std::uint64_t>(file.position), ec);
            if (!ec) disk_.changed(file.position - static_cast<std::int64_t>(size));
        } else {
            file.stream.seekp(file.position);
            file.stream.write(bytes.data(), static_cast<std::streamsize>(written));
            file.stream.flush();
            if (!file.stream) written = 0;
            file.stream.clear();
            if (written && end > size) disk_.changed(static_cast<std::int64_t>(end - size));
        }
        file.position += static_cast<std::int64_t>(written);
        file.written = true;
    }
    return written;
}

// A file's bytes go between the disk and DOS's buffers at the disk's rate, and between
// those and the program's memory by REP MOVSW.
void Files::transfer_time(std::size_t bytes) {
    machine_.charge_cycles((bytes + 1) / 2 *
                           static_cast<std::uint64_t>(machine_.op_costs().move_word));
    machine_.spend(static_cast<Time>(bytes) * timing::kDiskByte);
}

void Files::write(Regs& r) {
    OpenFile* h = handle(r.bx);
    if (!h) return fail(r, kErrorHandle);
    if (!h->writable) return fail(r, kErrorAccessDenied);
    std::vector<char> bytes(r.cx);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<char>(
            machine_.memory().read(Memory::linear(r.ds, static_cast<std::uint16_t>(r.dx + i))));
    }
    const std::size_t written = write_to(*h, bytes);
    if (h->kind == Kind::file) transfer_time(written);
    r.ax = static_cast<std::uint16_t>(written);
    succeed(r);
}

// CX:DX is an offset from the start (AL=0), or a signed one from the position (1) or the end
// (2). The position may lie before the start of the file (reads then give nothing), not past
// the last position DOS holds: a file larger than that ends there.
void Files::seek(Regs& r) {
    if (r.al() > 2) return fail(r, kErrorInvalidFunction);
    OpenFile* h = handle(r.bx);
    if (!h) return fail(r, kErrorHandle);
    std::int64_t position = 0;
    if (h->kind == Kind::file) {
        std::uint32_t offset = std::uint32_t{r.cx} << 16 | r.dx;
        std::int64_t base = 0;
        if (r.al() == 1) base = h->position;
        if (r.al() == 2) {
            h->stream.clear();
            h->stream.seekg(0, std::ios::end);
            base = std::min<std::int64_t>(h->stream.tellg(), kLastPosition);
            h->stream.clear();
        }
        position = r.al() == 0 ? offset : base + static_cast<std::int32_t>(offset);
        if (position > kLastPosition) return fail(r, kErrorSeek);
        h->position = position;
    }
    r.dx = static_cast<std::uint16_t>(position >> 16);
    r.ax = static_cast<std::uint16_t>(position);
    succeed(r);
}

void Files::remove_file(Regs& r) {
    Location at;
    fs::path host;
    if (std::uint16_t error = path_argument(r, at, host)) return fail(r, error);
    std::error_code ec;
    if (at.parts.empty() || fs::is_directory(host, ec)) return fail(r, kErrorAccessDenied);
    if (!fs::exists(fs::symlink_status(host, ec))) return fail(r, kErrorFileNotFound);
    if (drives_[at.drive].read_only) return fail(r, kErrorWriteProtected);
    std::uint64_t size = fs::is_symlink(fs::symlink_status(host, ec)) ? 0 : size_of(host);
    if (read_only(host) || !fs::remove(host, ec)) return fail(r, kErrorAccessDenied);
    disk_.changed(-static_cast<std::int64_t>(size));
    succeed(r);
}

void Files::make_directory(Regs& r) {
    Location at;
    fs::path host;
    if (std::uint16_t error = path_argument(r, at, host)) return fail(r, error);
    std::error_code ec;
    if (at.parts.empty() || fs::exists(fs::symlink_status(host, ec))) {
        return fail(r, kErrorAccessDenied);
    }
    if (joined(at.parts).size() > kLongestDirectory) return fail(r, kErrorPathNotFound);
    if (drives_[at.drive].read_only) return fail(r, kErrorWriteProtected);
    if (!fs::create_directory(host, ec)) return fail(r, kErrorAccessDenied);
    succeed(r);
}

void Files::remove_directory(Regs& r) {
    Location at;
    fs::path host;
    if (std::uint16_t error = path_argument(r, at, host)) return fail(r, error);
    std::error_code ec;
    if (at.parts.empty()) return fail(r, kErrorAccessDenied);
    if (!fs::is_directory(host, ec)) return fail(r, kErrorPathNotFound);
    if (at.parts == drives_[at.drive].current) return fail(r, kErrorCurrentDirectory);
    if (drives_[at.drive].read_only) return fail(r, kErrorWriteProtected);
    // The host's rmdir refuses a directory that is not empty, so none is listed (one that
    // cannot be read goes too); a link goes only when the directory it names is empty.
    bool link = fs::is_symlink(fs::symlink_status(host, ec));
    if ((link && !fs::is_empty(host, ec)) || !fs::remove(host, ec)) {
        return fail(r, kErrorAccessDenied);
    }
    succeed(r);
}

void Files::change_directory(Regs& r) {
    Location at;
    fs::path host;
    if (std::uint16_t error = path_argument(r, at, host)) return fail(r, error);
    std::error_code ec;
    if (!at.parts.empty() && !fs::is_directory(host, ec)) return fail(r, kErrorPathNotFound);
    if (joined(at.parts).size() > kLongestDirectory) return fail(r, kErrorPathNotFound);
    drives_[at.drive].current = at.parts;
    succeed(r);
}

void Files::attributes(Regs& r) {
    if (r.al() != 0) return fail(r, kErrorInvalidFunction);
    Location at;
    fs::path host;
    if (std::uint16_t error = path_argument(r, at, host)) return fail(r, error);
    std::error_code ec;
    if (!fs::exists(host, ec)) return fail(r, kErrorFileNotFound);
    r.cx = fs::is_directory(host, ec) ? kDirectory : kArchive;
    if (read_only(host) || drives_[at.drive].read_only) r.cx |= kReadOnly;
    r.ax = r.cx;
    succeed(r);
}

// ES:DI receives the full path that DS:SI names ("C:\WORK\PLAY.EXE"), whether or not the
// file is there.
void Files::true_name(Regs& r) {
    Location at;
    if (std::uint16_t error = path_at(r.ds, r.si, at)) return fail(r, error);
    std::string text = dos_path(at);
    for (std::size_t i = 0; i <= text.size(); ++i) {
        std::uint8_t c = i < text.size() ? static_cast<std::uint8_t>(text[i]) : 0;
        machine_.memory().write(Memory::linear(r.es, static_cast<std::uint16_t>(r.di + i)), c);
    }
    succeed(r);
}

// DS:SI receives the drive's current directory, without drive and leading "\", and a NUL.
void Files::get_directory(Regs& r) {
    std::size_t drive = r.dl() == 0 ? 0 : static_cast<std::size_t>(r.dl() - (kDriveC + 1));
    if (r.dl() != 0 &&
        (r.dl() < kDriveC + 1 || drive >= drives_.size() || !drives_[drive].mapped)) {
        return fail(r, kErrorInvalidDrive);
    }
    std::string text = joined(drives_[drive].current);
    for (std::size_t i = 0; i <= text.size(); ++i) {
        std::uint8_t c = i < text.size() ? static_cast<std::uint8_t>(text[i]) : 0;
        machine_.memory().write(Memory::linear(r.ds, static_cast<std::uint16_t>(r.si + i)), c);
    }
    r.ax = 0x0100;
    succeed(r);
}

void Files::install() {
    dos_.set_service(0x0E, [](Regs& r) { r.set_al(kDriveLetters); });
    dos_.set_service(0x19, [](Regs& r) { r.set_al(kDriveC); });
    dos_.set_service(0x39, [this](Regs& r) { make_directory(r); });
    dos_.set_service(0x3A, [this](Regs& r) { remove_directory(r); });
    dos_.set_service(0x3B, [this](Regs& r) { change_directory(r); });
    dos_.set_service(0x3C, [this](Regs& r) { open(r, true); });
    dos_.set_service(0x3D, [this](Regs& r) { open(r, false); });
    dos_.set_service(0x3E, [this](Regs& r) { close(r); });
    dos_.set_service(0x3F, [this](Regs& r) { read(r); });
    dos_.set_service(0x40, [this](Regs& r) { write(r); });
    dos_.set_service(0x41, [this](Regs& r) { remove_file(r); });
    dos_.set_service(0x42, [this](Regs& r) { seek(r); });
    dos_.set_service(0x43, [this](Regs& r) { attributes(r); });
    dos_.set_service(0x44, [this](Regs& r) { device_information(r); });
    dos_.set_service(0x45, [this](Regs& r) { duplicate(r); });
    dos_.set_service(0x46, [this](Regs& r) { force_duplicate(r); });
    dos_.set_service(0x47, [this](Regs& r) { get_directory(r); });
    dos_.set_service(0x60, [this](Regs& r) { true_name(r); });
    redirect_console_output();
}

Files& install_files(Machine& machine, Dos& dos) {
    std::error_code ec;
    return machine.add_device<Files>(machine, dos, fs::current_path(ec));
}

}  // namespace pc::dos
