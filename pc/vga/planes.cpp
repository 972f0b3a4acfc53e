// The CPU's view of video memory: map mask, read map, latches, write modes 0-3, read
// modes 0-1, set/reset, rotate and function, bit mask, chain-4 and odd/even.
//
// Video memory is kept plane-interleaved, so the four latches are one 32-bit word and
// plane p is its byte p.
#include <algorithm>
#include <bit>
#include <cstring>

#include "pc/vga/vga.h"

namespace pc::vga {

namespace {

// 0xFF in byte p for every bit p of a four-bit plane set.
constexpr std::uint32_t expand(unsigned planes) {
    return (planes & 1 ? 0x000000FFu : 0) | (planes & 2 ? 0x0000FF00u : 0) |
           (planes & 4 ? 0x00FF0000u : 0) | (planes & 8 ? 0xFF000000u : 0);
}

constexpr std::uint32_t broadcast(std::uint8_t byte) {
    return byte * 0x01010101u;
}

std::uint8_t rotate_right(std::uint8_t v, int n) {
    return static_cast<std::uint8_t>((v >> n) | (v << ((8 - n) & 7)));
}

}  // namespace

bool Vga::window_offset(std::uint32_t address, std::uint32_t& offset) const {
    offset = address - window_base_;
    return offset < window_size_;
}

std::uint32_t Vga::word_at(std::uint32_t plane_offset) const {
    std::uint32_t word;
    std::memcpy(&word, &vram_[(plane_offset & (plane_bytes_ - 1)) << 2], 4);
    return word;
}

void Vga::store_word(std::uint32_t plane_offset, std::uint32_t value, std::uint32_t lanes) {
    std::uint8_t* at = &vram_[(plane_offset & (plane_bytes_ - 1)) << 2];
    for (int p = 0; p < 4; ++p) {
        if (lanes & (1u << p)) at[p] = static_cast<std::uint8_t>(value >> (8 * p));
    }
}

std::uint8_t Vga::read(std::uint32_t address) {
    std::uint32_t offset;
    if (!window_offset(address, offset)) return 0xFF;
    std::uint32_t linear;
    if (map_linear(offset, linear)) return vram_[linear];
    offset += displacement();
    std::uint32_t plane_offset = offset;
    int plane = gc_[0x04] & 3;
    if (chain4_) {
        plane_offset = offset & ~3u;
        plane = offset & 3;
    } else if (odd_even_) {
        plane_offset = offset & ~1u;
        plane = (gc_[0x04] & 2) | (offset & 1);
    }
    load_latches(plane_offset);
    if (!(gc_[0x05] & 0x08)) return static_cast<std::uint8_t>(latches_ >> (8 * plane));

    // Read mode 1: a bit is set where every plane that counts matches the compare colour.
    std::uint32_t care = expand(gc_[0x07] & 0x0F);
    std::uint32_t differ = (latches_ ^ expand(gc_[0x02] & 0x0F)) & care;
    std::uint8_t any =
        static_cast<std::uint8_t>(differ | differ >> 8 | differ >> 16 | differ >> 24);
    return static_cast<std::uint8_t>(~any);
}

void Vga::enable_fast_paths(bool on) {
    fast_paths_ = on;
    update_write_path();
}

void Vga::update_write_path() {
    plain_write_ =
        fast_paths_ && (gc_[0x05] & 3) == 0 && (gc_[0x03] & 0x1F) == 0 && gc_[0x08] == 0xFF;
    update_route();
}

// Where a CPU write lands when it is a plain store to one byte of video memory: banked
// packed pixels, a plain chain-4 write to all planes or a plain unchained one to a single
// plane. Every other state has no route, and each write takes Vga::write. The map mask
// changes most often (once a pixel in unchained copies): the rest is worked out here.
void Vga::update_route() {
    route_ = {};
    route_planes_ = RoutePlanes::any;
    mapping_ = extension_ ? extension_->window_mapping()
                          : Extension::WindowMapping{Extension::WindowMapping::planar};
    displacement_ = mapping_.kind == Extension::WindowMapping::planar && extension_
                        ? extension_->window_displacement()
                        : 0;
    if (!fast_paths_) return route_map_mask();
    if (mapping_.kind == Extension::WindowMapping::linear) {
        const auto bytes = static_cast<std::uint32_t>(vram_.size());
        const std::uint32_t base = mapping_.linear_base % bytes;
        route_ = {vram_.data() + base, window_base_,
                  std::min({window_size_, std::uint32_t{0x10000}, bytes - base}), 0, 0};
        return route_map_mask();
    }
    if (mapping_.kind == Extension::WindowMapping::unknown || displacement_ != 0)
        return route_map_mask();
    if (plain_write_) {
        const std::uint32_t size = std::min(window_size_, plane_bytes_);
        const std::uint32_t low = chain4_ ? 3 : odd_even_ ? 1 : 0;
        route_ = VideoRoute{vram_.data(), window_base_, size, low, 2};
        route_planes_ = chain4_     ? RoutePlanes::all
                        : odd_even_ ? RoutePlanes::pair
                                    : RoutePlanes::one;
    }
    route_map_mask();
}

void Vga::route_map_mask() {
    VideoRoute route = route_;
    if (route_planes_ != RoutePlanes::any) {
        // Set/reset matters only on the planes the map mask lets through.
        const std::uint32_t map_mask = seq_[0x02] & 0x0F;
        const bool single = map_mask != 0 && (map_mask & (map_mask - 1)) == 0;
        // Odd/even: even bytes to the pair's first plane, odd ones to its second.
        const bool pair = map_mask == 0x03 || map_mask == 0x0C;
        const bool fits = route_planes_ == RoutePlanes::all    ? map_mask == 0x0F
                          : route_planes_ == RoutePlanes::pair ? pair
                                                               : single;
        if ((gc_[0x01] & map_mask) != 0 || !fits) {
            route.size = 0;
        } else if (route_planes_ != RoutePlanes::all) {
            route.host += std::countr_zero(map_mask);
        }
    }
    machine_.memory().route_video_writes(this, route);
}

bool Vga::plain_write() const {
    // Set/reset matters only on the planes the map mask lets through.
    return plain_write_ && (gc_[0x01] & seq_[0x02] & 0x0F) == 0;
}

inline void Vga::write_plain(std::uint32_t offset, std::uint8_t value) {
    const std::uint32_t map_mask = seq_[0x02] & 0x0F;
    if (chain4_) {
        const std::uint32_t plane = offset & 3;
        if (map_mask & (1u << plane))
            vram_[((offset & ~3u & (plane_bytes_ - 1)) << 2) | plane] = value;
        return;
    }
    if (odd_even_) {
        const std::uint32_t lanes = map_mask & ((offset & 1) ? 0x0A : 0x05);
        std::uint8_t* at = &vram_[(offset & ~1u & (plane_bytes_ - 1)) << 2];
        for (int p = 0; p < 4; ++p) {
            if (lanes & (1u << p)) at[p] = value;
        }
        return;
    }
    std::uint8_t* at = &vram_[(offset & (plane_bytes_ - 1)) << 2];
    if (map_mask == 0x0F) {
        std::memset(at, value, 4);
        return;
    }
    for (int p = 0; p < 4; ++p) {
        if (map_mask & (1u << p)) at[p] = value;
    }
}

void Vga::write(std::uint32_t address, std::uint8_t value) {
    std::uint32_t offset;
    if (!window_offset(address, offset)) return;
    std::uint32_t linear;
    if (map_linear(offset, linear)) {
        vram_[linear] = value;
        return;
    }
    offset += displacement();
    if (plain_write()) {
        write_plain(offset, value);
    } else {
        write_general(offset, value);
    }
}

void Vga::write_block(std::uint32_t address, const std::uint8_t* bytes, std::size_t length) {
    if (mapping_.kind == Extension::WindowMapping::unknown) {
        MemoryWindow::write_block(address, bytes, length);
        return;
    }
    // Only the part inside the window decodes; the offsets run on without a gap.
    std::uint32_t offset = address - window_base_;
    if (address < window_base_) {
        const std::uint32_t skip = window_base_ - address;
        if (length <= skip) return;
        bytes += skip;
        length -= skip;
        offset = 0;
    }
    if (offset >= window_size_) return;
    length = std::min<std::size_t>(length, window_size_ - offset);
    if (linear_window()) return write_linear_block(offset, bytes, length);
    offset += displacement_;
    if (!plain_write()) {
        for (std::size_t i = 0; i < length; ++i)
            write_general(offset + static_cast<std::uint32_t>(i), bytes[i]);
        return;
    }

    const std::uint32_t map_mask = seq_[0x02] & 0x0F, mask = plane_bytes_ - 1;
    if (!chain4_) {
        for (std::size_t i = 0; i < length; ++i)
            write_plain(offset + static_cast<std::uint32_t>(i), bytes[i]);
        return;
    }
    // Chain-4: runs of up to four bytes share a plane offset and fill its planes in order.
    while (length > 0) {
        const std::uint32_t plane = offset & 3;
        std::uint8_t* at = &vram_[(offset & ~3u & mask) << 2];
        if (map_mask == 0x0F && plane == 0 && length >= 4) {  // a whole group: one word
            std::memcpy(at, bytes, 4);
            offset += 4;
            bytes += 4;
            length -= 4;
            continue;
        }
        const std::size_t run = std::min<std::size_t>(length, 4 - plane);
        for (std::size_t i = 0; i < run; ++i) {
            if (map_mask & (1u << (plane + i))) at[plane + i] = bytes[i];
        }
        offset += static_cast<std::uint32_t>(run);
        bytes += run;
        length -= run;
    }
}

// Banked packed pixels: runs up to the end of the 64 KiB window and of video memory.
void Vga::write_linear_block(std::uint32_t offset, const std::uint8_t* bytes, std::size_t length) {
    const auto memory = static_cast<std::uint32_t>(vram_.size());
    while (length > 0) {
        const std::uint32_t linear = linear_address(offset);
        const std::size_t run =
            std::min<std::size_t>({length, 0x10000 - (offset & 0xFFFF), memory - linear});
        std::memcpy(&vram_[linear], bytes, run);
        offset += static_cast<std::uint32_t>(run);
        bytes += run;
        length -= run;
    }
}

bool Vga::map_linear(std::uint32_t offset, std::uint32_t& linear) const {
    switch (mapping_.kind) {
        case Extension::WindowMapping::linear:
            linear = linear_address(offset);
            return true;
        case Extension::WindowMapping::planar:
            return false;
        default:
            if (!extension_->map_window(offset & 0xFFFF, linear)) return false;
            linear %= static_cast<std::uint32_t>(vram_.size());
            return true;
    }
}

std::uint32_t Vga::displacement() const {
    if (mapping_.kind == Extension::WindowMapping::unknown)
        return extension_->window_displacement();
    return displacement_;
}

void Vga::write_general(std::uint32_t offset, std::uint8_t value) {
    std::uint32_t lanes = seq_[0x02] & 0x0F;
    std::uint32_t plane_offset = offset;
    if (chain4_) {
        lanes &= 1u << (offset & 3);
        plane_offset = offset & ~3u;
    } else if (odd_even_) {
        lanes &= (offset & 1) ? 0x0A : 0x05;
        plane_offset = offset & ~1u;
    }
    if (!lanes) return;

    const std::uint8_t mode = gc_[0x05] & 3;
    const std::uint32_t latches = latches_;
    std::uint32_t data;
    std::uint32_t mask = broadcast(gc_[0x08]);
    switch (mode) {
        case 0: {
            data = broadcast(rotate_right(value, gc_[0x03] & 7));
            std::uint32_t enabled = expand(gc_[0x01] & 0x0F);
            data = (data & ~enabled) | (expand(gc_[0x00] & 0x0F) & enabled);
            break;
        }
        case 1:
            store_word(plane_offset, latches, lanes);
            return;
        case 2:
            data = expand(value & 0x0F);
            break;
        default:
            mask &= broadcast(rotate_right(value, gc_[0x03] & 7));
            data = expand(gc_[0x00] & 0x0F);
            break;
    }
    switch ((gc_[0x03] >> 3) & 3) {
        case 1:
            data &= latches;
            break;
        case 2:
            data |= latches;
            break;
        case 3:
            data ^= latches;
            break;
        default:
            break;
    }
    store_word(plane_offset, (data & mask) | (latches & ~mask), lanes);
}

}  // namespace pc::vga
