// The loader's picture: a sunset over a lake between mountains, under the group's title,
// drawn for either of the two screens.
#pragma once

#include <string>

#include "picsetup/data/pcx.h"

namespace scene {

struct Layout {
    int width, height;
    // The title in the ROM font, scaled; its top left corner.
    int title_scale_x, title_scale_y, title_x, title_y;
    int subtitle_scale_x, subtitle_scale_y, subtitle_y;
    int caption_scale_y;
    std::string caption;
};

// Pixels and palette; the same scene for any size, with round shapes on a 4:3 monitor.
pcx::Image draw(const Layout& layout);

}  // namespace scene
