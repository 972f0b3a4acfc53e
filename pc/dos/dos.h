// DOS: the memory arena, the program loader and the INT 21h services.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pc/machine.h"
#include "pc/program_image.h"

namespace pc::dos {

// The running program as DOS started it.
struct Process {
    std::uint16_t psp = 0;
    std::uint16_t load_segment = 0;  // PSP + 10h
    std::uint16_t stack_segment = 0;
    std::uint16_t stack_pointer = 0;
};

// How a program ended, as AH=4Dh reports it.
inline constexpr int kEndedByBreak = 1;

// PSP fields.
inline constexpr std::uint16_t kPspTop = 0x02;
inline constexpr std::uint16_t kPspSavedVectors = 0x0A;  // INT 22h, 23h, 24h
inline constexpr std::uint16_t kPspParent = 0x16;
inline constexpr std::uint16_t kPspEnvironment = 0x2C;
inline constexpr std::uint16_t kPspCommandTail = 0x80;
inline constexpr std::uint16_t kPspParagraphs = 0x10;

// Where console output goes once a text screen exists; until then only the transcript.
class ConsoleDriver {
  public:
    virtual ~ConsoleDriver() = default;
    virtual void write(std::uint8_t ch) = 0;
};

// MCB error codes that INT 21h returns in AX.
inline constexpr std::uint16_t kErrorArenaTrashed = 7;
inline constexpr std::uint16_t kErrorNoMemory = 8;
inline constexpr std::uint16_t kErrorBadBlock = 9;
inline constexpr std::uint16_t kErrorBadEnvironment = 0x0A;
inline constexpr std::uint16_t kErrorBadFormat = 0x0B;

class Dos : public Device {
  public:
    // The arena of memory control blocks starts with the MCB at `arena_segment`.
    Dos(Machine& machine, std::uint16_t arena_segment);

    // Loads the first program the way DOS loads an executable and makes it the current
    // process: its environment lies in DOS's own memory, so its PSP is the first block.
    Process load(const ProgramImage& image, const std::string& program_path = "C:\\PROGRAM.EXE",
                 std::string_view command_tail = "");
    const Process& process() const { return process_; }
    void set_process(const Process& process);

    // The environment that the first program gets ("NAME=value" strings).
    void set_environment(std::vector<std::string> strings) { environment_ = std::move(strings); }

    // The native programs this machine can run, by the name their program file's record holds.
    using Entry = std::function<void()>;
    void add_program(const std::string& name, Entry entry);
    const Entry* program(const std::string& name) const;

    // What the last child's end left for INT 21h AH=4Dh: code in the low byte, how in the high.
    void set_return_code(std::uint16_t code) { return_code_ = code; }
    std::uint16_t take_return_code() { return std::exchange(return_code_, 0); }

    // A process's parts, as exec builds them.
    static std::vector<std::uint8_t> environment_block(const std::vector<std::string>& strings,
                                                       const std::string& program_path);
    void write_psp(std::uint16_t psp, std::uint16_t top, std::uint16_t environment,
                   std::uint16_t parent, std::string_view command_tail);
    Process place_image(std::uint16_t psp, const ProgramImage& image);

    // Memory blocks, by the paragraph behind their MCB.
    bool allocate(std::uint16_t paragraphs, std::uint16_t owner, std::uint16_t& segment,
                  std::uint16_t& largest);
    bool free_block(std::uint16_t segment);
    bool resize(std::uint16_t segment, std::uint16_t paragraphs, std::uint16_t& largest);
    std::uint16_t block_size(std::uint16_t segment) const;
    // The largest free block, given to `owner` when it holds `need` paragraphs; cut to `want`.
    bool allocate_largest(std::uint16_t need, std::uint16_t want, std::uint16_t owner,
                          std::uint16_t& segment, std::uint16_t& largest);
    void set_owner(std::uint16_t segment, std::uint16_t owner);
    // Frees every block `owner` holds.
    void free_owned(std::uint16_t owner);
    // Joins free blocks that lie next to each other.
    void merge_free_blocks();
    // The paragraphs of the largest free block that joining free neighbours would make.
    std::uint16_t largest_free_block() const;

    void set_console(ConsoleDriver* console) { console_ = console; }
    void write_console(std::uint8_t ch);

    // Adds or replaces the service INT 21h gives for function AH.
    using Service = std::function<void(Regs&)>;
    void set_service(std::uint8_t ah, Service service);
    const Service& service(std::uint8_t ah) const { return services_[ah]; }
    void dispatch(Regs& r);

  private:
    struct Mcb {
        std::uint16_t segment;  // the MCB's own paragraph
        bool last;
        std::uint16_t owner;
        std::uint16_t size;
    };
    Mcb read_mcb(std::uint16_t segment) const;
    void write_mcb(const Mcb& mcb);
    void merge_free(std::uint16_t mcb_segment);
    std::vector<Mcb> blocks() const;
    void split(Mcb& mcb, std::uint16_t paragraphs);
    void install_services();

    Machine& machine_;
    std::uint16_t arena_;
    Process process_;
    ConsoleDriver* console_ = nullptr;
    std::vector<Service> services_;
    std::vector<std::string> environment_;
    std::vector<std::pair<std::string, Entry>> programs_;
    std::uint16_t return_code_ = 0;
    bool break_check_ = false;  // AH=33h's flag: kept, the console services check always
};

// Installs DOS on the machine (INT 20h, 21h, 23h, 24h) and returns it.
Dos& install(Machine& machine, std::uint16_t arena_segment = 0x0FFF);

}  // namespace pc::dos
