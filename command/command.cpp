#include "command/command.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "command/cmdline.h"
#include "command/runtime.h"
#include "pc/dos/exe.h"

namespace command {

namespace {

constexpr std::string_view BAD_COMMAND = "Bad command or file name";
constexpr std::string_view FILE_CREATION_ERROR = "File creation error";
constexpr std::string_view INSUFFICIENT_DISK_SPACE = "Insufficient disk space";
constexpr std::uint16_t DIRECTORY_ATTRIBUTE = 0x10;
constexpr std::uint8_t END_OF_FILE = 0x1A;
constexpr std::uint8_t READ_ONLY = 0, WRITE_ONLY = 1;
constexpr std::uint16_t ERROR_FILE_NOT_FOUND = 0x02;
constexpr std::uint16_t ERROR_ACCESS_DENIED = 0x05;
constexpr std::uint16_t ERROR_NOT_ENOUGH_MEMORY = 0x08;
constexpr std::uint16_t ERROR_INVALID_FORMAT = 0x0B;

// The message for an error code of a file or exec call.
std::string_view message_for(std::uint16_t error) {
    switch (error) {
        case 0x02:
            return "File not found";
        case 0x03:
            return "Path not found";
        case 0x04:
            return "Too many open files";
        case 0x05:
            return "Access denied";
        case 0x08:
            return "Not enough memory";
        case 0x0B:
            return "Invalid format";
        case 0x0F:
            return "Invalid drive specification";
        default:
            return BAD_COMMAND;
    }
}

std::string upper(std::string_view text) {
    std::string s(text);
    for (char& c : s) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return s;
}

std::vector<std::string> words(std::string_view text) {
    std::vector<std::string> list;
    while (!text.empty()) {
        std::size_t end = 0;
        while (end < text.size() && !argument_separator(text[end])) ++end;
        if (end > 0) list.emplace_back(text.substr(0, end));
        text.remove_prefix(std::min(end + 1, text.size()));
    }
    return list;
}

// Duplicates of the standard handles that a redirection replaced, to put back after it.
struct SavedHandles {
    std::optional<std::uint16_t> input, output;
    std::string created;  // the output's file when the redirection made it
};

void put_back(std::optional<std::uint16_t>& saved, std::uint16_t standard) {
    if (!saved) return;
    force_duplicate(*saved, standard);
    close_file(*saved);
    saved.reset();
}

void put_back(SavedHandles& saved) {
    put_back(saved.output, STANDARD_OUTPUT);
    put_back(saved.input, STANDARD_INPUT);
}

// A line that did not run takes back the file its redirection made.
void remove_created(SavedHandles& saved) {
    if (!saved.created.empty()) delete_file(saved.created);
    saved.created.clear();
}

// Makes the open `file` the standard handle `standard`, keeping the old one in `saved`;
// `file` itself is closed either way.
bool take_over(std::uint16_t standard, std::uint16_t file, std::optional<std::uint16_t>& saved) {
    DosResult old = duplicate_handle(standard);
    bool ok = old.ok && force_duplicate(file, standard).ok;
    close_file(file);
    if (!ok) {
        if (old.ok) close_file(old.ax);
        print_message(message_for(old.ok ? 0x04 : old.ax));
        return false;
    }
    saved = old.ax;
    return true;
}

DosResult open_output(const Redirection& output) {
    if (!output.append) return create_file(output.file);
    DosResult file = open_file(output.file, WRITE_ONLY);
    if (!file.ok && file.ax == ERROR_FILE_NOT_FOUND) file = create_file(output.file);
    if (file.ok && !seek_to_end(file.ax).ok) {
        close_file(file.ax);
        file.ok = false;
    }
    return file;
}

// Sets up the line's input redirection; when it cannot be, its message is printed.
bool redirect_input(const CommandLine& line, SavedHandles& saved) {
    if (line.input.file.empty()) return true;
    DosResult file = open_file(line.input.file, READ_ONLY);
    if (!file.ok) {
        print_message(message_for(file.ax));
        return false;
    }
    return take_over(STANDARD_INPUT, file.ax, saved.input);
}

// Then its output redirection, the first that changes a file; when it cannot be set up, its
// message is printed and neither redirection is kept.
bool redirect_output(const CommandLine& line, SavedHandles& saved) {
    if (!line.output.file.empty()) {
        bool existed = file_attributes(line.output.file).ok;
        DosResult file = open_output(line.output);
        if (file.ok && !existed) saved.created = line.output.file;
        if (!file.ok) {
            put_back(saved);
            print_message(FILE_CREATION_ERROR);
            return false;
        }
        if (!take_over(STANDARD_OUTPUT, file.ax, saved.output)) {
            put_back(saved);
            remove_created(saved);
            return false;
        }
    }
    return true;
}

bool redirect(const CommandLine& line, SavedHandles& saved) {
    return redirect_input(line, saved) && redirect_output(line, saved);
}

// The file `type` shows, open; or its message printed.
std::optional<std::uint16_t> open_typed_file(std::string_view arguments) {
    std::vector<std::string> names = words(arguments);
    if (names.empty()) {
        print_message("Required parameter missing");
        return std::nullopt;
    }
    if (names.size() > 1) {
        print_message("Too many parameters");
        return std::nullopt;
    }
    DosResult file = open_file(names[0], READ_ONLY);
    if (!file.ok) {
        print_message(message_for(file.ax));
        return std::nullopt;
    }
    return file.ax;
}

// The open file's bytes to standard output, up to its first end-of-file mark; it is closed.
std::uint8_t type_file(std::uint16_t file) {
    std::uint8_t code = 0;
    for (;;) {
        DosResult got = read_data(file, DATA_BYTES);
        if (!got.ok || got.ax == 0) break;
        auto data = data_buffer().first(got.ax);
        auto length = static_cast<std::uint16_t>(std::find(data.begin(), data.end(), END_OF_FILE) -
                                                 data.begin());
        // The scan for the mark: REPNE SCASB, counted as a string move; the tests.
        const pc::OpCosts& c = pc::op_costs();
        pc::cycles(std::uint64_t{got.ax} * c.move_byte + 4 * (c.reg + c.branch_not_taken));
        if (length > 0) {
            DosResult put = write_data(STANDARD_OUTPUT, length);
            if (!put.ok || put.ax < length) {  // a full disk takes less than it is given
                print_message(put.ok ? INSUFFICIENT_DISK_SPACE : message_for(put.ax));
                code = EXIT_FAILED;
                break;
            }
        }
        if (length < got.ax) break;
    }
    close_file(file);
    return code;
}

// A file of that name is there; one DOS denies access to (a link leading out of the drive)
// counts, so that exec names the fault.
bool is_file(const std::string& path) {
    DosResult found = file_attributes(path);
    if (!found.ok) return found.ax == ERROR_ACCESS_DENIED;
    return !(found.ax & DIRECTORY_ATTRIBUTE);
}

std::vector<std::string> path_directories() {
    std::vector<std::string> list;
    std::string entries = environment_value("PATH").value_or("");
    std::string_view rest = entries;
    while (!rest.empty()) {
        std::size_t end = std::min(rest.find(';'), rest.size());
        std::string entry(rest.substr(0, end));
        rest.remove_prefix(std::min(end + 1, rest.size()));
        std::erase_if(entry, [](char c) { return c == ' ' || c == '\t'; });
        if (entry.empty()) continue;
        if (entry.back() != '\\' && entry.back() != ':') entry += '\\';
        list.push_back(entry);
    }
    return list;
}

// The program file a command names: NAME.COM, then NAME.EXE, in the current directory and
// then in each PATH entry. A name with an extension or a path is taken as given.
std::optional<std::string> find_program(const std::string& name) {
    std::size_t cut = name.find_last_of("\\:");
    bool has_path = cut != std::string::npos;
    std::string_view file = has_path ? std::string_view(name).substr(cut + 1) : name;
    if (file.empty()) return std::nullopt;
    std::vector<std::string> files;
    if (std::size_t dot = file.rfind('.'); dot != std::string_view::npos) {
        std::string extension = upper(file.substr(dot + 1, 3));  // DOS cuts it to three
        if (extension != "COM" && extension != "EXE") return std::nullopt;
        files = {name};
    } else {
        files = {name + ".COM", name + ".EXE"};
    }
    std::vector<std::string> directories = {""};
    if (!has_path) {
        for (std::string& d : path_directories()) directories.push_back(std::move(d));
    }
    for (const std::string& directory : directories) {
        for (const std::string& f : files) {
            if (is_file(directory + f)) return directory + f;
        }
    }
    return std::nullopt;
}

// What exec would refuse the program file for, found by the same reads and in its order, so
// that a line that cannot run opens no file: 0 when it can run. Not found here: a name record
// of a program this binary does not link.
std::uint16_t program_fault(const std::string& path) {
    DosResult file = open_file(path, READ_ONLY);
    if (!file.ok) return file.ax;
    DosResult got = read_data(file.ax, pc::dos::kHeaderBytes);
    std::optional<std::uint32_t> size = file_size(file.ax);
    close_file(file.ax);
    std::optional<pc::dos::ExecutableHeader> header;
    if (got.ok) header = pc::dos::read_header(data_buffer().first(got.ax));
    std::optional<std::string> full_path = true_name(path);
    if (!header || !size || !full_path) return ERROR_INVALID_FORMAT;
    std::uint32_t need = header->need.need;
    if (header->file_bytes > *size) {
        return need > largest_free_block() ? ERROR_NOT_ENOUGH_MEMORY : ERROR_INVALID_FORMAT;
    }
    // The child's environment block comes first, then the largest free block for the program.
    std::size_t environment = environment_bytes() + 3 + full_path->size() + 1;
    DosResult block = allocate_memory(static_cast<std::uint16_t>((environment + 15) / 16));
    if (!block.ok) return ERROR_NOT_ENOUGH_MEMORY;
    std::uint16_t largest = largest_free_block();
    free_memory(block.ax);
    return need > largest ? ERROR_NOT_ENOUGH_MEMORY : 0;
}

std::uint8_t run_program(const CommandLine& line) {
    std::optional<std::string> path = find_program(line.name);
    if (!path) {
        print_message(BAD_COMMAND);
        return EXIT_FAILED;
    }
    if (std::uint16_t fault = program_fault(*path)) {
        print_message(message_for(fault));
        return EXIT_FAILED;
    }
    SavedHandles saved;
    if (!redirect(line, saved)) return EXIT_FAILED;
    DosResult ran = exec(*path, line.arguments);
    put_back(saved);
    if (!ran.ok) {
        remove_created(saved);
        print_message(message_for(ran.ax));
        return EXIT_FAILED;
    }
    return child_exit_code();
}

std::uint8_t run_line(const CommandLine& line) {
    if (line.name.empty()) {
        if (line.arguments.empty()) return 0;
        print_message(BAD_COMMAND);
        return EXIT_FAILED;
    }
    if (upper(line.name) != "TYPE") return run_program(line);
    SavedHandles saved;
    if (!redirect_input(line, saved)) return EXIT_FAILED;
    std::optional<std::uint16_t> file = open_typed_file(line.arguments);
    if (!file || !redirect_output(line, saved)) {
        if (file) close_file(*file);
        put_back(saved);
        return EXIT_FAILED;
    }
    std::uint8_t code = type_file(*file);
    put_back(saved);
    return code;
}

}  // namespace

void run_command() {
    start_runtime();
    hook_break();
    std::optional<std::string> tail = command_tail();
    if (!tail) {
        print_message("Line too long");
        exit_program(EXIT_FAILED);
    }
    std::optional<std::string_view> line = line_after_switch(*tail);
    if (!line) exit_program(0);
    CommandLine parsed;
    if (std::string error = parse_line(*line, parsed); !error.empty()) {
        print_message(error);
        exit_program(EXIT_FAILED);
    }
    exit_program(run_line(parsed));
}

}  // namespace command
