// Synthetic frames for presentation tests: a colour ramp under a checkerboard with a white
// border, shifted by `phase` pixels so that successive frames move. Pixels are 0xAARRGGBB words.
#pragma once
#include <cstdint>
#include <vector>

namespace tw {

std::vector<uint32_t> frame_pattern(int width, int height, int phase = 0);

// The pattern scaled up by whole factors (nearest), placed at (x, y) in a black canvas.
std::vector<uint32_t> frame_pattern_scaled(const std::vector<uint32_t> &frame, int width, int height, int factor,
                                           int canvas_w, int canvas_h, int x, int y);

// Writes pixels as a binary PPM (for looking at a presented frame).
bool write_ppm(const char *path, const uint32_t *pixels, int width, int height);

}  // namespace tw
