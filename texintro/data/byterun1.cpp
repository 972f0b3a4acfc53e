#include "byterun1.h"

#include <algorithm>
#include <limits>

namespace assets {

namespace {

constexpr std::size_t kMaxRun = 128;

struct Choice {
    std::size_t bytes = std::numeric_limits<std::size_t>::max();
    std::size_t packets = 0;
    std::size_t length = 0;
    bool repeat = false;
    bool better_than(const Choice& other) const {
        return bytes < other.bytes || (bytes == other.bytes && packets < other.packets);
    }
};

// The literal packet with the most bytes that can be split without making `avoid`.
Packet* longest_splittable_literal(Packets& packets, std::size_t avoid) {
    Packet* best = nullptr;
    for (Packet& p : packets) {
        std::size_t n = p.bytes.size();
        if (p.repeat || n < 2 || (n == 3 && avoid == 2)) continue;
        if (!best || n > best->bytes.size()) best = &p;
    }
    return best;
}

void split_literal(Packets& packets, Packet* literal, std::size_t avoid) {
    std::size_t n = literal->bytes.size();
    std::size_t first = n / 2;
    if (first == avoid || n - first == avoid) ++first;
    if (first == n) first -= 2;
    Packet tail{false, {literal->bytes.begin() + static_cast<long>(first), literal->bytes.end()}};
    literal->bytes.resize(first);
    packets.insert(packets.begin() + (literal - packets.data()) + 1, tail);
}

}  // namespace

Packets encode_row(const std::uint8_t* row, std::size_t length, std::size_t avoid_literal) {
    std::vector<Choice> best(length + 1);
    best.back() = Choice{0, 0, 0, false};
    for (std::size_t i = length; i-- > 0;) {
        std::size_t longest = std::min(kMaxRun, length - i);
        std::size_t run = 1;
        while (run < longest && row[i + run] == row[i]) ++run;
        for (std::size_t n = 1; n <= longest; ++n) {
            const Choice& rest = best[i + n];
            if (n != avoid_literal) {
                Choice literal{1 + n + rest.bytes, 1 + rest.packets, n, false};
                if (literal.better_than(best[i])) best[i] = literal;
            }
            if (n >= 2 && n <= run) {
                Choice repeat{2 + rest.bytes, 1 + rest.packets, n, true};
                if (repeat.better_than(best[i])) best[i] = repeat;
            }
        }
    }
    Packets packets;
    for (std::size_t i = 0; i < length; i += best[i].length) {
        packets.push_back({best[i].repeat, {row + i, row + i + best[i].length}});
    }
    return packets;
}

std::size_t encoded_size(const Packets& packets) {
    std::size_t size = 0;
    for (const Packet& p : packets) size += p.encoded_size();
    return size;
}

std::vector<std::uint8_t> serialise(const Packets& packets) {
    std::vector<std::uint8_t> out;
    for (const Packet& p : packets) {
        std::size_t n = p.bytes.size();
        if (p.repeat) {
            out.push_back(static_cast<std::uint8_t>(257 - n));
            out.push_back(p.bytes[0]);
        } else {
            out.push_back(static_cast<std::uint8_t>(n - 1));
            out.insert(out.end(), p.bytes.begin(), p.bytes.end());
        }
    }
    return out;
}

bool pad_to(Packets& packets, std::size_t target_bytes, std::size_t target_packets,
            std::size_t avoid_literal) {
    bool any_count = target_packets == std::numeric_limits<std::size_t>::max();
    if (encoded_size(packets) > target_bytes) return false;
    if (!any_count) {
        if (packets.size() > target_packets) return false;
        if (target_bytes - encoded_size(packets) < target_packets - packets.size()) return false;
        while (packets.size() < target_packets) {
            Packet* literal = longest_splittable_literal(packets, avoid_literal);
            if (!literal) return false;
            split_literal(packets, literal, avoid_literal);
        }
    }
    for (;;) {
        std::size_t extra = target_bytes - encoded_size(packets);
        if (extra == 0) return true;
        Packet* run = nullptr;
        for (Packet& p : packets) {
            std::size_t n = p.bytes.size();
            if (!p.repeat || n - 1 > extra || n == avoid_literal) continue;
            if (!run || n > run->bytes.size()) run = &p;
        }
        if (run) {
            run->repeat = false;
            continue;
        }
        if (!any_count) return false;
        Packet* literal = longest_splittable_literal(packets, avoid_literal);
        if (!literal) return false;
        split_literal(packets, literal, avoid_literal);
    }
}

}  // namespace assets
