// The window's sound path without a window: the queue the device pulls from, our resampler,
// and the stream that follows the device's clock.
#include <gtest/gtest.h>

#ifdef PC_HAVE_SDL2

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "host/window_audio.h"

namespace {

TEST(AudioQueue, StartsAtItsLevelKeepsOrderAndDropsTheOldestBeyondItsLimit) {
    host::AudioQueue queue(1, 4, 8);
    std::vector<std::int16_t> out(3);
    queue.push(std::vector<std::int16_t>{1, 2, 3});
    queue.pull(out);
    EXPECT_EQ(out, (std::vector<std::int16_t>{0, 0, 0})) << "plays before its start level";
    EXPECT_EQ(queue.frames_queued(), 3u);

    queue.push(std::vector<std::int16_t>{4, 5, 6, 7, 8, 9, 10});
    EXPECT_EQ(queue.frames_queued(), 8u);
    EXPECT_EQ(queue.frames_dropped(), 2);
    queue.pull(out);
    EXPECT_EQ(out, (std::vector<std::int16_t>{3, 4, 5}));
    EXPECT_EQ(queue.underruns(), 0);

    // A push longer than the whole queue: its own last ones stay, across the ring's end.
    std::vector<std::int16_t> burst(12);
    for (int i = 0; i < 12; ++i) burst[i] = static_cast<std::int16_t>(101 + i);
    queue.push(burst);
    EXPECT_EQ(queue.frames_dropped(), 2 + 5 + 4);
    std::vector<std::int16_t> all(8);
    queue.pull(all);
    EXPECT_EQ(all, (std::vector<std::int16_t>{105, 106, 107, 108, 109, 110, 111, 112}));
    EXPECT_EQ(queue.drops(), 2);
}

TEST(AudioQueue, ADrySpellThatSoundFollowsIsOneUnderrunAndRefillsFirst) {
    host::AudioQueue queue(2, 2, 8);
    std::vector<std::int16_t> out(4);
    queue.push(std::vector<std::int16_t>{1, -1, 2, -2, 3, -3});
    queue.pull(out);
    queue.pull(out);
    EXPECT_EQ(out, (std::vector<std::int16_t>{3, -3, 0, 0}));
    queue.pull(out);
    EXPECT_EQ(queue.underruns(), 0) << "a stream that ends is no underrun";

    queue.push(std::vector<std::int16_t>{4, -4});
    EXPECT_EQ(queue.underruns(), 1);
    queue.pull(out);
    EXPECT_EQ(out, (std::vector<std::int16_t>{0, 0, 0, 0})) << "waits for its start level again";
    queue.push(std::vector<std::int16_t>{5, -5});
    queue.pull(out);
    EXPECT_EQ(out, (std::vector<std::int16_t>{4, -4, 5, -5}));
    EXPECT_EQ(queue.underruns(), 1);
}

// The interpolation as written out, a division for every sample.
std::vector<std::int16_t> interpolated(const std::vector<std::uint8_t>& bytes, int device_rate,
                                       int rate, int channels, int ppm) {
    std::vector<std::int16_t> out;
    const std::int64_t period = device_rate * std::int64_t{1'000'000};
    const std::int64_t step = rate * (1'000'000 + std::int64_t{ppm});
    std::int64_t position = 0;
    std::int16_t last[2] = {0, 0};
    for (std::size_t i = 0; i < bytes.size() / channels; ++i) {
        std::int16_t next[2];
        for (int side = 0; side < 2; ++side) {
            next[side] = static_cast<std::int16_t>(
                (bytes[i * channels + (channels == 2 ? side : 0)] - 0x80) * 256);
        }
        for (; position < period; position += step) {
            for (int side = 0; side < 2; ++side) {
                out.push_back(static_cast<std::int16_t>(last[side] + (next[side] - last[side]) *
                                                                         position / period));
            }
        }
        position -= period;
        last[0] = next[0];
        last[1] = next[1];
    }
    return out;
}

TEST(Resampler, GivesEverySampleOfTheInterpolationWrittenOut) {
    std::vector<std::uint8_t> bytes(4000);
    std::uint32_t seed = 12345;
    for (auto& b : bytes) {
        seed = seed * 1103515245 + 12345;
        b = static_cast<std::uint8_t>(seed >> 24);
    }
    for (int i = 100; i < 200; ++i) bytes[i] = 0x80;  // flat stretches too
    const struct {
        int device_rate, rate, channels, ppm;
    } cases[] = {{48000, 10000, 1, 0},
                 {48000, 22050, 2, 0},
                 {48000, 11111, 1, 10000},
                 {48000, 44100, 2, -10000},
                 {44100, 48000, 1, 237}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.rate) + " Hz to " + std::to_string(c.device_rate) + ", " +
                     std::to_string(c.ppm) + " ppm");
        host::Resampler resampler(c.device_rate);
        resampler.set_step_ppm(c.ppm);
        std::vector<std::int16_t> out;
        // In pieces of odd sizes, as the card's chunks come.
        for (std::size_t at = 0; at < bytes.size();) {
            std::size_t piece =
                std::min<std::size_t>(bytes.size() - at, (at % 7 + 1) * 2 * c.channels);
            resampler.convert(std::span(bytes).subspan(at, piece), c.rate, c.channels, out);
            at += piece;
        }
        EXPECT_EQ(out, interpolated(bytes, c.device_rate, c.rate, c.channels, c.ppm));
    }
}

TEST(Resampler, InterpolatesTheCardsBytesToSixteenBitStereoAtTheDevicesRate) {
    using Bytes = std::vector<std::uint8_t>;
    using Samples = std::vector<std::int16_t>;
    const struct {
        const char* name;
        int device_rate, rate, channels;
        Bytes bytes;
        Samples samples;
    } cases[] = {
        {"mono goes to both sides, one frame behind",
         4,
         4,
         1,
         {0x80, 0xC0, 0x40},
         {0, 0, 0, 0, 0x4000, 0x4000}},
        {"stereo keeps the left byte left",
         4,
         4,
         2,
         {0xFF, 0x00, 0x80, 0x80},
         {0, 0, 0x7F00, -0x8000}},
        {"twice the rate: halfway frames between",
         4,
         2,
         1,
         {0x80, 0xC0},
         {0, 0, 0, 0, 0, 0, 0x2000, 0x2000}},
        {"half the rate: every other frame",
         2,
         4,
         1,
         {0xC0, 0xC0, 0x40, 0x40, 0x80},
         {0, 0, 0x4000, 0x4000, -0x4000, -0x4000}},
        {"a partial frame waits", 4, 4, 2, {0x90, 0x90, 0x90}, {0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        host::Resampler resampler(c.device_rate);
        Samples out;
        resampler.convert(c.bytes, c.rate, c.channels, out);
        EXPECT_EQ(out, c.samples);
    }
}

// Two minutes of a card's stream in 5 ms chunks against a device that pulls 10 ms at a time
// by a clock of its own, with the window's queue bounds (25 ms to start, 50 ms at most).
TEST(AudioStream, FollowsADeviceClockHalfAPercentOffWithoutDropsOrUnderruns) {
    constexpr int kDeviceRate = 48000, kPeriod = 480, kCardRate = 22050;
    constexpr std::size_t kChunk = kCardRate / 200;
    for (double device_speed : {0.995, 1.0, 1.005}) {
        SCOPED_TRACE("device clock " + std::to_string(device_speed));
        host::AudioStream stream(kDeviceRate, kDeviceRate / 40, kDeviceRate / 20);
        std::vector<std::uint8_t> chunk(kChunk);
        std::vector<std::int16_t> period(2 * kPeriod);
        const double chunk_seconds = static_cast<double>(kChunk) / kCardRate;
        const double period_seconds = kPeriod / (kDeviceRate * device_speed);
        double next_chunk = 0, next_pull = 0;
        std::size_t most_queued = 0;
        int pulls = 0;
        while (next_chunk < 120) {
            if (next_chunk <= next_pull) {
                for (std::size_t i = 0; i < kChunk; ++i)
                    chunk[i] = static_cast<std::uint8_t>(i * 7);
                stream.play(chunk, kCardRate, 1);
                next_chunk += chunk_seconds;
            } else {
                stream.pull(period);
                if (++pulls > 10)
                    most_queued = std::max(most_queued, stream.queue().frames_queued());
                next_pull += period_seconds;
            }
        }
        EXPECT_EQ(stream.queue().drops(), 0);
        EXPECT_EQ(stream.queue().underruns(), 0);
        EXPECT_LT(most_queued, std::size_t{kDeviceRate / 20}) << "never at the bound";
        EXPECT_LE(std::abs(stream.step_ppm()), 10'000);
    }
}

}  // namespace

#endif
