// ByteRun1 packets for the asset generator: an encoder that finds the shortest packing of a
// row, and the packet edits that make a body exactly as long as its chunk must be.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace assets {

struct Packet {
    bool repeat;                      // a run of one byte, else a literal
    std::vector<std::uint8_t> bytes;  // the decoded bytes
    std::size_t encoded_size() const { return repeat ? 2 : 1 + bytes.size(); }
};

using Packets = std::vector<Packet>;

// Shortest packing of one row (fewest packets among the shortest); literals of length
// `avoid_literal` are never made, so that their control byte does not appear.
Packets encode_row(const std::uint8_t* row, std::size_t length, std::size_t avoid_literal = 0);

std::size_t encoded_size(const Packets& packets);
std::vector<std::uint8_t> serialise(const Packets& packets);

// Grows an encoding to exactly `target_bytes` and `target_packets` by splitting literals
// (one byte and one packet more) and spelling runs out as literals (n - 1 bytes more).
// Returns false when the targets cannot be reached from this encoding.
bool pad_to(Packets& packets, std::size_t target_bytes, std::size_t target_packets,
            std::size_t avoid_literal = 0);

}  // namespace assets
