// DOS: the memory arena, the program loader and the INT 21h services.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "pc/machine.h"

namespace pc::dos {

// A load module as an executable carries it: bytes laid out in paragraphs from the load
// segment, the offsets of the segment words DOS relocates, and the memory asked beyond it.
struct ProgramImage {
    std::span<const std::uint8_t> bytes;
    std::vector<std::uint32_t> relocations;
    std::uint16_t min_extra_paragraphs = 0;
    std::uint16_t max_extra_paragraphs = 0xFFFF;
    // Initial SS relative to the load segment, and SP; by default the stack lies right
    // behind the image and fills the minimum extra memory.
    std::int32_t stack_segment = -1;
    std::uint16_t stack_pointer = 0;
};

// The running program as DOS started it.
struct Process {
    std::uint16_t psp = 0;
    std::uint16_t load_segment = 0;  // PSP + 10h
    std::uint16_t stack_segment = 0;
    std::uint16_t stack_pointer = 0;
};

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

class Dos : public Device {
  public:
    // The arena of memory control blocks starts with the MCB at `arena_segment`.
    Dos(Machine& machine, std::uint16_t arena_segment);

    // Loads a program the way DOS loads an executable and makes it the current process.
    Process load(const ProgramImage& image, const std::string& program_path = "C:\\PROGRAM.EXE");
    const Process& process() const { return process_; }

    // Memory blocks, by the paragraph behind their MCB.
    bool allocate(std::uint16_t paragraphs, std::uint16_t owner, std::uint16_t& segment,
                  std::uint16_t& largest);
    bool free_block(std::uint16_t segment);
    bool resize(std::uint16_t segment, std::uint16_t paragraphs, std::uint16_t& largest);
    std::uint16_t block_size(std::uint16_t segment) const;

    void set_console(ConsoleDriver* console) { console_ = console; }
    void write_console(std::uint8_t ch);

    // Adds or replaces the service INT 21h gives for function AH.
    using Service = std::function<void(Regs&)>;
    void set_service(std::uint8_t ah, Service service);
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
};

// Installs DOS on the machine (INT 20h, 21h, 23h, 24h) and returns it.
Dos& install(Machine& machine, std::uint16_t arena_segment = 0x0FFF);

}  // namespace pc::dos
