/*
 * Turns points, quads and polygons into submitted renderer polygons. The world quads share one
 * helper, which picks its path by the operations the overlay projection offers: with both
 * view-space ones, corners go to view space, are cut at the near plane, fanned and projected;
 * otherwise each corner is projected directly. Sprites project a single anchor, and screen
 * polygons arrive already projected. The two depth globals are read only where view polygons are
 * emitted, so a caller that sets them must put them back afterwards.
 */
#include "scene/scene_prims.h"

#include <cstring>

#include "gfx/gfx.h"
#include "model/stage.h"

int32_t tarn_scene_depth_override = -1;
int32_t tarn_scene_depth_bias = 0;

// Answers 0 for a missing scene or stage and for an image index outside either the stage's count
// or the fixed table. Callers with a stage image take 0 as a reason to draw nothing.
static tarn_texture_id stage_texture(const tarn_scene *scene, int image) {
    const tarn_stage *st = scene ? scene->stage : nullptr;
    if (!st || image < 0 || image >= st->image_count || image >= TARN_STAGE_IMAGES) return 0;
    return st->textures[image];
}

// Rounds to the nearest byte, so 127.4 gives 127 and 127.5 gives 128. The negated comparison also
// sends NaN to 0, which keeps the final conversion defined.
static uint8_t colour_byte(float c) {
    float v = c + 0.5f;
    if (!(v >= 0.0f)) return 0;
    return v >= 255.0f ? 255 : uint8_t(v);
}

// Subtracts in 64 bits so that extreme keys or a negative `by` cannot overflow, then clamps to
// 0..INT32_MAX: 5 lowered by 9 gives 0.
static int32_t lowered(int32_t key, int32_t by) {
    int64_t k = int64_t(key) - by;
    return k < 0 ? 0 : (k > INT32_MAX ? INT32_MAX : int32_t(k));
}

// Walks the edges in order, keeping each vertex at or beyond the plane and adding one where an
// edge crosses it. A convex polygon crosses at most twice, so it gains at most one vertex, and 7
// in means 8 out. `in` and `out` must not overlap, because the last edge reads in[0] again.
int tarn_clip_near(const tarn_view_vertex *in, int n, tarn_view_vertex *out, float near) {
    if (!in || !out || n < 3 || n > 7) return 0;
    int m = 0;
    for (int i = 0; i < n; i++) {
        const tarn_view_vertex &a = in[i], &b = in[(i + 1) % n];
        bool ain = a.z >= near, bin = b.z >= near;
        if (ain) out[m++] = a;
        if (ain != bin) {
            // The ends lie on different sides, so the divisor is never zero. With near 10, a.z 4
            // and b.z 16, t is 0.5 and every attribute is taken halfway.
            float t = (near - a.z) / (b.z - a.z);
            tarn_view_vertex c;
            c.x = a.x + (b.x - a.x) * t;
            c.y = a.y + (b.y - a.y) * t;
            // Set exactly instead of interpolated, so rounding cannot leave the new vertex in
            // front of the plane.
            c.z = near;
            c.u = a.u + (b.u - a.u) * t;
            c.v = a.v + (b.v - a.v) * t;
            c.r = a.r + (b.r - a.r) * t;
            c.g = a.g + (b.g - a.g) * t;
            c.b = a.b + (b.b - a.b) * t;
            out[m++] = c;
        }
    }
    return m < 3 ? 0 : m;
}

// Fills one polygon of `corners` projected view vertices on the template.
static void fill_projected(tarn_poly *p, const tarn_poly *templ, const tarn_view_vertex *const *vx,
                           const tarn_projected *pr, int corners, int view_z, int32_t bias, int32_t override) {
    *p = *templ;
    p->n = corners;
    for (int c = 0; c < corners; c++) {
        p->x[c] = pr[c].sx;
        p->y[c] = pr[c].sy;
        // An override of 0 or more replaces the key outright and the bias is then ignored. It also
        // zeroes w below, which otherwise carries the view depth whatever `view_z` says.
        p->depth[c] = override >= 0 ? override : lowered(pr[c].otz, bias);
        p->view_depth[c] = view_z ? pr[c].view_depth : 0.0f;
        p->w[c] = override >= 0 ? 0.0f : pr[c].view_depth;
        p->u[c] = vx[c]->u;
        p->v[c] = vx[c]->v;
        p->r[c] = colour_byte(vx[c]->r);
        p->g[c] = colour_byte(vx[c]->g);
        p->b[c] = colour_byte(vx[c]->b);
    }
}

int tarn_scene_view_polys(const tarn_projection *projection, const tarn_poly *templ, const tarn_view_vertex *vertices,
                          int n, int view_z, int32_t bias, int32_t override, tarn_poly out[TARN_VIEW_POLYS]) {
    if (!projection || !projection->project_view || !templ || !out) return 0;
    tarn_view_vertex clipped[8];
    int m = tarn_clip_near(vertices, n, clipped, projection->near);
    if (m < 3) return 0;
    // Three or four corners stay one polygon. Five to eight become a triangle fan of m - 2 pieces,
    // so at most 6, which is what `out` must hold.
    int polys = m <= 4 ? 1 : m - 2;
    for (int k = 0; k < polys; k++) {
        int corners = m <= 4 ? m : 3;
        const tarn_view_vertex *vx[4];
        tarn_projected pr[4] = {};
        for (int c = 0; c < corners; c++) {
            // Every fan triangle starts at corner 0: for m = 5 they are (0,1,2), (0,2,3) and
            // (0,3,4).
            vx[c] = &clipped[m <= 4 ? c : (c == 0 ? 0 : k + c)];
            projection->project_view(projection, &pr[c], projection->user, vx[c]->x, vx[c]->y, vx[c]->z);
        }
        fill_projected(&out[k], templ, vx, pr, corners, view_z, bias, override);
    }
    return polys;
}

void tarn_scene_projected_poly(const tarn_poly *templ, const tarn_view_vertex *vertices, const tarn_projected *projected,
                               int n, int view_z, int32_t bias, int32_t override, tarn_poly *out) {
    if (!templ || !vertices || !projected || !out || n < 3 || n > 4) return;
    // A triangle repeats vertex 2 in the fourth slot so that nothing past the caller's array is
    // addressed; only n corners are read.
    const tarn_view_vertex *vx[4] = {&vertices[0], &vertices[1], &vertices[2], &vertices[n > 3 ? 3 : 2]};
    fill_projected(out, templ, vx, projected, n, view_z, bias, override);
}

void tarn_scene_emit_view_poly(tarn_gfx *gfx, const tarn_projection *projection, const tarn_poly *templ,
                               const tarn_view_vertex *vertices, int n, int view_z) {
    tarn_poly polys[TARN_VIEW_POLYS];
    int count = tarn_scene_view_polys(projection, templ, vertices, n, view_z, tarn_scene_depth_bias,
                                      tarn_scene_depth_override, polys);
    for (int k = 0; k < count; k++) tarn_gfx_submit(gfx, &polys[k]);
}

static bool view_path(const tarn_projection &p) { return p.to_view && p.project_view; }

// Both quads: in view space under the float projections, projected directly otherwise.
static void quad(tarn_scene *scene, tarn_gfx *gfx, const tarn_mat4 *view, const float corners[4][3],
                 const tarn_poly &templ, const float u[4], const float v[4], const uint8_t colours[4][3],
                 int32_t bias) {
    const tarn_projection &pr = scene->overlay;
    if (view_path(pr)) {
        tarn_view_vertex vx[4];
        for (int i = 0; i < 4; i++) {
            tarn_vec3 q{};
            pr.to_view(&pr, view, &q, corners[i][0], corners[i][1], corners[i][2]);
            vx[i] = {q.x, q.y, q.z, u ? u[i] : 0.0f, v ? v[i] : 0.0f, float(colours[i][0]), float(colours[i][1]),
                     float(colours[i][2])};
        }
        // The quad's own bias is added to whatever the caller had set, then the old value is
        // restored so later polygons are unaffected. The integer division by 3 turns a bias of 30
        // into 10 and one of 2 into 0.
        int32_t saved = tarn_scene_depth_bias;
        tarn_scene_depth_bias += bias / 3;
        tarn_scene_emit_view_poly(gfx, &pr, &templ, vx, 4, scene->view_depth);
        tarn_scene_depth_bias = saved;
        return;
    }
    if (!pr.project) return;
    tarn_poly p = templ;
    p.n = 4;
    for (int i = 0; i < 4; i++) {
        tarn_projected o{};
        pr.project(&pr, view, &o, pr.user, corners[i][0], corners[i][1], corners[i][2]);
        p.x[i] = o.sx;
        p.y[i] = o.sy;
        // A zero bias passes the projected key through untouched; any other value goes through the
        // clamp at 0. The depth globals play no part on this path.
        p.depth[i] = bias ? lowered(o.otz, bias / 3) : o.otz;
        p.u[i] = u ? u[i] : 0.0f;
        p.v[i] = v ? v[i] : 0.0f;
        p.r[i] = colours[i][0];
        p.g[i] = colours[i][1];
        p.b[i] = colours[i][2];
    }
    tarn_gfx_submit(gfx, &p);
}

static tarn_poly blank(int32_t blend) {
    tarn_poly p;
    memset(&p, 0, sizeof p);
    p.double_sided = 1;
    p.blend = blend;
    return p;
}

void tarn_scene_colour_quad(tarn_scene *scene, tarn_gfx *gfx, const tarn_mat4 *view, const float corners[4][3],
                            const uint8_t colours[4][3], int32_t blend) {
    if (!scene || !view || !corners || !colours) return;
    quad(scene, gfx, view, corners, blank(blend), nullptr, nullptr, colours, 0);
}

void tarn_scene_world_quad(tarn_scene *scene, tarn_gfx *gfx, const tarn_mat4 *view, const float corners[4][3],
                           const float u[4], const float v[4], int image, uint32_t palette, int32_t blend,
                           uint8_t shade, int32_t bias) {
    if (!scene || !view || !corners || !u || !v) return;
    tarn_texture_id tex = stage_texture(scene, image);
    if (!tex) return;
    tarn_poly t = blank(blend);
    t.tex = tex;
    t.palette = palette;
    uint8_t colours[4][3];
    // Fills all twelve bytes with one value, giving every corner the same grey.
    memset(colours, shade, sizeof colours);
    quad(scene, gfx, view, corners, t, u, v, colours, bias);
}

void tarn_scene_sprite(tarn_scene *scene, tarn_gfx *gfx, const tarn_mat4 *view, const int32_t dx[4],
                       const int32_t dy[4], const float u[4], const float v[4], int image, float x, float y, float z,
                       uint32_t palette, int32_t blend, uint8_t shade, int32_t bias) {
    if (!scene || !view || !dx || !dy || !u || !v || !scene->overlay.project) return;
    tarn_texture_id tex = stage_texture(scene, image);
    if (!tex) return;
    tarn_projected o{};
    // Only the anchor is projected. The corner offsets are added to its screen position, so they
    // do not shrink with distance and the caller must scale them; all four corners share the
    // anchor's depth.
    scene->overlay.project(&scene->overlay, view, &o, scene->overlay.user, x, y, z);
    tarn_poly p = blank(blend);
    p.n = 4;
    p.tex = tex;
    p.palette = palette;
    for (int i = 0; i < 4; i++) {
        p.x[i] = o.sx + float(dx[i]);
        p.y[i] = o.sy + float(dy[i]);
        p.u[i] = u[i];
        p.v[i] = v[i];
        p.r[i] = p.g[i] = p.b[i] = shade;
        p.depth[i] = bias ? lowered(o.otz, bias / 3) : o.otz;
    }
    tarn_gfx_submit(gfx, &p);
}

void tarn_scene_screen_poly(tarn_scene *scene, tarn_gfx *gfx, int n, const float *x, const float *y, const float *u,
                            const float *v, const uint8_t *rgb, const int32_t *depth, int image,
                            tarn_texture_id texture, uint32_t palette, int32_t blend) {
    if (!x || !y || !u || !v || !rgb || !depth) return;
    tarn_texture_id tex = texture;
    // A stage image takes precedence over `texture`. With a negative image `texture` is used as
    // given, even 0, and the scene may be null.
    if (image >= 0) {
        tex = stage_texture(scene, image);
        if (!tex) return;
    }
    tarn_poly p = blank(blend);
    // Any n below 4 is drawn as a triangle and anything else as a quad, so the arrays must hold 3
    // or 4 entries and `rgb` three bytes for each.
    p.n = n < 4 ? 3 : 4;
    p.tex = tex;
    p.palette = palette;
    for (int i = 0; i < p.n; i++) {
        p.x[i] = x[i], p.y[i] = y[i], p.u[i] = u[i], p.v[i] = v[i];
        p.r[i] = rgb[3 * i], p.g[i] = rgb[3 * i + 1], p.b[i] = rgb[3 * i + 2];
        p.depth[i] = depth[i];
    }
    tarn_gfx_submit(gfx, &p);
}

tarn_projected tarn_scene_project(const tarn_scene *scene, const tarn_mat4 *view, tarn_projected *out, float x,
                                  float y, float z) {
    // Stays zeroed when there is no scene, view or projection, so callers get a defined result but
    // no sign of failure.
    tarn_projected o{};
    if (scene && view && scene->overlay.project)
        scene->overlay.project(&scene->overlay, view, &o, scene->overlay.user, x, y, z);
    if (out) *out = o;
    return o;
}

float tarn_scene_view_otz(const tarn_mat4 *view, float x, float y, float z) {
    if (!view) return 0.0f;
    const float *m = view->m;
    // The matrix's third row gives the view-space z, and a quarter of it is the ordering depth: z
    // 400 gives 100. Nothing is rounded or clamped, so points behind the eye give negative values.
    return (m[8] * x + m[9] * y + m[10] * z + m[11]) / 4.0f;
}
