#include "command/runtime.h"

#include <algorithm>
#include <vector>

#include "pc/api.h"
#include "pc/dos_calls.h"

namespace command {

namespace {

constexpr std::uint16_t PSP_PARAGRAPHS = 0x10;
constexpr std::uint16_t PSP_ENVIRONMENT = 0x2C;
constexpr std::uint16_t PSP_TAIL = 0x80;
constexpr std::uint8_t BREAK_VECTOR = 0x23;
constexpr std::uint16_t ERROR_PATH_NOT_FOUND = 0x03;

std::uint16_t psp = 0;
std::uint16_t load_segment = 0;

using pc::calls::dos;

DosResult result(const pc::Regs& r) {
    return {!r.carry(), r.ax};
}

std::uint16_t segment_of(std::uint32_t at) {
    return static_cast<std::uint16_t>(load_segment + at / 16);
}

// The path into the path buffer, ASCIZ; false when it does not fit.
bool put_path(std::string_view path) {
    if (path.size() >= PATH_BYTES) return false;
    pc::copy_to(segment_of(IMAGE_PATH), 0, path.data(), path.size());
    pc::pokeb(segment_of(IMAGE_PATH), static_cast<std::uint16_t>(path.size()), 0);
    return true;
}

pc::Regs path_call(std::uint16_t ax, std::string_view path, pc::Regs r = {}) {
    if (!put_path(path)) {
        r.ax = ERROR_PATH_NOT_FOUND;
        r.set_carry(true);
        return r;
    }
    r.ds = segment_of(IMAGE_PATH);
    r.dx = 0;
    return dos(ax, r);
}

DosResult handle_call(std::uint16_t ax, std::uint16_t handle, pc::Regs r = {}) {
    r.bx = handle;
    return result(dos(ax, r));
}

// A blank FCB: default drive, a name of spaces.
void put_blank_fcb(std::uint32_t at) {
    pc::fill(segment_of(at), 0, 0, FCB_BYTES);
    pc::fill(segment_of(at), 1, ' ', 11);
}

}  // namespace

static_assert(IMAGE_TAIL == IMAGE_PATH + PATH_BYTES && IMAGE_PARAMETERS == IMAGE_TAIL + 0x80 &&
              IMAGE_FCBS == IMAGE_PARAMETERS + 0x10 &&
              IMAGE_MESSAGE == IMAGE_FCBS + 2 * FCB_BYTES &&
              IMAGE_BREAK_HANDLER == IMAGE_MESSAGE + MESSAGE_BYTES &&
              IMAGE_DATA == IMAGE_BREAK_HANDLER + 0x10);

const pc::dos::ProgramImage& program_image() {
    static const std::vector<std::uint8_t> bytes(IMAGE_BYTES, 0);
    static const pc::dos::ProgramImage image{bytes, {}, STACK_PARAGRAPHS, STACK_PARAGRAPHS};
    return image;
}

void start_runtime() {
    psp = pc::entry_state().psp;
    load_segment = static_cast<std::uint16_t>(psp + PSP_PARAGRAPHS);
    pc::Regs resize;
    resize.es = psp;
    resize.bx =
        static_cast<std::uint16_t>(PSP_PARAGRAPHS + (IMAGE_BYTES + 15) / 16 + STACK_PARAGRAPHS);
    dos(0x4A00, resize);
}

std::optional<std::string> command_tail() {
    std::uint8_t count = pc::peekb(psp, PSP_TAIL);
    if (count > 0x7E) return std::nullopt;
    std::string text(count, '\0');
    pc::copy_from(text.data(), psp, PSP_TAIL + 1, count);
    return text;
}

std::optional<std::string> environment_value(std::string_view name) {
    return pc::calls::environment_value(pc::peekw(psp, PSP_ENVIRONMENT), name);
}

std::size_t environment_bytes() {
    std::uint16_t at = pc::calls::environment_end(pc::peekw(psp, PSP_ENVIRONMENT));
    return at == 0 ? 1 : at + 1u;  // up to the NUL of the last string; one for none
}

DosResult open_file(std::string_view path, std::uint8_t mode) {
    return result(path_call(static_cast<std::uint16_t>(0x3D00 | mode), path));
}

DosResult create_file(std::string_view path) {
    return result(path_call(0x3C00, path));  // CX = 0: normal attributes
}

DosResult delete_file(std::string_view path) {
    return result(path_call(0x4100, path));
}

DosResult file_attributes(std::string_view path) {
    pc::Regs r = path_call(0x4300, path);
    return {!r.carry(), r.carry() ? r.ax : r.cx};
}

DosResult close_file(std::uint16_t handle) {
    return handle_call(0x3E00, handle);
}

DosResult read_data(std::uint16_t handle, std::uint16_t bytes) {
    pc::Regs r;
    r.cx = std::min(bytes, DATA_BYTES);
    r.ds = segment_of(IMAGE_DATA);
    r.dx = 0;
    return handle_call(0x3F00, handle, r);
}

DosResult write_data(std::uint16_t handle, std::uint16_t bytes) {
    pc::Regs r;
    r.cx = std::min(bytes, DATA_BYTES);
    r.ds = segment_of(IMAGE_DATA);
    r.dx = 0;
    return handle_call(0x4000, handle, r);
}

std::span<std::uint8_t> data_buffer() {
    return {pc::conventional(segment_of(IMAGE_DATA), 0, DATA_BYTES), DATA_BYTES};
}

DosResult seek_to_end(std::uint16_t handle) {
    return handle_call(0x4202, handle);  // CX:DX = 0 from the end
}

std::optional<std::uint32_t> file_size(std::uint16_t handle) {
    pc::Regs r;
    r.bx = handle;
    r = dos(0x4202, r);
    if (r.carry()) return std::nullopt;
    return std::uint32_t{r.dx} << 16 | r.ax;
}

std::optional<std::string> true_name(std::string_view path) {
    if (!put_path(path)) return std::nullopt;
    pc::Regs r;
    r.ds = segment_of(IMAGE_PATH);
    r.si = 0;
    r.es = segment_of(IMAGE_DATA);
    r.di = 0;
    r = dos(0x6000, r);
    if (r.carry()) return std::nullopt;
    std::string name;
    for (std::uint16_t at = 0; at < PATH_BYTES; ++at) {
        char c = static_cast<char>(pc::peekb(r.es, at));
        if (c == 0) break;
        name += c;
    }
    return name;
}

DosResult allocate_memory(std::uint16_t paragraphs) {
    pc::Regs r;
    r.bx = paragraphs;
    return result(dos(0x4800, r));
}

void free_memory(std::uint16_t segment) {
    pc::Regs r;
    r.es = segment;
    dos(0x4900, r);
}

std::uint16_t largest_free_block() {
    pc::Regs r;
    r.bx = 0xFFFF;
    r = dos(0x4800, r);
    if (r.carry()) return r.bx;
    free_memory(r.ax);
    return 0xFFFF;
}

DosResult duplicate_handle(std::uint16_t handle) {
    return handle_call(0x4500, handle);
}

DosResult force_duplicate(std::uint16_t handle, std::uint16_t onto) {
    pc::Regs r;
    r.cx = onto;
    return handle_call(0x4600, handle, r);
}

DosResult exec(std::string_view path, std::string_view arguments) {
    std::uint16_t tail = segment_of(IMAGE_TAIL);
    arguments = arguments.substr(0, 0x7E);
    pc::pokeb(tail, 0, static_cast<std::uint8_t>(arguments.size()));
    pc::copy_to(tail, 1, arguments.data(), arguments.size());
    pc::pokeb(tail, static_cast<std::uint16_t>(1 + arguments.size()), '\r');

    std::uint32_t fcb1 = IMAGE_FCBS, fcb2 = IMAGE_FCBS + FCB_BYTES;
    put_blank_fcb(fcb1);
    put_blank_fcb(fcb2);
    std::uint16_t block = segment_of(IMAGE_PARAMETERS);
    const auto words =
        pc::calls::exec_block({0, tail}, {0, segment_of(fcb1)}, {0, segment_of(fcb2)});
    for (std::size_t i = 0; i < words.size(); ++i)
        pc::pokew(block, static_cast<std::uint16_t>(2 * i), words[i]);

    pc::Regs r;
    r.es = block;
    r.bx = 0;
    // The child may be another interpreter, which takes these over while it runs.
    std::uint16_t our_psp = psp, our_load_segment = load_segment;
    DosResult ran = result(path_call(0x4B00, path, r));
    psp = our_psp;
    load_segment = our_load_segment;
    return ran;
}

std::uint8_t child_exit_code() {
    return dos(0x4D00).al();
}

void write_text(std::uint16_t handle, std::string_view text) {
    std::uint16_t segment = segment_of(IMAGE_MESSAGE);
    while (!text.empty()) {
        std::size_t piece = std::min<std::size_t>(text.size(), MESSAGE_BYTES);
        pc::copy_to(segment, 0, text.data(), piece);
        pc::Regs r;
        r.bx = handle;
        r.cx = static_cast<std::uint16_t>(piece);
        r.ds = segment;
        r.dx = 0;
        if (!result(dos(0x4000, r)).ok) return;
        text.remove_prefix(piece);
    }
}

void print_message(std::string_view message) {
    write_text(STANDARD_ERROR, std::string(message) + "\r\n");
}

void hook_break() {
    pc::FarPtr handler{0, segment_of(IMAGE_BREAK_HANDLER)};
    pc::bind_code(handler, [](pc::Regs& r) { r.set_carry(true); });
    pc::Regs r;
    r.ds = handler.segment;
    r.dx = handler.offset;
    dos(0x2500 | BREAK_VECTOR, r);
}

void exit_program(std::uint8_t code) {
    pc::calls::exit(code);
}

}  // namespace command
