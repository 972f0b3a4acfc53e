#include "pc/dos/dos.h"

#include <algorithm>

namespace pc::dos {

namespace {

constexpr std::uint8_t kMidBlock = 'M';
constexpr std::uint8_t kLastBlock = 'Z';
constexpr std::uint16_t kSystemOwner = 8;
constexpr std::size_t kEnvironmentBytes = 1024;

}  // namespace

Dos::Dos(Machine& machine, std::uint16_t arena_segment)
    : machine_(machine),
      arena_(arena_segment),
      services_(256),
      environment_{"COMSPEC=D:\\COMMAND.COM", "PATH=D:\\"} {
    std::uint32_t top = machine_.memory().conventional_bytes() / 16;
    write_mcb({arena_, true, 0, static_cast<std::uint16_t>(top - arena_ - 1)});
    install_services();
}

Dos::Mcb Dos::read_mcb(std::uint16_t segment) const {
    Memory& m = machine_.memory();
    std::uint32_t a = segment * 16u;
    return {segment, m.read(a) == kLastBlock,
            static_cast<std::uint16_t>(m.read(a + 1) | m.read(a + 2) << 8),
            static_cast<std::uint16_t>(m.read(a + 3) | m.read(a + 4) << 8)};
}

void Dos::write_mcb(const Mcb& mcb) {
    Memory& m = machine_.memory();
    std::uint32_t a = mcb.segment * 16u;
    m.write(a, mcb.last ? kLastBlock : kMidBlock);
    m.write(a + 1, mcb.owner & 0xFF);
    m.write(a + 2, mcb.owner >> 8);
    m.write(a + 3, mcb.size & 0xFF);
    m.write(a + 4, mcb.size >> 8);
}

std::vector<Dos::Mcb> Dos::blocks() const {
    std::vector<Mcb> list;
    std::uint16_t seg = arena_;
    for (;;) {
        Mcb mcb = read_mcb(seg);
        std::uint8_t tag = machine_.memory().read(seg * 16u);
        if (tag != kMidBlock && tag != kLastBlock) throw MachineFault("memory arena trashed");
        list.push_back(mcb);
        if (mcb.last) return list;
        seg = static_cast<std::uint16_t>(seg + mcb.size + 1);
    }
}

void Dos::merge_free(std::uint16_t mcb_segment) {
    Mcb mcb = read_mcb(mcb_segment);
    while (mcb.owner == 0 && !mcb.last) {
        Mcb next = read_mcb(static_cast<std::uint16_t>(mcb.segment + mcb.size + 1));
        if (next.owner != 0) break;
        mcb.size = static_cast<std::uint16_t>(mcb.size + next.size + 1);
        mcb.last = next.last;
        write_mcb(mcb);
    }
}

// Cuts `mcb` down to `paragraphs`, leaving the rest as a free block behind it.
void Dos::split(Mcb& mcb, std::uint16_t paragraphs) {
    if (mcb.size <= paragraphs) return;
    Mcb rest{static_cast<std::uint16_t>(mcb.segment + paragraphs + 1), mcb.last, 0,
             static_cast<std::uint16_t>(mcb.size - paragraphs - 1)};
    mcb.size = paragraphs;
    mcb.last = false;
    write_mcb(mcb);
    write_mcb(rest);
    merge_free(rest.segment);
}

bool Dos::allocate(std::uint16_t paragraphs, std::uint16_t owner, std::uint16_t& segment,
                   std::uint16_t& largest) {
    largest = 0;
    for (const Mcb& b : blocks()) {
        if (b.owner != 0) continue;
        merge_free(b.segment);
        Mcb mcb = read_mcb(b.segment);
        if (mcb.owner != 0) continue;
        if (mcb.size >= paragraphs) {
            mcb.owner = owner;
            write_mcb(mcb);
            split(mcb, paragraphs);
            segment = static_cast<std::uint16_t>(mcb.segment + 1);
            return true;
        }
        largest = std::max(largest, mcb.size);
    }
    return false;
}

bool Dos::free_block(std::uint16_t segment) {
    for (const Mcb& b : blocks()) {
        if (b.segment + 1 == segment) {
            Mcb mcb = b;
            mcb.owner = 0;
            write_mcb(mcb);
            return true;
        }
    }
    return false;
}

bool Dos::resize(std::uint16_t segment, std::uint16_t paragraphs, std::uint16_t& largest) {
    auto list = blocks();
    auto it = std::find_if(list.begin(), list.end(),
                           [&](const Mcb& b) { return b.segment + 1 == segment; });
    if (it == list.end()) {
        largest = 0;
        return false;
    }
    Mcb mcb = *it;
    if (!mcb.last) {
        Mcb next = read_mcb(static_cast<std::uint16_t>(mcb.segment + mcb.size + 1));
        if (next.owner == 0) {
            merge_free(next.segment);
            next = read_mcb(next.segment);
            mcb.size = static_cast<std::uint16_t>(mcb.size + next.size + 1);
            mcb.last = next.last;
            std::uint16_t available = mcb.size;
            if (available < paragraphs) {
                // Leave the arena as it was: the block keeps its size, the rest stays free.
                largest = available;
                return false;
            }
            write_mcb(mcb);
            split(mcb, paragraphs);
            return true;
        }
    }
    if (mcb.size < paragraphs) {
        largest = mcb.size;
        return false;
    }
    split(mcb, paragraphs);
    return true;
}

std::uint16_t Dos::block_size(std::uint16_t segment) const {
    return read_mcb(static_cast<std::uint16_t>(segment - 1)).size;
}

bool Dos::allocate_largest(std::uint16_t need, std::uint16_t want, std::uint16_t owner,
                           std::uint16_t& segment, std::uint16_t& largest) {
    largest = 0;
    std::uint16_t best = 0;
    for (const Mcb& b : blocks()) {
        if (b.owner != 0) continue;
        merge_free(b.segment);
        Mcb mcb = read_mcb(b.segment);
        if (mcb.owner == 0 && mcb.size > largest) {
            largest = mcb.size;
            best = mcb.segment;
        }
    }
    if (largest < need) return false;
    Mcb mcb = read_mcb(best);
    mcb.owner = owner;
    write_mcb(mcb);
    split(mcb, std::min(want, largest));
    segment = static_cast<std::uint16_t>(best + 1);
    return true;
}

std::uint16_t Dos::largest_free_block() const {
    std::uint32_t largest = 0, run = 0;
    bool in_run = false;
    for (const Mcb& b : blocks()) {
        if (b.owner != 0) {
            in_run = false;
            continue;
        }
        run = in_run ? run + 1 + b.size : b.size;  // a neighbour's MCB joins the block
        in_run = true;
        largest = std::max(largest, run);
    }
    return static_cast<std::uint16_t>(std::min<std::uint32_t>(largest, 0xFFFF));
}

void Dos::set_owner(std::uint16_t segment, std::uint16_t owner) {
    Mcb mcb = read_mcb(static_cast<std::uint16_t>(segment - 1));
    mcb.owner = owner;
    write_mcb(mcb);
}

void Dos::free_owned(std::uint16_t owner) {
    for (const Mcb& b : blocks()) {
        if (b.owner == owner) free_block(static_cast<std::uint16_t>(b.segment + 1));
    }
    merge_free_blocks();
}

void Dos::merge_free_blocks() {
    for (std::uint16_t seg = arena_;;) {
        merge_free(seg);
        Mcb mcb = read_mcb(seg);
        if (mcb.last) return;
        seg = static_cast<std::uint16_t>(seg + mcb.size + 1);
    }
}

void Dos::add_program(const std::string& name, Entry entry) {
    for (auto& [known, e] : programs_) {
        if (known == name) {
            e = std::move(entry);
            return;
        }
    }
    programs_.emplace_back(name, std::move(entry));
}

const Dos::Entry* Dos::program(const std::string& name) const {
    for (const auto& [known, entry] : programs_) {
        if (known == name) return &entry;
    }
    return nullptr;
}

// The strings, an empty one, a count of 1 and the program's path.
std::vector<std::uint8_t> Dos::environment_block(const std::vector<std::string>& strings,
                                                 const std::string& program_path) {
    std::vector<std::uint8_t> env;
    for (const std::string& s : strings) {
        env.insert(env.end(), s.begin(), s.end());
        env.push_back(0);
    }
    if (strings.empty()) env.push_back(0);
    env.insert(env.end(), {0, 1, 0});
    env.insert(env.end(), program_path.begin(), program_path.end());
    env.push_back(0);
    return env;
}

// INT 20h, the top of the block, the vectors the program's end puts back, the parent, the
// environment and the command tail (a count, the text and CR).
void Dos::write_psp(std::uint16_t psp, std::uint16_t top, std::uint16_t environment,
                    std::uint16_t parent, std::string_view command_tail) {
    Memory& m = machine_.memory();
    std::uint32_t p = psp * 16u;
    auto word = [&](std::uint16_t at, std::uint16_t value) {
        m.write(p + at, value & 0xFF);
        m.write(p + at + 1u, value >> 8);
    };
    for (std::uint32_t i = 0; i < 256; ++i) m.write(p + i, 0);
    m.write(p + 0, 0xCD);
    m.write(p + 1, 0x20);
    word(kPspTop, top);
    for (std::uint8_t v = 0; v < 3; ++v) {
        FarPtr saved = machine_.vector(static_cast<std::uint8_t>(0x22 + v));
        word(static_cast<std::uint16_t>(kPspSavedVectors + 4 * v), saved.offset);
        word(static_cast<std::uint16_t>(kPspSavedVectors + 4 * v + 2), saved.segment);
    }
    word(kPspParent, parent);
    word(kPspEnvironment, environment);
    std::size_t length = std::min<std::size_t>(command_tail.size(), 126);
    m.write(p + kPspCommandTail, static_cast<std::uint8_t>(length));
    for (std::size_t i = 0; i < length; ++i) {
        m.write(p + kPspCommandTail + 1 + i, static_cast<std::uint8_t>(command_tail[i]));
    }
    m.write(p + kPspCommandTail + 1 + length, 0x0D);
}

// The image at PSP + 10h with its segment words relocated, and the stack it asks for.
Process Dos::place_image(std::uint16_t psp, const ProgramImage& image) {
    Memory& m = machine_.memory();
    std::uint16_t load = static_cast<std::uint16_t>(psp + kPspParagraphs);
    for (std::size_t i = 0; i < image.bytes.size(); ++i) m.write(load * 16u + i, image.bytes[i]);
    for (std::uint32_t r : image.relocations) {
        std::uint32_t a = load * 16u + r;
        std::uint16_t word = static_cast<std::uint16_t>(m.read(a) | m.read(a + 1) << 8);
        word = static_cast<std::uint16_t>(word + load);
        m.write(a, word & 0xFF);
        m.write(a + 1, word >> 8);
    }
    Process process;
    process.psp = psp;
    process.load_segment = load;
    std::uint16_t image_paragraphs = static_cast<std::uint16_t>((image.bytes.size() + 15) / 16);
    if (image.stack_segment >= 0) {
        process.stack_segment = static_cast<std::uint16_t>(load + image.stack_segment);
        process.stack_pointer = image.stack_pointer;
    } else {
        process.stack_segment = static_cast<std::uint16_t>(load + image_paragraphs);
        process.stack_pointer = static_cast<std::uint16_t>(
            std::min<std::uint32_t>(image.min_extra_paragraphs * 16u, 0xFFFE));
    }
    return process;
}

Process Dos::load(const ProgramImage& image, const std::string& program_path,
                  std::string_view command_tail) {
    // The environment lies in DOS's own memory just below the arena, so the program's PSP is
    // always the paragraph behind the first MCB.
    std::vector<std::uint8_t> env = environment_block(environment_, program_path);
    if (env.size() > kEnvironmentBytes) throw MachineFault("program path too long");
    std::uint16_t env_segment = static_cast<std::uint16_t>(arena_ - kEnvironmentBytes / 16);
    for (std::size_t i = 0; i < env.size(); ++i)
        machine_.memory().write(env_segment * 16u + i, env[i]);

    // The program's block: PSP, image and the extra memory, as much of the maximum as fits.
    Mcb first{};
    for (const Mcb& b : blocks()) {
        if (b.owner == 0) {
            merge_free(b.segment);
            first = read_mcb(b.segment);
            break;
        }
    }
    auto [need, want] = block_need(image);
    if (first.size < need) throw MachineFault("not enough memory to load the program");
    std::uint16_t psp = static_cast<std::uint16_t>(first.segment + 1);
    std::uint16_t size = static_cast<std::uint16_t>(std::min<std::uint32_t>(first.size, want));
    first.owner = psp;
    write_mcb(first);
    split(first, size);

    write_psp(psp, static_cast<std::uint16_t>(psp + size), env_segment, 0, command_tail);
    set_process(place_image(psp, image));
    return process_;
}

void Dos::set_process(const Process& process) {
    process_ = process;
    machine_.set_entry_state(
        {process.psp, process.load_segment, process.stack_segment, process.stack_pointer});
}

void Dos::write_console(std::uint8_t ch) {
    char c = static_cast<char>(ch);
    machine_.host().console(std::string_view(&c, 1));
    if (console_) console_->write(ch);
}

void Dos::set_service(std::uint8_t ah, Service service) {
    services_[ah] = std::move(service);
}

void Dos::dispatch(Regs& r) {
    if (const Service& s = services_[r.ah()]) {
        s(r);
        return;
    }
    r.set_al(0);  // unsupported function
    r.set_carry(true);
}

void Dos::install_services() {
    Memory& m = machine_.memory();
    auto terminate = [](Regs& r) { throw ProgramExit{r.al()}; };
    set_service(0x00, [](Regs&) { throw ProgramExit{0}; });
    set_service(0x4C, terminate);
    set_service(0x09, [this, &m](Regs& r) {
        for (std::uint16_t off = r.dx;; ++off) {
            std::uint8_t ch = m.read(Memory::linear(r.ds, off));
            if (ch == '$') break;
            write_console(ch);
        }
        r.set_al('$');
    });
    set_service(0x0B, [this](Regs& r) {
        Regs k;
        k.ax = 0x0100;
        machine_.interrupt(0x16, k);
        r.set_al(k.zero() ? 0x00 : 0xFF);
        if (k.zero()) machine_.service_was_poll();
    });
    set_service(0x25, [this](Regs& r) { machine_.set_vector(r.al(), FarPtr{r.dx, r.ds}); });
    set_service(0x35, [this](Regs& r) {
        FarPtr v = machine_.vector(r.al());
        r.bx = v.offset;
        r.es = v.segment;
    });
    set_service(0x30, [](Regs& r) {
        r.ax = 0x0005;
        r.bx = 0;
        r.cx = 0;
    });
    set_service(0x48, [this](Regs& r) {
        std::uint16_t segment = 0, largest = 0;
        bool ok = allocate(r.bx, process_.psp ? process_.psp : kSystemOwner, segment, largest);
        r.set_carry(!ok);
        if (ok) {
            r.ax = segment;
        } else {
            r.ax = kErrorNoMemory;
            r.bx = largest;
        }
    });
    set_service(0x49, [this](Regs& r) {
        bool ok = free_block(r.es);
        r.set_carry(!ok);
        if (!ok) r.ax = kErrorBadBlock;
    });
    set_service(0x4A, [this](Regs& r) {
        std::uint16_t largest = 0;
        bool ok = resize(r.es, r.bx, largest);
        r.set_carry(!ok);
        if (!ok) {
            r.ax = kErrorNoMemory;
            r.bx = largest;
        }
    });
    set_service(0x62, [this](Regs& r) { r.bx = process_.psp; });
    set_service(0x33, [this](Regs& r) {
        switch (r.al()) {
            case 0x00:
                r.set_dl(break_check_ ? 1 : 0);
                break;
            case 0x01:
                break_check_ = r.dl() & 1;
                break;
            case 0x05:
                r.set_dl(3);
                break;  // booted from C:
            default:
                r.set_al(0xFF);
                break;
        }
    });
}

Dos& install(Machine& machine, std::uint16_t arena_segment) {
    Dos& dos = machine.add_device<Dos>(machine, arena_segment);
    machine.set_vector(0x21, machine.bind_platform([&dos](Regs& r) { dos.dispatch(r); }));
    machine.set_vector(0x20, machine.bind_platform([](Regs&) { throw ProgramExit{0}; }));
    // Ctrl-Break's default: carry set, so DOS ends the running program.
    machine.set_vector(0x23, machine.bind_platform([](Regs& r) { r.set_carry(true); }));
    return dos;
}

}  // namespace pc::dos
