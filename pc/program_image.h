// A program's load module, as its executable file carries it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace pc::dos {

// A load module as an executable carries it: bytes laid out in paragraphs from the load
// segment, the offsets of the segment words DOS relocates, and the memory asked beyond it.
struct ProgramImage {
    std::span<const std::uint8_t> bytes;
    std::vector<std::uint32_t> relocations;
    std::uint16_t min_extra_paragraphs = 0;
    std::uint16_t max_extra_paragraphs = 0xFFFF;
    // Initial SS relative to the load segment, and SP; by default the stack lies right
    // behind the image and fills the minimum extra memory.
    std::int32_t stack_segment = -1;
    std::uint16_t stack_pointer = 0;
};

// The paragraphs a program's block needs (PSP, image, the minimum extra memory) and would
// take (with the maximum, at most 64 KiB less a paragraph, and never less than it needs).
struct BlockNeed {
    std::uint32_t need, want;
};
inline BlockNeed block_need(std::size_t image_bytes, std::uint16_t min_extra_paragraphs,
                            std::uint16_t max_extra_paragraphs) {
    std::uint32_t paragraphs = 0x10 + static_cast<std::uint32_t>((image_bytes + 15) / 16);
    std::uint32_t need = paragraphs + min_extra_paragraphs;
    std::uint32_t want = paragraphs + max_extra_paragraphs;
    want = want < 0xFFFF ? want : 0xFFFF;
    return {need, want > need ? want : need};
}
inline BlockNeed block_need(const ProgramImage& image) {
    return block_need(image.bytes.size(), image.min_extra_paragraphs, image.max_extra_paragraphs);
}

}  // namespace pc::dos
