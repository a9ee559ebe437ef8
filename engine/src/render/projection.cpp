// The projections' arithmetic. The original kind's numbers are the console coprocessor's: every
// product, shift, clamp and table entry below reproduces it exactly, so that scenes sort and
// place their polygons where the console did.
#include "render/projection.h"

#include "util/core.h"

#include <cmath>
#include <cstring>

uint8_t tarn_projection_use_fma = 1;

namespace {

constexpr float DEFAULT_H = 384.0f;
// The enhanced kinds' default distances; `user` points at them.
float g_enh_distance = DEFAULT_H;
// Projections keep a pointer to their distance and read it at each call, so a new value here would
// reach those already created.
float g_enh_overlay_distance = DEFAULT_H;

// Seeds for the divide's reciprocal. There are 257 entries because rounding the largest divisors
// up reaches index 256.
uint8_t g_unr[257];
bool g_unr_ready = false;

void unr_fill() {
    for (int i = 0; i <= 256; i++) {
        // Entry 0 is (1024 + 1) / 2 - 257 = 255; entry 256 comes to 256 - 257 = -1, which the next
        // line raises to 0.
        int v = (0x40000 / (i + 0x100) + 1) / 2 - 0x101;
        g_unr[i] = (uint8_t)(v > 0 ? v : 0);
    }
    g_unr_ready = true;
}

struct mac_cache {
    float m[16];
    tarn_projection_im im;
    bool valid;
};
mac_cache g_cache;

// Converting an out-of-range double to int32_t is undefined, so both ends are clamped first. NaN
// fails the first comparison and is unequal to itself, which turns it into 0.
int32_t sat_i32(double v) {
    if (!(v > -2147483648.0)) return v == v ? INT32_MIN : 0;
    return v >= 2147483647.0 ? INT32_MAX : (int32_t)v;
}

void orig_matrix(const tarn_mat4 *m, tarn_projection_im *out) {
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 4; c++) out->m[4 * r + c] = sat_i32(std::nearbyint((double)m->m[4 * r + c] * 4096.0));
}

// Coordinates lose their fraction toward zero (-1.9 becomes -1). The translation is already x
// 4096, so it joins the sum before the shift. The shift rounds down and only the low 32 bits are
// kept: an oversized result wraps here, and clamping is left to the callers.
void macs(const tarn_projection_im *im, float x, float y, float z, int32_t mac[3]) {
    int64_t vx = sat_i32(std::trunc((double)x)), vy = sat_i32(std::trunc((double)y)), vz = sat_i32(std::trunc((double)z));
    for (int r = 0; r < 3; r++) {
        const int32_t *row = im->m + 4 * r;
        int64_t s = (int64_t)row[0] * vx + (int64_t)row[1] * vy + (int64_t)row[2] * vz + row[3];
        mac[r] = (int32_t)(uint32_t)(uint64_t)(s >> 12);
    }
}

// Converts a matrix only when its bytes differ from the last one's, so a run of points under one
// matrix pays once. The returned pointer refers to the single shared entry, which the next
// different matrix overwrites.
const tarn_projection_im *cached(const tarn_mat4 *m) {
    if (!g_cache.valid || memcmp(g_cache.m, m->m, sizeof g_cache.m) != 0) {
        orig_matrix(m, &g_cache.im);
        memcpy(g_cache.m, m->m, sizeof g_cache.m);
        g_cache.valid = true;
    }
    return &g_cache.im;
}

int64_t clamp64(int64_t v, int64_t lo, int64_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Turns a transformed point into screen and depth values; `least` is the smallest depth let
// through. For mac = {100, -40, 768} and h 384, q is 0x8000 (one half in 16.16), so sx = 50 + 256
// = 306, sy = -20 + 128 = 108 and otz = 768 * 341 >> 12 = 63, before any x shift.
void orig_finish(const tarn_projection *p, const int32_t mac[3], int32_t least, tarn_projected *out) {
    out->behind = mac[2] < 1;
    out->view_depth = 0;
    int32_t sz = mac[2] > least ? mac[2] : least;
    if (sz > 0xffff) sz = 0xffff;
    uint32_t h = p->h >= 1 ? (uint32_t)p->h : 384u;
    int64_t q = tarn_gte_div(h, (uint32_t)sz);
    int64_t ir1 = clamp64(mac[0], -0x8000, 0x7fff), ir2 = clamp64(mac[1], -0x8000, 0x7fff);
    int64_t x = (ir1 * q + 0x1000000) >> 16, y = (ir2 * q + 0x800000) >> 16;
    int64_t sx = clamp64(x, -1024, 1023), sy = clamp64(y, -1024, 1023);
    // A value changed by a clamp, or a divide at its ceiling, raises the flag. The x shift is
    // added after the clamp, so it is neither flagged nor held to -1024..1023.
    out->flag_error = (ir1 != mac[0] || ir2 != mac[1] || mac[2] < 0 || mac[2] > 0xffff || sx != x || sy != y ||
                       q == 0x1ffff);
    out->sx = (float)(sx + p->x_shift);
    out->sy = (float)sy;
    out->otz = (sz * 341) >> 12;
    out->sz = sz;
}

void orig_project(const tarn_projection *p, const tarn_mat4 *m, tarn_projected *out, void *, float x, float y,
                  float z) {
    int32_t mac[3];
    macs(cached(m), x, y, z, mac);
    orig_finish(p, mac, 0, out);
}

void overlay_project(const tarn_projection *p, const tarn_mat4 *m, tarn_projected *out, void *, float x, float y,
                     float z) {
    int32_t mac[3];
    macs(cached(m), x, y, z, mac);
    orig_finish(p, mac, 1, out);
}

// Takes a matrix converted beforehand, so g_cache is neither read nor replaced.
void orig_project_im(const tarn_projection *p, const tarn_projection_im *m, tarn_projected *out, void *, float x,
                     float y, float z) {
    int32_t mac[3];
    macs(m, x, y, z, mac);
    orig_finish(p, mac, 0, out);
}

// The depth values of a view depth D: the ordering-table scale in float, clamped.
void float_depths(float d, tarn_projected *out) {
    // A depth of 768 gives t = 63.9375, hence otz 63 and sz 768, as in the integer path. sz comes
    // from t before truncation, which keeps the fraction.
    float t = d * 341.0f * (1.0f / 4096.0f);
    // The negated test also sends NaN to 0; converting NaN to an integer is undefined.
    if (!(t > 0.0f)) t = 0.0f;
    if (t > 65535.0f) t = 65535.0f;
    out->otz = (int32_t)t;
    out->sz = (int32_t)(t * 4096.0f / 341.0f);
}

// The float projection of a view-space point. Inlined into a plain form and a form built for FMA
// instructions: std::fma gives the same bits in both, a library call in one and an instruction in
// the other.
[[gnu::always_inline]] inline void view_project(const tarn_projection *p, tarn_projected *out, void *user, float vx,
                                                float vy, float vz) {
    out->behind = vz < p->near;
    float h = p->h >= 1 ? (float)p->h : (user ? *(const float *)user : DEFAULT_H);
    // A NaN depth fails this comparison and passes into d; the isnan tests below then raise the
    // flag.
    float d = vz < p->near ? p->near : vz;
    float k = h / d;
    float x = std::fma(vx, k, 256.0f), y = std::fma(vy, k, 128.0f);
    out->sx = x + (float)p->x_shift;
    out->sy = y;
    bool nan = std::isnan(vz) || std::isnan(x) || std::isnan(y);
    // vz <= h / 2 is the float counterpart of the integer divide overflowing at h >= 2 * sz.
    out->flag_error = nan || vz <= h / 2 || vz > 65535.0f || x < -1024.0f || x > 1023.0f || y < -1024.0f || y > 1023.0f;
    float_depths(d, out);
    out->view_depth = d;
}

void enh_project_view(const tarn_projection *p, tarn_projected *out, void *user, float vx, float vy, float vz) {
    view_project(p, out, user, vx, vy, vz);
}

void enh_project(const tarn_projection *p, const tarn_mat4 *m, tarn_projected *out, void *user, float x, float y,
                 float z) {
    tarn_vec3 v = mat_transform_point_inline(*m, x, y, z);
    view_project(p, out, user, v.x, v.y, v.z);
}

// The first half of enh_project; passing the result to project_view completes it.
void enh_to_view(const tarn_projection *, const tarn_mat4 *m, tarn_vec3 *out, float x, float y, float z) {
    *out = mat_transform_point_inline(*m, x, y, z);
}

// The same three built for FMA instructions, picked at projection creation on a processor that has
// them. Contraction stays off, so only the written fused multiply-adds are fused.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
#define FMA_FORM __attribute__((target("fma"), optimize("fp-contract=off")))

FMA_FORM void enh_project_view_fma(const tarn_projection *p, tarn_projected *out, void *user, float vx, float vy,
                                   float vz) {
    view_project(p, out, user, vx, vy, vz);
}

FMA_FORM void enh_project_fma(const tarn_projection *p, const tarn_mat4 *m, tarn_projected *out, void *user, float x,
                              float y, float z) {
    tarn_vec3 v = mat_transform_point_inline(*m, x, y, z);
    view_project(p, out, user, v.x, v.y, v.z);
}

FMA_FORM void enh_to_view_fma(const tarn_projection *, const tarn_mat4 *m, tarn_vec3 *out, float x, float y, float z) {
    *out = mat_transform_point_inline(*m, x, y, z);
}

bool fma_instructions() {
    static const bool has = __builtin_cpu_supports("fma");
    return has;
}
#endif

void persp_project(const tarn_projection *p, const tarn_mat4 *m, tarn_projected *out, void *user, float x, float y,
                   float z) {
    memset(out, 0, sizeof *out);
    const tarn_perspective *b = (const tarn_perspective *)user;
    if (!b) {
        out->behind = 1;
        return;
    }
    tarn_vec3 v = mat_transform_point(*m, x, y, z);
    // The view looks along negative z, so depth is the negated z.
    float depth = -v.z;
    out->behind = b->near > depth;
    float d = b->near > depth ? b->near : depth;
    out->sx = (b->cx + v.x * b->fx / d) + (float)p->x_shift;
    out->sy = b->cy - v.y * b->fy / d;
    // Depth is reciprocal here: a nearer point gets a larger otz, opposite to the other kinds.
    // With a depth_scale of 87296, d = 2 gives 43648 and d = 4 gives 21824.
    float t = b->depth_scale / d;
    if (!(t > 0.0f)) t = 0.0f;
    if (t > 65535.0f) t = 65535.0f;
    out->otz = (int32_t)t;
    out->sz = (int32_t)(t * 4096.0f / 341.0f);
    out->flag_error = 0;
    out->view_depth = d;
}

void persp_destroy(tarn_projection *, void *user) { tarn_free(user); }

// Zeroing leaves the operations null and the kind TARN_PROJ_OTHER, so each maker fills in only
// what its kind supports.
tarn_projection blank() {
    tarn_projection p;
    memset(&p, 0, sizeof p);
    return p;
}

tarn_projection enhanced_with(float *distance) {
    tarn_projection p = blank();
    p.project = enh_project;
    p.to_view = enh_to_view;
    p.project_view = enh_project_view;
#ifdef FMA_FORM
    // The choice is fixed in the record's pointers here; changing the flag later leaves existing
    // projections as they are.
    if (tarn_projection_use_fma && fma_instructions()) {
        p.project = enh_project_fma;
        p.to_view = enh_to_view_fma;
        p.project_view = enh_project_view_fma;
    }
#endif
    p.user = distance;
    p.near = 192.0f;
    p.kind = TARN_PROJ_ENHANCED;
    return p;
}

}  // namespace

uint32_t tarn_gte_div(uint32_t h, uint32_t sz) {
    if (!g_unr_ready) unr_fill();
    uint32_t d = sz & 0xffff;
    // This also catches d = 0, so the loop below is sure to find a set bit, and it keeps the
    // shifted h within 17 bits.
    if (h >= 2 * d) return 0x1ffff;
    int z = 0;
    while (!(d & (0x8000u >> z))) z++;
    uint32_t n = h << z;
    d <<= z;
    uint32_t u = g_unr[((d & 0x7fc0) + 0x40) >> 7] + 0x101u;
    // One Newton-Raphson step refines the seed; the unsigned subtraction wraps and the mask drops
    // the excess. For h 384 and sz 768: z = 6, u = 341, e = 65600, r = 87381 and q = 0x8000.
    uint32_t e = ((0x80u - d * u) >> 8) & 0x1ffff;
    uint32_t r = (e * u + 0x80) >> 8;
    uint64_t prod = (uint64_t)r * n;
    uint64_t q = (prod + 0x8000) >> 16;
    return q > 0x1ffff ? 0x1ffffu : (uint32_t)q;
}

tarn_projection tarn_projection_original(void) {
    tarn_projection p = blank();
    p.project = orig_project;
    p.matrix = orig_matrix;
    p.project_im = orig_project_im;
    p.kind = TARN_PROJ_ORIGINAL;
    return p;
}

tarn_projection tarn_projection_overlay(void) {
    tarn_projection p = blank();
    p.project = overlay_project;
    return p;
}

tarn_projection tarn_projection_enhanced(void) { return enhanced_with(&g_enh_distance); }
tarn_projection tarn_projection_enhanced_overlay(void) { return enhanced_with(&g_enh_overlay_distance); }

// fov is the full vertical angle in radians: height 240 with a right angle gives fy of about 120.
// An aspect of 0 or less leaves both scales equal. If the allocation fails, `user` stays null and
// persp_project reports points as behind.
tarn_projection tarn_projection_perspective_view(int32_t width, int32_t height, float fov, float near, float aspect) {
    tarn_projection p = blank();
    p.project = persp_project;
    p.destroy = persp_destroy;
    tarn_perspective *b = (tarn_perspective *)tarn_calloc(1, sizeof(tarn_perspective));
    if (b) {
        b->fy = ((float)height / 2.0f) / std::tan(fov / 2.0f);
        b->fx = aspect > 0.0f ? b->fy / aspect : b->fy;
        b->near = near > 0.0f ? near : 0.01f;
        b->cx = (float)width / 2.0f;
        b->cy = (float)height / 2.0f;
        b->depth_scale = 87296.0f;
    }
    p.user = b;
    return p;
}

tarn_projection tarn_projection_perspective(int32_t width, int32_t height, float fov, float near) {
    return tarn_projection_perspective_view(width, height, fov, near, 0.0f);
}

// Clearing the pointers makes a second call on the same record do nothing more. Copies of a
// perspective record share one block, so destroy just one and stop using the rest.
void tarn_projection_destroy(tarn_projection *p) {
    if (!p) return;
    if (p->destroy) p->destroy(p, p->user);
    p->project = nullptr;
    p->destroy = nullptr;
    p->user = nullptr;
}

// The depth orig_project_im would store in sz, without the divide.
int32_t tarn_projection_sz_im(const tarn_projection_im *m, float x, float y, float z) {
    if (!m) return 0;
    int32_t mac[3];
    macs(m, x, y, z, mac);
    return mac[2] < 0 ? 0 : (mac[2] > 0xffff ? 0xffff : mac[2]);
}

// Matches the sz the enhanced kinds store: with near 192, a z of 100 yields 192. A null projection
// means a near plane of 0.
int32_t tarn_projection_sz_view(const tarn_projection *p, float z) {
    float near = p ? p->near : 0.0f;
    tarn_projected out;
    float_depths(z < near ? near : z, &out);
    return out.sz;
}
