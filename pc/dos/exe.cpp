#include "pc/dos/exe.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace pc::dos {

namespace {

constexpr std::uint32_t kPageBytes = 512;
constexpr std::uint16_t kRelocationTable = 0x40;

std::uint16_t word_at(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}

void put_word(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t value) {
    b[at] = value & 0xFF;
    b[at + 1] = (value >> 8) & 0xFF;
}

}  // namespace

std::vector<std::uint8_t> make_executable(const std::string& name, const ProgramImage& image) {
    if (name.empty() || name.size() > kProgramNameBytes) {
        throw std::invalid_argument("program name '" + name + "' does not fit the record");
    }
    std::size_t header_bytes = (kRelocationTable + 4 * image.relocations.size() + 15) / 16 * 16;
    std::size_t file_bytes = header_bytes + image.bytes.size();
    std::vector<std::uint8_t> file(header_bytes, 0);
    file[0] = 'M';
    file[1] = 'Z';
    put_word(file, 0x02, file_bytes % kPageBytes);
    put_word(file, 0x04, (file_bytes + kPageBytes - 1) / kPageBytes);
    put_word(file, 0x06, image.relocations.size());
    put_word(file, 0x08, header_bytes / 16);
    put_word(file, 0x0A, image.min_extra_paragraphs);
    put_word(file, 0x0C, image.max_extra_paragraphs);
    std::uint32_t image_paragraphs = static_cast<std::uint32_t>((image.bytes.size() + 15) / 16);
    bool own_stack = image.stack_segment >= 0;
    put_word(file, 0x0E,
             own_stack ? static_cast<std::uint32_t>(image.stack_segment) : image_paragraphs);
    put_word(file, 0x10,
             own_stack ? image.stack_pointer
                       : std::min<std::uint32_t>(image.min_extra_paragraphs * 16u, 0xFFFE));
    put_word(file, 0x18, kRelocationTable);
    std::memcpy(&file[kNameRecordOffset], kNameRecordTag, sizeof kNameRecordTag);
    std::memcpy(&file[kNameRecordOffset + sizeof kNameRecordTag], name.data(), name.size());
    for (std::size_t i = 0; i < image.relocations.size(); ++i) {
        std::uint32_t at = image.relocations[i];
        put_word(file, kRelocationTable + 4 * i, at % 16);
        put_word(file, kRelocationTable + 4 * i + 2, at / 16);
    }
    file.insert(file.end(), image.bytes.begin(), image.bytes.end());
    return file;
}

namespace {

// Where the header puts the load module: from `header` to `size`, in bytes of the file.
struct Layout {
    std::uint32_t size, header;
};

std::optional<Layout> layout_of(std::span<const std::uint8_t> file) {
    if (file.size() < kRelocationTable || word_at(file, 0) != ('M' | 'Z' << 8)) return {};
    if (!std::equal(kNameRecordTag, kNameRecordTag + 4, file.begin() + kNameRecordOffset)) {
        return {};
    }
    std::uint32_t pages = word_at(file, 0x04);
    std::uint32_t last = word_at(file, 0x02);
    std::uint32_t size = pages * kPageBytes - (last ? kPageBytes - last : 0);
    std::uint32_t header = word_at(file, 0x08) * 16u;
    std::uint32_t count = word_at(file, 0x06);
    std::uint32_t table = word_at(file, 0x18);
    if (pages == 0 || header > size || table + 4 * count > header) return {};
    return Layout{size, header};
}

}  // namespace

std::optional<ExecutableHeader> read_header(std::span<const std::uint8_t> file) {
    std::optional<Layout> layout = layout_of(file);
    if (!layout) return {};
    return ExecutableHeader{layout->size, block_need(layout->size - layout->header,
                                                     word_at(file, 0x0A), word_at(file, 0x0C))};
}

std::optional<Executable> read_executable(std::span<const std::uint8_t> file) {
    std::optional<Layout> layout = layout_of(file);
    if (!layout || layout->size > file.size()) return {};
    auto [size, header] = *layout;
    std::uint32_t count = word_at(file, 0x06);
    std::uint32_t table = word_at(file, 0x18);

    Executable exe;
    const char* record = reinterpret_cast<const char*>(&file[kNameRecordOffset + 4]);
    exe.name.assign(record, strnlen(record, kProgramNameBytes));
    exe.module.assign(file.begin() + header, file.begin() + size);
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint32_t at = word_at(file, table + 4 * i) + word_at(file, table + 4 * i + 2) * 16u;
        if (at + 2 > exe.module.size()) return {};
        exe.layout.relocations.push_back(at);
    }
    exe.layout.min_extra_paragraphs = word_at(file, 0x0A);
    exe.layout.max_extra_paragraphs = word_at(file, 0x0C);
    exe.layout.stack_segment = word_at(file, 0x0E);
    exe.layout.stack_pointer = word_at(file, 0x10);
    return exe;
}

}  // namespace pc::dos
