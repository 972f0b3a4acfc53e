// Whole runs of the show without sound: start-up checks, the picture and its fades, the
// closing screen, and what the memory check chooses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "musicshow/tests/show_run.h"
#include "pc/vga/scanout.h"

using namespace musicshow;

namespace {

using show_test::join;
using show_test::repeat;
using show_test::ShowRun;
using Tokens = std::vector<std::string>;

constexpr std::uint16_t kDmaBufferParagraphs = 2 * HALF_BUFFER_BYTES / 16;

Tokens concat(std::initializer_list<Tokens> parts) {
    Tokens all;
    for (const Tokens& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Where `expected` starts in `tokens`, checked token by token.
void expect_at(const Tokens& tokens, std::size_t at, const Tokens& expected, const char* what) {
    ASSERT_LE(at + expected.size(), tokens.size()) << what;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        ASSERT_EQ(tokens[at + i], expected[i])
            << what << ", token " << i
            << "; around it: " << join(tokens, at + (i > 3 ? i - 3 : 0), 8);
    }
}

std::size_t find(const Tokens& tokens, const std::string& token, std::size_t from = 0) {
    auto it = std::find(tokens.begin() + static_cast<std::ptrdiff_t>(from), tokens.end(), token);
    return static_cast<std::size_t>(it - tokens.begin());
}

std::string message(std::uint32_t at) {
    std::string text;
    for (std::uint32_t i = at; image::bytes[i] != '$'; ++i)
        text += static_cast<char>(image::bytes[i]);
    return text;
}

// The text screen `before` with `text` typed at `cursor` as the console types it.
std::vector<std::uint8_t> typed(std::vector<std::uint8_t> before, std::pair<int, int> cursor,
                                const std::string& text) {
    auto [column, row] = cursor;
    for (char ch : text) {
        if (ch == '\r') {
            column = 0;
        } else if (ch == '\n') {
            ++row;
        } else {
            before.at(2 * (row * 80 + column++)) = static_cast<std::uint8_t>(ch);
        }
    }
    return before;
}

// The standard show: Esc once the picture is in, a key once the closing screen is up.
ShowRun& standard_keys(ShowRun& run) {
    run.key_at(4, pc::scan::kEsc);
    run.key_at(9, pc::scan::kSpace);
    return run;
}

pc::BoardConfig with_cpu(pc::Cpu cpu) {
    pc::BoardConfig config = show_test::silent_board();
    config.machine.cpu = cpu;
    return config;
}

TEST(ShowStartup, OlderProcessorsGetTheMessageAndCode255WithNothingTouched) {
    for (pc::Cpu cpu : {pc::Cpu::i8086, pc::Cpu::i80186, pc::Cpu::i80286}) {
        SCOPED_TRACE(static_cast<int>(cpu));
        ShowRun run(with_cpu(cpu));
        auto vectors = run.vectors();
        auto dac = run.dac();
        auto screen = run.text_memory(4000);
        auto cursor = run.cursor();
        const std::string text = "Sorry lamer, but it takes a 386 or higher to run this demo!\r\n";
        EXPECT_EQ(run.run(), 255);
        EXPECT_EQ(run.console(), text);
        EXPECT_EQ(run.vectors(), vectors);
        EXPECT_EQ(run.dac(), dac);
        EXPECT_EQ(run.text_memory(4000), typed(screen, cursor, text)) << "the message alone";
        EXPECT_EQ(run.script(), (Tokens{"INT21:09", "INT21:4C"}));
        EXPECT_EQ(run.calls(0x21, 0x4C).at(0).in.ax, 0x4CFF);
    }
}

TEST(ShowStartup, OnlyAVgaDisplayPassesTheDisplayCheck) {
    struct Case {
        pc::vga::Display display;
        bool passes;
    };
    for (Case c : {Case{pc::vga::Display::vga, true}, Case{pc::vga::Display::vga_mono, true},
                   Case{pc::vga::Display::ega, false}, Case{pc::vga::Display::none, false}}) {
        SCOPED_TRACE(static_cast<int>(c.display));
        pc::BoardConfig config = show_test::silent_board();
        config.display = c.display;
        ShowRun run(config);
        standard_keys(run);
        auto vectors = run.vectors();
        auto dac = run.dac();
        auto screen = run.text_memory(4000);
        auto cursor = run.cursor();
        int code = run.run();
        if (c.passes) {
            EXPECT_EQ(code, 0);
            EXPECT_EQ(run.console(), "");
            continue;
        }
        const std::string text = "Sorry, But a VGA monitor is required to run this demo!\n\r";
        EXPECT_EQ(code, 1);
        EXPECT_EQ(run.console(), text);
        EXPECT_EQ(run.script(), (Tokens{"INT10:1A00", "INT21:09", "INT21:4C"}));
        EXPECT_EQ(run.vectors(), vectors);
        EXPECT_EQ(run.dac(), dac);
        EXPECT_EQ(run.text_memory(4000), typed(screen, cursor, text)) << "the message alone";
    }
}

TEST(ShowImage, MessagesAndMarkersLieWhereTheProgramLooks) {
    EXPECT_EQ(message(image::CPU_MESSAGE) + "$",
              std::string("Sorry lamer, but it takes a 386 or higher to run this demo!\r\n$"));
    EXPECT_EQ(message(image::VGA_MESSAGE),
              "Sorry, But a VGA monitor is required to run this demo!\n\r");
    EXPECT_EQ(std::memcmp(image::bytes + image::PALETTE_MARKER, "PAL\xFF", 4), 0);
    EXPECT_EQ(image::PICTURE_PALETTE, image::PALETTE_MARKER + 4);
    EXPECT_EQ(std::memcmp(image::bytes + image::PICTURE_MARKERS, "PIC\xFFPIC\xFF", 8), 0);
    EXPECT_EQ(std::memcmp(image::bytes + image::PATTERN_MARKER, "MODPAT\xFF", 7), 0);
    EXPECT_EQ(image::BANDS % 16, 0u);
    EXPECT_EQ(image::CLOSING_BLOCK % 16, 0u);
    EXPECT_EQ(std::memcmp(image::bytes + image::CLOSING_BLOCK, "ANSI\xFF", 5), 0);
    EXPECT_EQ(std::memcmp(image::bytes + image::CLOSING_BLOCK + 8005, "ANSI\xFF", 5), 0);
    EXPECT_EQ(image::CLOSING_BLOCK + 8010, image::IMAGE_BYTES) << "the block closes the image";
    EXPECT_EQ(image::bytes[image::PICTURE_PALETTE], 0);  // entry 0 is black
    EXPECT_EQ(image::bytes[image::PICTURE_PALETTE + 1], 0);
    EXPECT_EQ(image::bytes[image::PICTURE_PALETTE + 2], 0);
}

TEST(ShowImage, PictureAndClosingScreenKeepTheirShape) {
    const std::uint8_t* palette = image::bytes + image::PICTURE_PALETTE;
    EXPECT_TRUE(std::all_of(palette, palette + 768, [](std::uint8_t v) { return v <= 63; }));
    const std::uint8_t* picture = image::bytes + image::BANDS;
    std::vector<bool> used(256);
    for (int i = 0; i < 360 * 480; ++i) used[picture[i]] = true;
    EXPECT_EQ(std::count(used.begin(), used.end(), true), 157);
    EXPECT_TRUE(used[0]) << "black entry 0 is drawn";

    const std::uint8_t* closing = image::bytes + image::CLOSING_SCREEN;
    auto cell = [&](int row, int column) { return closing + 2 * (80 * row + column); };
    for (int row : {48, 49}) {
        for (int column = 0; column < 80; ++column) EXPECT_EQ(cell(row, column)[0], ' ') << row;
    }
    for (int row : {26, 38}) EXPECT_EQ(cell(row, 40)[0], 0xFA) << "dotted rule on row " << row;
    int on_grey = 0, coloured = 0;
    for (int i = 0; i < 4000; ++i) {
        std::uint8_t attribute = closing[2 * i + 1];
        if (attribute == 0x78 || attribute == 0x7F) {
            ++on_grey;
            EXPECT_LT(i / 80, 25) << "light grey backgrounds only in the art";
        } else if (attribute != 0x07 && attribute != 0x08 && attribute != 0x0F) {
            ++coloured;
        }
    }
    EXPECT_GT(on_grey, 0);
    EXPECT_GT(coloured, 0);
    EXPECT_LT(coloured, 100);
}

// The whole road of a silent show, as the program's own port accesses and service calls.
TEST(SilentShow, RunsTheWholeRoadInOrder) {
    ShowRun run(show_test::silent_board());
    standard_keys(run);
    auto vectors = run.vectors();
    auto masks = std::pair{run.machine->pic().mask(0), run.machine->pic().mask(1)};
    pc::FarPtr keyboard_vector = run.machine->vector(9), during_show, after_slide;
    run.at(3.9, [&] { during_show = run.machine->vector(9); });
    run.at(8.9, [&] { after_slide = run.machine->vector(9); });
    ASSERT_EQ(run.run(), 0);
    Tokens s = run.script();
    EXPECT_EQ(during_show, (pc::FarPtr{KEYBOARD_FILTER_OFFSET, run.process.load_segment}));
    EXPECT_EQ(after_slide, keyboard_vector);
    EXPECT_EQ(std::pair(run.machine->pic().mask(0), run.machine->pic().mask(1)), masks);

    Tokens fade_out_screen = concat({{"R", "D0:768"}, repeat({"R", "W0:768"}, 64)});
    Tokens mode_x = {"INT10:0012", "INT10:0013", "3C4:04=06", "3C4:00=01", "3C2=E7",    "3C2=E7",
                     "3C4:00=03",  "3D4:11?",
                     "3D4:11=0E",  // mode 13h leaves 8Eh: the protection bit cleared
                     "3D4:00=6B",  "3D4:01=59",  "3D4:02=5A", "3D4:03=8E", "3D4:04=5E", "3D4:05=8A",
                     "3D4:06=0D",  "3D4:07=3E",  "3D4:09=40", "3D4:10=EA", "3D4:11=AC", "3D4:12=DF",
                     "3D4:13=2D",  "3D4:14=00",  "3D4:15=E7", "3D4:16=06", "3D4:17=E3"};
    Tokens blacken = {"R", "W0:384", "R", "W128:384"};
    Tokens bands = repeat({"3CE:05?", "3CE:05=40", "3C4:02", "MAP:57600", "3C4:02=0F"}, 3);
    Tokens fade_in = repeat({"R", "W0:768"}, 64);
    Tokens fade_split =
        concat({{"R", "D0:384", "R", "D128:384"}, repeat({"R", "W0:384", "R", "W128:384"}, 64)});
    Tokens picture =
        concat({{"INT10:1A00"}, fade_out_screen, mode_x, blacken, bands, fade_in, {"INT21:4A"}});
    expect_at(s, 0, picture, "checks and picture");

    std::size_t esc = find(s, "INT16:00", picture.size());
    for (std::size_t i = picture.size(); i < esc; ++i) ASSERT_EQ(s[i], "INT16:11") << i;
    Tokens closing = concat({fade_split,
                             {"INT10:0003", "INT10:0500", "INT10:1202", "INT10:1112", "3D4:0A=20"},
                             repeat({"R"}, 51),
                             {"INT16:00"},
                             fade_split,
                             {"INT10:0003", "INT21:4C"}});
    expect_at(s, esc + 1, closing, "closing");
    EXPECT_EQ(s.size(), esc + 1 + closing.size());
    EXPECT_EQ(run.calls(0x10, 0x12).at(0).in.bx & 0xFF, 0x30);
    EXPECT_EQ(run.calls(0x10, 0x11).at(0).in.bx & 0xFF, 0x00);
    EXPECT_EQ(run.calls(0x21, 0x4C).at(0).in.ax & 0xFF, 0);
    EXPECT_EQ(run.vectors(), vectors) << "vector 9 and all others as before";
}

// Every DAC value goes down by one per step to 0, or up by one to its target.
TEST(SilentShow, FadesStepEveryValueByOne) {
    ShowRun run(show_test::silent_board());
    standard_keys(run);
    ASSERT_EQ(run.run(), 0);
    std::vector<std::vector<std::uint8_t>> bursts;  // DAC data bytes, burst by burst
    char kind = 0;
    for (const pc::PortAccess& a : run.machine->port_trace()) {
        if (a.write && (a.port == 0x3C8 || a.port == 0x3C7)) {
            bursts.emplace_back();
            kind = a.port == 0x3C8 ? 'W' : 'D';
        } else if (a.port == 0x3C9 && !bursts.empty() && (a.write == (kind == 'W'))) {
            bursts.back().push_back(a.value);
        }
    }
    // Bursts: 1 read + 64 writes (screen fade), 2 black halves, 64 writes (fade in), then
    // 2 reads + 128 halves twice.
    ASSERT_EQ(bursts.size(), 1u + 64 + 2 + 64 + 130 + 130);
    const std::vector<std::uint8_t>& dos_screen = bursts[0];
    ASSERT_EQ(dos_screen.size(), 768u);
    EXPECT_NE(std::count(dos_screen.begin(), dos_screen.end(), 63), 0) << "white is there";
    for (int k = 1; k <= 64; ++k) {
        for (int i = 0; i < 768; ++i) {
            ASSERT_EQ(bursts[k][i], std::max(0, dos_screen[i] - k))
                << "step " << k << " byte " << i;
        }
    }
    for (int half = 0; half < 2; ++half) {
        const auto& black = bursts[65 + half];
        EXPECT_EQ(std::count(black.begin(), black.end(), 0), 384);
    }
    const std::uint8_t* target = image::bytes + image::PICTURE_PALETTE;
    for (int k = 1; k <= 64; ++k) {
        for (int i = 0; i < 768; ++i) {
            ASSERT_EQ(bursts[66 + k][i], std::min<int>(target[i], k))
                << "step " << k << " byte " << i;
        }
    }
    EXPECT_EQ(std::memcmp(bursts[130].data(), target, 768), 0) << "the DAC holds picture_palette";
    for (std::size_t first : {131u, 261u}) {
        std::vector<std::uint8_t> start = bursts[first];
        start.insert(start.end(), bursts[first + 1].begin(), bursts[first + 1].end());
        ASSERT_EQ(start.size(), 768u);
        for (int k = 1; k <= 64; ++k) {
            const auto& low = bursts[first + 2 * k];
            const auto& high = bursts[first + 2 * k + 1];
            for (int i = 0; i < 768; ++i) {
                int got = i < 384 ? low[i] : high[i - 384];
                ASSERT_EQ(got, std::max(0, start[i] - k))
                    << "split fade " << first << " step " << k;
            }
        }
    }
    EXPECT_EQ(std::memcmp(bursts[131].data(), target, 384), 0) << "the picture fades out";
}

TEST(SilentShow, PictureLandsInEveryPlaneOffsetOnceWhileTheDacIsBlack) {
    ShowRun run(show_test::silent_board());
    standard_keys(run);
    std::vector<std::uint8_t> dac_at_esc;
    pc::vga::Frame frame;
    run.at(3.9, [&] {
        dac_at_esc = run.dac();
        frame = pc::vga::scan_out(*run.machine);
    });
    ASSERT_EQ(run.run(), 0);

    std::vector<int> count(4 * 43200, 0);
    std::vector<std::uint32_t> order;
    for (const show_test::VideoWrite& w : run.tap->writes) {
        if (w.address >= 0xB0000) continue;
        std::uint32_t offset = w.address - 0xA0000;
        ASSERT_LT(offset, 43200u);
        int plane = w.map_mask == 1   ? 0
                    : w.map_mask == 2 ? 1
                    : w.map_mask == 4 ? 2
                    : w.map_mask == 8 ? 3
                                      : -1;
        ASSERT_GE(plane, 0) << "map mask " << int{w.map_mask};
        ++count[plane * 43200 + offset];
        order.push_back(offset);
    }
    EXPECT_EQ(std::count(count.begin(), count.end(), 1), 4 * 43200);
    ASSERT_EQ(order.size(), 172800u);
    EXPECT_EQ(order[57600], 14400u);
    EXPECT_EQ(order[115200], 28800u);

    const std::uint8_t* palette = image::bytes + image::PICTURE_PALETTE;
    EXPECT_EQ(std::memcmp(dac_at_esc.data(), palette, 768), 0);
    ASSERT_EQ(frame.width, 360);
    ASSERT_EQ(frame.height, 480);
    const std::uint8_t* picture = image::bytes + image::BANDS;
    for (int i = 0; i < 360 * 480; ++i) {
        const std::uint8_t* e = palette + 3 * picture[i];
        auto widen = [](std::uint32_t v) { return (v << 2) | (v >> 4); };
        std::uint32_t rgb = widen(e[0]) << 16 | widen(e[1]) << 8 | widen(e[2]);
        ASSERT_EQ(frame.pixels[i], rgb) << "pixel " << i % 360 << "," << i / 360;
    }
}

TEST(SilentShow, ClosingScreenRisesOneRowPerRetraceIn80x50) {
    ShowRun run(show_test::silent_board());
    standard_keys(run);
    std::uint8_t cursor_start = 0, rows = 0;
    std::vector<std::uint8_t> shown;
    run.at(8.9, [&] {
        cursor_start = run.vga->crtc(0x0A);
        rows = run.machine->memory().read(0x484) + 1;
        shown = run.text_memory();
    });
    ASSERT_EQ(run.run(), 0);
    const std::uint8_t* closing = image::bytes + image::CLOSING_SCREEN;
    EXPECT_EQ(cursor_start, 0x20);
    EXPECT_EQ(rows, 50);
    EXPECT_EQ(std::memcmp(shown.data(), closing, 8000), 0);
    EXPECT_EQ(run.machine->memory().read(0x484) + 1, 25) << "80x25 at the end";

    std::vector<std::uint32_t> starts;  // where each 8,000-byte copy began
    std::uint32_t expected_next = 0;
    std::size_t run_length = 0;
    for (const show_test::VideoWrite& w : run.tap->writes) {
        if (w.address < 0xB8000) continue;
        if (run_length == 0 || w.address != expected_next) {
            starts.push_back(w.address - 0xB8000);
            run_length = 0;
        }
        ++run_length;
        expected_next = w.address + 1;
    }
    ASSERT_EQ(starts.size(), 51u);
    for (int k = 0; k <= 50; ++k) EXPECT_EQ(starts[k], 8000u - 160u * k) << "step " << k;
}

TEST(ShowMemory, TheBlockIsEnlargedForTheBufferOrTheShowGoesSilent) {
    const std::uint32_t image_paragraphs = image::IMAGE_PARAGRAPHS;
    const std::uint16_t psp = 0x1000;
    const std::uint32_t buffer_end =
        psp + 0x10 + image_paragraphs + STACK_PARAGRAPHS + kDmaBufferParagraphs;
    // Room for the loaded image and its stack, not for the buffer.
    const std::uint32_t short_kib = (psp + 0x10 + image_paragraphs + 33 + 64) / 64 + 1;
    ASSERT_LT(short_kib * 64, buffer_end);
    struct Case {
        std::uint32_t kib;
        bool enlarged;
    };
    for (Case c : {Case{640, true}, Case{short_kib, false}}) {
        SCOPED_TRACE(c.kib);
        pc::BoardConfig config;
        config.machine.memory_kib = c.kib;
        ShowRun run(config);
        ASSERT_EQ(run.process.psp, psp);
        standard_keys(run);
        ASSERT_EQ(run.run(), 0);
        auto resize = run.calls(0x21, 0x4A);
        ASSERT_EQ(resize.size(), 1u);
        EXPECT_EQ(resize[0].in.es, psp);
        EXPECT_EQ(resize[0].in.bx, buffer_end - psp);
        EXPECT_EQ(resize[0].out.carry(), !c.enlarged);
        if (c.enlarged) {
            EXPECT_GE(run.machine->device<pc::dos::Dos>()->block_size(psp), buffer_end - psp);
        } else {
            for (const pc::PortAccess& a : run.machine->port_trace()) {
                ASSERT_FALSE(a.port >= 0x210 && a.port <= 0x26F) << "sound card port " << a.port;
            }
        }
    }
}

}  // namespace
