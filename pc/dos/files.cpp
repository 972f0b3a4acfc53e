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
constexpr std::size_t kLongestLine = 127;  // a typed line, without its CR
constexpr std::uint8_t kBell = 0x07;
constexpr std::uint16_t kReadOnly = 0x01;
constexpr std::uint16_t kVolumeLabel = 0x08;
constexpr std::uint16_t kDirectory = 0x10;
constexpr std::uint16_t kArchive = 0x20;
constexpr std::uint8_t kDriveC = 2;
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

// An 8.3 name in upper case ("NAME.EXT", "NAME" for "NAME."), or nothing.
std::optional<std::string> dos_name(std::string_view part) {
    std::string name = upper(std::string(part));
    std::size_t dot = name.find('.');
    std::string base = name.substr(0, dot);
    std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
    if (base.empty() || base.size() > 8 || ext.size() > 3) return std::nullopt;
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

bool read_only(const fs::path& p) {
    std::error_code ec;
    return (fs::status(p, ec).permissions() & fs::perms::owner_write) == fs::perms::none;
}

}  // namespace

Files::Files(Machine& machine, Dos& dos, const fs::path& root) : machine_(machine), dos_(dos) {
    set_root(root);
    handles_[0].kind = handles_[1].kind = handles_[2].kind = Kind::console;
    handles_[3].kind = handles_[4].kind = Kind::null;
    for (std::size_t i = 0; i < 5; ++i) handles_[i].readable = handles_[i].writable = true;
    install();
}

void Files::set_root(const fs::path& root) {
    std::error_code ec;
    root_ = fs::weakly_canonical(fs::absolute(root, ec), ec);
    current_.clear();
}

std::string Files::current_directory() const {
    return joined(current_);
}

fs::path Files::host_current_directory() const {
    fs::path host;
    return host_path(current_, host) == 0 ? host : root_;
}

std::uint16_t Files::resolve(std::string_view dos_path, fs::path& host) const {
    Parts parts;
    if (std::uint16_t error = parse(dos_path, parts)) return error;
    return host_path(parts, host);
}

// Splits a DOS path into 8.3 names from the root, with "." and ".." taken out.
std::uint16_t Files::parse(std::string_view text, Parts& parts) const {
    if (text.size() >= 2 && text[1] == ':') {
        if (upper(text[0]) != 'C') return kErrorPathNotFound;
        text.remove_prefix(2);
    }
    if (text.empty()) return kErrorPathNotFound;
    auto separator = [](char c) { return c == '\\' || c == '/'; };
    parts = separator(text[0]) ? Parts{} : current_;
    while (!text.empty()) {
        std::size_t end = std::find_if(text.begin(), text.end(), separator) - text.begin();
        std::string_view part = text.substr(0, end);
        text.remove_prefix(std::min(end + 1, text.size()));
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (parts.empty()) return kErrorPathNotFound;
            parts.pop_back();
            continue;
        }
        std::optional<std::string> name = dos_name(part);
        if (!name) return kErrorPathNotFound;
        parts.push_back(*name);
    }
    return 0;
}

bool Files::inside_root(const fs::path& p) const {
    std::error_code ec;
    fs::path target = fs::canonical(p, ec);
    if (ec) return false;
    fs::path relative = target.lexically_relative(root_);
    return !relative.empty() && *relative.begin() != "..";
}

// Finds each name in the host folder whatever its case; a missing last name becomes a new
// entry in lower case.
std::uint16_t Files::host_path(const Parts& parts, fs::path& host) const {
    fs::path p = root_;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        bool last = i + 1 == parts.size();
        std::vector<fs::path> matches;
        std::error_code ec;
        for (const fs::directory_entry& e : fs::directory_iterator(p, ec)) {
            if (upper(e.path().filename().string()) == parts[i]) matches.push_back(e.path());
        }
        if (matches.empty()) {
            if (!last) return kErrorPathNotFound;
            std::string name = parts[i];
            std::transform(name.begin(), name.end(), name.begin(), [](char c) { return lower(c); });
            host = p / name;
            return 0;
        }
        p = *std::min_element(matches.begin(), matches.end());
        if (fs::is_symlink(fs::symlink_status(p, ec)) && !inside_root(p)) return kErrorAccessDenied;
        if (!last && !fs::is_directory(p, ec)) return kErrorPathNotFound;
    }
    host = p;
    return 0;
}

// The ASCIZ path at DS:DX.
std::uint16_t Files::path_argument(const Regs& r, Parts& parts, fs::path& host) const {
    std::string text;
    for (std::uint16_t off = r.dx;; ++off) {
        char c = static_cast<char>(machine_.memory().read(Memory::linear(r.ds, off)));
        if (c == 0) break;
        if (text.size() == kLongestPath) return kErrorPathNotFound;
        text += c;
    }
    if (std::uint16_t error = parse(text, parts)) return error;
    return host_path(parts, host);
}

Files::Handle* Files::handle(std::uint16_t number) {
    if (number >= kHandles || handles_[number].kind == Kind::closed) return nullptr;
    return &handles_[number];
}

int Files::free_handle() const {
    for (std::size_t i = 0; i < kHandles; ++i) {
        if (handles_[i].kind == Kind::closed) return static_cast<int>(i);
    }
    return -1;
}

void Files::open(Regs& r, bool create) {
    std::uint8_t mode = r.al() & 0x07;
    if (!create && mode > 2) return fail(r, kErrorInvalidAccess);
    if (create && (r.cx & (kDirectory | kVolumeLabel))) return fail(r, kErrorAccessDenied);
    Parts parts;
    fs::path host;
    if (std::uint16_t error = path_argument(r, parts, host)) return fail(r, error);
    int number = free_handle();
    if (parts.empty()) return fail(r, kErrorAccessDenied);
    if (number < 0) return fail(r, kErrorTooManyOpenFiles);
    Handle& h = handles_[number];
    h.readable = create || mode != 1;
    h.writable = create || mode != 0;
    h.position = 0;
    if (std::string device = device_name(parts.back()); !device.empty()) {
        h.kind = device == "CON" ? Kind::console : Kind::null;
    } else {
        std::error_code ec;
        if (fs::is_directory(host, ec)) return fail(r, kErrorAccessDenied);
        bool exists = fs::exists(host, ec);
        if (!create && !exists) return fail(r, kErrorFileNotFound);
        if (exists && h.writable && read_only(host)) return fail(r, kErrorAccessDenied);
        auto flags = std::ios::binary | std::ios::in;
        if (h.writable) flags |= std::ios::out;
        if (create) flags |= std::ios::trunc;
        h.stream.open(host, flags);
        if (!h.stream.is_open()) return fail(r, kErrorAccessDenied);
        h.kind = Kind::file;
        h.path = host;
    }
    r.ax = static_cast<std::uint16_t>(number);
    succeed(r);
}

void Files::close(Regs& r) {
    Handle* h = handle(r.bx);
    if (!h) return fail(r, kErrorHandle);
    *h = Handle{};
    succeed(r);
}

void Files::read(Regs& r) {
    Handle* h = handle(r.bx);
    if (!h) return fail(r, kErrorHandle);
    if (!h->readable) return fail(r, kErrorAccessDenied);
    std::vector<char> bytes;
    if (h->kind == Kind::console && r.cx != 0) {
        if (typed_.empty()) read_line();
        std::size_t n = std::min<std::size_t>(r.cx, typed_.size());
        bytes.assign(typed_.begin(), typed_.begin() + static_cast<std::ptrdiff_t>(n));
        typed_.erase(0, n);
    } else if (h->kind == Kind::file) {
        bytes.resize(r.cx);
        h->stream.clear();
        h->stream.seekg(h->position);
        h->stream.read(bytes.data(), r.cx);
        bytes.resize(static_cast<std::size_t>(std::max<std::streamsize>(h->stream.gcount(), 0)));
        h->stream.clear();
        h->position += static_cast<std::uint32_t>(bytes.size());
    }
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        machine_.memory().write(Memory::linear(r.ds, static_cast<std::uint16_t>(r.dx + i)),
                                static_cast<std::uint8_t>(bytes[i]));
    }
    r.ax = static_cast<std::uint16_t>(bytes.size());
    succeed(r);
}

// A line as DOS reads it from the console: echoed, Backspace takes back a character, Enter
// ends it as CR LF.
void Files::read_line() {
    std::string line;
    for (;;) {
        Regs k;
        k.ax = 0x0800;  // no echo, Ctrl-C checked
        dos_.dispatch(k);
        char ch = static_cast<char>(k.al());
        if (ch == 0) {  // an extended key: its scan code follows, and it types nothing
            k.ax = 0x0800;
            dos_.dispatch(k);
        } else if (ch == '\r') {
            break;
        } else if (ch == '\b') {
            if (line.empty()) continue;
            line.pop_back();
            for (std::uint8_t c : {'\b', ' ', '\b'}) console_write(c);
        } else if (line.size() == kLongestLine) {
            console_write(kBell);
        } else {
            line += ch;
            console_write(static_cast<std::uint8_t>(ch));
        }
    }
    console_write('\r');
    console_write('\n');
    typed_ = line + "\r\n";
}

void Files::console_write(std::uint8_t ch) {
    if (auto* console = machine_.device<ConsoleServices>()) {
        console->write(ch);
    } else {
        dos_.write_console(ch);
    }
}

// A write of CX = 0 bytes cuts or extends the file to the position. The disk holds
// kDiskBytes: what lies beyond is not written.
void Files::write(Regs& r) {
    Handle* h = handle(r.bx);
    if (!h) return fail(r, kErrorHandle);
    if (!h->writable) return fail(r, kErrorAccessDenied);
    std::vector<char> bytes(r.cx);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<char>(
            machine_.memory().read(Memory::linear(r.ds, static_cast<std::uint16_t>(r.dx + i))));
    }
    std::size_t written = bytes.size();
    if (h->kind == Kind::console) {
        if (auto* console = machine_.device<ConsoleServices>()) console->check_break();
        for (char c : bytes) console_write(static_cast<std::uint8_t>(c));
    } else if (h->kind == Kind::file) {
        written = h->position >= kDiskBytes
                      ? 0
                      : std::min<std::size_t>(written, kDiskBytes - h->position);
        h->stream.clear();
        if (bytes.empty()) {
            h->stream.flush();
            std::error_code ec;
            if (h->position <= kDiskBytes) fs::resize_file(h->path, h->position, ec);
        } else {
            h->stream.seekp(h->position);
            h->stream.write(bytes.data(), static_cast<std::streamsize>(written));
            h->stream.flush();
            if (!h->stream) written = 0;
            h->stream.clear();
        }
        h->position += static_cast<std::uint32_t>(written);
    }
    r.ax = static_cast<std::uint16_t>(written);
    succeed(r);
}

// The position is 32 bits and may lie before the start of the file (reads then give nothing).
void Files::seek(Regs& r) {
    if (r.al() > 2) return fail(r, kErrorInvalidFunction);
    Handle* h = handle(r.bx);
    if (!h) return fail(r, kErrorHandle);
    std::uint32_t position = 0;
    if (h->kind == Kind::file) {
        std::uint32_t base = 0;
        if (r.al() == 1) base = h->position;
        if (r.al() == 2) {
            h->stream.clear();
            h->stream.seekg(0, std::ios::end);
            base = static_cast<std::uint32_t>(h->stream.tellg());
            h->stream.clear();
        }
        position = base + (std::uint32_t{r.cx} << 16 | r.dx);
        h->position = position;
    }
    r.dx = static_cast<std::uint16_t>(position >> 16);
    r.ax = static_cast<std::uint16_t>(position);
    succeed(r);
}

void Files::remove_file(Regs& r) {
    Parts parts;
    fs::path host;
    if (std::uint16_t error = path_argument(r, parts, host)) return fail(r, error);
    std::error_code ec;
    if (parts.empty() || fs::is_directory(host, ec)) return fail(r, kErrorAccessDenied);
    if (!fs::exists(fs::symlink_status(host, ec))) return fail(r, kErrorFileNotFound);
    if (read_only(host) || !fs::remove(host, ec)) return fail(r, kErrorAccessDenied);
    succeed(r);
}

void Files::make_directory(Regs& r) {
    Parts parts;
    fs::path host;
    if (std::uint16_t error = path_argument(r, parts, host)) return fail(r, error);
    std::error_code ec;
    if (parts.empty() || fs::exists(fs::symlink_status(host, ec))) {
        return fail(r, kErrorAccessDenied);
    }
    if (joined(parts).size() > kLongestDirectory) return fail(r, kErrorPathNotFound);
    if (!fs::create_directory(host, ec)) return fail(r, kErrorAccessDenied);
    succeed(r);
}

void Files::remove_directory(Regs& r) {
    Parts parts;
    fs::path host;
    if (std::uint16_t error = path_argument(r, parts, host)) return fail(r, error);
    std::error_code ec;
    if (parts.empty()) return fail(r, kErrorAccessDenied);
    if (!fs::is_directory(host, ec)) return fail(r, kErrorPathNotFound);
    if (parts == current_) return fail(r, kErrorCurrentDirectory);
    if (!fs::is_empty(host, ec) || !fs::remove(host, ec)) return fail(r, kErrorAccessDenied);
    succeed(r);
}

void Files::change_directory(Regs& r) {
    Parts parts;
    fs::path host;
    if (std::uint16_t error = path_argument(r, parts, host)) return fail(r, error);
    std::error_code ec;
    if (!parts.empty() && !fs::is_directory(host, ec)) return fail(r, kErrorPathNotFound);
    Parts previous = std::exchange(current_, parts);
    if (current_directory().size() > kLongestDirectory) {
        current_ = previous;
        return fail(r, kErrorPathNotFound);
    }
    succeed(r);
}

void Files::attributes(Regs& r) {
    if (r.al() != 0) return fail(r, kErrorInvalidFunction);
    Parts parts;
    fs::path host;
    if (std::uint16_t error = path_argument(r, parts, host)) return fail(r, error);
    std::error_code ec;
    if (!fs::exists(host, ec)) return fail(r, kErrorFileNotFound);
    r.cx = fs::is_directory(host, ec) ? kDirectory : kArchive;
    if (read_only(host)) r.cx |= kReadOnly;
    r.ax = r.cx;
    succeed(r);
}

// DS:SI receives the current directory, without drive and leading "\", and a NUL.
void Files::get_directory(Regs& r) {
    if (r.dl() != 0 && r.dl() != kDriveC + 1) return fail(r, kErrorInvalidDrive);
    std::string text = current_directory();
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
    dos_.set_service(0x47, [this](Regs& r) { get_directory(r); });
}

Files& install_files(Machine& machine, Dos& dos) {
    std::error_code ec;
    return machine.add_device<Files>(machine, dos, fs::current_path(ec));
}

}  // namespace pc::dos
