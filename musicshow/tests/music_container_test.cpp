// The container producer, the image laid out around it, and our module as outside players
// see it.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "musicshow/data/container.h"
#include "musicshow/tests/music_support.h"

using namespace musicshow;

namespace {

namespace data = musicshow::data;
using Bytes = std::vector<std::uint8_t>;

std::string gen_dir() {
    return MUSICSHOW_GEN;
}

Bytes read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::uint16_t le16(const Bytes& b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}

// A small module: two patterns, samples 1 (looped), 2 (one-shot) and 3 (empty).
struct ModuleBuilder {
    ModuleBuilder() : bytes(1084, 0) {
        std::memcpy(bytes.data(), "little song", 11);
        bytes[950] = 3;
        bytes[952] = 0;
        bytes[953] = 1;
        bytes[954] = 0;
        std::memcpy(bytes.data() + 1080, "M.K.", 4);
        record(1, 50, 0x0F, 40, 10, 20);  // looped: words
        record(2, 30, 0x01, 64, 0, 1);    // one-shot
        record(3, 0, 0, 0, 0, 1);
        for (int p = 0; p < 2; ++p) {
            for (int i = 0; i < 1024; ++i) bytes.push_back(static_cast<std::uint8_t>(p * 7 + i));
        }
        for (int i = 0; i < 100; ++i) bytes.push_back(static_cast<std::uint8_t>(i));
        for (int i = 0; i < 60; ++i) bytes.push_back(static_cast<std::uint8_t>(200 + i));
    }
    void record(int s, int words, int finetune, int volume, int repeat_start, int repeat_words) {
        std::size_t at = 20 + 30 * (s - 1);
        std::string name = "sample " + std::to_string(s);
        std::memcpy(bytes.data() + at, name.data(), name.size());
        bytes[at + 22] = static_cast<std::uint8_t>(words >> 8);
        bytes[at + 23] = static_cast<std::uint8_t>(words);
        bytes[at + 24] = static_cast<std::uint8_t>(finetune);
        bytes[at + 25] = static_cast<std::uint8_t>(volume);
        bytes[at + 26] = static_cast<std::uint8_t>(repeat_start >> 8);
        bytes[at + 27] = static_cast<std::uint8_t>(repeat_start);
        bytes[at + 28] = static_cast<std::uint8_t>(repeat_words >> 8);
        bytes[at + 29] = static_cast<std::uint8_t>(repeat_words);
    }
    Bytes bytes;
};

TEST(Container, ReLaysAModule) {
    data::Container c = data::make_container(ModuleBuilder().bytes);
    const Bytes& info = c.sample_info;
    ASSERT_EQ(info.size(), 1091u);
    EXPECT_EQ(std::string(info.begin(), info.begin() + 7), "SAMINF\xFF");
    EXPECT_EQ(std::string(info.begin() + 7, info.begin() + 18), "little song");
    EXPECT_EQ(info[27], 0xFF);
    struct Header {
        std::uint16_t length;
        std::uint8_t finetune, volume;
        std::uint16_t repeat_start, repeat_length;
    };
    const Header expected[] = {{100, 0x0F, 40, 20, 40}, {60, 0x01, 64, 0, 0}, {0, 0, 0, 0, 0}};
    for (int s = 1; s <= 3; ++s) {
        std::size_t at = 28 + 30 * (s - 1);
        const Header& h = expected[s - 1];
        EXPECT_EQ(std::string(info.begin() + at, info.begin() + at + 8),
                  "sample " + std::to_string(s));
        EXPECT_EQ(le16(info, at + 22), h.length) << s;
        EXPECT_EQ(info[at + 24], h.finetune) << s;
        EXPECT_EQ(info[at + 25], h.volume) << s;
        EXPECT_EQ(le16(info, at + 26), h.repeat_start) << s;
        EXPECT_EQ(le16(info, at + 28), h.repeat_length) << s;
    }
    EXPECT_EQ(info[958] | info[959] | info[960], 0);
    EXPECT_EQ(info[961], 3);
    EXPECT_EQ((Bytes{info[963], info[964], info[965]}), (Bytes{0, 1, 0}));

    ASSERT_EQ(c.patterns.size(), 2048u);
    EXPECT_EQ(c.patterns[1024], 7);
    // Blocks: marker, number, data; an empty sample keeps one 00h byte.
    EXPECT_EQ(c.block_starts[0], 0u);
    EXPECT_EQ(c.block_starts[1], 107u);
    EXPECT_EQ(c.block_starts[2], 174u);
    EXPECT_EQ(std::string(c.sample_blocks.begin() + 107, c.sample_blocks.begin() + 113), "MODSAM");
    EXPECT_EQ(c.sample_blocks[113], 2);
    EXPECT_EQ(c.sample_blocks[114], 200);
    EXPECT_EQ(c.sample_blocks[181], 0);
    EXPECT_EQ(c.sample_blocks.size(), 174u + 7 + 1 + 28 * 8);  // 28 more empty blocks
}

TEST(Container, AddressTablesNameParagraphsAndFirstBytes) {
    data::Container c = data::make_container(ModuleBuilder().bytes);
    Bytes tables = data::address_tables(c, 0x1230, 0x2005);
    EXPECT_EQ(le16(tables, 0), 0x123);
    for (int s = 1; s <= 31; ++s) {
        std::uint32_t block = 0x2005 + c.block_starts[s - 1];
        EXPECT_EQ(le16(tables, 2 * s), block / 16) << s;
        EXPECT_EQ(le16(tables, 64 + 2 * (s - 1)), block % 16 + 7) << s;
    }
}

TEST(Container, RejectsWhatItCannotHold) {
    struct Case {
        const char* what;
        void (*spoil)(Bytes&);
        const char* message;
    };
    const Case cases[] = {
        {"too short", [](Bytes& b) { b.resize(600); }, "shorter than"},
        {"15-sample or 8-channel tag", [](Bytes& b) { std::memcpy(b.data() + 1080, "8CHN", 4); },
         "4-channel, 31-sample"},
        {"song length 0", [](Bytes& b) { b[950] = 0; }, "song length 0"},
        {"song length 129", [](Bytes& b) { b[950] = 129; }, "song length 129"},
        {"pattern 64 in the song", [](Bytes& b) { b[953] = 64; }, "patterns 0 to 63"},
        {"truncated samples", [](Bytes& b) { b.resize(b.size() - 1); }, "truncated"},
        {"volume 65", [](Bytes& b) { b[20 + 25] = 65; }, "volume 65"},
        {"repeat beyond the sample", [](Bytes& b) { b[20 + 27] = 40; }, "repeat ends"},
        {"sample over 64 KB", [](Bytes& b) { b[20 + 22] = 0x80; }, "must end by offset"},
    };
    for (const Case& c : cases) {
        Bytes module = ModuleBuilder().bytes;
        c.spoil(module);
        try {
            data::make_container(module);
            ADD_FAILURE() << c.what << ": accepted";
        } catch (const data::ContainerError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos)
                << c.what << ": " << e.what();
        }
    }
}

TEST(Container, RejectsASampleThatWouldPassTheEndOfItsWindow) {
    ModuleBuilder m;
    m.record(1, 32762, 0, 64, 0, 1);  // 65,524 bytes
    for (int i = 100; i < 65524; ++i) m.bytes.insert(m.bytes.begin() + 1084 + 2048 + i, 0);
    data::Container c = data::make_container(m.bytes);
    EXPECT_NO_THROW(data::address_tables(c, 0, 0));  // first byte at 7: ends at 65,531
    EXPECT_THROW(data::address_tables(c, 0, 1), data::ContainerError);  // at 8: 65,532
}

TEST(ImageTool, BadInputGivesAnErrorAndNoOutput) {
    namespace fs = std::filesystem;
    fs::path dir = fs::temp_directory_path() / "musicshow_imagegen_test";
    fs::remove_all(dir);
    fs::create_directories(dir);
    Bytes module = ModuleBuilder().bytes;
    module[950] = 0;
    std::ofstream(dir / "bad.mod", std::ios::binary)
        .write(reinterpret_cast<const char*>(module.data()), static_cast<long>(module.size()));
    std::string tool = gen_dir() + "/../musicshow_imagegen";
    std::string command = tool + " - - - " + (dir / "bad.mod").string() + " " + dir.string() +
                          " 2>" + (dir / "stderr.txt").string();
    int status = std::system(command.c_str());
    EXPECT_NE(status, 0);
    EXPECT_FALSE(fs::exists(dir / "image.cpp"));
    EXPECT_FALSE(fs::exists(dir / "image_layout.h"));
    Bytes err = read_file((dir / "stderr.txt").string());
    EXPECT_NE(std::string(err.begin(), err.end()).find("song length 0"), std::string::npos);
    fs::remove_all(dir);
}

// --- the image as DOS loads it ----------------------------------------------------------

TEST(Image, PiecesLieWhereTheArrangementPutsThem) {
    using namespace image;
    EXPECT_EQ(PICTURE_MARKERS % 16, 0u);
    EXPECT_EQ(PICTURE_MARKERS, (SAMPLE_INFO + 1091 + 15) / 16 * 16);
    EXPECT_EQ(PATTERN_MARKER, PICTURE_MARKERS + 16);
    EXPECT_EQ(BANDS, PATTERN_MARKER + 16);
    EXPECT_EQ(PATTERNS, BANDS + 3 * BAND_BYTES);
    EXPECT_EQ(SAMPLE_BLOCKS, PATTERNS + 1024 * PATTERN_COUNT);
    EXPECT_EQ(CLOSING_BLOCK % 16, 0u);
    EXPECT_EQ(IMAGE_BYTES, CLOSING_BLOCK + 8010);
    EXPECT_EQ(MUSIC_SEGMENTS + 64, SAMPLE_OFFSETS);
    EXPECT_EQ(SAMPLE_OFFSETS + 62, SAMPLE_INFO);
    auto text = [](std::uint32_t at, std::size_t n) {
        return std::string(bytes + at, bytes + at + n);
    };
    EXPECT_EQ(text(PALETTE_MARKER, 4), "PAL\xFF");
    EXPECT_EQ(text(PICTURE_MARKERS, 8), "PIC\xFFPIC\xFF");
    EXPECT_EQ(text(PATTERN_MARKER, 7), "MODPAT\xFF");
    EXPECT_EQ(text(SAMPLE_INFO, 7), "SAMINF\xFF");
    EXPECT_EQ(text(CLOSING_BLOCK, 5), "ANSI\xFF");
    EXPECT_EQ(text(CLOSING_BLOCK + 8005, 5), "ANSI\xFF");
    for (int s = 1; s <= 31; ++s) {
        EXPECT_EQ(text(SAMPLE_BLOCK[s - 1], 6), "MODSAM");
        EXPECT_EQ(bytes[SAMPLE_BLOCK[s - 1] + 6], s);
    }
    EXPECT_EQ(text(CPU_MESSAGE, 62),
              "Sorry lamer, but it takes a 386 or higher to run this demo!\r\n$");
    EXPECT_EQ(text(VGA_MESSAGE, 57), "Sorry, But a VGA monitor is required to run this demo!\n\r$");
    pc::dos::ProgramImage module = program();
    EXPECT_EQ(module.min_extra_paragraphs, 33);
    EXPECT_EQ(module.max_extra_paragraphs, 33);
    EXPECT_EQ(module.stack_segment, static_cast<std::int32_t>((IMAGE_BYTES + 15) / 16));
    EXPECT_EQ(module.stack_pointer, 0x200);
    ASSERT_EQ(module.relocations.size(), 32u);
    for (int w = 0; w < 32; ++w) EXPECT_EQ(module.relocations[w], MUSIC_SEGMENTS + 2 * w);
}

TEST(Image, RelocatedAddressesReachTheModuleWhereverDosLoadsIt) {
    Bytes module = read_file(gen_dir() + "/music.mod");
    ASSERT_GT(module.size(), 1084u);
    for (std::uint16_t psp : {0x0800, 0x1000, 0x1234, 0x2001}) {
        music_test::Player p(false, psp);
        EXPECT_EQ(load_segment, psp + 0x10);
        EXPECT_EQ(music_segment(0), load_segment + image::PATTERNS / 16);
        Bytes pattern(1024 * 10);
        pc::copy_from(pattern.data(), music_segment(0), 0, pattern.size());
        EXPECT_TRUE(std::equal(pattern.begin(), pattern.end(), module.begin() + 1084)) << psp;
        std::size_t data_at = 1084 + 1024 * 10;
        for (int s = 1; s <= 31; ++s) {
            std::size_t at = 20 + 30 * (s - 1);
            std::size_t length = 2u * (module[at + 22] << 8 | module[at + 23]);
            std::uint16_t first = pc::peekw(load_segment, image::SAMPLE_OFFSETS + 2 * (s - 1));
            EXPECT_GE(first, 7);
            EXPECT_LE(first, 22);
            Bytes sample(length);
            pc::copy_from(sample.data(), music_segment(s), first, length);
            EXPECT_TRUE(std::equal(sample.begin(), sample.end(), module.begin() + data_at))
                << "sample " << s << " at PSP " << psp;
            data_at += length;
        }
    }
}

// --- our module -------------------------------------------------------------------------

TEST(Module, HoldsTenPatternsElevenSamplesAndTheEffectsItShouldUse) {
    Bytes module = read_file(gen_dir() + "/music.mod");
    ASSERT_GT(module.size(), 140000u);
    EXPECT_LT(module.size(), 160000u);
    EXPECT_EQ(std::string(module.begin() + 1080, module.begin() + 1084), "M.K.");
    EXPECT_EQ(module[950], 10);
    for (int i = 0; i < 128; ++i) EXPECT_EQ(module[952 + i], i < 10 ? i : 0) << i;
    int samples = 0;
    std::size_t shortest = 1 << 20, longest = 0;
    for (int s = 1; s <= 31; ++s) {
        std::size_t at = 20 + 30 * (s - 1);
        std::size_t length = 2u * (module[at + 22] << 8 | module[at + 23]);
        if (length == 0) continue;
        ++samples;
        shortest = std::min(shortest, length);
        longest = std::max(longest, length);
    }
    EXPECT_EQ(samples, 11);
    EXPECT_EQ(shortest, 2000u);
    EXPECT_EQ(longest, 38640u);

    std::set<int> effects;
    int period_80 = 0, vibrato_a2 = 0, retrigger_3 = 0;
    for (std::size_t cell = 1084; cell < 1084 + 10 * 1024; cell += 4) {
        int period = (module[cell] & 0x0F) << 8 | module[cell + 1];
        int effect = module[cell + 2] & 0x0F, param = module[cell + 3];
        if (effect != 0 || param != 0) effects.insert(effect == 0xE ? 0xE0 | param >> 4 : effect);
        period_80 += period == 80;
        vibrato_a2 += effect == 4 && param == 0xA2;
        retrigger_3 += effect == 0xE && param == 0x93;
    }
    EXPECT_EQ(effects, (std::set<int>{0x1, 0x2, 0x4, 0xB, 0xC, 0xE9, 0xEB}));
    EXPECT_EQ(period_80, 3);
    EXPECT_GT(vibrato_a2, 0);
    EXPECT_GT(retrigger_3, 0);
}

std::string run(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen((command + " 2>&1").c_str(), "r")) {
        std::array<char, 512> buffer;
        while (std::fgets(buffer.data(), buffer.size(), pipe)) out += buffer.data();
        pclose(pipe);
    }
    return out;
}

// The first word of the value on a player's "Name....: value" (or "Name   : value") line.
std::string field(const std::string& info, const std::string& name) {
    for (std::size_t at = info.find(name); at != std::string::npos; at = info.find(name, at + 1)) {
        std::size_t i = at + name.size();
        while (i < info.size() && (info[i] == '.' || info[i] == ' ')) ++i;
        if (info.compare(i, 2, ": ") != 0) continue;
        i += 2;
        std::size_t end = info.find_first_of(" \t\r\n", i);
        return info.substr(i, end == std::string::npos ? std::string::npos : end - i);
    }
    return {};
}

TEST(Module, OutsidePlayersLoadIt) {
    std::string mod = gen_dir() + "/music.mod";
    if (std::system("command -v openmpt123 >/dev/null") == 0) {
        std::string info = run("openmpt123 --info " + mod);
        EXPECT_NE(info.find("M.K."), std::string::npos) << info;
        EXPECT_EQ(field(info, "Channels"), "4") << info;
        EXPECT_EQ(field(info, "Samples"), "31") << info;
        EXPECT_EQ(field(info, "Orders"), "10") << info;
        EXPECT_EQ(field(info, "Patterns"), "10") << info;
        // 640 rows of 120 ms: every order played once, through to the end.
        const std::string duration = field(info, "Duration");
        EXPECT_TRUE(duration.starts_with("01:16.7") || duration.starts_with("01:16.8")) << info;
    } else if (std::system("command -v xmp >/dev/null") == 0) {
        std::string info = run("xmp --load-only " + mod);
        EXPECT_NE(info.find("Module length: 10 patterns"), std::string::npos) << info;
        EXPECT_EQ(field(info, "Channels"), "4") << info;
        EXPECT_EQ(field(info, "Samples"), "31") << info;
    } else {
        GTEST_SKIP() << "neither openmpt123 nor xmp is installed";
    }
}

}  // namespace
