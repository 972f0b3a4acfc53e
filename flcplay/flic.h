// The FLC and FLI animation formats: the file header, the frame chunk and the decoding of
// its sub-chunks onto a canvas. Nothing here trusts the bytes it reads: every size and
// count is checked against the chunk, the frame and the picture before a pixel is written.
#pragma once

#include <cstddef>
#include <cstdint>

namespace flcplay {

inline constexpr std::uint16_t FLI_TYPE = 0xAF11;  // speed in 1/70 s
inline constexpr std::uint16_t FLC_TYPE = 0xAF12;  // speed in ms
inline constexpr std::uint32_t FLI_JIFFY_HZ = 70;
inline constexpr std::uint16_t PREFIX_TYPE = 0xF100;
inline constexpr std::uint16_t FRAME_TYPE = 0xF1FA;

inline constexpr std::uint16_t DELTA_FLC = 7;
inline constexpr std::uint16_t COLOR_256 = 4;
inline constexpr std::uint16_t COLOR_64 = 11;
inline constexpr std::uint16_t DELTA_FLI = 12;
inline constexpr std::uint16_t BLACK = 13;
inline constexpr std::uint16_t BYTE_RUN = 15;
inline constexpr std::uint16_t FLI_COPY = 16;
inline constexpr std::uint16_t PSTAMP = 18;

inline constexpr int HEADER_SIZE = 128;
inline constexpr int CHUNK_HEADER_SIZE = 6;   // size (32 bits), type (16 bits)
inline constexpr int FRAME_HEADER_SIZE = 16;  // chunk header, sub-chunk count, delay, ...
inline constexpr int MAX_WIDTH = 640;
inline constexpr int MAX_HEIGHT = 480;

struct FlicHeader {
    std::uint16_t type = 0;
    std::uint16_t frames = 0;  // without the ring frame
    std::uint16_t width = 0, height = 0, depth = 0;
    std::uint32_t speed = 0;   // as the file gives it
    std::uint32_t frame1 = 0;  // file offset of the first frame
};

// Why a file cannot be played.
enum class Fault {
    none,
    not_flic,
    no_frames,
    too_large,
    not_8_bits,
    truncated,
    past_file,
    past_frame,
    past_picture,
    past_palette,
    bad_opcode,
    no_memory,
};
const char* fault_text(Fault fault);

// The 128-byte header; Fault::none when the picture can be shown.
Fault read_header(const std::uint8_t* bytes, std::size_t size, FlicHeader& header);

// Where decoded pixels and colours go. The decoder calls these only with 0 <= x,
// 0 < count, x + count <= width, 0 <= y < height, and first + count <= 256; colours come
// as 6-bit DAC values, three a colour.
struct Canvas {
    int width = 0, height = 0;
    void (*fill)(int x, int y, int count, std::uint8_t value) = nullptr;
    void (*copy)(int x, int y, const std::uint8_t* pixels, int count) = nullptr;
    void (*colours)(int first, const std::uint8_t* rgb, int count) = nullptr;
};

std::uint16_t get_word(const std::uint8_t* p);
std::uint32_t get_long(const std::uint8_t* p);

// One frame chunk, header included (`size` bytes of it are at `frame`): its sub-chunks in
// order, onto the canvas. Stops at the first fault; what was decoded before it stays.
Fault decode_frame(const std::uint8_t* frame, std::size_t size, const Canvas& canvas);

// What the decoding did, for its cycles: chunks read, and control bytes and words fetched
// one at a time (a block's set-up counts one; its bytes are the canvas's to move). Added up
// by decode_frame; the player charges and clears them.
struct DecodeWork {
    std::uint32_t chunks = 0;
    std::uint64_t fetches = 0;
};
extern DecodeWork decode_work;

}  // namespace flcplay
