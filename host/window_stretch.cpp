#include "host/window_stretch.h"

#include <algorithm>
#include <cstring>

namespace host {

namespace {

// The source index under the centre of each of `to` destination pixels.
std::vector<int> centres(int from, int to) {
    std::vector<int> source(static_cast<std::size_t>(std::max(to, 0)));
    for (int i = 0; i < to; ++i) {
        source[i] = static_cast<int>((2 * std::int64_t{i} + 1) * from / (2 * std::int64_t{to}));
    }
    return source;
}

// The destination range whose sources lie in [first, last).
void range_over(const std::vector<int>& source, int first, int last, int& begin, int& end) {
    begin =
        static_cast<int>(std::lower_bound(source.begin(), source.end(), first) - source.begin());
    end = static_cast<int>(std::lower_bound(source.begin(), source.end(), last) - source.begin());
}

}  // namespace

Area changed_area(const std::uint32_t* frame, const std::uint32_t* before, int width, int height) {
    const auto row_bytes = static_cast<std::size_t>(width) * sizeof(std::uint32_t);
    auto line = [&](const std::uint32_t* pixels, int y) {
        return pixels + static_cast<std::size_t>(y) * width;
    };
    int top = 0;
    while (top < height && std::memcmp(line(frame, top), line(before, top), row_bytes) == 0) ++top;
    if (top == height) return {};
    int bottom = height;
    while (std::memcmp(line(frame, bottom - 1), line(before, bottom - 1), row_bytes) == 0) --bottom;
    int left = width, right = 0;
    for (int y = top; y < bottom; ++y) {
        const std::uint32_t* a = line(frame, y);
        const std::uint32_t* b = line(before, y);
        int x = 0;
        while (x < left && a[x] == b[x]) ++x;
        left = std::min(left, x);
        x = width;
        while (x > right && a[x - 1] == b[x - 1]) --x;
        right = std::max(right, x);
    }
    return {left, top, right - left, bottom - top};
}

Stretch::Stretch(int frame_width, int frame_height, int picture_width, int picture_height)
    : frame_width_(frame_width),
      column_(centres(frame_width, picture_width)),
      line_(centres(frame_height, picture_height)) {}

Area Stretch::covering(const Area& part) const {
    Area area;
    int right = 0, bottom = 0;
    range_over(column_, part.x, part.x + part.width, area.x, right);
    range_over(line_, part.y, part.y + part.height, area.y, bottom);
    area.width = right - area.x;
    area.height = bottom - area.y;
    return area;
}

// A picture line showing the same frame line as the one above is a copy of it.
void Stretch::draw(const std::uint32_t* frame, const Area& part, std::uint32_t* picture,
                   int pitch) const {
    const Area area = covering(part);
    if (area.empty()) return;
    const auto line_bytes = static_cast<std::size_t>(area.width) * sizeof(std::uint32_t);
    for (int y = area.y; y < area.y + area.height; ++y) {
        std::uint32_t* out = picture + static_cast<std::size_t>(y) * pitch + area.x;
        if (y > area.y && line_[y] == line_[y - 1]) {
            std::memcpy(out, out - pitch, line_bytes);
            continue;
        }
        const std::uint32_t* in = frame + static_cast<std::size_t>(line_[y]) * frame_width_;
        for (int x = 0; x < area.width; ++x) out[x] = in[column_[area.x + x]];
    }
}

}  // namespace host
