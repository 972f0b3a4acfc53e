// Writes the intro's embedded data: the backdrop as an IFF FORM PBM picture, its palette
// and the packed list of glyph textures, as a C++ source, and the picture as a file.
//
//   make_assets OUT_DIR [PREVIEW_DIR]
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <limits>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "byterun1.h"
#include "glyphs.h"
#include "picture.h"
#include "tools/asset_files.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using assets::kHeight;
using assets::kWidth;

// The chunk sizes the intro's picture has.
constexpr std::size_t kBodyBytes = 10490;
constexpr std::size_t kBodyPackets = 4150;
constexpr std::size_t kTinyBytes = 1298;
constexpr std::size_t kDppsBytes = 110;
constexpr int kColourRanges = 16;
constexpr int kThumbWidth = 80, kThumbHeight = 50;
constexpr std::size_t kFileBytes = 12994;
constexpr std::uint8_t kBodyLetter = 0x42;
constexpr std::size_t kLiteralWithControl42 = 0x42 + 1;

void put_word(Bytes& out, unsigned v) {
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}

void put_long(Bytes& out, std::uint32_t v) {
    put_word(out, v >> 16);
    put_word(out, v & 0xFFFF);
}

void put_chunk(Bytes& out, const char* id, const Bytes& data) {
    out.insert(out.end(), id, id + 4);
    put_long(out, static_cast<std::uint32_t>(data.size()));
    out.insert(out.end(), data.begin(), data.end());
    if (data.size() & 1) out.push_back(0);
}

std::uint8_t to_eight_bits(std::uint8_t six) {
    return static_cast<std::uint8_t>(six << 2 | six >> 4);
}

assets::Packets encode(const std::vector<std::uint8_t>& pixels, int width, int height,
                       std::size_t avoid_literal = 0) {
    assets::Packets all;
    for (int y = 0; y < height; ++y) {
        auto row = assets::encode_row(&pixels[y * width], width, avoid_literal);
        all.insert(all.end(), row.begin(), row.end());
    }
    return all;
}

// The picture with the most blending between its sky bands that still packs into the body.
assets::Picture choose_picture(Bytes& body) {
    for (int detail = 16; detail >= 0; --detail) {
        assets::Picture picture = assets::draw_backdrop(detail);
        assets::Packets packets = encode(picture.pixels, kWidth, kHeight);
        std::cerr << "detail " << detail << ": " << assets::encoded_size(packets) << " bytes, "
                  << packets.size() << " packets\n";
        if (assets::pad_to(packets, kBodyBytes, kBodyPackets)) {
            body = assets::serialise(packets);
            return picture;
        }
    }
    throw std::runtime_error("no picture packs into the body");
}

// A quarter-size thumbnail: the commonest colour of every 4x4 block.
Bytes thumbnail_chunk(const assets::Picture& picture) {
    std::vector<std::uint8_t> small(kThumbWidth * kThumbHeight);
    for (int ty = 0; ty < kThumbHeight; ++ty) {
        for (int tx = 0; tx < kThumbWidth; ++tx) {
            std::map<std::uint8_t, int> votes;
            for (int y = 0; y < 4; ++y) {
                for (int x = 0; x < 4; ++x)
                    ++votes[picture.pixels[(ty * 4 + y) * kWidth + tx * 4 + x]];
            }
            small[ty * kThumbWidth + tx] =
                std::max_element(votes.begin(), votes.end(), [](auto& a, auto& b) {
                    return a.second < b.second;
                })->first;
        }
    }
    assets::Packets packets = encode(small, kThumbWidth, kThumbHeight, kLiteralWithControl42);
    std::cerr << "thumbnail: " << assets::encoded_size(packets) << " bytes\n";
    if (!assets::pad_to(packets, kTinyBytes - 4, std::numeric_limits<std::size_t>::max(),
                        kLiteralWithControl42)) {
        throw std::runtime_error("the thumbnail does not pack into its chunk");
    }
    Bytes tiny;
    put_word(tiny, kThumbWidth);
    put_word(tiny, kThumbHeight);
    Bytes data = assets::serialise(packets);
    tiny.insert(tiny.end(), data.begin(), data.end());
    return tiny;
}

Bytes header_chunk() {
    Bytes b;
    put_word(b, kWidth);
    put_word(b, kHeight);
    put_word(b, 0);    // x
    put_word(b, 0);    // y
    b.push_back(8);    // planes
    b.push_back(0);    // masking
    b.push_back(1);    // ByteRun1
    b.push_back(0);    // pad
    put_word(b, 255);  // transparent colour
    b.push_back(5);    // aspect 5:6
    b.push_back(6);
    put_word(b, kWidth);
    put_word(b, kHeight);
    return b;
}

// Page state of the paint program: the page size and otherwise zeros.
Bytes page_state_chunk() {
    Bytes b;
    put_word(b, 1);
    put_word(b, kWidth);
    put_word(b, kHeight);
    b.resize(kDppsBytes, 0);
    return b;
}

Bytes colour_range_chunk(int n) {
    Bytes b;
    put_word(b, 0);       // pad
    put_word(b, 0x0AAA);  // rate
    put_word(b, 0);       // flags: off
    b.push_back(static_cast<std::uint8_t>(n * 16));
    b.push_back(static_cast<std::uint8_t>(n * 16 + 15));
    return b;
}

Bytes build_iff(const assets::Picture& picture, const Bytes& body) {
    Bytes cmap;
    for (const assets::Rgb& c : picture.palette) {
        for (std::uint8_t v : {c.r, c.g, c.b}) cmap.push_back(to_eight_bits(v));
    }
    Bytes form = {'P', 'B', 'M', ' '};
    put_chunk(form, "BMHD", header_chunk());
    put_chunk(form, "CMAP", cmap);
    put_chunk(form, "DPPS", page_state_chunk());
    for (int i = 0; i < kColourRanges; ++i) put_chunk(form, "CRNG", colour_range_chunk(i));
    put_chunk(form, "TINY", thumbnail_chunk(picture));
    put_chunk(form, "BODY", body);
    Bytes file;
    put_chunk(file, "FORM", form);
    if (file.size() != kFileBytes)
        throw std::runtime_error("picture is " + std::to_string(file.size()) + " bytes");
    std::size_t body_id = file.size() - kBodyBytes - 8;
    if (std::find(file.begin() + 816, file.begin() + static_cast<long>(body_id), kBodyLetter) !=
        file.begin() + static_cast<long>(body_id)) {
        throw std::runtime_error("a 42h lies between the palette and the body");
    }
    return file;
}

void write_array(std::ostream& out, const char* type, const char* name, const Bytes& bytes) {
    out << "const " << type << ' ' << name << " = {";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        out << (i % 16 ? " " : "\n    ") << static_cast<int>(bytes[i]) << ',';
    }
    out << "\n};\n\n";
}

bool write_ppm(const std::filesystem::path& path, int w, int h,
               const std::vector<std::uint8_t>& pixels, const assets::Palette& palette) {
    std::string out = "P6\n" + std::to_string(w) + ' ' + std::to_string(h) + "\n255\n";
    for (std::uint8_t p : pixels) {
        for (std::uint8_t v : {palette[p].r, palette[p].g, palette[p].b})
            out.push_back(static_cast<char>(to_eight_bits(v)));
    }
    return asset_files::write_file(path.string(), out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: make_assets OUT_DIR [PREVIEW_DIR]\n";
        return 2;
    }
    try {
        std::filesystem::path out_dir = argv[1];
        Bytes body;
        assets::Picture picture = choose_picture(body);
        assets::add_texture_ramps(picture.palette);
        std::set<std::uint8_t> used(picture.pixels.begin(), picture.pixels.end());
        std::cerr << "colours used: " << used.size() << '\n';
        Bytes iff = build_iff(picture, body);

        Bytes palette, list;
        for (const assets::Rgb& c : picture.palette) palette.insert(palette.end(), {c.r, c.g, c.b});
        std::vector<assets::Texture> textures;
        for (int n = 1; n <= 4; ++n) {
            textures.push_back(assets::draw_glyph_texture(n));
            const assets::Texture& t = textures.back();
            std::cerr << "texture " << n << ": " << t.width << 'x' << t.height << ", "
                      << t.transparent_share() * 100 << " % transparent\n";
            list.push_back(static_cast<std::uint8_t>(t.width));
            list.push_back(static_cast<std::uint8_t>(t.height));
            list.insert(list.end(), t.pixels.begin(), t.pixels.end());
        }

        std::ostringstream source;
        source << "// Written by make_assets.\n#include \"texintro/assets.h\"\n\nnamespace "
                  "texintro {\n\n";
        write_array(source, "std::array<std::uint8_t, BACKDROP_IFF_SIZE>", "backdrop_iff", iff);
        write_array(source, "DacPalette", "backdrop_palette", palette);
        write_array(source, "std::array<std::uint8_t, TEXTURE_LIST_SIZE>", "texture_list", list);
        source << "}  // namespace texintro\n";
        std::filesystem::create_directories(out_dir);
        if (!asset_files::write_file((out_dir / "backdrop.iff").string(), iff) ||
            !asset_files::write_file((out_dir / "texintro_assets.cpp").string(), source.str()))
            return 1;

        if (argc > 2) {
            std::filesystem::path preview = argv[2];
            std::filesystem::create_directories(preview);
            if (!write_ppm(preview / "backdrop.ppm", kWidth, kHeight, picture.pixels,
                           picture.palette))
                return 1;
            for (int n = 1; n <= 4; ++n) {
                assets::Texture t = textures[n - 1];
                for (std::uint8_t& p : t.pixels) p = p ? p : assets::kPanelColour;
                if (!write_ppm(preview / ("texture" + std::to_string(n) + ".ppm"), t.width,
                               t.height, t.pixels, picture.palette))
                    return 1;
            }
        }
    } catch (const std::exception& e) {
        std::cerr << "make_assets: " << e.what() << '\n';
        return 1;
    }
    return 0;
}
