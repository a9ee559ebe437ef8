// The drawing of the stage scripts' object sets. Every object point is re-projected each frame
// through the call's view; a rig's frame is built once per call, before the first set that uses it,
// and shared by every later set of the call. Depth windows follow the console's ordering table:
// points whose ordering depth (view z / 4) lies outside 96..4191 are not drawn.
#include "round/stage_objects_draw.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "battle/battle.h"
#include "round/round_setup.h"
#include "render/projection.h"
#include "scene/scene.h"
#include "scene/scene_prims.h"
#include "gfx/gfx.h"
#include "round/stage_objects.h"

namespace {

constexpr double two_pi = 6.283185307179586;

// The state of one tarn_objects_draw call, handed to the helpers by reference. rig_done is indexed
// by rig handle minus one and starts zeroed, so a rig's frame is computed at its first use in the
// call and not again.
struct call {
    tarn_scene *scene;
    tarn_gfx *gfx;
    const tarn_mat4 *view;
    int32_t now;
    double f;  // the sub-tick fraction
    uint8_t rig_done[TARN_OBJECT_RIGS];
};

// A point after its rig has been applied, in the floats that the projection takes. The arithmetic
// before it runs in doubles.
struct pt {
    float x, y, z;
};

// ---- smoothing

// The blend factor of a value placed at tick T whose value before was placed at P, or -1 when the
// value is drawn as it stands: only a step of one or two ticks is smoothed, and only up to the
// value itself.
double factor(const call &c, int32_t T, int32_t P) {
    // A zero fraction turns smoothing off, so at an exact tick the stored values are drawn. With T
    // = 10, P = 8 and f = 0.5 the factor is 0.25 at tick 10 and 0.75 at tick 11; at tick 12 it
    // would pass 1, so the result is -1 and callers use the stored value.
    if (P == -1 || T == -1 || !(c.f > 0.0)) return -1.0;
    int64_t span = int64_t(T) - P;
    if (span != 1 && span != 2) return -1.0;
    double e = (c.f + double(int64_t(c.now) - T)) / double(span);
    return e >= 0.0 && e < 1.0 ? e : -1.0;
}

double lerp(double a, double b, double e) { return a + (b - a) * e; }

// A double as a 64-bit integer, truncated toward zero; out-of-range values saturate and NaN reads
// as the lowest value, so that it fails every window test.
int64_t whole(double v) {
    // The comparison with itself fails for NaN alone. The limits of 9.2e18 lie just inside the
    // 64-bit range, so the cast at the end never meets a value it cannot hold.
    if (!(v == v)) return INT64_MIN;
    if (v >= 9.2e18) return INT64_MAX;
    if (v <= -9.2e18) return INT64_MIN;
    return int64_t(v);
}

// The difference of two stored values, wrapping instead of overflowing.
int64_t minus(int64_t a, int64_t b) { return int64_t(uint64_t(a) - uint64_t(b)); }

// An angle of period p blended the short way round, drawn in 0..p-1.
int64_t turn_between(int64_t prev, int64_t cur, int64_t p, double e) {
    // The period must not be zero, since it divides below; callers pass the set's turn when it is
    // nonzero, or 4096.
    if (p < 0) p = -p;
    // With period 4096, from 4000 to 100, the difference -3900 becomes 196, so halfway is 4098,
    // drawn as 2. A difference above half the period becomes negative and the angle turns
    // backwards instead.
    int64_t d = (minus(cur, prev) % p + p) % p;
    if (d > p / 2) d -= p;
    // The floor comes before the sign test: a blend of -0.5 becomes -1 and then p - 1, which keeps
    // the result whole and inside the period.
    double v = std::floor(std::fmod(double(prev) + double(d) * e, double(p)));
    return int64_t(v < 0.0 ? v + double(p) : v);
}

// Without smoothing the stored angle is returned unreduced, which is fine for sine because it
// reduces its argument itself.
int64_t turn_drawn(int64_t prev, int64_t cur, int64_t p, double e) { return e >= 0.0 ? turn_between(prev, cur, p, e) : cur; }

// Rounds down, not toward zero, so a blend of -2.5 gives -3. An unsmoothed value passes through
// without a trip through double.
int64_t linear_drawn(int64_t prev, int64_t cur, double e) {
    return e >= 0.0 ? whole(std::floor(lerp(double(prev), double(cur), e))) : cur;
}

// An extent as drawn, kept to 32 bits so that its products with the set's factors fit.
int64_t extent_drawn(int64_t prev, int64_t cur, double e) {
    return std::clamp<int64_t>(linear_drawn(prev, cur, e), INT32_MIN, INT32_MAX);
}

// The truncation for whole sets follows the blend and applies to unsmoothed values too: -3.7 is
// drawn at -3.
void position_drawn(const tarn_object_set &s, const double cur[3], const double prev[3], double e, double out[3]) {
    for (int k = 0; k < 3; k++) {
        out[k] = e >= 0.0 ? lerp(prev[k], cur[k], e) : cur[k];
        if (s.whole) out[k] = std::trunc(out[k]);
    }
}

// ---- shared arithmetic

// The sine of an angle (4096 a turn) in 4.12, rounded.
int64_t sine(int64_t t) {
    // The double remainder brings negative angles into 0..4095: -1024 becomes 3072 and gives
    // -4096. Callers get the cosine by adding 1024 to the angle.
    t = ((t % 4096) + 4096) % 4096;
    return int64_t(std::round(std::sin(double(t) * two_pi / 4096.0) * 4096.0));
}

// The ordering-table depth of a view depth z.
int32_t ot_depth(double z) {
    // Maps z linearly so that 96 would land on zero: z = 1000 gives 1233056 >> 12 = 301, and 4191
    // gives 1363. The lower clamps on z and on the result keep the depth at 1 or more.
    int64_t t = std::max<int64_t>(int64_t(z), 97);
    return int32_t(std::max<int64_t>((t * 1364 - 130944) >> 12, 1));
}

// A negative bins leaves the depth alone. Otherwise a third of it is taken off, stopping at zero:
// with bins = 30 a depth of 100 becomes 90 and a depth of 5 becomes 0.
int32_t binned(int32_t d, int32_t bins) {
    if (bins < 0) return d;
    return std::max<int32_t>(d - int32_t(uint32_t(bins) / 3), 0);
}

// NaN fails both comparisons and is rejected. Callers also rely on this test before dividing by
// the whole part of z, which is then at least 96.
bool in_window(float z) { return z >= 96.0f && z < 4192.0f; }

// ---- rigs and placing

void rig_frame(call &c, int handle) {
    // Fills the rig's frame, which place uses in rig mode 1, and its follow offset, used in mode
    // 2. The null test comes before rig_done is read, since the handle indexes that array.
    tarn_object_rig *r = tarn_objects_rig(handle);
    if (!r || c.rig_done[handle - 1]) return;
    c.rig_done[handle - 1] = 1;
    double e = factor(c, r->placed, r->previous);
    const float *rp = r->rest_point;
    // The stored yaw is wrapped to signed 16 bits, so 40000 is read as -25536.
    double cur_yaw = double(int16_t(uint16_t(r->yaw)));
    double yaw = cur_yaw, scale = double(r->scale), dx = double(r->dx), dz = double(r->dz);
    if (e >= 0.0) {
        // The same short way round as turn_between with period 4096, but the blended yaw is cut to
        // a whole step, as are scale, dx and dz below. The result lies in one turn, so the 16-bit
        // cast does not change it.
        int64_t d = (minus(r->yaw, r->prev_yaw) % 4096 + 4096) % 4096;
        if (d > 2048) d -= 4096;
        double y = std::fmod(double(r->prev_yaw) + double(d) * e, 4096.0);
        if (y < 0.0) y += 4096.0;
        yaw = double(int16_t(int64_t(y)));
        scale = std::trunc(lerp(double(r->prev_scale), double(r->scale), e));
        dx = std::trunc(lerp(double(r->prev_dx), double(r->dx), e));
        dz = std::trunc(lerp(double(r->prev_dz), double(r->dz), e));
    }
    tarn_mat4 y = tarn_yaw_scale(yaw, scale, dx, dz, rp[0], rp[1], rp[2]);
    tarn_mat4 moved = mat_mul(y, r->rest);
    // The rotation and scale come from the yaw matrix alone. The product with the rest matrix
    // supplies just the translation column (m[3], m[7], m[11]), so the rest pose decides where the
    // frame sits but not how it is oriented.
    r->frame = y;
    r->frame.m[3] = moved.m[3];
    r->frame.m[7] = moved.m[7];
    r->frame.m[11] = moved.m[11];
    // The rig outlives the call, so the offset of an earlier frame must be cleared when nothing is
    // being smoothed now.
    memset(r->follow, 0, sizeof r->follow);
    if (e >= 0.0) {
        // The follow offset is how far the smoothed rest point lies from the one at the rig's
        // stored values. Points of a mode 2 set are shifted by it, so they move along with the
        // smoothed rig.
        tarn_mat4 now_y = tarn_yaw_scale(cur_yaw, double(r->scale), double(r->dx), double(r->dz), rp[0], rp[1], rp[2]);
        tarn_vec3 a = mat_transform_point(y, rp[0], rp[1], rp[2]);
        tarn_vec3 b = mat_transform_point(now_y, rp[0], rp[1], rp[2]);
        // Each end is truncated before the subtraction: 10.7 and 12.2 give 10 - 12 = -2, not -1.5.
        r->follow[0] = std::trunc(a.x) - std::trunc(b.x);
        r->follow[1] = std::trunc(a.y) - std::trunc(b.y);
        r->follow[2] = std::trunc(a.z) - std::trunc(b.z);
    }
}

// Applies the set's rig to a point: mode 1 transforms it by the frame, mode 2 adds the follow
// offset, and a set without a rig keeps the point as it is. rig_frame must have run for the rig
// earlier in the same call.
pt place(const tarn_object_set &s, double x, double y, double z) {
    const tarn_object_rig *r = s.rig_mode ? tarn_objects_rig(s.rig) : nullptr;
    if (r && s.rig_mode == 1) {
        tarn_vec3 p = mat_transform_point(r->frame, float(x), float(y), float(z));
        return {p.x, p.y, p.z};
    }
    if (r && s.rig_mode == 2) return {float(x + r->follow[0]), float(y + r->follow[1]), float(z + r->follow[2])};
    return {float(x), float(y), float(z)};
}

pt place(const tarn_object_set &s, const double p[3]) { return place(s, p[0], p[1], p[2]); }
pt place(const tarn_object_set &s, const float p[3]) { return place(s, p[0], p[1], p[2]); }

float otz(const call &c, pt p) { return tarn_scene_view_otz(c.view, p.x, p.y, p.z); }

tarn_projected project(const call &c, pt p) { return tarn_scene_project(c.scene, c.view, nullptr, p.x, p.y, p.z); }

// One screen polygon of n corners, all at one depth unless depths are given.
struct poly {
    float x[4], y[4], u[4], v[4];
    // Three bytes a corner, so corner k starts at byte 3 * k.
    uint8_t rgb[12];
    int32_t depth[4];
};

// A tim of zero or more takes precedence and the plain texture is then passed as 0. Any negative
// tim is normalised to -1 and the texture is passed on.
void submit(const call &c, int n, const poly &p, int tim, int32_t texture, uint32_t row, int32_t blend) {
    tarn_scene_screen_poly(c.scene, c.gfx, n, p.x, p.y, p.u, p.v, p.rgb, p.depth, tim >= 0 ? tim : -1,
                           tim >= 0 ? 0 : texture, row, blend);
}

void fill_depth(poly *p, int32_t d) {
    for (int k = 0; k < 4; k++) p->depth[k] = d;
}

void fill_rgb(poly *p, int corner, const uint8_t c[3]) { memcpy(&p->rgb[3 * corner], c, 3); }

// A quad one pixel wide from a to b, or false when the segment is shorter than half a pixel.
bool thin_quad(double ax, double ay, double bx, double by, bool f32, poly *p) {
    // With f32 the length is computed in single precision, which can decide the half-pixel test
    // differently for a borderline segment. The negated comparison also rejects a NaN length.
    double dx = bx - ax, dy = by - ay;
    double len = f32 ? double(std::sqrt(float(dx) * float(dx) + float(dy) * float(dy))) : std::sqrt(dx * dx + dy * dy);
    if (!(len >= 0.5)) return false;
    // Half a pixel along the normal: from (0, 0) to (10, 0) the corners are (0, -0.5), (0, 0.5),
    // (10, 0.5) and (10, -0.5). Corners 0 and 1 belong to end a and 2 and 3 to end b, which
    // draw_lines relies on for its colours.
    double nx = dy / len * 0.5, ny = -dx / len * 0.5;
    const double xs[4] = {ax + nx, ax - nx, bx - nx, bx + nx}, ys[4] = {ay + ny, ay - ny, by - ny, by + ny};
    for (int k = 0; k < 4; k++) {
        p->x[k] = float(xs[k]);
        p->y[k] = float(ys[k]);
    }
    return true;
}

// ---- billboards

// The console's own billboards: the scene camera's view, the console projection, sizes by the
// ordering depth.
bool camera_corners(const call &c, const tarn_object_set &s, const tarn_object_billboard &b, pt q, double e, poly *p) {
    static const tarn_projection console = tarn_projection_original();
    // Uses the scene's own view here, not the view of the call.
    const tarn_mat4 &view = c.scene->view.matrix;
    tarn_projected o{};
    console.project(&console, &view, &o, console.user, q.x, q.y, q.z);
    if (o.behind) return false;
    // The range test also makes n a valid divisor. It admits depths from 1, nearer than in_window
    // does.
    int64_t n = whole(tarn_scene_view_otz(&view, q.x, q.y, q.z));
    if (n < 1 || n > 4191) return false;
    // With extent_scale the first extent, smoothed, replaces the billboard's fixed scale.
    int64_t k = s.extent_scale ? extent_drawn(b.prev_ext[0], b.ext[0], e) : b.scale;
    // Half sizes in whole pixels, with x 8/5 as large as y for equal texel sizes. A 32 by 32
    // billboard with k = 100 at n = 100 gives hx = 102400 / 5 / 100 = 204 and hy = 12800 / 100 =
    // 128. Both divisions truncate, so their order matters.
    int64_t hx = ((k * b.w * 32) / 5) / n, hy = (k * b.h * 4) / n;
    // Centres the 512-wide console picture on the real target: a width of 640 moves it right by
    // 64.
    float shift = float((tarn_gfx_width(c.gfx) - 512) / 2);
    float left = o.sx - float(hx), right = o.sx + float(hx);
    const float xs[4] = {left + shift, right + shift, right + shift, left + shift};
    const float ys[4] = {o.sy - float(hy), o.sy - float(hy), o.sy + float(hy), o.sy + float(hy)};
    memcpy(p->x, xs, sizeof xs);
    memcpy(p->y, ys, sizeof ys);
    fill_depth(p, ot_depth(double(n)));
    return true;
}

bool plain_corners(const call &c, const tarn_object_set &s, const tarn_object_billboard &b, pt q, double e, poly *p) {
    float z = otz(c, q);
    // The window test comes first because n divides the sizes further down.
    if (!in_window(z)) return false;
    tarn_projected o = project(c, q);
    if (s.error && o.flag_error) return false;
    int64_t n = int64_t(z);
    float ox[4], oy[4];
    // A turned billboard: two corners are rotated and the other two are their mirror images
    // through the centre. At angle 0 the order is top left, top right, bottom right, bottom left,
    // matching the texture corners set in draw_billboards.
    if (s.turn) {
        int64_t t = turn_drawn(b.prev_turn, b.turn, s.turn, e);
        int64_t C = sine(t + 1024), S = sine(t), w = b.w, h = b.h, k = b.scale;
        // Shifting by 7 and clearing five bits equals dropping the 12 fraction bits of the sine
        // and multiplying by 32, so the rounding happens before the 8/5 widening. For w = h = 16,
        // k = 100, n = 100 and angle 0 this gives 51200 / 5 / 100 = 102 across and, by the shift
        // of 10, 64 down.
        int64_t c1 = ((((C * w - S * h) * k) >> 7) & ~int64_t(31)) / 5 / n;
        int64_t c2 = ((((-(C * w + S * h)) * k) >> 7) & ~int64_t(31)) / 5 / n;
        int64_t a = ((((C * h + S * w) * k) >> 10) & ~int64_t(3)) / n;
        int64_t c3 = ((((C * h - S * w) * k) >> 10) & ~int64_t(3)) / n;
        const float xs[4] = {float(-c1), float(-c2), float(c1), float(c2)};
        const float ys[4] = {float(-a), float(-c3), float(a), float(c3)};
        memcpy(ox, xs, sizeof ox);
        memcpy(oy, ys, sizeof oy);
    } else {
        int64_t kx = b.kx, ky = b.ky;
        // extent[1] is a divisor, so zero means that the billboard's own kx and ky are used
        // instead of sizes derived from its smoothed extents.
        if (s.extent[1] != 0) {
            kx = extent_drawn(b.prev_ext[0], b.ext[0], e) * s.extent[0] / s.extent[1];
            ky = int64_t(s.extent[2]) * extent_drawn(b.prev_ext[1], b.ext[1], e);
        }
        float hx, hy;
        // The rounding of the depth can change the size by a pixel: kx = 9950 at z = 99.9 gives
        // 100 when divided by the whole depth 99, but 99 when divided by the fractional one.
        if (s.otz_int) {
            hx = float(kx / n);
            hy = float(ky / n);
        } else {
            float d = s.otz_floor ? float(n) : z;
            hx = std::trunc(float(kx) / d);
            hy = std::trunc(float(ky) / d);
        }
        const float xs[4] = {-hx, hx, hx, -hx};
        const float ys[4] = {-hy, -hy, hy, hy};
        // Anchored at the bottom, the billboard stands on the projected point and reaches its full
        // height upward, instead of being centred on it.
        const float bottom[4] = {-2 * hy, -2 * hy, 0.0f, 0.0f};
        memcpy(ox, xs, sizeof ox);
        memcpy(oy, s.anchor_bottom ? bottom : ys, sizeof oy);
    }
    for (int k = 0; k < 4; k++) {
        p->x[k] = o.sx + ox[k];
        p->y[k] = o.sy + oy[k];
    }
    // Taking less off the table depth is stopped at 1. The other branch uses the projection's own
    // depth with the set's bins.
    fill_depth(p, s.ot_depth ? std::max(ot_depth(z) - b.less, 1) : binned(o.otz, s.bins));
    return true;
}

void draw_billboards(const call &c, const tarn_object_set &s) {
    const auto *els = static_cast<const tarn_object_billboard *>(s.elements);
    for (int i = 0; i < s.count; i++) {
        const tarn_object_billboard &b = els[i];
        if (!b.on) continue;
        double e = factor(c, b.placed, b.previous), at[3];
        position_drawn(s, b.pos, b.prev, e, at);
        // In a swinging set the two extents hold angles, not sizes. x and z are replaced by centre
        // plus amplitude times sine, while y stays as placed: centre 100, amplitude 50 and angle
        // 1024 give 150. The cast wraps the result to 16 bits.
        if (s.swing) {
            int64_t period = s.turn ? s.turn : 4096;
            int64_t a = turn_drawn(b.prev_ext[0], b.ext[0], period, e), bb = turn_drawn(b.prev_ext[1], b.ext[1], period, e);
            at[0] = double(int16_t(b.swing[0] + int64_t(b.swing[2]) * sine(a) / 4096));
            at[2] = double(int16_t(b.swing[1] + int64_t(b.swing[3]) * sine(bb) / 4096));
        }
        pt q = place(s, at);
        poly p{};
        if (!(s.camera ? camera_corners(c, s, b, q, e, &p) : plain_corners(c, s, b, q, e, &p))) continue;
        // The far texture edges are the last texel inside the image: u = 0 with w = 32 ends at 31.
        float u0 = b.u, u1 = float(b.u + b.w - 1), v0 = b.v, v1 = float(b.v + b.h - 1);
        const float us[4] = {u0, u1, u1, u0}, vs[4] = {v0, v0, v1, v1};
        memcpy(p.u, us, sizeof us);
        memcpy(p.v, vs, sizeof vs);
        for (int k = 0; k < 4; k++) fill_rgb(&p, k, b.rgb);
        submit(c, 4, p, b.tim, b.texture, b.row, b.blend);
    }
}

// ---- quads

void draw_quads(const call &c, const tarn_object_set &s) {
    const auto *els = static_cast<const tarn_object_quad *>(s.elements);
    const float *m = c.view->m;
    for (int i = 0; i < s.count; i++) {
        const tarn_object_quad &q = els[i];
        if (!q.on) continue;
        double e = factor(c, q.placed, q.previous);
        float corners[4][3], face[3];
        uint8_t top[3], bottom[3];
        for (int k = 0; k < 3; k++) {
            for (int n = 0; n < 4; n++) corners[n][k] = e >= 0.0 ? float(lerp(q.prev_p[n][k], q.p[n][k], e)) : q.p[n][k];
            face[k] = e >= 0.0 ? float(lerp(q.prev_face[k], q.face[k], e)) : q.face[k];
            // The factor lies in 0..1, so the blend stays between two byte values and the cast
            // back to a byte loses nothing.
            top[k] = uint8_t(linear_drawn(q.prev_top[k], q.top[k], e));
            bottom[k] = uint8_t(linear_drawn(q.prev_bottom[k], q.bottom[k], e));
        }
        pt at[4];
        for (int n = 0; n < 4; n++) at[n] = place(s, corners[n]);
        float placed[4][3];
        for (int n = 0; n < 4; n++) placed[n][0] = at[n].x, placed[n][1] = at[n].y, placed[n][2] = at[n].z;
        const uint8_t shade[3] = {q.shade, q.shade, q.shade};
        // Styles 2 and 3 hand the placed corners to the scene's world primitives and leave the
        // loop early, so the face, window and cull tests further down apply to the screen-space
        // quads alone.
        if (s.style == 2) {
            float du = s.flip_du, dv = s.flip_dv;
            const float u[4] = {q.u0 + du, q.u1 + du, q.u1 + du, q.u0 + du};
            const float v[4] = {q.v0 + dv, q.v0 + dv, q.v1 + dv, q.v1 + dv};
            tarn_scene_world_quad(c.scene, c.gfx, c.view, placed, u, v, s.flip_tim >= 0 ? s.flip_tim : q.tim, q.row,
                                  q.blend, q.shade, std::max(s.bins, 0));
            continue;
        }
        if (s.style == 3) {
            uint8_t colours[4][3];
            for (int n = 0; n < 4; n++) memcpy(colours[n], q.colours_on ? (n < 2 ? top : bottom) : shade, 3);
            tarn_scene_colour_quad(c.scene, c.gfx, c.view, placed, colours, q.blend);
            continue;
        }
        // m[8..10] is the depth row of the view, so the sum is the face vector's component along
        // view depth. A negative one drops the quad before anything is projected.
        if (q.face_on && m[8] * face[0] + m[9] * face[1] + m[10] * face[2] < 0.0f) continue;
        int corners_used = s.tri ? 3 : 4;
        tarn_projected o[4]{};
        float z[4]{};
        int64_t depth_sum = 0;
        double otz_sum = 0.0;
        bool skip = false;
        // Stops at the first corner that fails; the entries left unfilled are not read, because
        // the quad is skipped right after.
        for (int n = 0; n < corners_used && !skip; n++) {
            o[n] = project(c, at[n]);
            z[n] = otz(c, at[n]);
            skip = o[n].behind || (s.error && o[n].flag_error);
            depth_sum += o[n].otz;
            otz_sum += z[n];
        }
        if (skip) continue;
        poly p{};
        if (s.tri) {
            // A triangle is judged and sorted by its third corner alone, after less and near are
            // taken off its depth. A NaN depth becomes the lowest integer and fails the test.
            int64_t win = whole(z[2]) - s.less - s.near;
            if (win < 0 || win > 4095) continue;
            for (int n = 0; n < 3; n++) {
                p.x[n] = o[n].sx;
                p.y[n] = o[n].sy;
                fill_rgb(&p, n, q.colours_on ? top : shade);
            }
            fill_depth(&p, binned(o[2].otz, s.bins));
            submit(c, 3, p, q.tim, q.texture, q.row, q.blend);
            continue;
        }
        // A full quad is judged by the mean depth of its four corners.
        int64_t win = whole(otz_sum / 4.0) - s.near;
        if (win < 0 || win > 4095) continue;
        double x0 = o[0].sx, y0 = o[0].sy, x1 = o[1].sx, y1 = o[1].sy, x2 = o[2].sx, y2 = o[2].sy;
        // Twice the signed area of the first three corners: (0, 0), (10, 0), (0, 10) gives 100.
        // Zero or less means edge-on or seen from behind, which a culling set drops; otherwise the
        // quad can switch to its back texture columns, which take no flip offset.
        double area = x0 * y1 + x1 * y2 + x2 * y0 - x0 * y2 - x1 * y0 - x2 * y1;
        if (s.cull && area <= 0.0) continue;
        float u0 = float(q.u0 + s.flip_du), u1 = float(q.u1 + s.flip_du);
        if (q.back_u0 >= 0 && area <= 0.0) u0 = q.back_u0, u1 = q.back_u1;
        float v0 = float(q.v0 + s.flip_dv), v1 = float(q.v1 + s.flip_dv);
        // Corners p1, p2, p4, p3: the outline of the quad given in rows.
        const int order[4] = {0, 1, 3, 2};
        const float us[4] = {u0, u1, u1, u0}, vs[4] = {v0, v0, v1, v1};
        for (int n = 0; n < 4; n++) {
            p.x[n] = o[order[n]].sx;
            p.y[n] = o[order[n]].sy;
            p.u[n] = us[n];
            p.v[n] = vs[n];
            fill_rgb(&p, n, q.colours_on ? (n < 2 ? top : bottom) : shade);
        }
        fill_depth(&p, binned(int32_t(depth_sum / 4), s.bins));
        // The set's flip_tim replaces a tim that the quad already has, and a quad without one
        // keeps its plain texture. Style 2 above differs: there flip_tim wins whenever it is set.
        submit(c, 4, p, q.tim < 0 || s.flip_tim < 0 ? q.tim : s.flip_tim, q.texture, q.row, q.blend);
    }
}

// ---- lines and triangles

void draw_lines(const call &c, const tarn_object_set &s) {
    const auto *els = static_cast<const tarn_object_line *>(s.elements);
    for (int i = 0; i < s.count; i++) {
        const tarn_object_line &l = els[i];
        if (!l.on) continue;
        double a[3], b[3];
        position_drawn(s, l.a.pos, l.a.prev, factor(c, l.a.placed, l.a.previous), a);
        if (s.ray) {
            // The line keeps its shape while end a is smoothed.
            for (int k = 0; k < 3; k++) b[k] = a[k] + (l.b.pos[k] - l.a.pos[k]);
        } else {
            position_drawn(s, l.b.pos, l.b.prev, factor(c, l.b.placed, l.b.previous), b);
        }
        pt pa = place(s, a), pb = place(s, b);
        poly p{};
        int n = 4;
        // Style 1 draws a spike: a triangle with its base at end a, running to a point at end b.
        // End a alone decides whether it is visible.
        if (s.style == 1) {
            float z = otz(c, pa);
            if (!in_window(z)) continue;
            tarn_projected oa = project(c, pa), ob = project(c, pb);
            // The base narrows with distance but keeps a half width of at least one pixel for a
            // width of zero or more: width 2000 at z = 400 gives 6.
            float hw = float(int64_t(s.width) / int64_t(z) + 1);
            const float xs[3] = {oa.sx - hw, oa.sx + hw, ob.sx}, ys[3] = {oa.sy, oa.sy, ob.sy};
            memcpy(p.x, xs, sizeof xs);
            memcpy(p.y, ys, sizeof ys);
            fill_rgb(&p, 0, l.rgb_a);
            fill_rgb(&p, 1, l.rgb_a);
            fill_rgb(&p, 2, l.rgb_b);
            fill_depth(&p, binned(oa.otz, s.bins));
            n = 3;
        } else {
            float z;
            // The two tests differ for long lines: with ends at depths 50 and 5000 the nearer end
            // rejects the line, while the midpoint at 2525 lets it through.
            if (s.visible_nearer) {
                z = std::min(otz(c, pa), otz(c, pb));
            } else {
                pt mid = {(pa.x + pb.x) / 2, (pa.y + pb.y) / 2, (pa.z + pb.z) / 2};
                z = otz(c, mid);
            }
            if (!in_window(z)) continue;
            tarn_projected oa = project(c, pa), ob = project(c, pb);
            if (!thin_quad(oa.sx, oa.sy, ob.sx, ob.sy, s.f32, &p)) continue;
            for (int k = 0; k < 4; k++) fill_rgb(&p, k, k < 2 ? l.rgb_a : l.rgb_b);
            // Whichever test was used, the line is sorted at the depth of end a.
            fill_depth(&p, binned(oa.otz, s.bins));
        }
        submit(c, n, p, -1, 0, 0, l.blend);
    }
}

void draw_tris(const call &c, const tarn_object_set &s) {
    const auto *els = static_cast<const tarn_object_tri *>(s.elements);
    for (int i = 0; i < s.count; i++) {
        const tarn_object_tri &t = els[i];
        if (!t.on) continue;
        tarn_projected o[3];
        float z[3];
        bool skip = false;
        for (int n = 0; n < 3 && !skip; n++) {
            pt q = place(s, t.p[n]);
            o[n] = project(c, q);
            z[n] = otz(c, q);
            skip = o[n].behind || (s.error && o[n].flag_error);
        }
        if (skip) continue;
        // The nearest corner supplies both the window test and the depth of the whole triangle; on
        // a tie the earlier corner is kept.
        int nearest = 0;
        for (int n = 1; n < 3; n++)
            if (z[n] < z[nearest]) nearest = n;
        float m = z[nearest];
        float win = m - float(s.near);
        if (!(win >= 0.0f && win <= 4095.0f)) continue;
        int32_t depth = s.ot_depth ? ot_depth(std::floor(m)) : binned(o[nearest].otz, s.bins);
        poly p{};
        for (int n = 0; n < 3; n++) {
            p.x[n] = o[n].sx;
            p.y[n] = o[n].sy;
            fill_rgb(&p, n, t.rgb[n]);
        }
        fill_depth(&p, depth);
        submit(c, 3, p, -1, 0, 0, t.blend);
        // The optional edge runs from corner 0 to corner 1 and is submitted after the fill at the
        // same depth. A triangle skipped above loses its edge too.
        if (!t.edge_on) continue;
        poly edge{};
        if (!thin_quad(o[0].sx, o[0].sy, o[1].sx, o[1].sy, false, &edge)) continue;
        for (int k = 0; k < 4; k++) fill_rgb(&edge, k, t.edge);
        fill_depth(&edge, depth);
        submit(c, 4, edge, -1, 0, 0, t.blend);
    }
}

// ---- flares

void grey_quad(const call &c, const float x[4], const float y[4], uint8_t grey, int32_t depth) {
    poly p{};
    memcpy(p.x, x, sizeof p.x);
    memcpy(p.y, y, sizeof p.y);
    // One byte fills all the channels of all the corners, which works because the colour is grey.
    memset(p.rgb, grey, sizeof p.rgb);
    fill_depth(&p, depth);
    submit(c, 4, p, -1, 0, 0, 1);
}

void draw_flares(const call &c, const tarn_object_set &s) {
    const float *m = c.view->m;
    // The depth row of the view is the direction of looking. It is normalised below, so a scaled
    // view does not change the brightness, and a row of almost no length ends the draw before the
    // division.
    double fx = m[8], fy = m[9], fz = m[10];
    double len = std::sqrt(fx * fx + fy * fy + fz * fz);
    if (len < 0.000001) return;
    // The cosine between the view direction and the light, with 4096 as one for a unit light.
    // Looking across or away gives less than 1 and draws nothing, which also keeps the square root
    // valid.
    int64_t x = whole((fx * s.light[0] + fy * s.light[1] + fz * s.light[2]) / len * 4096.0);
    if (x < 1) return;
    // For x = 4096 and threshold 20, k is 64 - 20 = 44: the screen is brightened by grey 22 and
    // the hexagons use grey 11.
    int64_t k = int64_t(float(std::sqrt(double(x)))) - s.threshold;
    if (k < 1) return;
    float w = float(tarn_gfx_width(c.gfx)), h = float(tarn_gfx_height(c.gfx));
    const float xs[4] = {0.0f, w, w, 0.0f}, ys[4] = {0.0f, 0.0f, h, h};
    // The full-screen quad does not depend on the elements, so it is drawn even when all of them
    // are off.
    grey_quad(c, xs, ys, uint8_t((k >> 1) & 255), 16);
    uint8_t grey = uint8_t((k >> 2) & 255);
    const auto *els = static_cast<const tarn_object_flare *>(s.elements);
    for (int i = 0; i < s.count; i++) {
        if (!els[i].on) continue;
        pt q = place(s, els[i].p);
        float z = otz(c, q);
        if (!in_window(z)) continue;
        tarn_projected o = project(c, q);
        int64_t r = int64_t(s.radius) / int64_t(z);
        float px[6], py[6];
        for (int j = 0; j < 6; j++) {
            // 682 of 4096 steps is just under a sixth of a turn, so the six points make a hexagon.
            // The aspect stretches it in x alone.
            double theta = 682.0 * j * two_pi / 4096.0;
            px[j] = float(o.sx + double(r) * s.aspect * std::cos(theta));
            py[j] = float(o.sy + double(r) * std::sin(theta));
        }
        // Two halves of the hexagon, overlapping in its middle; each is a convex outline (the
        // second listed P2, P3, P5, P4 in row order would cross itself as an outline).
        const float ax[4] = {px[0], px[1], px[4], px[5]}, ay[4] = {py[0], py[1], py[4], py[5]};
        const float bx[4] = {px[2], px[3], px[4], px[5]}, by[4] = {py[2], py[3], py[4], py[5]};
        grey_quad(c, ax, ay, grey, o.otz);
        grey_quad(c, bx, by, grey, o.otz);
    }
}

// ---- cones

struct ring_point {
    // p is the point before its rig is applied; the other three fields are derived from it by
    // ring_view, which must run again whenever p changes.
    double p[3];
    pt at;
    tarn_projected o;
    float z;
};

void ring_view(const call &c, const tarn_object_set &s, ring_point *r) {
    r->at = place(s, r->p);
    r->o = project(c, r->at);
    r->z = otz(c, r->at);
}

void draw_cone(const call &c, const tarn_object_set &s) {
    // The cone is a function of time and the set, so adding the sub-tick fraction to the tick
    // animates it smoothly without stored previous values.
    double t = double(c.now) + c.f;
    // Wrapping to 16 bits causes no jump, since 65536 is sixteen whole turns of 4096.
    int32_t spin = int16_t(whole(std::floor(t * s.spin)));
    tarn_mat4 turn = mat_rotate_ps1(s.tilt, spin, 0);
    double w = std::fmod(t * s.wobble, 4096.0);
    if (w < 0.0) w += 4096.0;
    // A divisor of zero means no wobble; otherwise the radius swings by 4096 / wobble_div, so 64
    // gives plus or minus 64.
    int64_t wob = s.wobble_div ? int64_t(std::round(4096.0 * std::sin(two_pi * w / 4096.0))) / s.wobble_div : 0;
    double radius = double(int64_t(s.base) + wob);
    double step[16][3];
    ring_point ring[16], next[16];
    for (int j = 0; j < 16; j++) {
        double a = 256.0 * j * two_pi / 4096.0;
        tarn_vec3 d = mat_transform_dir(turn, float(radius * std::cos(a)), -4096.0f, float(radius * std::sin(a)));
        // Rescales the turned direction so that its downward part is 4096 again. When it is nearly
        // horizontal a fixed factor avoids dividing by a value close to zero.
        double k = std::fabs(d.y) < 1.0f ? 4096.0 : -4096.0 / d.y;
        // An untilted cone of radius 512 starts with a ring of radius 512 / 32 = 16 and widens by
        // 512 / 8 = 64 in each band, while y falls by the set's step.
        step[j][0] = k * d.x / 8;
        step[j][1] = -double(s.step);
        step[j][2] = k * d.z / 8;
        ring[j].p[0] = k * d.x / 32;
        ring[j].p[1] = s.top;
        ring[j].p[2] = k * d.z / 32;
        ring_view(c, s, &ring[j]);
    }
    int colour[3] = {s.colour[0], s.colour[1], s.colour[2]};
    for (int band = 0; band < 16; band++) {
        for (int j = 0; j < 16; j++) {
            double *p = next[j].p;
            for (int k = 0; k < 3; k++) p[k] = ring[j].p[k] + step[j][k];
            if (p[1] < 0.0) {
                // Stops on the floor: moved by the part of the step that reaches y = 0.
                double part = step[j][1] < 0.0 ? std::clamp(ring[j].p[1] / -step[j][1], 0.0, 1.0) : 0.0;
                // From y = 30 with a step of 40 the part is 0.75, so x and z move three quarters
                // of their step as well and the side stays straight down to the floor.
                for (int k = 0; k < 3; k++) p[k] = ring[j].p[k] + step[j][k] * part;
                p[1] = 0.0;
            }
            ring_view(c, s, &next[j]);
        }
        uint8_t c0[3], c1[3];
        // Each band runs from the colour before the fade to the one after it, and the next band
        // starts with that same colour, so the bands join without a seam.
        for (int k = 0; k < 3; k++) {
            c0[k] = uint8_t(std::clamp(colour[k], 0, 255));
            colour[k] = std::clamp(colour[k] - s.fade, 0, 255);
            c1[k] = uint8_t(colour[k]);
        }
        // A band that starts black is not drawn, but the loop goes on so that the ring still
        // travels to where the spot belongs.
        if (c0[0] | c0[1] | c0[2]) {
            for (int j = 0; j < 16; j++) {
                int jn = (j + 1) % 16;
                const tarn_projected &nj = ring[j].o, &nn = ring[jn].o, &xj = next[j].o, &xn = next[jn].o;
                // Keeps the walls whose projected corners turn one way, so of the near and far
                // side of the cone one is drawn. The depth tested is the mean of two opposite
                // corners of the wall.
                double cross = double(xj.sx - nn.sx) * double(xn.sy - nn.sy) - double(xj.sy - nn.sy) * double(xn.sx - nn.sx);
                double mean = (double(next[j].z) + double(ring[jn].z)) / 2.0;
                if (!(cross > 0.0) || mean < 96.0 || mean > 4191.0) continue;
                poly p{};
                const float xs[4] = {nj.sx, nn.sx, xn.sx, xj.sx}, ys[4] = {nj.sy, nn.sy, xn.sy, xj.sy};
                memcpy(p.x, xs, sizeof xs);
                memcpy(p.y, ys, sizeof ys);
                fill_rgb(&p, 0, c0);
                fill_rgb(&p, 1, c0);
                fill_rgb(&p, 2, c1);
                fill_rgb(&p, 3, c1);
                fill_depth(&p, xj.otz);
                submit(c, 4, p, -1, 0, 0, 1);
            }
        }
        // The lower ring, with its projections, becomes the upper ring of the next band. The
        // points of a ring share one height, so testing point 0 is enough to know that the floor
        // is reached.
        memcpy(ring, next, sizeof ring);
        if (ring[0].p[1] <= 0.0) break;
    }
    ring_point centre{};
    // Points 0 and 8 lie opposite each other, so their midpoint is the centre of the last ring.
    // The spot is a fan of sixteen triangles around it.
    for (int k = 0; k < 3; k++) centre.p[k] = (ring[0].p[k] + ring[8].p[k]) / 2.0;
    ring_view(c, s, &centre);
    for (int j = 0; j < 16; j++) {
        const tarn_projected &a = ring[j].o, &b = ring[(j + 1) % 16].o;
        poly p{};
        const float xs[3] = {centre.o.sx, a.sx, b.sx}, ys[3] = {centre.o.sy, a.sy, b.sy};
        memcpy(p.x, xs, sizeof xs);
        memcpy(p.y, ys, sizeof ys);
        for (int k = 0; k < 3; k++) fill_rgb(&p, k, s.spot);
        fill_depth(&p, centre.o.otz);
        submit(c, 3, p, -1, 0, 0, 1);
    }
}

void draw_cones(const call &c, const tarn_object_set &s) {
    if (c.scene->tier < s.tier) return;
    const auto *els = static_cast<const tarn_object_cone *>(s.elements);
    // An element merely switches a cone on; its shape, colour and motion all come from the set.
    for (int i = 0; i < s.count; i++)
        if (els[i].on) draw_cone(c, s);
}

}  // namespace

void tarn_objects_draw(int32_t owner, int32_t phase) {
    const tarn_objects_binding *b = tarn_objects_bound();
    if (!b->setup || !b->setup->scene || !b->gfx || !b->views) return;
    // The zeroed struct also clears rig_done, so the rigs are rebuilt for each owner and phase
    // drawn.
    call c{};
    c.scene = b->setup->scene;
    c.gfx = b->gfx;
    c.view = &b->views->matrix;
    c.now = tarn_objects_now();
    c.f = b->sub;
    int count = tarn_objects_set_count();
    for (int h = 1; h <= count; h++) {
        const tarn_object_set *s = tarn_objects_set(h);
        if (!s || s->owner != owner || !s->elements) continue;
        // late wins over after when a set has both.
        if ((s->late ? 2 : s->after ? 1 : 0) != phase) continue;
        // Must come before the set is drawn, because place reads the rig's frame and follow
        // offset. Later sets on the same rig return at once.
        if (s->rig_mode) rig_frame(c, s->rig);
        switch (s->kind) {
        case TARN_OBJ_BILLBOARDS: draw_billboards(c, *s); break;
        case TARN_OBJ_QUADS: draw_quads(c, *s); break;
        case TARN_OBJ_LINES: draw_lines(c, *s); break;
        case TARN_OBJ_TRIS: draw_tris(c, *s); break;
        case TARN_OBJ_FLARES: draw_flares(c, *s); break;
        case TARN_OBJ_CONES: draw_cones(c, *s); break;
        default: break;
        }
    }
}
