#include "artlaunch/runtime.h"

#include <algorithm>
#include <array>
#include <vector>

#include "artlaunch/assets.h"
#include "pc/api.h"
#include "pc/dos_calls.h"

namespace artlaunch {

// A buffered stream over a DOS handle: its buffer holds `count` bytes of which `next` are taken
// (reading) or `next` bytes still to go out (writing).
struct Stream {
    bool open = false;
    std::uint16_t handle = 0;
    bool writing = false;
    bool failed = false;
    std::uint16_t count = 0, next = 0;
    std::uint8_t* buffer = nullptr;
};

namespace {

constexpr std::uint16_t PSP_PARAGRAPHS = 0x10;
constexpr std::uint16_t STANDARD_OUTPUT = 1;
constexpr std::uint16_t PSP_ENVIRONMENT = 0x2C;
constexpr std::size_t LONGEST_PATH = 127;
constexpr std::size_t LONGEST_TAIL = 126;  // count byte, text, CR in 128 bytes
constexpr std::uint32_t ENVIRONMENT_LIMIT = pc::calls::kEnvironmentLimit;

// Pieces of the data area.
constexpr std::uint32_t DATA_PATH = IMAGE_DATA;
constexpr std::uint32_t DATA_TAIL = IMAGE_DATA + 128;
constexpr std::uint32_t DATA_EXEC_BLOCK = IMAGE_DATA + 256;
constexpr std::uint32_t DATA_FCBS = IMAGE_DATA + 272;  // two of 16 bytes
constexpr std::uint32_t DATA_STDOUT = IMAGE_DATA + 320;
constexpr std::uint16_t STDOUT_BYTES = 256;
constexpr std::uint32_t DATA_DIRECTORY = IMAGE_DATA + 576;
constexpr std::uint32_t DATA_BREAK_HANDLER = IMAGE_DATA + 704;  // the INT 23h handler's code
static_assert(DATA_BREAK_HANDLER % 16 == 0 && DATA_BREAK_HANDLER + 16 <= IMAGE_STREAMS);

constexpr std::uint64_t PIT_HZ = 1193182;

std::uint16_t psp = 0;
std::array<Stream, STREAMS> streams;
int (*break_handler)() = nullptr;

using pc::calls::dos;

// Bytes of the data area by segment and offset, as DOS calls take them.
std::uint16_t segment_of(std::uint32_t at) {
    return image_segment(at);
}
std::uint16_t offset_of(std::uint32_t at) {
    return static_cast<std::uint16_t>(at % 16);
}
std::uint8_t* data(std::uint32_t at, std::size_t length) {
    return pc::conventional(segment_of(at), offset_of(at), length);
}

// The path as ASCIZ in the data area, DS:DX pointing at it; false when it is too long.
bool path_argument(std::string_view path, pc::Regs& r) {
    if (path.size() > LONGEST_PATH) return false;
    std::uint8_t* p = data(DATA_PATH, path.size() + 1);
    std::copy(path.begin(), path.end(), p);
    p[path.size()] = 0;
    r.ds = segment_of(DATA_PATH);
    r.dx = offset_of(DATA_PATH);
    return true;
}

bool path_call(std::uint16_t ax, std::string_view path, pc::Regs* out = nullptr) {
    pc::Regs r;
    if (!path_argument(path, r)) return false;
    r = dos(ax, r);
    if (out) *out = r;
    return !r.carry();
}

std::vector<std::uint8_t> image_bytes() {
    std::vector<std::uint8_t> bytes(IMAGE_BYTES, 0);
    std::copy(tlpal, tlpal + sizeof tlpal, bytes.begin() + IMAGE_TLPAL);
    std::copy(tlbmp, tlbmp + sizeof tlbmp, bytes.begin() + IMAGE_TLBMP);
    return bytes;
}

Stream* open_stream(std::uint16_t ax, std::string_view path, bool writing) {
    auto slot =
        std::find_if(streams.begin(), streams.end(), [](const Stream& s) { return !s.open; });
    if (slot == streams.end()) return nullptr;
    pc::Regs r;
    if (!path_argument(path, r)) return nullptr;
    r.cx = 0;  // a new file's attributes: none
    r = dos(ax, r);
    if (r.carry()) return nullptr;
    std::uint32_t at = IMAGE_STREAMS + std::uint32_t(slot - streams.begin()) * STREAM_BUFFER_BYTES;
    *slot = Stream{true, r.ax, writing, false, 0, 0, data(at, STREAM_BUFFER_BYTES)};
    return &*slot;
}

std::uint32_t buffer_address(const Stream* s) {
    return IMAGE_STREAMS + std::uint32_t(s - streams.data()) * STREAM_BUFFER_BYTES;
}

bool flush(Stream* s) {
    if (!s->writing || s->next == 0) return !s->failed;
    pc::Regs r;
    r.bx = s->handle;
    r.cx = s->next;
    r.ds = segment_of(buffer_address(s));
    r.dx = offset_of(buffer_address(s));
    r = dos(0x4000, r);
    if (r.carry() || r.ax != s->next) s->failed = true;
    s->next = 0;
    return !s->failed;
}

}  // namespace

static_assert(IMAGE_TLBMP == IMAGE_TLPAL + sizeof tlpal &&
              IMAGE_DATA == IMAGE_TLBMP + sizeof tlbmp);
static_assert(IMAGE_DATA % 16 == 0 && IMAGE_STREAMS % 16 == 0);

const pc::dos::ProgramImage& program_image() {
    static const std::vector<std::uint8_t> bytes = image_bytes();
    static const pc::dos::ProgramImage image{bytes, {}, STACK_PARAGRAPHS, STACK_PARAGRAPHS};
    return image;
}

void start_runtime() {
    psp = pc::entry_state().psp;
    streams = {};
    pc::Regs r;
    r.es = psp;
    r.bx = static_cast<std::uint16_t>(PSP_PARAGRAPHS + (IMAGE_BYTES + 15) / 16 + STACK_PARAGRAPHS);
    dos(0x4A00, r);  // a block already that small stays as it is
}

std::uint16_t image_segment(std::uint32_t at) {
    return static_cast<std::uint16_t>(psp + PSP_PARAGRAPHS + at / 16);
}

std::string program_path() {
    std::uint16_t environment = pc::peekw(psp, PSP_ENVIRONMENT);
    // Past the strings and the empty one that closes them, then the count word.
    std::uint32_t at = pc::calls::environment_end(environment) + 2u;
    if (pc::peekw(environment, static_cast<std::uint16_t>(at)) == 0) return {};
    at += 2;
    std::string path;
    for (; at < ENVIRONMENT_LIMIT && path.size() <= LONGEST_PATH; ++at) {
        char c = static_cast<char>(pc::peekb(environment, static_cast<std::uint16_t>(at)));
        if (c == 0) return path;
        path += c;
    }
    return {};
}

void print(std::string_view text) {
    std::uint8_t* buffer = data(DATA_STDOUT, STDOUT_BYTES);
    std::uint16_t used = 0;
    auto flush_stdout = [&] {
        pc::Regs r;
        r.bx = STANDARD_OUTPUT;
        r.cx = used;
        r.ds = segment_of(DATA_STDOUT);
        r.dx = offset_of(DATA_STDOUT);
        dos(0x4000, r);
        used = 0;
    };
    for (char ch : text) {
        if (used + 2 > STDOUT_BYTES) flush_stdout();
        if (ch == '\n') buffer[used++] = '\r';
        buffer[used++] = static_cast<std::uint8_t>(ch);
    }
    if (used) flush_stdout();
}

std::uint8_t read_key() {
    return dos(0x0800).al();
}

void delay(std::uint32_t ms) {
    const std::uint64_t wanted = std::uint64_t{ms} * PIT_HZ / 1000;
    std::uint64_t passed = 0;
    std::uint16_t last = pc::calls::timer_latch();
    while (passed < wanted) {
        std::uint16_t count = pc::calls::timer_latch();
        passed += static_cast<std::uint16_t>(last - count);  // the counter runs down
        last = count;
    }
}

void ctrlbrk(int (*handler)()) {
    break_handler = handler;
    pc::FarPtr at{0, segment_of(DATA_BREAK_HANDLER)};
    pc::bind_code(
        at, [](pc::Regs& r) { r.set_carry(break_handler == nullptr || break_handler() == 0); });
    pc::Regs r;
    r.ds = at.segment;
    r.dx = at.offset;
    dos(0x2523, r);
}

Stream* stream_open(std::string_view path) {
    return open_stream(0x3D00, path, false);
}

Stream* stream_create(std::string_view path) {
    return open_stream(0x3C00, path, true);
}

bool stream_seek_end(Stream* s, std::uint32_t distance) {
    if (!flush(s)) return false;
    s->count = s->next = 0;
    pc::Regs r;
    r.bx = s->handle;
    r = dos(0x4202, r);  // the length
    if (r.carry()) return false;
    std::uint32_t length = std::uint32_t{r.dx} << 16 | r.ax;
    if (length < distance) return false;
    std::uint32_t back = 0u - distance;
    r = {};
    r.bx = s->handle;
    r.cx = static_cast<std::uint16_t>(back >> 16);
    r.dx = static_cast<std::uint16_t>(back);
    return !dos(0x4202, r).carry();
}

// The cycles of the C run-time's getc and putc, macros on the stream's counter and pointer:
// the counter stepped in memory and tested, the pointer fetched and stepped in memory, the
// byte moved; a refill or a flush is a far call to the run-time's routine, which sets up
// the DOS call.
namespace {

std::uint64_t stream_byte_cycles(const pc::OpCosts& c) {
    return 2 * (c.mem_read + c.mem_write) + c.branch_not_taken + c.mem_read + c.mem_read + c.reg;
}

std::uint64_t stream_call_cycles(const pc::OpCosts& c) {
    return c.far_call + c.far_return + 12 * c.reg + 4 * c.mem_read + 2 * c.mem_write;
}

}  // namespace

int stream_getc(Stream* s) {
    const pc::OpCosts& c = pc::op_costs();
    pc::cycles(stream_byte_cycles(c));
    if (s->next == s->count) {
        pc::cycles(stream_call_cycles(c));
        if (s->failed) return END_OF_FILE;
        pc::Regs r;
        r.bx = s->handle;
        r.cx = STREAM_BUFFER_BYTES;
        r.ds = segment_of(buffer_address(s));
        r.dx = offset_of(buffer_address(s));
        r = dos(0x3F00, r);
        if (r.carry()) s->failed = true;
        s->next = 0;
        s->count = r.carry() ? 0 : r.ax;
        if (s->count == 0) return END_OF_FILE;
    }
    return s->buffer[s->next++];
}

bool stream_putc(std::uint8_t byte, Stream* s) {
    const pc::OpCosts& c = pc::op_costs();
    pc::cycles(stream_byte_cycles(c));
    if (s->failed) return false;
    s->buffer[s->next++] = byte;
    if (s->next < STREAM_BUFFER_BYTES) return true;
    pc::cycles(stream_call_cycles(c));
    return flush(s);
}

bool stream_close(Stream* s) {
    bool ok = flush(s);
    pc::Regs r;
    r.bx = s->handle;
    if (dos(0x3E00, r).carry()) ok = false;
    *s = Stream{};
    return ok;
}

bool make_dir(std::string_view path) {
    return path_call(0x3900, path);
}

bool change_dir(std::string_view path) {
    return path_call(0x3B00, path);
}

bool remove_dir(std::string_view path) {
    return path_call(0x3A00, path);
}

bool delete_file(std::string_view path) {
    return path_call(0x4100, path);
}

bool exists(std::string_view path) {
    return path_call(0x4300, path);
}

std::string current_dir() {
    pc::Regs r;
    r.dx = 0;  // the current drive
    r.ds = segment_of(DATA_DIRECTORY);
    r.si = offset_of(DATA_DIRECTORY);
    if (dos(0x4700, r).carry()) return "\\";
    const std::uint8_t* p = data(DATA_DIRECTORY, 65);
    std::string path = "\\";
    for (std::size_t i = 0; i < 64 && p[i]; ++i) path += static_cast<char>(p[i]);
    return path;
}

namespace {

// COMSPEC's value from the environment, or "" when it is not there.
std::string comspec() {
    return pc::calls::environment_value(pc::peekw(psp, PSP_ENVIRONMENT), "COMSPEC").value_or("");
}

}  // namespace

bool run_command(std::string_view line) {
    // The input status makes DOS meet a break pressed since its last console service (the
    // handler runs now), so the command does not inherit it.
    dos(0x0B00);
    std::string interpreter = comspec();
    std::string tail = " /C " + std::string(line);
    if (interpreter.empty() || tail.size() > LONGEST_TAIL) return false;
    std::uint8_t* t = data(DATA_TAIL, tail.size() + 2);
    t[0] = static_cast<std::uint8_t>(tail.size());
    std::copy(tail.begin(), tail.end(), t + 1);
    t[tail.size() + 1] = '\r';

    std::uint8_t* fcbs = data(DATA_FCBS, 32);
    std::fill(fcbs, fcbs + 32, 0);
    for (int i = 0; i < 2; ++i) std::fill(fcbs + i * 16 + 1, fcbs + i * 16 + 12, ' ');
    auto far = [](std::uint32_t at) { return pc::FarPtr{offset_of(at), segment_of(at)}; };
    const auto words = pc::calls::exec_block(far(DATA_TAIL), far(DATA_FCBS), far(DATA_FCBS + 16));
    std::uint8_t* block = data(DATA_EXEC_BLOCK, 2 * words.size());
    for (std::size_t i = 0; i < words.size(); ++i) {
        block[2 * i] = static_cast<std::uint8_t>(words[i]);
        block[2 * i + 1] = static_cast<std::uint8_t>(words[i] >> 8);
    }

    pc::Regs r;
    if (!path_argument(interpreter, r)) return false;
    r.es = segment_of(DATA_EXEC_BLOCK);
    r.bx = offset_of(DATA_EXEC_BLOCK);
    return !dos(0x4B00, r).carry();
}

void exit_program(std::uint8_t code) {
    pc::calls::exit(code);
}

void reset_runtime() {
    psp = 0;
    streams = {};
    break_handler = nullptr;
}

}  // namespace artlaunch
