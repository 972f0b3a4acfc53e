// musicshow: the module-music picture show. Declarations shared by its modules.
#pragma once

#include <array>
#include <cstdint>

#include "pc/types.h"

namespace musicshow {

// --- where DOS put the program (set by the entry wrapper) ---

extern std::uint16_t psp_segment;    // ES at entry
extern std::uint16_t load_segment;   // the image and the code segment: PSP + 10h
extern std::uint16_t stack_segment;  // the first paragraph behind the image

// Puts back, as the program image has them, the globals that a run reads before it writes
// them (an earlier run in the process may have left anything there): every module's
// (reset_musicshow, which the start and the tests call) or one module's.
void reset_musicshow();
void reset_show();
void reset_driver();
void reset_driver_state();
void reset_replayer();
void reset_effects();
void reset_mixer();

// The whole program as DOS starts it: resets the modules, then runs main_entry.
void run_musicshow();

// --- start-up, main loop and exit ---

inline constexpr std::uint16_t MIX_RATE = 10000;
inline constexpr std::uint16_t HALF_BUFFER_BYTES = 31000;
inline constexpr std::uint16_t STACK_PARAGRAPHS = 0x20;  // 512 bytes

extern std::uint8_t hard_pan;
extern std::uint16_t output_rate;
extern std::uint16_t master_volume;
extern std::uint16_t sb_port;
extern pc::FarPtr old_keyboard_vector;

// Offset of keyboard_filter in the code segment.
inline constexpr std::uint16_t KEYBOARD_FILTER_OFFSET = 0x0010;

[[noreturn]] void main_entry();
void require_386();
bool require_vga();
bool poll_escape();
void idle_hook();
[[noreturn]] void exit_show();
void scroll_closing_screen();
void hook_keyboard();
void unhook_keyboard();
void keyboard_filter(pc::Regs& regs);

// --- Mode X picture and palette fades ---

using DacPalette = std::array<std::uint8_t, 768>;

inline constexpr int PICTURE_WIDTH = 360;
inline constexpr int PICTURE_HEIGHT = 480;
inline constexpr int BAND_ROWS = 160;
inline constexpr int BAND_COUNT = 3;
inline constexpr std::uint16_t MODE_X_LINE_BYTES = PICTURE_WIDTH / 4;  // per plane

struct CrtcPair {
    std::uint8_t index, value;
};

extern DacPalette work_palette;

void start_show();
void fade_out_screen();
void blacken_dac();
void fade_in_picture();
void fade_out_split();
void wait_retrace();
void copy_picture_band(int band);
// picture_palette where the image holds it.
const std::uint8_t* picture_palette();

// --- the sound (playback driver and mixers) ---

// Sound Blaster detection.
extern std::int16_t sb_irq;  // 3-10; minus the line while its test waits
inline constexpr std::uint16_t IRQ_TEST_HANDLER_OFFSET = 0x0020;
void detect_sound_blaster();
int test_irq();
void irq_test_handler(pc::Regs& regs);
void wait_bios_ticks();
void irq_line_setup(int line);
pc::FarPtr read_vector(std::uint8_t vector);
void write_vector(std::uint8_t vector, pc::FarPtr target);
void dsp_write_detect(std::uint8_t value);

// 0 when the music plays or no card was found; FFFFh when the DSP did not reset.
std::uint16_t start_music(std::uint16_t dma_buffer_paragraph);
void fill_half_buffer();
void stop_music();

// The playback driver.
struct DmaBlock;
extern std::uint16_t stop_request;  // 1: stop at the end of the playing block
extern std::uint8_t next_dma_block;
extern void (*dma_restart_routine)(const DmaBlock& block);
extern pc::FarPtr old_sb_vector;
void probe_sb_pro();
void start_playback_dma();
void restart_block_single(const DmaBlock& block);
void restart_block_highspeed(const DmaBlock& block);
void sb_irq_handler(pc::Regs& regs);
void dsp_write(std::uint8_t value);
std::uint8_t dsp_reset();  // 0: the DSP answered
void dsp_set_time_constant(std::uint8_t constant);
void dsp_speaker_on();
void dsp_speaker_off();
void dsp_halt_dma();
void install_sb_irq(void (*handler)(pc::Regs&));
void remove_sb_irq();
void mixer_write(std::uint8_t index, std::uint8_t value);
void wait_retraces(int count);

// --- playback driver state shared with the fill side ---

// One single-cycle DMA transfer inside one 64 KB page.
struct DmaBlock {
    std::uint8_t page;
    std::uint16_t address;
    std::uint16_t count_minus_one;
    std::uint8_t next_block;
    std::uint8_t request;  // posted into fill_request when this block is next; 0 = none
};

extern std::uint16_t fill_request;  // 3, 4: fill half 1, 2; 5, 6: taken
extern std::array<std::uint16_t, 2> half_offsets;
extern std::array<std::uint16_t, 2> half_lengths;
extern std::uint16_t dma_buffer_seg;
extern std::uint8_t sb_pro_flag;
extern std::uint16_t pattern_seg;
extern std::array<DmaBlock, 4> dma_blocks;

void build_dma_blocks();

// --- replayer: pattern rows and row-start effects ---

inline constexpr std::uint16_t PERIOD_FLOOR = 83;
inline constexpr int CHANNELS = 4;
inline constexpr std::uint16_t ROWS_PER_PATTERN = 64;

struct ChannelState {
    std::uint8_t active;
    std::uint8_t note_delayed;
    std::uint8_t tick_effect_on;
    std::uint16_t sample_seg;
    std::uint16_t position;
    std::uint16_t repeat_start;
    std::uint16_t repeat_length;
    std::uint16_t end_offset;
    std::uint32_t step;  // 16.16
    std::uint8_t volume;
    std::uint16_t period;
    std::uint16_t prev_period;
    std::uint8_t effect;
    std::uint8_t param_x;
    std::uint8_t param_y;
    std::uint8_t param;
    std::uint16_t sample_start;
    std::uint8_t arpeggio_phase;
    std::uint16_t porta_target;
    std::uint8_t vibrato_param;
    std::uint8_t vibrato_pos;
    std::uint16_t vibrato_base;
    std::uint8_t tremolo_param;
    std::uint8_t tremolo_pos;
    std::uint8_t tremolo_base;
    std::uint8_t glissando;
    std::uint8_t loop_row;
    std::uint8_t loop_count;
};

extern std::array<ChannelState, CHANNELS> channel_states;
extern std::uint16_t cur_pattern;
extern std::uint16_t cur_row;
extern std::uint16_t order_pos;
extern std::uint8_t pattern_delay;
extern std::uint16_t ticks_per_row;
extern std::uint16_t pending_row_bytes;
extern std::uint16_t pending_row_halves;

void next_row();
void row_effects(int channel);
void normalise_volume_slide(int channel);

// The container where DOS loaded it.
std::uint16_t music_segment(int index);  // 0: the patterns; s: sample s's block
std::uint8_t song_length();
std::uint8_t order_entry(std::uint16_t position);

// --- per-tick effects ---

inline constexpr std::uint16_t PERIOD_CEILING = 856;
inline constexpr int WAVE_ENTRIES = 64;
inline constexpr int GLISSANDO_ENTRIES = 180;

// A mixer's working copy of a channel for one call.
struct MixVoice {
    std::uint32_t position;  // 16.16, offset in the sample window
    std::uint16_t end_offset;
    std::uint32_t step;  // 16.16
    std::uint8_t volume;
};

using Wave = std::array<std::int16_t, WAVE_ENTRIES>;
extern const Wave sine_wave;
extern const Wave trapezoid_wave_1;
extern const Wave trapezoid_wave_2;
extern const std::array<std::uint16_t, GLISSANDO_ENTRIES> glissando_grid;
extern const Wave* vibrato_wave;
extern const Wave* tremolo_wave;

void tick_effects(int channel, MixVoice& voice);
std::uint16_t glissando_snap(int channel, std::uint16_t q);

// --- output set-up and channel mixers ---

inline constexpr std::uint32_t period_clock = 0x016C8000;  // 364.5 in 16.16
inline constexpr int TICKS_PER_SECOND = 50;
inline constexpr std::uint16_t MAX_HALF_BYTES = HALF_BUFFER_BYTES - 4;

using ChannelMixer = void (*)(int channel);

extern std::uint8_t time_constant;
extern std::uint32_t step_numerator;
extern std::uint16_t tick_bytes;
extern std::uint16_t tick_bytes_base;
extern std::uint16_t tick_countdown;
extern std::uint8_t tick_count;
extern std::uint16_t mix_offset;
extern std::uint16_t mix_length;
extern std::int16_t mix_remaining;
extern std::array<ChannelMixer, CHANNELS> channel_mixers;

void setup_output();
void mix_mono(int channel);
void mix_even_side(int channel);
void mix_odd_side(int channel);

}  // namespace musicshow
