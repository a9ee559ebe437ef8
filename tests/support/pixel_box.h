// The box a colour covers in a software frame: the rows and columns that hold it.
#pragma once
#include <algorithm>
#include <cstdint>
#include <vector>

#include "gfx/gfx.h"

// x0, y0, x1, y1 (exclusive) of the pixels of the colour (0xRRGGBB), or all -1 when none is.
inline std::vector<int> rgb_box(tarn_gfx *g, uint32_t rgb) {
    const int w = tarn_gfx_pixel_width(g), h = tarn_gfx_pixel_height(g);
    const uint32_t *px = tarn_gfx_pixels(g);
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            if ((px[y * w + x] & 0xFFFFFF) == rgb)
                x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x + 1), y1 = std::max(y1, y + 1);
    if (x1 < 0) return {-1, -1, -1, -1};
    return {x0, y0, x1, y1};
}
