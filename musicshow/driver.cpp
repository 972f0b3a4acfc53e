// The DMA double-buffer playback driver: single-cycle blocks restarted from the card's
// interrupt, with the fill requests that tell the main loop which half to mix.
#include "musicshow/musicshow.h"
#include "pc/api.h"
#include "pc/dos_calls.h"

namespace musicshow {

std::uint16_t stop_request = 0;
std::uint8_t next_dma_block = 0;
void (*dma_restart_routine)(const DmaBlock&) = restart_block_single;
pc::FarPtr old_sb_vector{};

namespace {

constexpr std::uint16_t DSP_RESET = 0x6;
constexpr std::uint16_t DSP_READ_DATA = 0xA;
constexpr std::uint16_t DSP_WRITE = 0xC;
constexpr std::uint16_t DSP_READ_STATUS = 0xE;
constexpr std::uint16_t MIXER_INDEX = 0x4;
constexpr std::uint16_t MIXER_DATA = 0x5;

constexpr std::uint8_t DSP_OUTPUT_SINGLE = 0x14;
constexpr std::uint8_t DSP_BLOCK_LENGTH = 0x48;
constexpr std::uint8_t DSP_OUTPUT_HIGHSPEED = 0x91;
constexpr std::uint8_t DSP_TIME_CONSTANT = 0x40;
constexpr std::uint8_t DSP_HALT_DMA = 0xD0;
constexpr std::uint8_t DSP_SPEAKER_ON = 0xD1;
constexpr std::uint8_t DSP_SPEAKER_OFF = 0xD3;
constexpr std::uint8_t DSP_READY = 0xAA;

constexpr std::uint16_t DMA_MASK = 0x0A;
constexpr std::uint16_t DMA_MODE = 0x0B;
constexpr std::uint16_t DMA_FLIP_FLOP = 0x0C;
constexpr std::uint16_t DMA1_ADDRESS = 0x02;
constexpr std::uint16_t DMA1_COUNT = 0x03;
constexpr std::uint16_t DMA1_PAGE = 0x83;
constexpr std::uint8_t DMA1_MASK_ON = 0x05;
constexpr std::uint8_t DMA1_MASK_OFF = 0x01;
constexpr std::uint8_t DMA1_SINGLE_READ = 0x49;

constexpr std::uint16_t SB_IRQ_HANDLER_OFFSET = 0x0030;
constexpr std::uint16_t BUFFER_BYTES = 2 * HALF_BUFFER_BYTES;

constexpr int RESET_DELAY_READS = 1000;
constexpr int RESET_STATUS_POLLS = 12000;
constexpr int RESET_DATA_POLLS = 10000;
constexpr int MIXER_DELAY_READS = 6;
// Longer than the longest block (31,000 bytes at 10,000 a second): 3.1 s.
constexpr int STOP_WAIT_TICKS = 73;  // 4 s of timer ticks

// Memory reads as a delay, the way the card wants it between port accesses.
void memory_delay(int reads) {
    for (int i = 0; i < reads; ++i) pc::peekb(0x0000, 0x0000);
}

std::uint8_t vector_of(int line) {
    return static_cast<std::uint8_t>(line < 8 ? 0x08 + line : 0x70 + line - 8);
}
std::uint16_t mask_port_of(int line) {
    return line < 8 ? 0x21 : 0xA1;
}
std::uint8_t mask_bit_of(int line) {
    return static_cast<std::uint8_t>(1 << (line % 8));
}

void program_dma(const DmaBlock& block) {
    pc::outb(DMA_MASK, DMA1_MASK_ON);
    pc::outb(DMA_FLIP_FLOP, 0x00);
    pc::outb(DMA_MODE, DMA1_SINGLE_READ);
    pc::outb(DMA1_ADDRESS, block.address & 0xFF);
    pc::outb(DMA1_ADDRESS, block.address >> 8);
    pc::outb(DMA1_PAGE, block.page);
    pc::outb(DMA1_COUNT, block.count_minus_one & 0xFF);
    pc::outb(DMA1_COUNT, block.count_minus_one >> 8);
    pc::outb(DMA_MASK, DMA1_MASK_OFF);
}

void dsp_write_length(std::uint16_t count_minus_one) {
    dsp_write(count_minus_one & 0xFF);
    dsp_write(count_minus_one >> 8);
}

// The DSP's transfer command for a block that DMA channel 1 already holds.
void dsp_output_single(std::uint16_t count_minus_one) {
    dsp_write(DSP_OUTPUT_SINGLE);
    dsp_write_length(count_minus_one);
}

void dsp_output_highspeed(std::uint16_t count_minus_one) {
    dsp_write(DSP_BLOCK_LENGTH);
    dsp_write_length(count_minus_one);
    dsp_write(DSP_OUTPUT_HIGHSPEED);
}

void end_of_interrupt() {
    if (sb_irq >= 8) pc::outb(0xA0, 0x20);
    pc::outb(0x20, 0x20);
}

// What the handler does when it meets a stop request.
void stop_transfers() {
    stop_request = 0;
    remove_sb_irq();
    dsp_halt_dma();
}

}  // namespace

void reset_driver() {
    stop_request = 0;
    next_dma_block = 0;
    dma_restart_routine = restart_block_single;
}

void dsp_write(std::uint8_t value) {
    while (pc::inb(sb_port + DSP_WRITE) & 0x80) {
    }
    pc::outb(sb_port + DSP_WRITE, value);
}

std::uint8_t dsp_reset() {
    pc::outb(sb_port + DSP_RESET, 0x01);
    memory_delay(RESET_DELAY_READS);
    pc::outb(sb_port + DSP_RESET, 0x00);
    int polls = RESET_STATUS_POLLS;
    for (;;) {
        std::uint8_t status = pc::inb(sb_port + DSP_READ_STATUS);
        if (--polls == 0) return 1;
        if (status & 0x80) break;
    }
    polls = RESET_DATA_POLLS;
    for (;;) {
        std::uint8_t data = pc::inb(sb_port + DSP_READ_DATA);
        if (--polls == 0) return 1;
        if (data == DSP_READY) return 0;
    }
}

void dsp_set_time_constant(std::uint8_t constant) {
    dsp_write(DSP_TIME_CONSTANT);
    dsp_write(constant);
}
void dsp_speaker_on() {
    dsp_write(DSP_SPEAKER_ON);
}
void dsp_speaker_off() {
    dsp_write(DSP_SPEAKER_OFF);
}
void dsp_halt_dma() {
    dsp_write(DSP_HALT_DMA);
}

void mixer_write(std::uint8_t index, std::uint8_t value) {
    pc::outb(sb_port + MIXER_INDEX, index);
    memory_delay(MIXER_DELAY_READS);
    pc::outb(sb_port + MIXER_DATA, value);
}

void probe_sb_pro() {
    pc::outb(sb_port + MIXER_INDEX, 0x00);
    pc::outb(sb_port + MIXER_DATA, 0x00);
    pc::outb(sb_port + MIXER_INDEX, 0x22);
    sb_pro_flag = (pc::inb(sb_port + MIXER_DATA) & 0x0F) == 0x09 ? 1 : 0;
}

void restart_block_single(const DmaBlock& block) {
    program_dma(block);
    dsp_output_single(block.count_minus_one);
}

void restart_block_highspeed(const DmaBlock& block) {
    program_dma(block);
    dsp_output_highspeed(block.count_minus_one);
}

void install_sb_irq(void (*handler)(pc::Regs&)) {
    pc::FarPtr at{SB_IRQ_HANDLER_OFFSET, load_segment};
    pc::bind_code(at, handler);
    write_vector(vector_of(sb_irq), at);
    std::uint16_t port = mask_port_of(sb_irq);
    pc::outb(port, pc::inb(port) & ~mask_bit_of(sb_irq));
}

void remove_sb_irq() {
    write_vector(vector_of(sb_irq), old_sb_vector);
    std::uint16_t port = mask_port_of(sb_irq);
    pc::outb(port, pc::inb(port) | mask_bit_of(sb_irq));
}

void sb_irq_handler(pc::Regs&) {
    pc::cli();
    pc::inb(sb_port + DSP_READ_STATUS);
    if (stop_request == 1) {
        stop_transfers();
    } else {
        const DmaBlock& block = dma_blocks[next_dma_block];
        next_dma_block = block.next_block;
        dma_restart_routine(block);
        std::uint8_t request = dma_blocks[next_dma_block].request;
        if (request != 0) fill_request = request;
    }
    end_of_interrupt();
}

void start_playback_dma() {
    if (sb_pro_flag) {
        mixer_write(0x0E, 0x13);
        mixer_write(0x22, 0xFF);
        mixer_write(0x04, 0xFF);
        dma_restart_routine = restart_block_highspeed;
    }
    old_sb_vector = read_vector(vector_of(sb_irq));
    const DmaBlock& first = dma_blocks[0];
    program_dma(first);
    install_sb_irq(sb_irq_handler);
    if (sb_pro_flag) {
        dsp_output_highspeed(first.count_minus_one);
    } else {
        dsp_output_single(first.count_minus_one);
    }
}

std::uint16_t start_music(std::uint16_t dma_buffer_paragraph) {
    detect_sound_blaster();
    if (sb_port == 0) return 0;
    probe_sb_pro();
    pattern_seg = music_segment(0);
    dma_buffer_seg = dma_buffer_paragraph;
    half_offsets = {0, HALF_BUFFER_BYTES};
    pc::fill(dma_buffer_seg, 0, 0x80, BUFFER_BYTES);
    setup_output();
    if (dsp_reset() != 0) return 0xFFFF;
    dsp_speaker_on();
    dsp_set_time_constant(time_constant);
    cur_row = 0;
    order_pos = 0;
    cur_pattern = order_entry(0);
    build_dma_blocks();
    start_playback_dma();
    return 0;
}

void wait_retraces(int count) {
    for (int i = 0; i < count; ++i) {
        while ((pc::inb(0x3DA) & 0x08) == 0) {
        }
        while (pc::inb(0x3DA) & 0x08) {
        }
    }
}

void stop_music() {
    stop_request = 1;
    dsp_speaker_off();
    // Ticks are counted as they come, so the count's reset at midnight does not cut the wait.
    std::uint16_t last_tick = pc::peekw(pc::calls::kBiosData, pc::calls::kTickCount);
    int ticks = 0;
    while (stop_request != 0) {
        std::uint16_t tick = pc::peekw(pc::calls::kBiosData, pc::calls::kTickCount);
        if (tick != last_tick) {
            last_tick = tick;
            ++ticks;
        }
        if (ticks >= STOP_WAIT_TICKS) {
            pc::cli();
            stop_transfers();
            pc::sti();
            break;
        }
        pc::poll();
    }
    if (sb_pro_flag) mixer_write(0x0E, 0x11);
    dsp_reset();
    wait_retraces(10);
}

}  // namespace musicshow
