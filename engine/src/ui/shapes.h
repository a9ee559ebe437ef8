// Flat untextured shapes for the overlays (volume bar, touch controls, their editor): quads,
// triangles, rectangles, lines, ellipses and frames, each submitted to the front as double-sided
// polygons of one colour 0xRRGGBB with a blend value (0 opaque, 5 the mean of background and
// colour). Main thread only, like the front.
#pragma once
#include <cstdint>

struct tarn_gfx;

// Corners in outline order.
void tarn_shape_quad(tarn_gfx *gfx, const float x[4], const float y[4], uint32_t rgb, int32_t blend);
void tarn_shape_tri(tarn_gfx *gfx, float x0, float y0, float x1, float y1, float x2, float y2, uint32_t rgb,
                    int32_t blend);
void tarn_shape_rect(tarn_gfx *gfx, float x, float y, float w, float h, uint32_t rgb, int32_t blend);
// A segment widened by half_width on each side along its normal; nothing for a zero length.
void tarn_shape_line(tarn_gfx *gfx, float x0, float y0, float x1, float y1, float half_width, uint32_t rgb,
                     int32_t blend);
// An ellipse of `segments` triangles around its centre filling the box (x, y, w, h).
void tarn_shape_ellipse(tarn_gfx *gfx, float x, float y, float w, float h, int segments, uint32_t rgb, int32_t blend);
// An ellipse's outline of `segments` lines, half_width each side of the curve through the radii.
void tarn_shape_ring(tarn_gfx *gfx, float cx, float cy, float rx, float ry, int segments, float half_width,
                     uint32_t rgb, int32_t blend);
// A rectangle's outline as four bars: top and bottom over the full width, left and right between.
void tarn_shape_frame(tarn_gfx *gfx, float x, float y, float w, float h, float thickness, uint32_t rgb,
                      int32_t blend);
