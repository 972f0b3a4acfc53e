#include "flcplay/player.h"

#include <cstdio>

#include "flcplay/runtime.h"
#include "flcplay/screen.h"
#include "pc/api.h"

namespace flcplay {

std::string file_name;
int file_handle = -1;
std::uint32_t file_bytes = 0;
FlicHeader header;
std::vector<FrameRef> frames;
bool has_ring = false;
std::uint16_t frame_segment = 0;
std::uint32_t frames_shown = 0;

namespace {

constexpr std::uint16_t PSP_PARAGRAPHS = 0x10;
constexpr std::uint16_t STACK_PARAGRAPHS = 0x100;

// The load module: the program's code is native, so one paragraph stands for it.
constexpr std::uint8_t IMAGE[16] = {};

void no_fill(int, int, int, std::uint8_t) {}
void no_copy(int, int, const std::uint8_t*, int) {}
void no_colours(int, const std::uint8_t*, int) {}

// A chunk's header read and tested; each fetch, its tests and its sums.
void charge_decoding() {
    const pc::OpCosts& c = pc::op_costs();
    pc::cycles(decode_work.chunks * (4 * c.mem_read + 4 * (c.reg + c.branch_not_taken)) +
               decode_work.fetches * (c.mem_read + 3 * c.reg + c.branch_not_taken));
    decode_work = {};
}

[[noreturn]] void fail(const std::string& reason) {
    print_line(file_name + ": " + reason);
    halt(EXIT_CANNOT_PLAY);
}

// The chunk at `offset`: a frame (true) or another kind, skipped; a fault when its size
// leaves the file.
Fault chunk_at(std::uint32_t offset, std::uint32_t& size, std::uint16_t& type) {
    std::uint8_t head[CHUNK_HEADER_SIZE];
    if (file_bytes - offset < CHUNK_HEADER_SIZE) return Fault::truncated;
    if (!read_bytes(file_handle, offset, head, CHUNK_HEADER_SIZE)) return Fault::truncated;
    size = get_long(head);
    type = get_word(head + 4);
    if (size < CHUNK_HEADER_SIZE) return Fault::truncated;
    if (size > file_bytes - offset) return Fault::past_file;
    return Fault::none;
}

// The next frame chunk from `offset` on, past prefix and unknown chunks.
Fault find_frame(std::uint32_t& offset, FrameRef& frame) {
    for (;;) {
        std::uint32_t size = 0;
        std::uint16_t type = 0;
        Fault fault = chunk_at(offset, size, type);
        if (fault != Fault::none) return fault;
        if (type == FRAME_TYPE) {
            if (size < FRAME_HEADER_SIZE) return Fault::truncated;
            frame = {offset, size};
            offset += size;
            return Fault::none;
        }
        offset += size;
    }
}

std::string speed_text() {
    char text[48];
    if (header.type == FLI_TYPE) {
        std::snprintf(text, sizeof text, "%u/70 s a frame", static_cast<unsigned>(header.speed));
    } else {
        std::snprintf(text, sizeof text, "%u ms a frame", static_cast<unsigned>(header.speed));
    }
    return text;
}

std::string summary() {
    char text[96];
    std::snprintf(text, sizeof text, "%s, %ux%u, %u %s, %s, %lu bytes",
                  header.type == FLI_TYPE ? "FLI" : "FLC", static_cast<unsigned>(header.width),
                  static_cast<unsigned>(header.height), static_cast<unsigned>(header.frames),
                  header.frames == 1 ? "frame" : "frames", speed_text().c_str(),
                  static_cast<unsigned long>(file_bytes));
    return file_name + ": " + text;
}

}  // namespace

Fault scan_file() {
    frames.clear();
    has_ring = false;
    std::uint32_t offset = header.frame1;
    if (offset > file_bytes) return Fault::past_file;
    std::uint32_t largest = 0;
    for (unsigned i = 0; i <= header.frames; ++i) {
        if (i == header.frames && offset == file_bytes) break;  // no ring frame
        FrameRef frame;
        Fault fault = find_frame(offset, frame);
        if (fault != Fault::none) return fault;
        frames.push_back(frame);
        if (frame.size > largest) largest = frame.size;
    }
    has_ring = frames.size() > header.frames;

    frame_segment = get_block(largest);
    if (!frame_segment) return Fault::no_memory;
    const Canvas check{header.width, header.height, no_fill, no_copy, no_colours};
    for (std::size_t i = 0; i < frames.size(); ++i) {
        Fault fault = load_frame(i, check);
        if (fault != Fault::none) return fault;
    }
    return Fault::none;
}

Fault load_frame(std::size_t index, const Canvas& canvas) {
    const FrameRef& frame = frames[index];
    if (!read_at(file_handle, frame.offset, frame_segment, frame.size)) return Fault::truncated;
    const std::uint8_t* bytes = pc::conventional(frame_segment, 0, frame.size);
    const Fault fault = decode_frame(bytes, frame.size, canvas);
    charge_decoding();
    return fault;
}

std::size_t next_frame(std::size_t index) {
    const std::size_t last = header.frames - 1u;
    if (index < last) return index + 1;
    if (index == last) return has_ring ? last + 1 : 0;
    return last == 0 ? index : 1;  // behind the ring frame comes frame 2
}

// Each frame is due one frame time after the one before; it is shown at the first
// retrace start at or after that moment. A player that fell a frame behind starts the
// count again instead of hurrying.
Fault play_frames(const Canvas& canvas) {
    const std::uint64_t frame_time = header.type == FLI_TYPE
                                         ? std::uint64_t{header.speed} * TIMER_HZ / FLI_JIFFY_HZ
                                         : ms_to_timer(header.speed);
    std::uint64_t due = 0;
    for (std::size_t index = 0;; index = next_frame(index)) {
        const FrameRef& frame = frames[index];
        if (!read_at(file_handle, frame.offset, frame_segment, frame.size)) return Fault::truncated;
        std::uint64_t now;
        for (;;) {
            wait_retrace_start();
            if (take_key()) return Fault::none;
            now = timer_now();
            if (frames_shown == 0 || now >= due) break;
        }
        const std::uint8_t* bytes = pc::conventional(frame_segment, 0, frame.size);
        const Fault fault = decode_frame(bytes, frame.size, canvas);
        charge_decoding();
        if (fault != Fault::none) return fault;  // the file changed since it was checked
        present_frame();
        due = frames_shown == 0 || now > due + frame_time ? now + frame_time : due + frame_time;
        ++frames_shown;
    }
}

void flcplay_main() {
    file_name = command_argument();
    if (file_name.empty()) {
        print_line("usage: flcplay FILE");
        halt(EXIT_CANNOT_PLAY);
    }
    file_handle = open_file(file_name);
    if (file_handle < 0) fail("cannot open the file");
    file_bytes = file_size(file_handle);
    std::uint8_t head[HEADER_SIZE] = {};
    const bool whole = file_bytes >= HEADER_SIZE && read_bytes(file_handle, 0, head, HEADER_SIZE);
    Fault fault = read_header(head, whole ? HEADER_SIZE : 0, header);
    if (fault == Fault::none) fault = scan_file();
    if (fault != Fault::none) fail(fault_text(fault));

    const Canvas canvas = open_screen(header.width, header.height);
    fault = play_frames(canvas);
    close_screen();
    if (fault != Fault::none) fail(fault_text(fault));
    close_file(file_handle);
    free_block(frame_segment);
    print_line(summary());
    halt(EXIT_OK);
}

const pc::dos::ProgramImage& program_image() {
    static const pc::dos::ProgramImage image{IMAGE, {}, STACK_PARAGRAPHS};
    return image;
}

void reset_flcplay() {
    reset_runtime();
    reset_screen();
    reset_player();
}

void run_flcplay() {
    reset_flcplay();
    const auto image_paragraphs = static_cast<std::uint16_t>((sizeof IMAGE + 15) / 16);
    start_runtime(static_cast<std::uint16_t>(PSP_PARAGRAPHS + image_paragraphs + STACK_PARAGRAPHS));
    flcplay_main();
}

void reset_player() {
    file_name.clear();
    file_handle = -1;
    file_bytes = 0;
    header = {};
    frames.clear();
    has_ring = false;
    frame_segment = 0;
    frames_shown = 0;
    decode_work = {};
}

}  // namespace flcplay
