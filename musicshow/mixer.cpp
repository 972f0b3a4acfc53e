// Output set-up, the fill of one buffer half and the three channel mixers.
#include <algorithm>

#include "musicshow/musicshow.h"
#include "pc/api.h"

namespace musicshow {

std::uint8_t time_constant = 0;
std::uint32_t step_numerator = 0;
std::uint16_t tick_bytes = 0;
std::uint16_t tick_bytes_base = 0;
std::uint16_t tick_countdown = 0;
std::uint8_t tick_count = 0;
std::uint16_t mix_offset = 0;
std::uint16_t mix_length = 0;
std::int16_t mix_remaining = 0;
std::array<ChannelMixer, CHANNELS> channel_mixers = {mix_mono, mix_mono, mix_mono, mix_mono};

void reset_mixer() {
    channel_mixers = {mix_mono, mix_mono, mix_mono, mix_mono};
}

namespace {

constexpr std::uint8_t SILENCE = 0x80;
constexpr std::uint32_t DSP_CLOCK = 1000000;
constexpr int INITIAL_TICKS_PER_ROW = 6;

// How a mixer places a channel into the buffer: frame size, which byte of the frame it
// adds to, and the shift that turns sample x volume into the contribution.
struct MixerKind {
    int frame_bytes;
    int byte_in_frame;
    int product_shift;  // 8: floor(s x v / 256); 7: floor(s x v / 128)
};

constexpr MixerKind MONO = {1, 0, 8};
constexpr MixerKind EVEN_SIDE = {2, 0, 7};
constexpr MixerKind ODD_SIDE = {2, 1, 7};

// The contribution is the high byte of the 16-bit product (or of twice it).
std::uint8_t contribution(std::int8_t sample, std::uint8_t volume, int shift) {
    auto product = static_cast<std::int16_t>(sample * volume);
    return static_cast<std::uint8_t>(product >> shift);
}

// One output byte of one channel: the end test, the sample's fetch, its product with the
// volume and the shift, the add into the buffer, the 32-bit position step, the second end
// test, the buffer and count steps, the tick countdown and the jump back.
std::uint64_t mixed_byte_cycles(const pc::OpCosts& c) {
    return 2 * (c.reg + c.branch_not_taken) + c.mem_read + c.mul8 + c.reg + c.mem_read +
           c.mem_write + 2 * c.reg + 2 * c.reg + c.branch_not_taken + c.reg + c.branch_not_taken +
           c.branch_taken;
}

// Returns false when the channel stops (a one-shot sample ran out).
bool apply_end_rule(ChannelState& c, MixVoice& voice) {
    if (c.repeat_length == 0) {
        c.active = 0;
        return false;
    }
    auto loop_start = static_cast<std::uint16_t>(c.sample_start + c.repeat_start);
    voice.position = std::uint32_t{loop_start} << 16 | (voice.position & 0xFFFF);
    voice.end_offset = static_cast<std::uint16_t>(loop_start + c.repeat_length);
    return true;
}

std::uint16_t integer_part(const MixVoice& voice) {
    return static_cast<std::uint16_t>(voice.position >> 16);
}

// The bytes the channel may read: up to its end offset or its loop's end, whichever is later.
const std::uint8_t* sample_window(const ChannelState& c, const MixVoice& voice) {
    auto loop_end = static_cast<std::uint16_t>(c.sample_start + c.repeat_start + c.repeat_length);
    std::size_t reach = std::max(voice.end_offset, c.repeat_length ? loop_end : std::uint16_t{0});
    return reach == 0 ? nullptr : pc::conventional(c.sample_seg, 0, reach);
}

void mix_channel(int channel, const MixerKind& kind) {
    ChannelState& c = channel_states[channel];
    const std::uint16_t frames_per_tick = static_cast<std::uint16_t>(tick_bytes / kind.frame_bytes);
    tick_countdown = static_cast<std::uint16_t>(frames_per_tick + 1);
    tick_count = 0;
    std::uint8_t* buffer = pc::conventional(dma_buffer_seg, 0, 2 * HALF_BUFFER_BYTES);
    std::uint32_t out = mix_offset;
    mix_remaining = static_cast<std::int16_t>(mix_length);
    MixVoice voice = {std::uint32_t{c.position} << 16, c.end_offset, c.step, c.volume};
    std::uint32_t mixed = 0;

    auto finish = [&] {
        c.position = integer_part(voice);
        c.end_offset = voice.end_offset;
        c.step = voice.step;
        c.volume = voice.volume;
        pc::cycles(mixed * mixed_byte_cycles(pc::op_costs()));
    };

    while (c.note_delayed) {
        out += tick_countdown * kind.frame_bytes;
        mix_remaining =
            static_cast<std::int16_t>(mix_remaining - tick_countdown * kind.frame_bytes);
        if (mix_remaining <= 0) return finish();
        tick_effects(channel, voice);
        ++tick_count;
    }

    const std::uint8_t* sample = sample_window(c, voice);
    for (;;) {
        if (integer_part(voice) >= voice.end_offset && !apply_end_rule(c, voice)) return finish();
        ++mixed;
        auto s = static_cast<std::int8_t>(sample[integer_part(voice)]);
        std::uint8_t& byte = buffer[out + kind.byte_in_frame];
        byte = static_cast<std::uint8_t>(byte + contribution(s, voice.volume, kind.product_shift));
        voice.position += voice.step;
        if (integer_part(voice) >= voice.end_offset && !apply_end_rule(c, voice)) return finish();
        out += kind.frame_bytes;
        mix_remaining = static_cast<std::int16_t>(mix_remaining - kind.frame_bytes);
        if (mix_remaining <= 0) return finish();
        if (--tick_countdown == 0) {
            tick_effects(channel, voice);
            tick_countdown = static_cast<std::uint16_t>(frames_per_tick + 1);
            ++tick_count;
        }
    }
}

}  // namespace

void mix_mono(int channel) {
    mix_channel(channel, MONO);
}
void mix_even_side(int channel) {
    mix_channel(channel, EVEN_SIDE);
}
void mix_odd_side(int channel) {
    mix_channel(channel, ODD_SIDE);
}

void setup_output() {
    std::uint32_t rate = output_rate;
    if (sb_pro_flag != 0) {
        channel_mixers = {mix_odd_side, mix_even_side, mix_even_side, mix_odd_side};
        rate *= 2;
    }
    std::uint32_t q = DSP_CLOCK / rate;
    time_constant = static_cast<std::uint8_t>(256 - q);
    output_rate = static_cast<std::uint16_t>(DSP_CLOCK / q);
    std::uint32_t frames = sb_pro_flag != 0 ? output_rate / 2 : output_rate;
    step_numerator = static_cast<std::uint32_t>(std::uint64_t{period_clock} * 10000 / frames);
    tick_bytes = tick_bytes_base =
        static_cast<std::uint16_t>((output_rate / TICKS_PER_SECOND) & ~1u);
    ticks_per_row = INITIAL_TICKS_PER_ROW;
    pending_row_bytes = static_cast<std::uint16_t>(INITIAL_TICKS_PER_ROW * tick_bytes);
    pending_row_halves = 0;
    half_lengths = {pending_row_bytes, pending_row_bytes};
}

void fill_half_buffer() {
    int half;
    if (fill_request == 3) {
        half = 0;
    } else if (fill_request == 4) {
        half = 1;
    } else {
        return;
    }
    mix_offset = half_offsets[half];
    if (pending_row_bytes != 0) {
        half_lengths[half] = pending_row_bytes;
        build_dma_blocks();
        ++pending_row_halves;
    }
    mix_length = half_lengths[half];
    fill_request = static_cast<std::uint16_t>(fill_request + 2);

    std::size_t clear = (std::size_t{mix_length} + 4) & ~std::size_t{1};
    std::fill_n(pc::conventional(dma_buffer_seg, mix_offset, clear), clear, SILENCE);
    pc::cycles(clear / 2 * pc::op_costs().move_word);  // REP STOSW
    for (int channel = 0; channel < CHANNELS; ++channel) {
        if (channel_states[channel].active) channel_mixers[channel](channel);
    }
    next_row();
}

}  // namespace musicshow
