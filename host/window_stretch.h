// The picture stretched on the CPU, nearest pixel, for a window without a GPU: only the part
// of the frame that changed is drawn again.
#pragma once

#include <cstdint>
#include <vector>

namespace host {

struct Area {
    int x = 0, y = 0, width = 0, height = 0;
    bool empty() const { return width <= 0 || height <= 0; }
    bool operator==(const Area&) const = default;
};

// The smallest area of a `width` x `height` frame that holds every pixel in which `frame`
// and `before` differ; empty when they are the same.
Area changed_area(const std::uint32_t* frame, const std::uint32_t* before, int width, int height);

// A frame of one size onto a picture of another: each picture pixel shows the frame pixel
// under its centre.
class Stretch {
  public:
    Stretch(int frame_width, int frame_height, int picture_width, int picture_height);

    // The picture pixels that show the frame pixels of `part`.
    Area covering(const Area& part) const;
    // Draws the picture pixels covering `part` of `frame` at `picture`, whose lines are
    // `pitch` pixels apart.
    void draw(const std::uint32_t* frame, const Area& part, std::uint32_t* picture,
              int pitch) const;

  private:
    int frame_width_;
    std::vector<int> column_;  // the frame column under each picture column
    std::vector<int> line_;    // the frame line under each picture line
};

}  // namespace host
