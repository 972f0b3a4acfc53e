// Sound Blaster detection: the base port by a DSP reset test, the interrupt line by a
// forced DSP interrupt caught by a short-lived handler.
#include "musicshow/musicshow.h"
#include "pc/api.h"
#include "pc/dos_calls.h"

namespace musicshow {

std::int16_t sb_irq = 0;

namespace {

constexpr std::uint16_t FIRST_BASE = 0x210;
constexpr std::uint16_t END_BASE = 0x270;
constexpr std::uint16_t DSP_RESET = 0x6;
constexpr std::uint16_t DSP_WRITE = 0xC;
constexpr std::uint16_t DSP_READ_STATUS = 0xE;
constexpr std::uint8_t DSP_SPEAKER_ON = 0xD1;
constexpr std::uint8_t DSP_FORCE_INTERRUPT = 0xF2;
constexpr int RESET_PULSE_LOOPS = 10;
constexpr int STATUS_PASSES = 10;
constexpr int STATUS_READS = 255;

std::uint8_t test_vector = 0;
std::uint16_t test_mask_port = 0;
std::uint8_t test_mask_bit = 0;
pc::FarPtr saved_test_vector{};
std::uint8_t saved_test_mask = 0;

volatile int busy_counter = 0;

// Each loop: the counter fetched, stepped and stored, the index stepped and compared.
void busy_wait(int loops) {
    for (int i = 0; i < loops; ++i) busy_counter = busy_counter + 1;
    const pc::OpCosts& c = pc::op_costs();
    pc::cycles(static_cast<std::uint64_t>(loops) *
               (c.mem_read + c.reg + c.mem_write + 2 * c.reg + c.branch_taken));
}

// A status poll's test of its read: the bit tested and the jump back.
void status_test() {
    const pc::OpCosts& c = pc::op_costs();
    pc::cycles(c.reg + c.branch_taken);
}

bool reset_answers(std::uint16_t base) {
    pc::outb(base + DSP_RESET, 0x01);
    busy_wait(RESET_PULSE_LOOPS);
    pc::outb(base + DSP_RESET, 0x00);
    for (int pass = 0; pass < STATUS_PASSES; ++pass) {
        for (int read = 0; read < STATUS_READS; ++read) {
            if ((pc::inb(base + DSP_WRITE) & 0x80) == 0) return true;
            status_test();
        }
    }
    return false;
}

}  // namespace

pc::FarPtr read_vector(std::uint8_t vector) {
    std::uint16_t flags = pc::get_flags();
    pc::cli();
    pc::FarPtr p{pc::peekw(0, vector * 4), pc::peekw(0, vector * 4 + 2)};
    pc::set_flags(flags);
    return p;
}

void write_vector(std::uint8_t vector, pc::FarPtr target) {
    std::uint16_t flags = pc::get_flags();
    pc::cli();
    pc::pokew(0, vector * 4, target.offset);
    pc::pokew(0, vector * 4 + 2, target.segment);
    pc::set_flags(flags);
}

void dsp_write_detect(std::uint8_t value) {
    while (pc::inb(sb_port + DSP_WRITE) & 0x80) status_test();
    pc::outb(sb_port + DSP_WRITE, value);
}

void irq_line_setup(int line) {
    sb_irq = static_cast<std::int16_t>(line);
    int vector = line + 8;
    if (vector >= 0x10) vector += 0x60;
    test_vector = static_cast<std::uint8_t>(vector);
    test_mask_port = line < 8 ? 0x21 : 0xA1;
    test_mask_bit = static_cast<std::uint8_t>(1 << (line % 8));
}

void wait_bios_ticks() {
    std::uint16_t start = pc::peekw(pc::calls::kBiosData, pc::calls::kTickCount);
    for (;;) {
        auto moved = static_cast<std::int16_t>(
            pc::peekw(pc::calls::kBiosData, pc::calls::kTickCount) - start);
        if (moved >= 3 || moved <= -3) return;
        pc::poll();
    }
}

void irq_test_handler(pc::Regs&) {
    pc::inb(sb_port + DSP_READ_STATUS);
    sb_irq = static_cast<std::int16_t>(-sb_irq);
    if (static_cast<std::uint16_t>(sb_irq) >= 8) pc::outb(0xA0, 0x20);
    pc::outb(0x20, 0x20);
}

int test_irq() {
    std::uint16_t flags = pc::get_flags();
    int line = sb_irq;
    irq_line_setup(line);
    sb_irq = static_cast<std::int16_t>(-line);
    saved_test_vector = read_vector(test_vector);

    pc::cli();
    pc::inb(sb_port + DSP_READ_STATUS);
    write_vector(test_vector, pc::FarPtr{IRQ_TEST_HANDLER_OFFSET, load_segment});
    saved_test_mask = pc::inb(test_mask_port);
    pc::outb(test_mask_port, saved_test_mask & ~test_mask_bit);
    pc::sti();

    int result = 0;
    wait_bios_ticks();
    if (sb_irq < 0) {
        dsp_write_detect(DSP_FORCE_INTERRUPT);
        wait_bios_ticks();
        if (sb_irq >= 0) {
            result = sb_irq;
        } else {
            pc::inb(sb_port + DSP_READ_STATUS);
        }
    }

    pc::outb(test_mask_port, saved_test_mask);
    write_vector(test_vector, saved_test_vector);
    sb_irq = static_cast<std::int16_t>(result);
    pc::set_flags(flags);
    return result;
}

void detect_sound_blaster() {
    pc::bind_code(pc::FarPtr{IRQ_TEST_HANDLER_OFFSET, load_segment}, irq_test_handler);
    sb_port = 0;
    std::uint16_t base = FIRST_BASE;
    while (base < END_BASE && !reset_answers(base)) base += 0x10;
    if (base == END_BASE) return;

    pc::outb(base + DSP_WRITE, DSP_SPEAKER_ON);
    sb_port = base;
    for (int line = 3; line <= 10; ++line) {
        sb_irq = static_cast<std::int16_t>(line);
        int answer = test_irq();
        sb_irq = static_cast<std::int16_t>(line);
        if (answer > 0) return;
    }
    sb_port = 0;
}

}  // namespace musicshow
