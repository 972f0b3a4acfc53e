#include "pc/dos/exec.h"

#include <algorithm>

#include "pc/dos/console.h"
#include "pc/dos/exe.h"

namespace pc::dos {

namespace {

constexpr std::size_t kLongestEnvironment = 0x8000;
constexpr std::uint8_t kFirstSavedVector = 0x22;
constexpr std::size_t kLongestPath = 128;
constexpr std::uint8_t kLongestTail = 126;

std::uint16_t read_word(Memory& m, std::uint32_t at) {
    return static_cast<std::uint16_t>(m.read(at) | m.read(at + 1) << 8);
}

}  // namespace

Exec::Exec(Machine& machine, Dos& dos, Files& files) : machine_(machine), dos_(dos), files_(files) {
    install();
}

// "NAME=value" strings up to the empty one.
std::vector<std::string> Exec::environment_strings(std::uint16_t segment) const {
    std::vector<std::string> strings;
    std::string s;
    for (std::uint32_t i = 0; i < kLongestEnvironment; ++i) {
        char c = static_cast<char>(machine_.memory().read(segment * 16u + i));
        if (c != 0) {
            s += c;
            continue;
        }
        if (s.empty()) break;
        strings.push_back(std::exchange(s, {}));
    }
    return strings;
}

Exec::Result Exec::run(std::string_view path, std::string_view command_tail,
                       std::uint16_t environment) {
    std::vector<std::uint8_t> file;
    std::string full_path;
    if (std::uint16_t error = files_.read_program(path, file, full_path)) return {error};
    std::optional<Executable> exe = read_executable(file);
    if (!exe) {
        // An image too large for memory is that, whether or not the file holds it whole.
        std::optional<ExecutableHeader> header = read_header(file);
        bool too_large = header && header->need.need > dos_.largest_free_block();
        return {too_large ? kErrorNoMemory : kErrorBadFormat};
    }
    const Dos::Entry* entry = dos_.program(exe->name);
    if (!entry) return {kErrorBadFormat};

    const Process parent = dos_.process();
    ProgramImage image = exe->image();
    std::uint16_t error = parent.psp == 0 && environment == 0
                              ? start_first(image, full_path, command_tail)
                              : start_child(image, full_path, command_tail, environment);
    if (error) return {error};
    return {0, execute(*entry, parent)};
}

// The first program: DOS's own environment, and the first block of the arena.
std::uint16_t Exec::start_first(const ProgramImage& image, const std::string& path,
                                std::string_view command_tail) {
    try {
        files_.inherit(0, dos_.load(image, path, command_tail).psp);
    } catch (const MachineFault&) {
        return kErrorNoMemory;
    }
    return 0;
}

// A child: its environment block, then the largest free block for its PSP and image.
std::uint16_t Exec::start_child(const ProgramImage& image, const std::string& path,
                                std::string_view command_tail, std::uint16_t environment) {
    const Process parent = dos_.process();
    Memory& m = machine_.memory();
    std::uint16_t source =
        environment ? environment : read_word(m, parent.psp * 16u + kPspEnvironment);
    std::vector<std::uint8_t> env = Dos::environment_block(environment_strings(source), path);
    if (env.size() > kLongestEnvironment) return kErrorBadEnvironment;
    std::uint16_t env_segment = 0, largest = 0;
    auto env_paragraphs = static_cast<std::uint16_t>((env.size() + 15) / 16);
    if (!dos_.allocate(env_paragraphs, parent.psp, env_segment, largest)) return kErrorNoMemory;

    auto [need, want] = block_need(image);
    std::uint16_t psp = 0;
    if (need > 0xFFFF ||
        !dos_.allocate_largest(static_cast<std::uint16_t>(need), static_cast<std::uint16_t>(want),
                               parent.psp, psp, largest)) {
        dos_.free_block(env_segment);
        dos_.merge_free_blocks();
        return kErrorNoMemory;
    }
    dos_.set_owner(env_segment, psp);
    dos_.set_owner(psp, psp);
    for (std::size_t i = 0; i < env.size(); ++i) m.write(env_segment * 16u + i, env[i]);
    dos_.write_psp(psp, static_cast<std::uint16_t>(psp + dos_.block_size(psp)), env_segment,
                   parent.psp, command_tail);
    files_.inherit(parent.psp, psp);
    dos_.set_process(dos_.place_image(psp, image));
    return 0;
}

// Runs the started program to its end and puts the parent back: a break it left unmet
// dropped, the child's files closed, its vectors back from its PSP, its memory freed, its
// exit code kept for AH=4Dh.
int Exec::execute(const Dos::Entry& entry, const Process& parent) {
    const Process child = dos_.process();
    int code = 0, how = 0;
    try {
        machine_.run_program(entry);
    } catch (const ProgramExit& exit) {
        code = exit.code & 0xFF;
        how = exit.how;
    }
    if (auto* console = machine_.device<ConsoleServices>()) console->program_ended();
    files_.close_all(child.psp);
    Memory& m = machine_.memory();
    for (std::uint8_t v = 0; v < 3; ++v) {
        std::uint32_t at = child.psp * 16u + kPspSavedVectors + 4u * v;
        machine_.set_vector(static_cast<std::uint8_t>(kFirstSavedVector + v),
                            FarPtr{read_word(m, at), read_word(m, at + 2)});
    }
    dos_.free_owned(child.psp);
    dos_.set_process(parent);
    dos_.set_return_code(static_cast<std::uint16_t>(code | how << 8));
    return code;
}

// AL=00h: DS:DX the path, ES:BX the parameter block (the environment's segment, then a far
// pointer to the command tail: a count, the text and CR).
void Exec::load_and_execute(Regs& r) {
    if (r.al() != 0) {
        r.ax = kErrorInvalidFunction;
        r.set_carry(true);
        return;
    }
    Memory& m = machine_.memory();
    std::string path;
    for (std::uint16_t off = r.dx;; ++off) {
        char c = static_cast<char>(m.read(Memory::linear(r.ds, off)));
        if (c == 0) break;
        if (path.size() == kLongestPath) {
            r.ax = kErrorPathNotFound;
            r.set_carry(true);
            return;
        }
        path += c;
    }
    auto block = [&](std::uint16_t at) {
        return read_word(m, Memory::linear(r.es, static_cast<std::uint16_t>(r.bx + at)));
    };
    std::uint16_t environment = block(0);
    FarPtr tail_at{block(2), block(4)};
    std::string tail;
    std::uint8_t length = std::min<std::uint8_t>(m.read(tail_at.linear()), kLongestTail);
    for (std::uint8_t i = 0; i < length; ++i) {
        auto at = static_cast<std::uint16_t>(tail_at.offset + 1 + i);
        char c = static_cast<char>(m.read(Memory::linear(tail_at.segment, at)));
        if (c == '\r') break;
        tail += c;
    }
    Result result = run(path, tail, environment);
    r.set_carry(result.error != 0);
    if (result.error) r.ax = result.error;
}

void Exec::install() {
    dos_.set_service(0x4B, [this](Regs& r) { load_and_execute(r); });
    dos_.set_service(0x4D, [this](Regs& r) { r.ax = dos_.take_return_code(); });
}

Exec& install_exec(Machine& machine, Dos& dos, Files& files) {
    return machine.add_device<Exec>(machine, dos, files);
}

}  // namespace pc::dos
