#include "musicshow/data/container.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace musicshow::data {
namespace {

// The MOD file: title, 31 sample records, song length, restart byte, order table, tag.
constexpr std::size_t kModTitleBytes = 20;
constexpr std::size_t kModSampleRecordsAt = 20;
constexpr std::size_t kModSongLengthAt = 950;
constexpr std::size_t kModOrderTableAt = 952;
constexpr std::size_t kModTagAt = 1080;
constexpr std::size_t kModPatternsAt = 1084;

std::uint16_t big_endian_word(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint16_t>(bytes[at] << 8 | bytes[at + 1]);
}

void put_word(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t value) {
    out[at] = static_cast<std::uint8_t>(value);
    out[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

[[noreturn]] void fail(const std::string& what) {
    throw ContainerError(what);
}

std::string sample_name(std::size_t s) {
    return "sample " + std::to_string(s);
}

bool is_four_channel_tag(std::span<const std::uint8_t> tag) {
    for (const char* known : {"M.K.", "M!K!", "4CHN", "FLT4"}) {
        if (std::memcmp(tag.data(), known, 4) == 0) return true;
    }
    return false;
}

struct SampleRecord {
    std::uint32_t length, repeat_start, repeat_length;
    std::uint8_t finetune, volume;
};

SampleRecord read_record(std::span<const std::uint8_t> module, std::size_t s) {
    std::size_t at = kModSampleRecordsAt + (s - 1) * kSampleHeaderBytes;
    SampleRecord r;
    r.length = 2u * big_endian_word(module, at + 22);
    r.finetune = module[at + 24];
    r.volume = module[at + 25];
    r.repeat_start = 2u * big_endian_word(module, at + 26);
    // A repeat of one word marks a sample that plays once; this player would loop it.
    std::uint32_t repeat_words = big_endian_word(module, at + 28);
    r.repeat_length = repeat_words <= 1 ? 0 : 2u * repeat_words;

    if (r.length + kSampleMarkerBytes > kMaxSampleEnd)
        fail(sample_name(s) + " has " + std::to_string(r.length) +
             " bytes; a sample must end by offset " + std::to_string(kMaxSampleEnd) +
             " of its paragraph");
    if (r.volume > 64)
        fail(sample_name(s) + " has volume " + std::to_string(r.volume) + "; at most 64");
    if (r.repeat_length != 0 && r.repeat_start + r.repeat_length > r.length)
        fail(sample_name(s) + ": its repeat ends at byte " +
             std::to_string(r.repeat_start + r.repeat_length) + ", behind its " +
             std::to_string(r.length) + " bytes");
    return r;
}

}  // namespace

Container make_container(std::span<const std::uint8_t> module) {
    if (module.size() < kModPatternsAt)
        fail("not a MOD module: " + std::to_string(module.size()) + " bytes, shorter than its " +
             std::to_string(kModPatternsAt) + "-byte header");
    if (!is_four_channel_tag(module.subspan(kModTagAt, 4)))
        fail("not a 4-channel, 31-sample MOD module: no M.K., M!K!, 4CHN or FLT4 tag at byte " +
             std::to_string(kModTagAt));

    std::uint8_t song_length = module[kModSongLengthAt];
    if (song_length < 1 || song_length > kOrderEntries)
        fail("song length " + std::to_string(song_length) + "; it must be 1 to 128");
    auto orders = module.subspan(kModOrderTableAt, kOrderEntries);
    for (std::size_t i = 0; i < song_length; ++i) {
        if (orders[i] >= kMaxPatterns)
            fail("order " + std::to_string(i) + " plays pattern " + std::to_string(orders[i]) +
                 "; the container holds patterns 0 to 63 only");
    }
    // The file holds patterns up to the highest number anywhere in the order table.
    std::size_t file_patterns = *std::max_element(orders.begin(), orders.end()) + 1u;
    std::size_t kept_patterns = std::min(file_patterns, kMaxPatterns);

    std::array<SampleRecord, kSamples> records;
    std::size_t data_bytes = 0;
    for (std::size_t s = 1; s <= kSamples; ++s) {
        records[s - 1] = read_record(module, s);
        data_bytes += records[s - 1].length;
    }
    std::size_t samples_at = kModPatternsAt + file_patterns * kPatternBytes;
    if (module.size() < samples_at + data_bytes)
        fail("module truncated: " + std::to_string(module.size()) +
             " bytes, its patterns and samples need " + std::to_string(samples_at + data_bytes));

    Container c;
    c.sample_info.assign(kSampleInfoBytes, 0);
    std::memcpy(c.sample_info.data(), "SAMINF\xFF", 7);
    std::memcpy(c.sample_info.data() + 7, module.data(), kModTitleBytes);
    c.sample_info[27] = 0xFF;
    for (std::size_t s = 1; s <= kSamples; ++s) {
        const SampleRecord& r = records[s - 1];
        std::size_t to = kSampleHeadersAt + (s - 1) * kSampleHeaderBytes;
        std::memcpy(c.sample_info.data() + to,
                    module.data() + kModSampleRecordsAt + (s - 1) * kSampleHeaderBytes, 22);
        put_word(c.sample_info, to + 22, r.length);
        c.sample_info[to + 24] = r.finetune;
        c.sample_info[to + 25] = r.volume;
        put_word(c.sample_info, to + 26, r.repeat_start);
        put_word(c.sample_info, to + 28, r.repeat_length);
    }
    c.sample_info[kSongLengthAt] = song_length;
    std::copy(orders.begin(), orders.end(), c.sample_info.begin() + kOrderTableAt);

    auto patterns = module.subspan(kModPatternsAt, kept_patterns * kPatternBytes);
    c.patterns.assign(patterns.begin(), patterns.end());

    std::size_t from = samples_at;
    for (std::size_t s = 1; s <= kSamples; ++s) {
        c.block_starts[s - 1] = static_cast<std::uint32_t>(c.sample_blocks.size());
        const char marker[] = "MODSAM";
        c.sample_blocks.insert(c.sample_blocks.end(), marker, marker + 6);
        c.sample_blocks.push_back(static_cast<std::uint8_t>(s));
        std::uint32_t length = records[s - 1].length;
        if (length == 0) {
            c.sample_blocks.push_back(0);
        } else {
            c.sample_blocks.insert(c.sample_blocks.end(), module.begin() + from,
                                   module.begin() + from + length);
        }
        from += length;
    }
    return c;
}

std::vector<std::uint8_t> address_tables(const Container& container, std::uint32_t patterns_at,
                                         std::uint32_t blocks_at) {
    if (patterns_at % 16 != 0)
        fail("patterns at byte " + std::to_string(patterns_at) + ", not a paragraph boundary");
    std::vector<std::uint8_t> tables(kMusicSegmentsBytes + kSampleOffsetsBytes, 0);
    put_word(tables, 0, patterns_at / 16);
    for (std::size_t s = 1; s <= kSamples; ++s) {
        std::uint32_t block = blocks_at + container.block_starts[s - 1];
        std::uint32_t first_byte = block % 16 + kSampleMarkerBytes;
        std::size_t header = kSampleHeadersAt + (s - 1) * kSampleHeaderBytes;
        std::uint32_t length =
            container.sample_info[header + 22] | container.sample_info[header + 23] << 8;
        if (block / 16 > 0xFFFF) fail(sample_name(s) + " lies beyond the first megabyte");
        if (first_byte + length > kMaxSampleEnd)
            fail(sample_name(s) + " would end at offset " + std::to_string(first_byte + length) +
                 " of its paragraph, behind " + std::to_string(kMaxSampleEnd));
        put_word(tables, 2 * s, block / 16);
        put_word(tables, kMusicSegmentsBytes + 2 * (s - 1), first_byte);
    }
    return tables;
}

}  // namespace musicshow::data
