// Composes musicshow's module and synthesises its instruments: a 4-channel, 31-sample
// "M.K." MOD file, ten patterns in A minor (Am F C G), bass, drums, lead and pads.
//
//   modgen OUTPUT.mod
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/asset_files.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
// The rate at which a sample plays at period 428: a 32-point cycle there sounds as C.
constexpr double kRate = 8363.0;

// --- instruments -----------------------------------------------------------------------

struct Instrument {
    const char* name;
    std::vector<std::int8_t> data;
    std::uint8_t volume;
    std::size_t repeat_start = 0, repeat_length = 0;  // bytes; 0 = plays once
};

std::uint32_t noise_state = 0x1234567;
double noise() {
    noise_state = noise_state * 1664525u + 1013904223u;
    return static_cast<double>(noise_state >> 8) / (1u << 23) - 1.0;
}

std::vector<std::int8_t> quantise(const std::vector<double>& wave, double gain) {
    std::vector<std::int8_t> out(wave.size());
    for (std::size_t i = 0; i < wave.size(); ++i)
        out[i] = static_cast<std::int8_t>(std::lround(std::clamp(wave[i] * gain, -1.0, 1.0) * 127));
    return out;
}

// A drum whose pitch falls from `from` to `to` Hz.
std::vector<std::int8_t> swept_drum(std::size_t length, double from, double to, double fall,
                                    double decay, double click) {
    std::vector<double> w(length);
    double phase = 0;
    for (std::size_t i = 0; i < length; ++i) {
        double t = i / kRate;
        double f = to + (from - to) * std::exp(-t / fall);
        phase += 2 * kPi * f / kRate;
        w[i] = std::sin(phase) * std::exp(-t / decay) + click * noise() * std::exp(-t / 0.004);
    }
    return quantise(w, 1.0);
}

std::vector<std::int8_t> snare(std::size_t length) {
    std::vector<double> w(length);
    double phase = 0, low = 0;
    for (std::size_t i = 0; i < length; ++i) {
        double t = i / kRate;
        phase += 2 * kPi * (185 + 60 * std::exp(-t / 0.02)) / kRate;
        double n = noise();
        low += 0.45 * (n - low);
        w[i] = 0.55 * std::sin(phase) * std::exp(-t / 0.05) + 0.8 * low * std::exp(-t / 0.13);
    }
    return quantise(w, 1.1);
}

// High-passed noise: the difference of two points takes the low rumble out.
std::vector<std::int8_t> metal_noise(std::size_t length, double decay, double attack) {
    std::vector<double> w(length);
    double last = 0;
    for (std::size_t i = 0; i < length; ++i) {
        double t = i / kRate;
        double n = noise();
        double envelope = std::exp(-t / decay) * std::min(1.0, t / attack + 0.05);
        w[i] = 0.6 * (n - last) * envelope;
        last = n;
    }
    return quantise(w, 1.0);
}

// A band-limited waveform with `cycle` points per period, harmonics weighted by `weight`.
template <typename Weight>
double additive(double point, double cycle, int harmonics, Weight weight) {
    double v = 0;
    for (int k = 1; k <= harmonics; ++k) v += weight(k) * std::sin(2 * kPi * k * point / cycle);
    return v;
}

// Bass: a saw an octave down (64-point cycle) that closes from bright to round, then loops.
Instrument bass() {
    const std::size_t length = 4096, loop = 2048, cycle = 64;
    std::vector<double> w(length);
    for (std::size_t i = 0; i < length; ++i) {
        double brightness = i < loop ? 1.0 - 0.7 * i / loop : 0.3;
        w[i] = additive(static_cast<double>(i % cycle), cycle, 12,
                        [&](int k) { return std::pow(brightness, k - 1) / k; });
    }
    return {"bass", quantise(w, 0.95), 64, loop, length - loop};
}

// Lead: a soft pulse of 25 % duty.
Instrument lead() {
    const std::size_t length = 3072, loop = 1024, cycle = 32;
    std::vector<double> w(length);
    for (std::size_t i = 0; i < length; ++i) {
        double attack = i < 64 ? i / 64.0 : 1.0;
        w[i] = attack * additive(static_cast<double>(i % cycle), cycle, 9, [](int k) {
                   return std::sin(kPi * k * 0.25) / k * std::pow(0.85, k);
               });
    }
    return {"lead", quantise(w, 1.15), 48, loop, length - loop};
}

// Pad: eight harmonics that swell and fade against each other over the loop, so the tone
// breathes like a string section; the loop holds whole cycles of every swell.
Instrument pad() {
    const std::size_t length = 38640, attack = 2640, cycle = 32;
    const double loop = static_cast<double>(length - attack);
    std::vector<double> w(length);
    for (std::size_t i = 0; i < length; ++i) {
        double t = static_cast<double>(i);
        double envelope = std::min(1.0, t / attack);
        w[i] = envelope * additive(static_cast<double>(i % cycle), cycle, 8, [&](int k) {
                   double swell = 1 + 0.45 * std::sin(2 * kPi * (k + 1) * t / loop + k);
                   return swell / k;
               });
    }
    return {"pad", quantise(w, 0.5), 40, attack, length - attack};
}

// Pluck: a plucked string by Karplus-Strong on a 32-point delay line.
Instrument pluck() {
    const std::size_t length = 12000, cycle = 32;
    std::vector<double> line(cycle), w(length);
    for (double& v : line) v = noise();
    for (std::size_t i = 0; i < length; ++i) {
        std::size_t at = i % cycle;
        double next = line[(at + 1) % cycle];
        w[i] = line[at];
        line[at] = 0.996 * 0.5 * (line[at] + next);
    }
    return {"pluck", quantise(w, 1.0), 56};
}

// Bell: two-operator FM with an inharmonic modulator and a falling index.
Instrument bell() {
    const std::size_t length = 20000, cycle = 32;
    std::vector<double> w(length);
    for (std::size_t i = 0; i < length; ++i) {
        double t = i / kRate;
        double carrier = 2 * kPi * i / cycle;
        double index = 3.0 * std::exp(-t / 0.5);
        w[i] = std::sin(carrier + index * std::sin(3.5 * carrier)) * std::exp(-t / 0.8);
    }
    return {"bell", quantise(w, 0.9), 50};
}

// Organ: drawbars on 1, 2, 3 and 4 times the pitch, one exact loop.
Instrument organ() {
    const std::size_t length = 16000, cycle = 32;
    std::vector<double> w(length);
    for (std::size_t i = 0; i < length; ++i) {
        double p = 2 * kPi * (i % cycle) / cycle;
        w[i] = std::sin(p) + 0.6 * std::sin(2 * p) + 0.4 * std::sin(3 * p) + 0.25 * std::sin(4 * p);
    }
    return {"organ", quantise(w, 0.45), 44, 0, length};
}

enum Sample : std::uint8_t {
    KICK = 1,
    SNARE,
    HAT,
    BASS,
    LEAD,
    PAD,
    PLUCK,
    BELL,
    CRASH,
    TOM,
    ORGAN,
};

std::vector<Instrument> instruments() {
    std::vector<Instrument> v;
    v.push_back({"kick", swept_drum(4000, 170, 48, 0.035, 0.16, 0.5), 64});
    v.push_back({"snare", snare(6000), 60});
    v.push_back({"hat", metal_noise(2000, 0.035, 0.001), 40});
    v.push_back(bass());
    v.push_back(lead());
    v.push_back(pad());
    v.push_back(pluck());
    v.push_back(bell());
    v.push_back({"crash", metal_noise(24000, 0.9, 0.002), 44});
    v.push_back({"tom", swept_drum(6000, 160, 90, 0.08, 0.22, 0.2), 60});
    v.push_back(organ());
    return v;
}

// --- the score ---------------------------------------------------------------------------

struct Cell {
    std::uint16_t period = 0;
    std::uint8_t sample = 0, effect = 0, param = 0;
};

constexpr int kPatterns = 10, kRows = 64, kChannels = 4;
using Pattern = std::array<std::array<Cell, kChannels>, kRows>;

// Periods of octaves 1 to 3, C to B.
constexpr std::uint16_t kPeriods[3][12] = {
    {856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453},
    {428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, 226},
    {214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113},
};

// "A-2", "C#3": note name and octave as trackers write them.
std::uint16_t period(const char* note) {
    static const std::string names = "C-C#D-D#E-F-F#G-G#A-A#B-";
    std::size_t semitone = names.find(std::string(note, 2)) / 2;
    return kPeriods[note[2] - '1'][semitone];
}

enum Channel { BASS_CH = 0, DRUM_CH = 1, MELODY_CH = 2, TOP_CH = 3 };

void put(Pattern& p, int row, int ch, const char* note, std::uint8_t sample,
         std::uint8_t effect = 0, std::uint8_t param = 0) {
    p[row][ch] = {note ? period(note) : std::uint16_t{0}, sample, effect, param};
}

void effect(Pattern& p, int row, int ch, std::uint8_t effect, std::uint8_t param) {
    p[row][ch].effect = effect;
    p[row][ch].param = param;
}

// The four chords of every pattern, 16 rows each: root, octave, and the chord's tones.
struct Chord {
    const char *root, *octave;
    const char* tones[3];
};
constexpr Chord kChords[4] = {
    {"A-1", "A-2", {"A-2", "C-3", "E-3"}},
    {"F-1", "F-2", {"F-2", "A-2", "C-3"}},
    {"C-2", "C-3", {"G-2", "C-3", "E-3"}},
    {"G-1", "G-2", {"G-2", "B-2", "D-3"}},
};

void bass_held(Pattern& p) {
    for (int bar = 0; bar < 4; ++bar) {
        put(p, bar * 16, BASS_CH, kChords[bar].root, BASS);
        put(p, bar * 16 + 12, BASS_CH, kChords[bar].octave, BASS);
    }
}

// Eighth notes, the octave on the off-beats of the second half of the bar.
void bass_groove(Pattern& p) {
    static const bool octave[8] = {false, false, false, true, false, false, true, false};
    for (int bar = 0; bar < 4; ++bar) {
        for (int n = 0; n < 8; ++n) {
            const Chord& c = kChords[bar];
            put(p, bar * 16 + 2 * n, BASS_CH, octave[n] ? c.octave : c.root, BASS);
        }
    }
}

void kicks_on_beats(Pattern& p, int from = 0, int to = kRows) {
    for (int row = from; row < to; row += 4) put(p, row, DRUM_CH, "C-2", KICK);
}

void backbeat(Pattern& p, int to = kRows) {
    for (int row = 0; row < to; ++row) {
        int beat = row % 16;
        if (beat == 0 || beat == 8 || beat == 10) put(p, row, DRUM_CH, "C-2", KICK);
        if (beat == 4 || beat == 12) put(p, row, DRUM_CH, "C-2", SNARE);
    }
}

// A snare roll over the last bar: retriggered every third tick, louder row by row.
void snare_roll(Pattern& p) {
    for (int row = 48; row < kRows; row += 2) {
        put(p, row, DRUM_CH, "C-2", SNARE, 0xE, 0x93);
        if (row >= 56)
            put(p, row + 1, DRUM_CH, nullptr, 0, 0xC, std::uint8_t(0x20 + 4 * (row - 56)));
    }
}

void tom_fill(Pattern& p) {
    static const char* notes[] = {"E-2", "D-2", "C-2", "A-1", "G-1", "E-1", "D-1", "C-1"};
    for (int i = 0; i < 8; ++i) put(p, 56 + i, DRUM_CH, notes[i], TOM);
}

// Hats on every eighth, the off-beats louder.
void hats(Pattern& p, int from = 0, int to = kRows) {
    for (int row = from; row < to; row += 2) {
        put(p, row, TOP_CH, "A-2", HAT, 0xC, row % 4 == 2 ? 0x28 : 0x14);
    }
}

void crash(Pattern& p, int row) {
    put(p, row, TOP_CH, "C-2", CRASH);
}

// A line of (row, note, length) with vibrato on the held notes and a fade after each.
struct Note {
    int row;
    const char* note;
    int length;
};

void line(Pattern& p, int ch, std::uint8_t sample, const std::vector<Note>& notes,
          std::uint8_t vibrato = 0xA2) {
    for (const Note& n : notes) {
        put(p, n.row, ch, n.note, sample);
        if (n.length >= 8) {
            for (int r = n.row + 2; r < n.row + n.length - 2; ++r) effect(p, r, ch, 4, vibrato);
            effect(p, n.row + n.length - 2, ch, 0xE, 0xB4);
            effect(p, n.row + n.length - 1, ch, 0xE, 0xB8);
        }
    }
}

const std::vector<Note> kMelodyA = {
    {0, "A-2", 4},  {4, "C-3", 2},  {6, "B-2", 2},  {8, "A-2", 4},  {12, "E-2", 4},
    {16, "F-2", 6}, {22, "G-2", 2}, {24, "A-2", 4}, {28, "C-3", 4}, {32, "G-2", 12},
    {44, "E-2", 2}, {46, "G-2", 2}, {48, "D-3", 4}, {52, "B-2", 4}, {56, "G-2", 8},
};
const std::vector<Note> kMelodyAEnd = {
    {0, "A-2", 4},  {4, "C-3", 2},  {6, "B-2", 2},  {8, "A-2", 4},  {12, "E-2", 4},
    {16, "F-2", 6}, {22, "G-2", 2}, {24, "A-2", 4}, {28, "C-3", 4}, {32, "E-3", 8},
    {40, "D-3", 4}, {44, "C-3", 4}, {48, "B-2", 4}, {52, "D-3", 4}, {56, "A-2", 8},
};
const std::vector<Note> kMelodyB = {
    {0, "E-3", 8},  {8, "D-3", 4},   {12, "C-3", 4}, {16, "C-3", 4}, {20, "A-2", 4},
    {24, "C-3", 4}, {28, "D-3", 4},  {32, "E-3", 4}, {36, "G-3", 4}, {40, "E-3", 4},
    {44, "D-3", 4}, {48, "D-3", 12}, {60, "B-2", 4},
};

// Sixteenth-note arpeggios over the chords, accented on the beat.
void arpeggios(Pattern& p, int ch, std::uint8_t sample) {
    static const int order[4] = {0, 1, 2, 1};
    for (int row = 0; row < kRows; ++row) {
        const Chord& c = kChords[row / 16];
        put(p, row, ch, c.tones[order[row % 4]], sample, 0xC, row % 4 == 0 ? 0x30 : 0x1C);
    }
}

// One long note per chord: the chord's third or fifth, for the pads and the organ.
void chord_tones(Pattern& p, int ch, std::uint8_t sample) {
    static const char* notes[4] = {"E-2", "F-2", "E-2", "D-2"};
    for (int bar = 0; bar < 4; ++bar) put(p, bar * 16, ch, notes[bar], sample);
}

std::array<Pattern, kPatterns> compose() {
    std::array<Pattern, kPatterns> s{};
    // 0: intro, the pad and the bass alone, kicks from the second chord.
    chord_tones(s[0], MELODY_CH, PAD);
    bass_held(s[0]);
    kicks_on_beats(s[0], 16);
    hats(s[0], 32);
    // 1: the groove.
    chord_tones(s[1], MELODY_CH, PAD);
    bass_groove(s[1]);
    backbeat(s[1]);
    hats(s[1]);
    // 2 and 3: the tune; a tom fill into the breakdown.
    for (int i : {2, 3}) {
        bass_groove(s[i]);
        backbeat(s[i], i == 3 ? 56 : kRows);
        hats(s[i]);
    }
    crash(s[2], 0);
    line(s[2], MELODY_CH, LEAD, kMelodyA);
    line(s[3], MELODY_CH, LEAD, kMelodyAEnd);
    tom_fill(s[3]);
    // 4: breakdown, bells over plucked arpeggios.
    bass_held(s[4]);
    arpeggios(s[4], TOP_CH, PLUCK);
    line(s[4], MELODY_CH, BELL,
         {{0, "E-3", 8},
          {8, "C-3", 8},
          {16, "A-2", 16},
          {32, "G-2", 8},
          {40, "E-3", 8},
          {48, "D-3", 16}});
    // 5: the build, organ chords and four on the floor into a snare roll.
    bass_groove(s[5]);
    arpeggios(s[5], TOP_CH, PLUCK);
    chord_tones(s[5], MELODY_CH, ORGAN);
    kicks_on_beats(s[5], 0, 48);
    snare_roll(s[5]);
    // 6 and 7: the second tune; in 7 the high G bends up and the last bass note drops.
    for (int i : {6, 7}) {
        bass_groove(s[i]);
        backbeat(s[i]);
        hats(s[i]);
        line(s[i], MELODY_CH, LEAD, kMelodyB, 0x46);
    }
    crash(s[6], 0);
    effect(s[7], 37, MELODY_CH, 1, 0x02);
    effect(s[7], 38, MELODY_CH, 1, 0x01);
    effect(s[7], 62, BASS_CH, 2, 0x03);
    effect(s[7], 63, BASS_CH, 2, 0x06);
    // 8: the first tune again, with its ending.
    bass_groove(s[8]);
    backbeat(s[8]);
    hats(s[8]);
    line(s[8], MELODY_CH, LEAD, kMelodyAEnd);
    crash(s[8], 0);
    // 9: the turn back to the start: pads and bass, the kick thinning out.
    chord_tones(s[9], MELODY_CH, PAD);
    bass_held(s[9]);
    kicks_on_beats(s[9], 0, 48);
    hats(s[9], 0, 32);
    for (int r = 56; r < kRows; ++r) effect(s[9], r, MELODY_CH, 0xE, 0xB3);
    effect(s[9], 63, DRUM_CH, 0xB, 0x00);
    // Three cells below the lowest playable period: the hats on them keep their pitch.
    for (int row : {34, 38, 42}) s[1][row][TOP_CH].period = 80;
    return s;
}

// --- the file ------------------------------------------------------------------------------

void put_be16(std::vector<std::uint8_t>& out, std::size_t value) {
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
}

std::vector<std::uint8_t> module_file() {
    std::vector<std::uint8_t> out;
    const std::string title = "dream of the compass";
    out.insert(out.end(), title.begin(), title.end());
    out.resize(20, 0);
    std::vector<Instrument> samples = instruments();
    for (std::size_t s = 0; s < 31; ++s) {
        std::string name = s < samples.size() ? samples[s].name : "";
        std::size_t start = out.size();
        out.insert(out.end(), name.begin(), name.end());
        out.resize(start + 22, 0);
        if (s < samples.size()) {
            const Instrument& in = samples[s];
            put_be16(out, in.data.size() / 2);
            out.push_back(0);  // finetune
            out.push_back(in.volume);
            put_be16(out, in.repeat_start / 2);
            put_be16(out, in.repeat_length ? in.repeat_length / 2 : 1);
        } else {
            put_be16(out, 0);
            out.push_back(0);
            out.push_back(0);
            put_be16(out, 0);
            put_be16(out, 1);
        }
    }
    out.push_back(kPatterns);
    out.push_back(127);
    for (int i = 0; i < 128; ++i) out.push_back(static_cast<std::uint8_t>(i < kPatterns ? i : 0));
    out.insert(out.end(), {'M', '.', 'K', '.'});
    for (const Pattern& p : compose()) {
        for (const auto& row : p) {
            for (const Cell& c : row) {
                out.push_back(static_cast<std::uint8_t>((c.sample & 0x10) | (c.period >> 8)));
                out.push_back(static_cast<std::uint8_t>(c.period));
                out.push_back(static_cast<std::uint8_t>((c.sample & 0x0F) << 4 | c.effect));
                out.push_back(c.param);
            }
        }
    }
    for (const Instrument& in : samples) {
        for (std::int8_t v : in.data) out.push_back(static_cast<std::uint8_t>(v));
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: modgen OUTPUT.mod\n");
        return 2;
    }
    // Through a temporary name, so a failed run leaves no half-written module.
    const std::string temporary = std::string(argv[1]) + ".tmp";
    if (!asset_files::write_file(temporary, module_file())) return 1;
    if (std::rename(temporary.c_str(), argv[1]) != 0) {
        std::fprintf(stderr, "modgen: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
