/*
 * Every shape here ends as one or more polygons of three or four corners, passed to the renderer
 * front by a single helper. Ellipses are built from triangles, rings from widened lines and frames
 * from rectangles, so a size check in the simpler shape also guards the shapes built on it.
 * Nothing is kept between calls.
 */
#include "ui/shapes.h"

#include <cmath>

#include "gfx/gfx.h"

namespace {

// Gives all corners the same colour, so the polygon is flat; 0xFF8000 splits into r 255, g 128, b
// 0. Drawing it double-sided lets callers list corners in either winding.
void submit(tarn_gfx *gfx, int n, const float *x, const float *y, uint32_t rgb, int32_t blend) {
    tarn_poly p{};
    p.n = n;
    for (int i = 0; i < n; i++) {
        p.x[i] = x[i];
        p.y[i] = y[i];
        p.r[i] = (uint8_t)(rgb >> 16);
        p.g[i] = (uint8_t)(rgb >> 8);
        p.b[i] = (uint8_t)rgb;
    }
    p.blend = blend;
    p.double_sided = 1;
    tarn_gfx_submit(gfx, &p);
}

constexpr float two_pi = 6.28318530717958647692f;

}  // namespace

void tarn_shape_quad(tarn_gfx *gfx, const float x[4], const float y[4], uint32_t rgb, int32_t blend) {
    submit(gfx, 4, x, y, rgb, blend);
}

void tarn_shape_tri(tarn_gfx *gfx, float x0, float y0, float x1, float y1, float x2, float y2, uint32_t rgb,
                    int32_t blend) {
    const float x[3] = {x0, x1, x2}, y[3] = {y0, y1, y2};
    submit(gfx, 3, x, y, rgb, blend);
}

void tarn_shape_rect(tarn_gfx *gfx, float x, float y, float w, float h, uint32_t rgb, int32_t blend) {
    if (w <= 0 || h <= 0) return;
    const float xs[4] = {x, x + w, x + w, x}, ys[4] = {y, y, y + h, y + h};
    submit(gfx, 4, xs, ys, rgb, blend);
}

void tarn_shape_line(tarn_gfx *gfx, float x0, float y0, float x1, float y1, float half_width, uint32_t rgb,
                     int32_t blend) {
    float dx = x1 - x0, dy = y1 - y0, len = std::sqrt(dx * dx + dy * dy);
    // Written as a negated test so that a NaN length is refused as well as zero, before the
    // division below.
    if (!(len > 0)) return;
    // The unit normal scaled to the half width: from (0,0) to (10,0) with half width 2 it is
    // (0,2), giving corners at y 2 and -2.
    float nx = -dy / len * half_width, ny = dx / len * half_width;
    const float xs[4] = {x0 + nx, x1 + nx, x1 - nx, x0 - nx}, ys[4] = {y0 + ny, y1 + ny, y1 - ny, y0 - ny};
    submit(gfx, 4, xs, ys, rgb, blend);
}

void tarn_shape_ellipse(tarn_gfx *gfx, float x, float y, float w, float h, int segments, uint32_t rgb, int32_t blend) {
    if (segments < 3 || w <= 0 || h <= 0) return;
    float cx = x + w / 2, cy = y + h / 2, rx = w / 2, ry = h / 2;
    for (int i = 0; i < segments; i++) {
        // One triangle's end angle is computed exactly like the next one's start angle, so
        // neighbours share an edge without a gap.
        float a0 = two_pi * (float)i / (float)segments, a1 = two_pi * (float)(i + 1) / (float)segments;
        tarn_shape_tri(gfx, cx, cy, cx + rx * std::cos(a0), cy + ry * std::sin(a0), cx + rx * std::cos(a1),
                       cy + ry * std::sin(a1), rgb, blend);
    }
}

void tarn_shape_ring(tarn_gfx *gfx, float cx, float cy, float rx, float ry, int segments, float half_width,
                     uint32_t rgb, int32_t blend) {
    if (segments < 3) return;
    for (int i = 0; i < segments; i++) {
        float a0 = two_pi * (float)i / (float)segments, a1 = two_pi * (float)(i + 1) / (float)segments;
        tarn_shape_line(gfx, cx + rx * std::cos(a0), cy + ry * std::sin(a0), cx + rx * std::cos(a1),
                        cy + ry * std::sin(a1), half_width, rgb, blend);
    }
}

void tarn_shape_frame(tarn_gfx *gfx, float x, float y, float w, float h, float thickness, uint32_t rgb,
                      int32_t blend) {
    if (w <= 0 || h <= 0 || thickness <= 0) return;
    tarn_shape_rect(gfx, x, y, w, thickness, rgb, blend);
    tarn_shape_rect(gfx, x, y + h - thickness, w, thickness, rgb, blend);
    // The side bars leave out the corners, so a blended frame does not mix its colour in twice
    // there. With h 20 and thickness 3 they are 14 high.
    tarn_shape_rect(gfx, x, y + thickness, thickness, h - 2 * thickness, rgb, blend);
    tarn_shape_rect(gfx, x + w - thickness, y + thickness, thickness, h - 2 * thickness, rgb, blend);
}
