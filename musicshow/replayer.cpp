// The row side of the replayer: reads a pattern row into the channels, loads samples and
// runs the row-start part of each cell's effect, then moves the song position on.
#include "musicshow/image.h"
#include "musicshow/musicshow.h"
#include "pc/api.h"

namespace musicshow {

std::array<ChannelState, CHANNELS> channel_states{};
std::uint16_t cur_pattern = 0;
std::uint16_t cur_row = 0;
std::uint16_t order_pos = 0;
std::uint8_t pattern_delay = 0;
std::uint16_t ticks_per_row = 0;
std::uint16_t pending_row_bytes = 0;
std::uint16_t pending_row_halves = 0;

void reset_replayer() {
    channel_states = {};
    pattern_delay = 0;
}

namespace {

static_assert(image::ORDER_TABLE + 128 <= 0x10000, "the tables lie in the first 64 KB");

constexpr std::uint16_t TEMPO_FACTOR = 750;
constexpr std::uint8_t FIRST_TEMPO = 32;
constexpr std::uint16_t SAMPLE_HEADER_BYTES = 30;

struct SampleHeader {
    std::uint16_t length, repeat_start, repeat_length;
    std::uint8_t finetune, volume;
};

std::uint16_t image_word(std::uint32_t at) {
    return pc::peekw(load_segment, static_cast<std::uint16_t>(at));
}

SampleHeader sample_header(int s) {
    auto at = image::SAMPLE_HEADERS + (s - 1) * SAMPLE_HEADER_BYTES;
    return {image_word(at + 22), image_word(at + 26), image_word(at + 28),
            pc::peekb(load_segment, static_cast<std::uint16_t>(at + 24)),
            pc::peekb(load_segment, static_cast<std::uint16_t>(at + 25))};
}

void apply_step_rule(ChannelState& c) {
    if (c.period > PERIOD_FLOOR) c.step = step_numerator / c.period;
}

// period - floor(period x finetune / 128), with the period read as signed.
void apply_finetune(ChannelState& c, std::uint8_t finetune_byte) {
    int finetune = (finetune_byte & 0x0F) >= 8 ? (finetune_byte & 0x0F) - 16 : finetune_byte & 0x0F;
    std::int32_t product = std::int32_t{static_cast<std::int16_t>(c.period)} * 2 * finetune;
    c.period = static_cast<std::uint16_t>(c.period - static_cast<std::uint16_t>(product >> 8));
}

void load_sample(ChannelState& c, int s) {
    c.sample_seg = music_segment(s);
    c.sample_start = c.position = image_word(image::SAMPLE_OFFSETS + 2 * (s - 1));
    SampleHeader h = sample_header(s);
    c.end_offset = static_cast<std::uint16_t>(c.sample_start + h.length);
    c.repeat_start = h.repeat_start;
    c.repeat_length = h.repeat_length;
    c.volume = h.volume;
    apply_finetune(c, h.finetune);
}

void read_cell(int channel, const std::uint8_t* cell) {
    ChannelState& c = channel_states[channel];
    auto period = static_cast<std::uint16_t>((cell[0] & 0x0F) << 8 | cell[1]);
    int sample = (cell[0] & 0x10) | cell[2] >> 4;
    if (period != 0) {
        c.prev_period = c.period;
        c.period = period;
    }
    if (sample != 0) load_sample(c, sample);
    c.effect = cell[2] & 0x0F;
    c.param = cell[3];
    c.param_x = cell[3] >> 4;
    c.param_y = cell[3] & 0x0F;
    c.tick_effect_on = 1;
    if (c.period > PERIOD_FLOOR && c.sample_seg != 0) {
        c.active = 1;
        apply_step_rule(c);
    }
    row_effects(channel);
}

void advance_song_position() {
    if (++cur_row < ROWS_PER_PATTERN) return;
    cur_row = 0;
    ++order_pos;
    if (static_cast<std::uint8_t>(order_pos) >= song_length()) order_pos = 0;
    cur_pattern = order_entry(order_pos);
}

// --- row-start effects ---------------------------------------------------------------

using RowEffect = void (*)(ChannelState& c);

void row_nothing(ChannelState&) {}

void row_arpeggio(ChannelState& c) {
    c.tick_effect_on = c.param != 0;
}

void row_tone_portamento(ChannelState& c) {
    if (c.period == 0) {
        c.tick_effect_on = 0;
        return;
    }
    c.porta_target = c.period;
    c.period = c.prev_period;
}

void row_vibrato(ChannelState& c) {
    c.vibrato_base = c.period;
    c.vibrato_param = c.param;
    c.vibrato_pos = 0;
}

// The parameter becomes the signed volume step of the slide's ticks.
void row_volume_slide(ChannelState& c) {
    if (c.param_y != 0) {
        c.param = static_cast<std::uint8_t>(-c.param);
    } else if (c.param_x != 0) {
        c.param = c.param_x;
    }
}

void row_tremolo(ChannelState& c) {
    c.tremolo_base = c.volume;
    c.tremolo_param = c.param;
    c.tremolo_pos = 0;
}

void row_sample_offset(ChannelState& c) {
    c.position = static_cast<std::uint16_t>(c.position + c.param * 256);
    c.tick_effect_on = 0;
}

void row_position_jump(ChannelState& c) {
    cur_row = ROWS_PER_PATTERN;
    order_pos = static_cast<std::uint16_t>(c.param - 1);
    c.tick_effect_on = 0;
}

void row_set_volume(ChannelState& c) {
    c.volume = c.param > 64 ? 64 : c.param;
    c.tick_effect_on = 0;
}

void row_pattern_break(ChannelState& c) {
    cur_row = ROWS_PER_PATTERN;
    c.tick_effect_on = 0;
}

void row_speed_or_tempo(ChannelState& c) {
    c.tick_effect_on = 0;
    if (c.param < FIRST_TEMPO) {
        ticks_per_row = c.param;
        tick_bytes = tick_bytes_base;
        pending_row_bytes = static_cast<std::uint16_t>(c.param * tick_bytes);
    } else {
        ticks_per_row = TEMPO_FACTOR / c.param;
        std::uint32_t bytes = std::uint32_t{TEMPO_FACTOR} * tick_bytes / c.param;
        pending_row_bytes = static_cast<std::uint16_t>(bytes & ~1u);
    }
    pending_row_halves = 0;
}

void row_extended(ChannelState& c);

const Wave* wave_by_selector(std::uint8_t y) {
    switch (y & 3) {
        case 1:
            return &trapezoid_wave_1;
        case 2:
            return &trapezoid_wave_2;
        default:
            return &sine_wave;
    }
}

void row_fine_porta_up(ChannelState& c) {
    c.period = static_cast<std::uint16_t>(c.period - c.param_y);
    apply_step_rule(c);
}

void row_fine_porta_down(ChannelState& c) {
    c.period = static_cast<std::uint16_t>(c.period + c.param_y);
    apply_step_rule(c);
}

void row_glissando(ChannelState& c) {
    c.glissando = c.param_y & 1;
}

void row_vibrato_wave(ChannelState& c) {
    vibrato_wave = wave_by_selector(c.param_y);
    c.tick_effect_on = 0;
}

void row_loop_start(ChannelState& c) {
    c.loop_row = static_cast<std::uint8_t>(cur_row);
    c.tick_effect_on = 0;
}

// The rows played again begin with the row after the loop start.
void row_pattern_loop(ChannelState& c) {
    c.tick_effect_on = 0;
    if (c.loop_count == 0) {
        if (c.param_y == 0) {
            c.loop_row = static_cast<std::uint8_t>(cur_row);
            return;
        }
        c.loop_count = static_cast<std::uint8_t>(c.param_y + 1);
    }
    if (--c.loop_count != 0) cur_row = c.loop_row;
}

void row_tremolo_wave(ChannelState& c) {
    tremolo_wave = wave_by_selector(c.param_y);
    c.tick_effect_on = 0;
}

void row_fine_volume_up(ChannelState& c) {
    auto v = static_cast<std::int8_t>(c.volume + c.param_y);
    c.volume = v > 64 ? 64 : static_cast<std::uint8_t>(v);
    c.tick_effect_on = 0;
}

void row_fine_volume_down(ChannelState& c) {
    auto v = static_cast<std::int8_t>(c.volume - c.param_y);
    c.volume = v < 0 ? 0 : static_cast<std::uint8_t>(v);
    c.tick_effect_on = 0;
}

void row_note_delay(ChannelState& c) {
    c.note_delayed = 1;
}

void row_pattern_delay(ChannelState& c) {
    pattern_delay = c.param_y;
    c.tick_effect_on = 0;
}

constexpr std::array<RowEffect, 16> row_effect_table = {
    row_arpeggio,   row_nothing,       row_nothing,      row_tone_portamento,
    row_vibrato,    row_volume_slide,  row_volume_slide, row_tremolo,
    row_nothing,    row_sample_offset, row_volume_slide, row_position_jump,
    row_set_volume, row_pattern_break, row_extended,     row_speed_or_tempo,
};

constexpr std::array<RowEffect, 16> row_extended_table = {
    row_nothing,      row_fine_porta_up, row_fine_porta_down, row_glissando,
    row_vibrato_wave, row_loop_start,    row_pattern_loop,    row_tremolo_wave,
    row_nothing,      row_nothing,       row_fine_volume_up,  row_fine_volume_down,
    row_nothing,      row_note_delay,    row_pattern_delay,   row_nothing,
};

void row_extended(ChannelState& c) {
    row_extended_table[c.param_x](c);
}

}  // namespace

std::uint16_t music_segment(int index) {
    return image_word(image::MUSIC_SEGMENTS + 2 * index);
}

std::uint8_t song_length() {
    return pc::peekb(load_segment, static_cast<std::uint16_t>(image::SONG_LENGTH));
}

std::uint8_t order_entry(std::uint16_t position) {
    return pc::peekb(load_segment, static_cast<std::uint16_t>(image::ORDER_TABLE + position));
}

void next_row() {
    if (pattern_delay != 0) {
        --pattern_delay;
        return;
    }
    if (pending_row_halves >= 2) pending_row_bytes = pending_row_halves = 0;

    std::uint16_t offset = cur_pattern & 0x40 ? 0 : static_cast<std::uint16_t>(cur_pattern * 1024);
    offset = static_cast<std::uint16_t>(offset + cur_row * 16);
    std::uint8_t row[16];
    pc::copy_from(row, pattern_seg, offset, sizeof row);
    for (int channel = 0; channel < CHANNELS; ++channel) read_cell(channel, row + 4 * channel);
    advance_song_position();
}

void row_effects(int channel) {
    ChannelState& c = channel_states[channel];
    row_effect_table[c.effect](c);
}

void normalise_volume_slide(int channel) {
    row_volume_slide(channel_states[channel]);
}

}  // namespace musicshow
