#include "command/cmdline.h"

#include <cstring>

namespace command {

namespace {

bool blank(char c) {
    return c == ' ' || c == '\t';
}

// Where a redirection's file name ends.
bool name_end(char c) {
    return blank(c) || c == '<' || c == '>' || c == '|';
}

std::string_view skip_blanks(std::string_view text) {
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    return text;
}

}  // namespace

bool name_separator(char c) {
    return blank(c) || std::strchr("/,;=+", c) != nullptr;
}

bool argument_separator(char c) {
    return blank(c) || std::strchr(",;=", c) != nullptr;
}

std::optional<std::string_view> line_after_switch(std::string_view tail) {
    tail = skip_blanks(tail);
    if (tail.size() < 2 || tail[0] != '/' || (tail[1] != 'C' && tail[1] != 'c')) {
        return std::nullopt;
    }
    return tail.substr(2);
}

std::string parse_line(std::string_view line, CommandLine& parsed) {
    parsed = {};
    if (line.size() > LONGEST_TAIL) return "Line too long";
    for (char c : line) {  // redirections' file names included
        if (static_cast<unsigned char>(c) < 0x20 && c != '\t') return "Invalid character in line";
        if (c == '"') return "Quotes are not supported";
        if (c == '|') return "Pipes are not supported";
    }
    std::string rest;  // the line without its redirections
    for (std::size_t i = 0; i < line.size();) {
        char c = line[i];
        if (c != '<' && c != '>') {
            rest += c;
            ++i;
            continue;
        }
        bool append = c == '>' && i + 1 < line.size() && line[i + 1] == '>';
        std::string sign = append ? ">>" : std::string(1, c);
        i += sign.size();
        while (i < line.size() && blank(line[i])) ++i;
        std::size_t start = i;
        while (i < line.size() && !name_end(line[i])) ++i;
        if (i == start) return "Missing file name after " + sign;
        Redirection& target = c == '<' ? parsed.input : parsed.output;
        if (!target.file.empty()) {
            return c == '<' ? "Standard input redirected twice"
                            : "Standard output redirected twice";
        }
        target.file = std::string(line.substr(start, i - start));
        target.append = append;
        rest += ' ';  // "a>b c" keeps its arguments apart
    }

    std::string_view text = skip_blanks(rest);
    std::size_t name_length = 0;
    while (name_length < text.size() && !name_separator(text[name_length])) ++name_length;
    parsed.name = std::string(text.substr(0, name_length));
    std::string_view arguments = text.substr(name_length);
    while (!arguments.empty() && blank(arguments.back())) arguments.remove_suffix(1);
    parsed.arguments = std::string(arguments);
    return "";
}

}  // namespace command
