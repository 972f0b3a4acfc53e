// The per-tick side of the effects: called by the mixers at every tick of a row after the
// first, it moves pitch, volume or play position on by one tick.
#include <algorithm>
#include <cmath>

#include "musicshow/musicshow.h"

namespace musicshow {

namespace {

constexpr std::uint16_t GLISSANDO_THRESHOLD = 300;

Wave make_sine_wave() {
    Wave wave{};
    for (int i = 0; i < WAVE_ENTRIES; ++i)
        wave[i] = static_cast<std::int16_t>(255 * std::sin(2 * 3.14159265358979323846 * i / 64));
    return wave;
}

Wave make_trapezoid_wave() {
    Wave wave{};
    for (int i = 0; i < 32; ++i) {
        std::int16_t v = 255;
        if (i == 0) v = 0;
        if (i == 1 || i == 31) v = 128;
        if (i == 2 || i == 30) v = 196;
        wave[i] = v;
        wave[i + 32] = static_cast<std::int16_t>(-v);
    }
    return wave;
}

std::array<std::uint16_t, GLISSANDO_ENTRIES> make_glissando_grid() {
    std::array<std::uint16_t, GLISSANDO_ENTRIES> grid{};
    for (int i = 0; i < GLISSANDO_ENTRIES; ++i)
        grid[i] = static_cast<std::uint16_t>(83240 / (100 + i));
    return grid;
}

void apply_tick_step_rule(MixVoice& voice, std::uint16_t q) {
    if (q > PERIOD_FLOOR) voice.step = step_numerator / q;
}

// y x wave entry / 256, rounded toward minus infinity.
int wave_delta(std::uint8_t depth, std::int16_t entry) {
    return (depth * entry) >> 8;
}

std::uint8_t advance_wave_position(std::uint8_t position, std::uint8_t speed) {
    position = static_cast<std::uint8_t>(position + speed);
    return position >= WAVE_ENTRIES ? static_cast<std::uint8_t>(position - WAVE_ENTRIES) : position;
}

void set_integer_position(MixVoice& voice, std::uint16_t offset) {
    voice.position = std::uint32_t{offset} << 16 | (voice.position & 0xFFFF);
}

// --- the entries -------------------------------------------------------------------------

using TickEffect = void (*)(int channel, ChannelState& c, MixVoice& voice);

void tick_nothing(int, ChannelState&, MixVoice&) {}

void arpeggio_tick(int, ChannelState& c, MixVoice& voice) {
    if (++c.arpeggio_phase == 3) c.arpeggio_phase = 0;
    int q = c.period;
    if (c.arpeggio_phase == 0) q += c.param_x;
    if (c.arpeggio_phase == 1) q += c.param_y;
    apply_tick_step_rule(voice, static_cast<std::uint16_t>(q));
}

void porta_up_tick(int, ChannelState& c, MixVoice& voice) {
    int period = c.period - c.param;
    c.period = period <= PERIOD_FLOOR ? PERIOD_FLOOR : static_cast<std::uint16_t>(period);
    apply_tick_step_rule(voice, c.period);
}

void porta_down_tick(int, ChannelState& c, MixVoice& voice) {
    auto period = static_cast<std::uint16_t>((c.period + c.param) & 0x0FFF);
    c.period = period >= PERIOD_CEILING ? PERIOD_CEILING : period;
    apply_tick_step_rule(voice, c.period);
}

void tone_porta_tick(int channel, ChannelState& c, MixVoice& voice) {
    if (c.period == c.porta_target) {
        c.tick_effect_on = 0;
        return;
    }
    int speed = c.param;
    int period = c.period;
    if (period < c.porta_target) {
        period += speed;
        if (period >= c.porta_target) {
            period = c.porta_target;
            c.tick_effect_on = 0;
        }
    } else {
        period -= speed;
        if (period <= c.porta_target) {
            period = c.porta_target;
            c.tick_effect_on = 0;
        }
    }
    period = std::clamp<int>(period, PERIOD_FLOOR, PERIOD_CEILING);
    c.period = static_cast<std::uint16_t>(period);
    apply_tick_step_rule(voice, glissando_snap(channel, c.period));
}

void vibrato_tick(int channel, ChannelState& c, MixVoice& voice) {
    c.vibrato_pos = advance_wave_position(c.vibrato_pos, c.vibrato_param >> 4);
    int delta = wave_delta(c.vibrato_param & 0x0F, (*vibrato_wave)[c.vibrato_pos]);
    auto q = static_cast<std::uint16_t>(c.vibrato_base + delta);
    apply_tick_step_rule(voice, glissando_snap(channel, q));
}

void volume_slide_tick(int, ChannelState& c, MixVoice& voice) {
    auto v = static_cast<std::int8_t>(c.volume + c.param);
    if (v <= 0) {
        c.volume = 0;
        c.tick_effect_on = 0;
    } else if (v > 64) {
        c.volume = 64;
        c.tick_effect_on = 0;
    } else {
        c.volume = static_cast<std::uint8_t>(v);
    }
    voice.volume = c.volume;
}

void porta_volume_slide_tick(int channel, ChannelState& c, MixVoice& voice) {
    volume_slide_tick(channel, c, voice);
    tone_porta_tick(channel, c, voice);
}

void vibrato_volume_slide_tick(int channel, ChannelState& c, MixVoice& voice) {
    volume_slide_tick(channel, c, voice);
    vibrato_tick(channel, c, voice);
}

void tremolo_tick(int, ChannelState& c, MixVoice& voice) {
    c.tremolo_pos = advance_wave_position(c.tremolo_pos, c.tremolo_param >> 4);
    int delta = wave_delta(c.tremolo_param & 0x0F, (*tremolo_wave)[c.tremolo_pos]);
    auto v = static_cast<std::int8_t>(c.tremolo_base + delta);
    c.volume = static_cast<std::uint8_t>(std::clamp<int>(v, 0, 64));
    voice.volume = c.volume;
}

void retrigger_tick(int, ChannelState& c, MixVoice& voice) {
    if (tick_count != c.param_y) return;
    set_integer_position(voice, c.sample_start);
    c.tick_effect_on = 0;
}

void jump_to_end_tick(int, ChannelState& c, MixVoice& voice) {
    if (tick_count != c.param_y) return;
    set_integer_position(voice, voice.end_offset);
    c.tick_effect_on = 0;
}

void note_delay_tick(int, ChannelState& c, MixVoice&) {
    if (tick_count != c.param_y) return;
    c.note_delayed = 0;
    c.tick_effect_on = 0;
}

void extended_tick(int channel, ChannelState& c, MixVoice& voice);

constexpr std::array<TickEffect, 16> tick_effect_table = {
    arpeggio_tick,
    porta_up_tick,
    porta_down_tick,
    tone_porta_tick,
    vibrato_tick,
    porta_volume_slide_tick,
    vibrato_volume_slide_tick,
    tremolo_tick,
    tick_nothing,
    tick_nothing,
    volume_slide_tick,
    tick_nothing,
    tick_nothing,
    tick_nothing,
    extended_tick,
    tick_nothing,
};

constexpr std::array<TickEffect, 16> tick_extended_table = {
    tick_nothing,     tick_nothing,    tick_nothing, tick_nothing,   tick_nothing, tick_nothing,
    tick_nothing,     tick_nothing,    tick_nothing, retrigger_tick, tick_nothing, tick_nothing,
    jump_to_end_tick, note_delay_tick, tick_nothing, tick_nothing,
};

void extended_tick(int channel, ChannelState& c, MixVoice& voice) {
    tick_extended_table[c.param_x](channel, c, voice);
}

}  // namespace

const Wave sine_wave = make_sine_wave();
const Wave trapezoid_wave_1 = make_trapezoid_wave();
const Wave trapezoid_wave_2 = make_trapezoid_wave();
const std::array<std::uint16_t, GLISSANDO_ENTRIES> glissando_grid = make_glissando_grid();
const Wave* vibrato_wave = &sine_wave;
const Wave* tremolo_wave = &sine_wave;

void reset_effects() {
    vibrato_wave = &sine_wave;
    tremolo_wave = &sine_wave;
}

void tick_effects(int channel, MixVoice& voice) {
    ChannelState& c = channel_states[channel];
    if (c.tick_effect_on == 0) return;
    tick_effect_table[c.effect](channel, c, voice);
}

std::uint16_t glissando_snap(int channel, std::uint16_t q) {
    if (channel_states[channel].glissando != 1 || q <= GLISSANDO_THRESHOLD) return q;
    for (std::uint16_t entry : glissando_grid) {
        if (entry <= q) return entry;
    }
    return q;
}

}  // namespace musicshow
