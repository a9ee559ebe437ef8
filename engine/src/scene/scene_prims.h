// Loose polygons drawn into the 3D world: a flat-coloured quad and a textured quad of four world
// points, a camera-facing sprite, a screen polygon, the projection of one point and the ordering
// depth of a point. All project through the scene's overlay projection with a view matrix the
// caller hands in and submit through the renderer front. Under the float projections the quads are
// built in view space, cut at the near plane and then projected. Main thread.
#pragma once
#include <cstdint>

#include "scene/scene.h"

struct tarn_gfx;
struct tarn_poly;

// A view-space vertex: x, y, z, u, v, r, g, b (colours on the 0..255 scale).
struct tarn_view_vertex {
    float x, y, z, u, v, r, g, b;
};

// When 0 or more, every corner of a view polygon takes this depth key.
extern int32_t tarn_scene_depth_override;
// Subtracted from each corner's depth key of a view polygon (never below 0).
extern int32_t tarn_scene_depth_bias;

void tarn_scene_colour_quad(tarn_scene *scene, tarn_gfx *gfx, const tarn_mat4 *view, const float corners[4][3],
                            const uint8_t colours[4][3], int32_t blend);
void tarn_scene_world_quad(tarn_scene *scene, tarn_gfx *gfx, const tarn_mat4 *view, const float corners[4][3],
                           const float u[4], const float v[4], int image, uint32_t palette, int32_t blend,
                           uint8_t shade, int32_t bias);
void tarn_scene_sprite(tarn_scene *scene, tarn_gfx *gfx, const tarn_mat4 *view, const int32_t dx[4],
                       const int32_t dy[4], const float u[4], const float v[4], int image, float x, float y, float z,
                       uint32_t palette, int32_t blend, uint8_t shade, int32_t bias);
void tarn_scene_screen_poly(tarn_scene *scene, tarn_gfx *gfx, int n, const float *x, const float *y, const float *u,
                            const float *v, const uint8_t *rgb, const int32_t *depth, int image,
                            tarn_texture_id texture, uint32_t palette, int32_t blend);
tarn_projected tarn_scene_project(const tarn_scene *scene, const tarn_mat4 *view, tarn_projected *out, float x,
                                  float y, float z);
float tarn_scene_view_otz(const tarn_mat4 *view, float x, float y, float z);

// Cuts a convex polygon (3..7 vertices) at z = near; the output holds up to 8. 0 when nothing is
// left.
int tarn_clip_near(const tarn_view_vertex *in, int n, tarn_view_vertex *out, float near);
// Clips, fans, projects and submits a view-space polygon built on a template.
void tarn_scene_emit_view_poly(tarn_gfx *gfx, const tarn_projection *projection, const tarn_poly *templ,
                               const tarn_view_vertex *vertices, int n, int view_z);
// The polygons of a view-space polygon of 3..7 vertices (up to TARN_VIEW_POLYS), clipped, fanned
// and projected on the template, each corner's depth key lowered by `bias` or, when `override` is
// 0 or more, set to it; the count. Touches nothing else, so any thread may call it.
enum { TARN_VIEW_POLYS = 6 };
int tarn_scene_view_polys(const tarn_projection *projection, const tarn_poly *templ, const tarn_view_vertex *vertices,
                          int n, int view_z, int32_t bias, int32_t override, tarn_poly out[TARN_VIEW_POLYS]);
// The same for a polygon of 3 or 4 vertices all at or beyond the near plane whose corners the
// caller has already projected with the same projection: nothing is cut, so the one polygon takes
// the corners as they were projected.
void tarn_scene_projected_poly(const tarn_poly *templ, const tarn_view_vertex *vertices, const tarn_projected *projected,
                               int n, int view_z, int32_t bias, int32_t override, tarn_poly *out);
