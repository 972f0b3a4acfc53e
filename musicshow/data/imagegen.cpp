// Lays out musicshow's program image: the variables area with the palette, the music
// container's tables, the picture, the patterns and samples, the closing screen. Writes the
// image and its relocations as C++ arrays, and the offsets of every piece as a header.
//
//   imagegen PICTURE PALETTE CLOSING MODULE OUTDIR
//
// A picture file given as "-" is taken as zero bytes (a build without the art).
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "musicshow/data/container.h"
#include "tools/asset_files.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
namespace container = musicshow::data;

constexpr std::size_t kVariablesBytes = 256;
constexpr std::size_t kPictureBytes = 360 * 480;
constexpr std::size_t kBandBytes = 360 * 160;
constexpr std::size_t kPaletteBytes = 768;
constexpr std::size_t kClosingScreenBytes = 8000;
constexpr unsigned kExtraParagraphs = 33;  // the 512-byte stack and a spare paragraph
constexpr unsigned kStackPointer = 0x200;
// The start-up checks' messages, for the DOS string service.
constexpr char kCpuMessage[] = "Sorry lamer, but it takes a 386 or higher to run this demo!\r\n$";
constexpr char kVgaMessage[] = "Sorry, But a VGA monitor is required to run this demo!\n\r$";

struct BuildError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

Bytes read_file(const std::string& path, std::size_t expected) {
    if (path == "-") return Bytes(expected, 0);
    std::ifstream in(path, std::ios::binary);
    if (!in) throw BuildError("cannot read " + path);
    Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (expected != 0 && bytes.size() != expected)
        throw BuildError(path + ": " + std::to_string(bytes.size()) + " bytes, expected " +
                         std::to_string(expected));
    return bytes;
}

// Every piece's byte offset from the image start, in the order the image holds them.
struct Layout {
    std::size_t variables = 0, cpu_message, vga_message, palette_marker, picture_palette,
                music_segments, sample_offsets, sample_info, picture_markers, pattern_marker, bands,
                patterns, sample_blocks, closing_block, image_bytes;
    std::size_t pattern_count;
    std::uint32_t block_starts[container::kSamples];
};

std::size_t paragraph_up(std::size_t n) {
    return (n + 15) / 16 * 16;
}

Layout arrange(const container::Container& music) {
    Layout l;
    l.cpu_message = l.variables;
    l.vga_message = l.cpu_message + sizeof kCpuMessage - 1;
    l.palette_marker = l.variables + kVariablesBytes;
    l.picture_palette = l.palette_marker + 4;
    l.music_segments = l.picture_palette + kPaletteBytes;
    l.sample_offsets = l.music_segments + container::kMusicSegmentsBytes;
    l.sample_info = l.sample_offsets + container::kSampleOffsetsBytes;
    l.picture_markers = paragraph_up(l.sample_info + container::kSampleInfoBytes);
    l.pattern_marker = l.picture_markers + 16;
    l.bands = l.pattern_marker + 16;
    l.patterns = l.bands + kPictureBytes;
    l.pattern_count = music.patterns.size() / container::kPatternBytes;
    l.sample_blocks = l.patterns + music.patterns.size();
    for (std::size_t s = 0; s < container::kSamples; ++s)
        l.block_starts[s] = static_cast<std::uint32_t>(l.sample_blocks + music.block_starts[s]);
    l.closing_block = paragraph_up(l.sample_blocks + music.sample_blocks.size());
    l.image_bytes = l.closing_block + 5 + kClosingScreenBytes + 5;
    return l;
}

void put(Bytes& image, std::size_t at, const Bytes& piece) {
    std::memcpy(image.data() + at, piece.data(), piece.size());
}

void put(Bytes& image, std::size_t at, const char* text, std::size_t length) {
    std::memcpy(image.data() + at, text, length);
}

Bytes build_image(const Layout& l, const container::Container& music, const Bytes& picture,
                  const Bytes& palette, const Bytes& closing) {
    Bytes image(l.image_bytes, 0);
    put(image, l.cpu_message, kCpuMessage, sizeof kCpuMessage - 1);
    put(image, l.vga_message, kVgaMessage, sizeof kVgaMessage - 1);
    put(image, l.palette_marker, "PAL\xFF", 4);
    put(image, l.picture_palette, palette);
    put(image, l.music_segments,
        container::address_tables(music, static_cast<std::uint32_t>(l.patterns),
                                  static_cast<std::uint32_t>(l.sample_blocks)));
    put(image, l.sample_info, music.sample_info);
    put(image, l.picture_markers, "PIC\xFFPIC\xFF", 8);
    put(image, l.pattern_marker, "MODPAT\xFF", 7);
    put(image, l.bands, picture);
    put(image, l.patterns, music.patterns);
    put(image, l.sample_blocks, music.sample_blocks);
    put(image, l.closing_block, "ANSI\xFF", 5);
    put(image, l.closing_block + 5, closing);
    put(image, l.closing_block + 5 + kClosingScreenBytes, "ANSI\xFF", 5);
    return image;
}

std::string image_source(const Layout& l, const Bytes& image) {
    std::ostringstream out;
    out << "// Generated by imagegen: the program image of musicshow.\n"
           "#include \"musicshow/image.h\"\n\n"
           "namespace musicshow::image {\n\n"
           "const std::uint8_t bytes[IMAGE_BYTES] = {\n";
    for (std::size_t i = 0; i < image.size(); ++i) {
        out << unsigned{image[i]} << ',';
        if (i % 32 == 31) out << '\n';
    }
    out << "};\n\nconst std::uint32_t relocations[RELOCATIONS] = {\n";
    for (std::size_t w = 0; w < container::kMusicSegmentsBytes / 2; ++w)
        out << "    " << l.music_segments + 2 * w << ",\n";
    out << "};\n\n}  // namespace musicshow::image\n";
    return out.str();
}

std::string layout_header(const Layout& l) {
    std::ostringstream out;
    auto constant = [&](const char* name, std::size_t value, const char* what) {
        out << "// " << what << "\ninline constexpr std::uint32_t " << name << " = " << value
            << ";\n";
    };
    out << "// Generated by imagegen: byte offsets of the pieces of musicshow's program image.\n"
           "#pragma once\n\n#include <cstdint>\n\nnamespace musicshow::image {\n\n";
    constant("VARIABLES", l.variables, "The variables area.");
    constant("VARIABLES_BYTES", kVariablesBytes, "Its size.");
    constant("CPU_MESSAGE", l.cpu_message, "The processor message, ended by \"$\".");
    constant("VGA_MESSAGE", l.vga_message, "The display message, ended by \"$\".");
    constant("PALETTE_MARKER", l.palette_marker, "\"PAL\" and FFh.");
    constant("PICTURE_PALETTE", l.picture_palette, "picture_palette, 768 bytes.");
    constant("MUSIC_SEGMENTS", l.music_segments, "music_segments, 32 relocated words.");
    constant("SAMPLE_OFFSETS", l.sample_offsets, "sample_offsets, 31 words.");
    constant("SAMPLE_INFO", l.sample_info, "The SampleInfoSection.");
    constant("SAMPLE_HEADERS", l.sample_info + container::kSampleHeadersAt,
             "sample_headers, 30 bytes each.");
    constant("SONG_LENGTH", l.sample_info + container::kSongLengthAt, "song_length.");
    constant("ORDER_TABLE", l.sample_info + container::kOrderTableAt, "order_table.");
    constant("PICTURE_MARKERS", l.picture_markers, "The paragraph of the two \"PIC\" markers.");
    constant("PATTERN_MARKER", l.pattern_marker, "The paragraph of the \"MODPAT\" marker.");
    constant("BANDS", l.bands, "picture_bands: band b at BANDS + b x BAND_BYTES.");
    constant("BAND_BYTES", kBandBytes, "One band.");
    constant("PATTERNS", l.patterns, "The patterns, 1,024 bytes each.");
    constant("PATTERN_COUNT", l.pattern_count, "How many.");
    constant("SAMPLE_BLOCKS", l.sample_blocks, "The 31 SampleBlocks, back to back.");
    constant("CLOSING_BLOCK", l.closing_block, "The ClosingScreenBlock.");
    constant("CLOSING_SCREEN", l.closing_block + 5, "closing_screen_80x50 inside it.");
    constant("IMAGE_BYTES", l.image_bytes, "The whole image.");
    constant("IMAGE_PARAGRAPHS", (l.image_bytes + 15) / 16,
             "Paragraphs of the image; the stack segment is the next one.");
    constant("EXTRA_PARAGRAPHS", kExtraParagraphs, "Minimum = maximum extra memory.");
    constant("STACK_POINTER", kStackPointer, "Initial SP.");
    constant("RELOCATIONS", container::kMusicSegmentsBytes / 2, "Relocated words.");
    out << "// Each sample's block.\ninline constexpr std::uint32_t SAMPLE_BLOCK[31] = {";
    for (std::size_t s = 0; s < container::kSamples; ++s)
        out << (s % 8 == 0 ? "\n    " : " ") << l.block_starts[s] << ',';
    out << "\n};\n\n}  // namespace musicshow::image\n";
    return out.str();
}

// Writes through a temporary name, so a failed run leaves no half-written output.
void write_file(const std::string& path, const std::string& text) {
    std::string temporary = path + ".tmp";
    if (!asset_files::write_file(temporary, text)) throw BuildError("cannot write " + temporary);
    if (std::rename(temporary.c_str(), path.c_str()) != 0) throw BuildError("cannot write " + path);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: imagegen PICTURE PALETTE CLOSING MODULE OUTDIR\n");
        return 2;
    }
    try {
        Bytes picture = read_file(argv[1], kPictureBytes);
        Bytes palette = read_file(argv[2], kPaletteBytes);
        Bytes closing = read_file(argv[3], kClosingScreenBytes);
        Bytes module = read_file(argv[4], 0);
        container::Container music = container::make_container(module);
        Layout layout = arrange(music);
        Bytes image = build_image(layout, music, picture, palette, closing);
        std::string source = image_source(layout, image);
        std::string header = layout_header(layout);
        std::string dir = argv[5];
        write_file(dir + "/image_layout.h", header);
        write_file(dir + "/image.cpp", source);
    } catch (const container::ContainerError& e) {
        std::fprintf(stderr, "imagegen: %s: %s\n", argv[4], e.what());
        return 1;
    } catch (const BuildError& e) {
        std::fprintf(stderr, "imagegen: %s\n", e.what());
        return 1;
    }
    return 0;
}
