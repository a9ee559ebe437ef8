/*
 * Makes packed 0xAARRGGBB test pictures in memory, copies them enlarged onto a bigger canvas, and
 * dumps pixel arrays to disk. The arrays are row-major without padding, so the pixel at (x, y)
 * sits at y * width + x and the sizes passed along must match the array.
 */
#include "writers/frame_pattern.h"

#include <cstdio>

namespace tw {

std::vector<uint32_t> frame_pattern(int width, int height, int phase) {
    std::vector<uint32_t> out((size_t)width * height);
    for (int y = 0; y < height; y++) {
        for (int x = 0; x < width; x++) {
            int sx = x + phase;
            uint32_t r = (uint32_t)(x * 255 / (width > 1 ? width - 1 : 1));
            uint32_t g = (uint32_t)(y * 255 / (height > 1 ? height - 1 : 1));
            // The squares are 20 pixels wide and only the horizontal index carries the phase. In
            // row 1, sx 19 gives 0x20 and sx 20 gives 0xC0.
            uint32_t b = ((sx / 20 + y / 20) & 1) ? 0xC0 : 0x20;
            uint32_t px = 0xFF000000u | r << 16 | g << 8 | b;
            if (x == 0 || y == 0 || x == width - 1 || y == height - 1) px = 0xFFFFFFFFu;
            out[(size_t)y * width + x] = px;
        }
    }
    return out;
}

std::vector<uint32_t> frame_pattern_scaled(const std::vector<uint32_t> &frame, int width, int height, int factor,
                                           int canvas_w, int canvas_h, int x0, int y0) {
    std::vector<uint32_t> out((size_t)canvas_w * canvas_h, 0xFF000000u);
    for (int y = 0; y < height * factor; y++)
        for (int x = 0; x < width * factor; x++) {
            int cx = x0 + x, cy = y0 + y;
            // Pixels that fall off the canvas are skipped, so x0 and y0 may be negative.
            if (cx < 0 || cy < 0 || cx >= canvas_w || cy >= canvas_h) continue;
            out[(size_t)cy * canvas_w + cx] = frame[(size_t)(y / factor) * width + x / factor];
        }
    return out;
}

bool write_ppm(const char *path, const uint32_t *pixels, int width, int height) {
    FILE *f = fopen(path, "wb");
    if (!f) return false;
    fprintf(f, "P6\n%d %d\n255\n", width, height);
    for (long i = 0; i < (long)width * height; i++) {
        unsigned char rgb[3] = {(unsigned char)(pixels[i] >> 16), (unsigned char)(pixels[i] >> 8),
                                (unsigned char)pixels[i]};
        fwrite(rgb, 1, 3, f);
    }
    return fclose(f) == 0;
}

}  // namespace tw
