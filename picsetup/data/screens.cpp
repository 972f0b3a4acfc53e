#include "picsetup/data/screens.h"

#include <string_view>

namespace screens {

namespace {

constexpr std::uint8_t FULL = 0xDB, LOWER = 0xDC, UPPER = 0xDF;
constexpr std::uint8_t LIGHT_SHADE = 0xB0, SHADE = 0xB1, DARK_SHADE = 0xB2;
constexpr std::uint8_t LINE = 0xC4;

// Cells counted from 0; the set-up screen's layout counts from 1 and converts.
struct Screen {
    TextScreen cells{};
    Screen() {
        for (int i = 0; i < 2000; ++i) put(i / 80, i % 80, ' ', 0x0F);
    }
    void put(int row, int column, std::uint8_t ch, std::uint8_t attribute) {
        if (row < 0 || row >= 25 || column < 0 || column >= 80) return;
        cells[(row * 80 + column) * 2] = ch;
        cells[(row * 80 + column) * 2 + 1] = attribute;
    }
    std::uint8_t ch(int row, int column) const { return cells[(row * 80 + column) * 2]; }
    void text(int row, int column, std::string_view s, std::uint8_t attribute) {
        for (std::size_t i = 0; i < s.size(); ++i)
            put(row, column + int(i), static_cast<std::uint8_t>(s[i]), attribute);
    }
    void run(int row, int first, int last, std::uint8_t ch, std::uint8_t attribute) {
        for (int c = first; c <= last; ++c) put(row, c, ch, attribute);
    }
};

// The group's letters on a 7x7 grid.
struct Letter {
    char name;
    const char* rows[7];
};
constexpr Letter LETTERS[] = {
    {'L', {"XX.....", "XX.....", "XX.....", "XX.....", "XX.....", "XX.....", "XXXXXXX"}},
    {'U', {"XX...XX", "XX...XX", "XX...XX", "XX...XX", "XX...XX", "XX...XX", ".XXXXX."}},
    {'M', {"XX...XX", "XXX.XXX", "XXXXXXX", "XX.X.XX", "XX...XX", "XX...XX", "XX...XX"}},
    {'E', {"XXXXXXX", "XX.....", "XX.....", "XXXXX..", "XX.....", "XX.....", "XXXXXXX"}},
    {'N', {"XX...XX", "XXX..XX", "XXXX.XX", "XX.XXXX", "XX..XXX", "XX...XX", "XX...XX"}},
};
constexpr int LETTER_WIDTH = 7;

const Letter& letter(char name) {
    for (const Letter& l : LETTERS) {
        if (l.name == name) return l;
    }
    return LETTERS[0];
}

// Block letters of half-block cells: a column a grid cell, two pixel rows a text row, the
// grid's 7 rows stretched to `text_rows`. `paint` gives each lit cell its character and
// attribute from the text row and what the cell holds (FULL, UPPER or LOWER).
template <class Paint>
void block_word(Screen& s, std::string_view word, int top, int left, int text_rows, int gap,
                Paint paint) {
    for (std::size_t i = 0; i < word.size(); ++i) {
        const Letter& l = letter(word[i]);
        int column0 = left + int(i) * (LETTER_WIDTH + gap);
        for (int r = 0; r < text_rows; ++r) {
            for (int c = 0; c < LETTER_WIDTH; ++c) {
                auto on = [&](int pixel_row) {
                    return l.rows[pixel_row * 7 / (text_rows * 2)][c] == 'X';
                };
                bool upper = on(r * 2), lower = on(r * 2 + 1);
                if (!upper && !lower) continue;
                std::uint8_t kind = upper && lower ? FULL : upper ? UPPER : LOWER;
                auto [ch, attribute] = paint(r, kind);
                s.put(top + r, column0 + c, ch, attribute);
            }
        }
    }
}

struct Cell {
    std::uint8_t ch, attribute;
};

// A horizontal rule, darker toward its ends.
void shaded_rule(Screen& s, int row) {
    s.run(row, 0, 79, LINE, 0x0F);
    s.run(row, 2, 9, LINE, 0x07);
    s.run(row, 70, 77, LINE, 0x07);
    s.put(row, 0, LINE, 0x08);
    s.put(row, 79, LINE, 0x08);
    s.put(row, 1, LINE, 0x07);
    s.put(row, 78, LINE, 0x07);
}

}  // namespace

TextScreen setup() {
    Screen s;
    // Rows and columns below count from 0: the layout's row 1 is row 0 here.
    shaded_rule(s, 0);
    shaded_rule(s, 5);
    s.run(2, 0, 10, LINE, 0x08);  // the rule runs on beside the logo
    s.run(2, 68, 79, LINE, 0x08);
    block_word(s, "LUMEN", 1, 16, 4, 3, [](int r, std::uint8_t kind) {
        if (r == 0) return Cell{kind, 0x0F};
        if (r == 1) return kind == FULL ? Cell{UPPER, 0x4C} : Cell{kind, 0x04};
        return Cell{kind, 0x04};
    });

    s.run(6, 0, 79, LINE, 0x08);
    s.text(6, 30, "= Picture Setup =", 0x07);
    s.text(6, 32, "Picture Setup", 0x0F);

    // The panel: a textured grey plate with dark edges.
    s.run(8, 0, 79, LOWER, 0x08);
    for (int row = 9; row <= 21; ++row) {
        s.run(row, 0, 79, SHADE, 0x78);
        s.put(row, 0, LIGHT_SHADE, 0x08);
        s.put(row, 1, SHADE, 0x08);
        s.put(row, 78, SHADE, 0x08);
        s.put(row, 79, LIGHT_SHADE, 0x08);
    }
    s.run(22, 0, 79, UPPER, 0x08);
    s.put(22, 39, UPPER, 0x0F);
    s.put(8, 39, LOWER, 0x0F);

    // The title box, lit from the top left.
    s.put(9, 11, 0xDA, 0x70);
    s.run(9, 12, 66, LINE, 0x70);
    s.put(9, 67, 0xBF, 0x78);
    s.put(10, 11, 0xB3, 0x70);
    s.run(10, 12, 66, ' ', 0x71);
    s.put(10, 67, 0xB3, 0x78);
    s.put(11, 11, 0xC0, 0x70);
    s.run(11, 12, 66, LINE, 0x78);
    s.put(11, 67, 0xD9, 0x78);
    const std::string_view title = "Lumen Picture Loader Setup \xFE Coded by Tarvik";
    s.text(10, 13 + (53 - int(title.size())) / 2, title, 0x71);

    // The message frame, its interior left blank for the system check.
    s.run(12, 4, 77, LOWER, 0x78);
    s.run(20, 4, 77, UPPER, 0x78);
    for (int row = 13; row <= 19; ++row) {
        s.put(row, 4, DARK_SHADE, 0x78);
        s.put(row, 5, FULL, 0x08);
        s.run(row, 6, 73, ' ', 0x08);
        s.run(row, 74, 76, FULL, 0x08);
        s.put(row, 77, DARK_SHADE, 0x78);
    }
    return s.cells;
}

TextScreen closing() {
    Screen s;
    // The letters on rows 1-7, and their reflection fading out below them.
    block_word(s, "LUMEN", 1, 20, 7, 1, [](int r, std::uint8_t kind) {
        if (r == 2 && kind == FULL) return Cell{UPPER, 0x7F};
        if (r == 4 && kind == FULL) return Cell{UPPER, 0x3B};
        std::uint8_t attribute = r < 2 ? 0x0F : r < 4 ? 0x07 : r < 6 ? 0x0B : 0x03;
        return Cell{kind, attribute};
    });
    constexpr std::uint8_t REFLECTION[] = {DARK_SHADE, DARK_SHADE,  SHADE,
                                           SHADE,      LIGHT_SHADE, LIGHT_SHADE};
    for (int k = 0; k < 6; ++k) {
        for (int column = 19; column <= 59; ++column) {
            if (s.ch(7 - k, column) == ' ') continue;
            s.put(8 + k, column, REFLECTION[k], k < 2 ? 0x03 : 0x08);
        }
    }
    s.text(14, 33, "<< ", 0x08);
    s.text(14, 36, "Lumen", 0x0B);
    s.text(14, 41, " >>", 0x08);

    for (int row : {15, 18}) {
        s.run(row, 0, 79, LINE, 0x08);
        s.run(row, 0, 3, LINE, 0x0A);
        s.run(row, 4, 7, LINE, 0x02);
        s.run(row, 72, 75, LINE, 0x02);
        s.run(row, 76, 79, LINE, 0x0A);
    }
    struct Credit {
        std::string_view role, dots, name;
    };
    const Credit credits[] = {{"Code", " ......... ", "Tarvik"}, {"Graphics", " ..... ", "Osprey"}};
    for (int i = 0; i < 2; ++i) {
        int column = 25;
        s.text(16 + i, column, credits[i].role, 0x07);
        column += int(credits[i].role.size());
        s.text(16 + i, column, credits[i].dots, 0x08);
        column += int(credits[i].dots.size());
        s.text(16 + i, column, credits[i].name, 0x0F);
        column += int(credits[i].name.size());
        s.text(16 + i, column, " /LMN", 0x05);
    }
    return s.cells;
}

}  // namespace screens
