#include "flcplay/flic.h"

namespace flcplay {

DecodeWork decode_work;

namespace {

// A cursor over the bytes of one sub-chunk; a read past its end sets `short_read`.
// `fetched` counts the control bytes and words read one at a time (LODSB, LODSW), which
// the decoder then tests; the bytes taken in a block are moved or skipped by the canvas.
struct Reader {
    const std::uint8_t* at;
    std::size_t left;
    bool short_read = false;
    std::uint32_t fetched = 0;

    bool has(std::size_t n) {
        if (left >= n) return true;
        short_read = true;
        return false;
    }
    std::uint8_t byte() {
        if (!has(1)) return 0;
        ++fetched;
        --left;
        return *at++;
    }
    std::uint16_t word() {
        if (!has(2)) return 0;
        ++fetched;
        std::uint16_t v = get_word(at);
        at += 2;
        left -= 2;
        return v;
    }
    const std::uint8_t* take(std::size_t n) {
        ++fetched;  // the block's pointer and count set up
        if (!has(n)) return nullptr;
        const std::uint8_t* p = at;
        at += n;
        left -= n;
        return p;
    }
};

Fault decode_colours(Reader& in, const Canvas& canvas, bool eight_bit) {
    int packets = in.word();
    int index = 0;
    for (int p = 0; p < packets && !in.short_read; ++p) {
        index += in.byte();
        int count = in.byte();
        if (count == 0) count = 256;
        const std::uint8_t* rgb = in.take(3u * count);
        if (!rgb) break;
        if (index + count > 256) return Fault::past_palette;
        std::uint8_t dac[3 * 256];
        for (int i = 0; i < 3 * count; ++i)
            dac[i] = static_cast<std::uint8_t>(eight_bit ? rgb[i] >> 2 : rgb[i] & 0x3F);
        canvas.colours(index, dac, count);
        index += count;
    }
    return in.short_read ? Fault::truncated : Fault::none;
}

void decode_black(const Canvas& canvas) {
    for (int y = 0; y < canvas.height; ++y) canvas.fill(0, y, canvas.width, 0);
}

Fault decode_copy(Reader& in, const Canvas& canvas) {
    for (int y = 0; y < canvas.height; ++y) {
        const std::uint8_t* line = in.take(static_cast<std::size_t>(canvas.width));
        if (!line) return Fault::truncated;
        canvas.copy(0, y, line, canvas.width);
    }
    return Fault::none;
}

// Every line: a packet count (not needed: a line ends at the picture's width), then signed
// counts: n > 0 repeats the next byte n times, n < 0 copies -n bytes.
Fault decode_byte_run(Reader& in, const Canvas& canvas) {
    for (int y = 0; y < canvas.height; ++y) {
        in.byte();
        for (int x = 0; x < canvas.width;) {
            int n = static_cast<std::int8_t>(in.byte());
            if (in.short_read) return Fault::truncated;
            int count = n < 0 ? -n : n;
            if (x + count > canvas.width) return Fault::past_picture;
            if (n > 0) {
                std::uint8_t value = in.byte();
                if (in.short_read) return Fault::truncated;
                canvas.fill(x, y, count, value);
            } else if (n < 0) {
                const std::uint8_t* bytes = in.take(static_cast<std::size_t>(count));
                if (!bytes) return Fault::truncated;
                canvas.copy(x, y, bytes, count);
            }
            x += count;
        }
    }
    return Fault::none;
}

// The first line, the number of lines; each line a packet count and packets of a column
// skip and a signed count: n > 0 copies n bytes, n < 0 repeats the next byte -n times.
Fault decode_delta_fli(Reader& in, const Canvas& canvas) {
    int first = in.word(), lines = in.word();
    if (in.short_read) return Fault::truncated;
    if (first + lines > canvas.height) return Fault::past_picture;
    for (int y = first; y < first + lines; ++y) {
        int packets = in.byte();
        int x = 0;
        for (int p = 0; p < packets; ++p) {
            x += in.byte();
            int n = static_cast<std::int8_t>(in.byte());
            if (in.short_read) return Fault::truncated;
            int count = n < 0 ? -n : n;
            if (x + count > canvas.width) return Fault::past_picture;
            if (n > 0) {
                const std::uint8_t* bytes = in.take(static_cast<std::size_t>(count));
                if (!bytes) return Fault::truncated;
                canvas.copy(x, y, bytes, count);
            } else if (n < 0) {
                std::uint8_t value = in.byte();
                if (in.short_read) return Fault::truncated;
                canvas.fill(x, y, count, value);
            }
            x += count;
        }
        if (in.short_read) return Fault::truncated;
    }
    return Fault::none;
}

// Word-oriented: the number of lines with packets; before a line's packet count may come
// words with bits 15-14 = 11 (skip -word lines) and 10 (the low byte is the line's last
// pixel). Packets: a column skip and a signed count of words: n > 0 copies n words, n < 0
// repeats the next word -n times.
Fault decode_delta_flc(Reader& in, const Canvas& canvas) {
    int lines = in.word();
    if (in.short_read) return Fault::truncated;
    int y = 0;
    for (int done = 0; done < lines;) {
        std::uint16_t w = in.word();
        if (in.short_read) return Fault::truncated;
        switch (w & 0xC000) {
            case 0xC000:
                y += 0x10000 - w;
                if (y > canvas.height) return Fault::past_picture;
                continue;
            case 0x8000:
                if (y >= canvas.height) return Fault::past_picture;
                canvas.fill(canvas.width - 1, y, 1, static_cast<std::uint8_t>(w));
                continue;
            case 0x4000:
                return Fault::bad_opcode;  // none is defined
            default:
                break;
        }
        if (y >= canvas.height) return Fault::past_picture;
        int x = 0;
        for (int p = 0; p < w; ++p) {
            x += in.byte();
            int n = static_cast<std::int8_t>(in.byte());
            if (in.short_read) return Fault::truncated;
            int count = 2 * (n < 0 ? -n : n);
            if (x + count > canvas.width) return Fault::past_picture;
            if (n > 0) {
                const std::uint8_t* bytes = in.take(static_cast<std::size_t>(count));
                if (!bytes) return Fault::truncated;
                canvas.copy(x, y, bytes, count);
            } else if (n < 0) {
                const std::uint8_t* pair = in.take(2);
                if (!pair) return Fault::truncated;
                for (int i = 0; i < count; i += 2) canvas.copy(x + i, y, pair, 2);
            }
            x += count;
        }
        ++y;
        ++done;
    }
    return Fault::none;
}

Fault decode_chunk(std::uint16_t type, Reader& in, const Canvas& canvas) {
    switch (type) {
        case COLOR_256:
            return decode_colours(in, canvas, true);
        case COLOR_64:
            return decode_colours(in, canvas, false);
        case BLACK:
            decode_black(canvas);
            return Fault::none;
        case FLI_COPY:
            return decode_copy(in, canvas);
        case BYTE_RUN:
            return decode_byte_run(in, canvas);
        case DELTA_FLI:
            return decode_delta_fli(in, canvas);
        case DELTA_FLC:
            return decode_delta_flc(in, canvas);
        default:
            return Fault::none;  // the postage stamp, and kinds this player does not know
    }
}

}  // namespace

std::uint16_t get_word(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

std::uint32_t get_long(const std::uint8_t* p) {
    return get_word(p) | std::uint32_t{get_word(p + 2)} << 16;
}

const char* fault_text(Fault fault) {
    switch (fault) {
        case Fault::none:
            return "";
        case Fault::not_flic:
            return "not an FLC or FLI file";
        case Fault::no_frames:
            return "no frames";
        case Fault::too_large:
            return "picture larger than 640x480";
        case Fault::not_8_bits:
            return "pixels not 8 bits deep";
        case Fault::truncated:
            return "truncated chunk";
        case Fault::past_file:
            return "chunk size points past the end of the file";
        case Fault::past_frame:
            return "chunk size points past its frame";
        case Fault::past_picture:
            return "chunk data runs past the picture";
        case Fault::past_palette:
            return "palette packet past entry 255";
        case Fault::bad_opcode:
            return "unknown DELTA_FLC opcode";
        case Fault::no_memory:
            return "not enough memory for a frame";
    }
    return "";
}

Fault read_header(const std::uint8_t* bytes, std::size_t size, FlicHeader& h) {
    if (size < HEADER_SIZE) return Fault::not_flic;
    h.type = get_word(bytes + 4);
    if (h.type != FLI_TYPE && h.type != FLC_TYPE) return Fault::not_flic;
    h.frames = get_word(bytes + 6);
    h.width = get_word(bytes + 8);
    h.height = get_word(bytes + 10);
    h.depth = get_word(bytes + 12);
    if (h.type == FLI_TYPE) {
        h.speed = get_word(bytes + 16);
        h.frame1 = HEADER_SIZE;
        if (h.depth == 0) h.depth = 8;
    } else {
        h.speed = get_long(bytes + 16);
        h.frame1 = get_long(bytes + 80);
        if (h.frame1 == 0) h.frame1 = HEADER_SIZE;
    }
    if (h.frames == 0) return Fault::no_frames;
    if (h.width == 0 || h.height == 0) return Fault::not_flic;
    if (h.width > MAX_WIDTH || h.height > MAX_HEIGHT) return Fault::too_large;
    if (h.depth != 8) return Fault::not_8_bits;
    if (h.frame1 < HEADER_SIZE) return Fault::not_flic;
    return Fault::none;
}

Fault decode_frame(const std::uint8_t* frame, std::size_t size, const Canvas& canvas) {
    if (size < FRAME_HEADER_SIZE) return Fault::truncated;
    int chunks = get_word(frame + 6);
    std::size_t at = FRAME_HEADER_SIZE;
    for (int c = 0; c < chunks; ++c) {
        if (size - at < CHUNK_HEADER_SIZE) return Fault::past_frame;
        std::uint32_t chunk_size = get_long(frame + at);
        std::uint16_t type = get_word(frame + at + 4);
        if (chunk_size < CHUNK_HEADER_SIZE) return Fault::truncated;
        if (chunk_size > size - at) return Fault::past_frame;
        Reader in{frame + at + CHUNK_HEADER_SIZE, chunk_size - CHUNK_HEADER_SIZE};
        Fault fault = decode_chunk(type, in, canvas);
        ++decode_work.chunks;
        decode_work.fetches += in.fetched;
        if (fault != Fault::none) return fault;
        at += chunk_size;
    }
    return Fault::none;
}

}  // namespace flcplay
