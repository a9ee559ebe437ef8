// Polygon submission and the depth sort. Every polygon is cut at the clip windows, held to the
// console's size limit (1023 x 511 units), culled, measured into its draw group, turned into frame
// coordinates and given a 32-bit depth key as it arrives; at the frame's end a stable radix sort
// puts the keys in order and the walk hands each entry to the GPU frame or prepares it for the
// software rasteriser. Entries whose corners are not finite never enter the frame: the rasteriser's
// fixed-point conversion needs finite positions.
#include "gfx/front.h"
#include "gfx/gl_backend.h"
#include "gfx/gpu_frame.h"
#include "gfx/vk_backend.h"
#include "util/core.h"

#include <chrono>
#include <cmath>
#include <cstring>

FILE *tarn_gfx_poly_dump = nullptr;
int32_t tarn_gfx_dump_tag = -1;
int32_t tarn_gfx_dump_face[3] = {-1, -1, -1};
int32_t tarn_gfx_dump_col[4] = {-1, -1, -1, -1};

int tarn_poly_shaded(const tarn_poly *p) {
    if (!p) return 0;
    if (p->tex != 0) return 1;
    int n = p->n == 4 ? 4 : 3;
    for (int i = 1; i < n; i++)
        if (p->r[i] != p->r[0] || p->g[i] != p->g[0] || p->b[i] != p->b[0]) return 1;
    return 0;
}

uint32_t depth_key(double depth) {
    float f = (float)(65536.0 - depth);
    int32_t b;
    memcpy(&b, &f, 4);
    return b < 0 ? ~(uint32_t)b : ((uint32_t)b | 0x80000000u);
}

// A stable LSD radix sort over the key bytes that differ. Each item is one 8-byte word, the key in
// its low half and the entry in its high half, so a pass moves it with one load and one store.
void sort_entries(const uint32_t *keys, uint32_t n, uint32_t *scratch, uint32_t *order) {
    if (n == 0) return;
    if (n == 1) {
        order[0] = 0;
        return;
    }
    uint32_t hist[4][256];
    memset(hist, 0, sizeof hist);
    uint32_t *a = scratch, *o = scratch + 2 * (size_t)n;
    for (uint32_t i = 0; i < n; i++) {
        uint32_t k = keys[i];
        hist[0][k & 255]++;
        hist[1][(k >> 8) & 255]++;
        hist[2][(k >> 16) & 255]++;
        hist[3][k >> 24]++;
        uint64_t item = (uint64_t)i << 32 | k;
        memcpy(a + 2 * (size_t)i, &item, 8);
    }
    for (int b = 0; b < 4; b++) {
        int shift = 8 * b;
        if (hist[b][(keys[0] >> shift) & 255] == n) continue;  // every key has this byte
        uint32_t pos[256], sum = 0;
        for (int v = 0; v < 256; v++) {
            pos[v] = sum;
            sum += hist[b][v];
        }
        for (uint32_t i = 0; i < n; i++) {
            uint64_t item;
            memcpy(&item, a + 2 * (size_t)i, 8);
            memcpy(o + 2 * (size_t)pos[(item >> shift) & 255]++, &item, 8);
        }
        uint32_t *t = a;
        a = o;
        o = t;
    }
    for (uint32_t i = 0; i < n; i++) order[i] = a[2 * i + 1];
}

namespace {

// The magnitude bits of a float: at or above 0x7f800000 for an infinity or a NaN (every exponent
// bit set), so one comparison of the largest tells whether any value is not finite.
uint32_t magnitude(float f) {
    uint32_t b;
    memcpy(&b, &f, 4);
    return b & 0x7fffffffu;
}

template <int N>
bool finite_corners_n(const tarn_poly *p) {
    uint32_t most = p->has_depth ? magnitude(p->explicit_depth) : 0;
    for (int i = 0; i < N; i++) {
        uint32_t m = magnitude(p->x[i]);
        m = m > magnitude(p->y[i]) ? m : magnitude(p->y[i]);
        m = m > magnitude(p->u[i]) ? m : magnitude(p->u[i]);
        m = m > magnitude(p->v[i]) ? m : magnitude(p->v[i]);
        m = m > magnitude(p->w[i]) ? m : magnitude(p->w[i]);
        m = m > magnitude(p->view_depth[i]) ? m : magnitude(p->view_depth[i]);
        most = most > m ? most : m;
    }
    return most < 0x7f800000u;
}

bool finite_corners(const tarn_poly *p) { return p->n == 4 ? finite_corners_n<4>(p) : finite_corners_n<3>(p); }

// Twice the signed area of N corners, in double from the first corner round.
template <int N>
double signed_area_n(const float *x, const float *y) {
    double a = 0;
    for (int i = 0; i < N; i++) {
        int j = i + 1 < N ? i + 1 : 0;
        a += (double)x[i] * (double)y[j] - (double)y[i] * (double)x[j];
    }
    return a;
}

// The corners in pixels: what the frame's entry holds outside the flat layer.
template <int N>
void scaled_corners(const tarn_gfx *g, const tarn_poly *p, float *x, float *y) {
    if (!g->scaled) {
        memcpy(x, p->x, N * sizeof(float));
        memcpy(y, p->y, N * sizeof(float));
        return;
    }
    const float top = (float)g->view_top;
    for (int i = 0; i < N; i++) {
        x[i] = p->x[i] * g->scale_x;
        y[i] = (p->y[i] - top) * g->scale_y;
    }
}

template <int N>
bool back_face_at(const tarn_poly *p, const float *x, const float *y) {
    if (p->double_sided) return false;
    double a = signed_area_n<N>(x, y);
    return p->winding ? a <= 0 : a >= 0;
}

// The back-face test on the corners as given or, with `scaled`, in pixels.
bool back_face(const tarn_gfx *g, const tarn_poly *p, bool scaled) {
    if (p->double_sided) return false;
    float x[4], y[4];
    if (p->n == 4) {
        if (scaled) scaled_corners<4>(g, p, x, y);
        return back_face_at<4>(p, scaled ? x : p->x, scaled ? y : p->y);
    }
    if (scaled) scaled_corners<3>(g, p, x, y);
    return back_face_at<3>(p, scaled ? x : p->x, scaled ? y : p->y);
}

void span(const float *c, int n, float *lo, float *hi) {
    *lo = *hi = c[0];
    for (int i = 1; i < n; i++) {
        if (c[i] < *lo) *lo = c[i];
        if (c[i] > *hi) *hi = c[i];
    }
}

// Moves corner i of `out` toward corner j of `in` (the polygon before the cut) by t.
void corner_lerp(tarn_poly *out, const tarn_poly *in, int i, int j, float t) {
    float s = 1.0f - t;
    out->x[i] = in->x[i] * s + in->x[j] * t;
    out->y[i] = in->y[i] * s + in->y[j] * t;
    out->u[i] = in->u[i] * s + in->u[j] * t;
    out->v[i] = in->v[i] * s + in->v[j] * t;
    out->w[i] = in->w[i] * s + in->w[j] * t;
    out->view_depth[i] = in->view_depth[i] * s + in->view_depth[j] * t;
    out->r[i] = (uint8_t)(in->r[i] * s + in->r[j] * t + 0.5f);
    out->g[i] = (uint8_t)(in->g[i] * s + in->g[j] * t + 0.5f);
    out->b[i] = (uint8_t)(in->b[i] * s + in->b[j] * t + 0.5f);
    out->depth[i] = (int32_t)((double)in->depth[i] * (1.0 - (double)t) + (double)in->depth[j] * (double)t);
}

float clampf(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

// One clip window over one axis. `c` selects the coordinate (0 x, 1 y); a sprite-shaped quad is
// cut at the window, anything else that crosses it passes whole. A polygon is cut in `buf`, and *p
// moves there: the caller's polygon is never written. Returns false to drop.
bool clip_axis(const tarn_poly **p, tarn_poly *buf, float w0, float w1, int axis) {
    if (!(w1 > w0)) return true;
    const float *c = axis ? (*p)->y : (*p)->x;
    float lo, hi;
    span(c, (*p)->n, &lo, &hi);
    if (w0 >= hi || w1 <= lo) return false;
    if ((*p)->n != 4 || (lo >= w0 && hi <= w1)) return true;
    // Vertical: 0-1 top edge, 3-2 bottom edge. Horizontal: 0-3 left edge, 1-2 right edge.
    int a0 = 0, a1 = axis ? 1 : 3, b0 = axis ? 3 : 1, b1 = 2;
    if (c[a0] != c[a1] || c[b0] != c[b1] || c[a0] == c[b0]) return true;
    float first = c[a0], second = c[b0];
    float t = (clampf(first, w0, w1) - first) / (second - first);
    float s = (second - clampf(second, w0, w1)) / (second - first);
    tarn_poly before = **p;
    if (*p != buf) *buf = before;
    *p = buf;
    corner_lerp(buf, &before, a0, b0, t);
    corner_lerp(buf, &before, b0, a0, s);
    corner_lerp(buf, &before, a1, b1, t);
    corner_lerp(buf, &before, b1, a1, s);
    return true;
}

void dump_line(const tarn_gfx *g, const tarn_poly *p) {
    FILE *f = tarn_gfx_poly_dump;
    fprintf(f, "P %u %u %d %d", (uint32_t)p->tex, p->palette, p->blend, p->n);
    for (int i = 0; i < p->n; i++)
        fprintf(f, " %.2f %.2f %.1f %.1f %02x%02x%02x", p->x[i], p->y[i], p->u[i], p->v[i], p->r[i], p->g[i], p->b[i]);
    long ed = p->has_depth ? std::lround((double)p->explicit_depth * 3.0) : -1;
    fprintf(f, " %d %d %d %d %d %d %d %d %d %d %ld\n", p->depth[0], back_face(g, p, false) ? 1 : 0,
            tarn_gfx_dump_tag, tarn_gfx_dump_face[0], tarn_gfx_dump_face[1], tarn_gfx_dump_face[2],
            tarn_gfx_dump_col[0], tarn_gfx_dump_col[1], tarn_gfx_dump_col[2], tarn_gfx_dump_col[3], ed);
}

template <int N>
void measure(tarn_gfx *g, const tarn_poly *p) {
    if (g->group < 0) return;
    tarn_gfx_bounds *b = &g->bounds[g->group];
    for (int i = 0; i < N; i++) {
        float x = p->x[i], y = p->y[i];
        if (b->corners == 0 && i == 0) {
            b->min_x = b->max_x = x;
            b->min_y = b->max_y = y;
        }
        if (x < b->min_x) b->min_x = x;
        if (x > b->max_x) b->max_x = x;
        if (y < b->min_y) b->min_y = y;
        if (y > b->max_y) b->max_y = y;
        b->sum_x += x;
        b->sum_y += y;
    }
    b->corners += N;
}

bool is_semi(const tarn_gfx_entry *e) { return !e->flat && !e->flat_nolayer && e->poly.blend != 0; }

// A polygon spanning x0..x1, y0..y1 lies wholly off the drawing space.
bool outside(const tarn_gfx *g, float x0, float x1, float y0, float y1) {
    float top = (float)g->view_top;
    return x1 < 0 || y1 < top || x0 > (float)tarn_gfx_width(g) || y0 > top + (float)tarn_gfx_height(g);
}

template <typename T>
bool grow(T **arr, uint32_t *cap, uint32_t need, uint32_t first, size_t per = 1) {
    if (need <= *cap) return true;
    uint32_t c = *cap ? *cap : first;
    while (c < need) c *= 2;
    T *n = (T *)tarn_realloc(*arr, (size_t)c * per * sizeof(T));
    if (!n) return false;
    *arr = n;
    *cap = c;
    return true;
}

// One polygon of N corners into the frame. The caller's polygon is read in place and copied once,
// into its entry; only a polygon cut at a clip window is first copied aside.
template <int N>
void submit_n(tarn_gfx *g, const tarn_poly *in, bool test_back) {
    if (!finite_corners_n<N>(in)) return;
    const tarn_poly *p = in;
    tarn_poly cut;
    if (!clip_axis(&p, &cut, g->clip_y0, g->clip_y1, 1)) return;
    if (!clip_axis(&p, &cut, g->clip_x0, g->clip_x1, 0)) return;
    if (g->screen_layer) {
        if (g->gpu) tarn_gpu_frame_layer_poly(g->gpu, &g->gpu->screen, p, tex_gpu_entry(g, p->tex));
        return;
    }
    if (g->into_flat && p->tex == TARN_TEX_PICTURE) return;
    if (g->ended) {
        g->late_polys++;
        if (!g->late_logged) {
            g->late_logged = 1;
            tarn_log_at(TARN_LOG_WARN, "gfx: a polygon submitted after the frame's end is dropped (tarn_gfx_late_polys)\n");
        }
        return;
    }
    if (tarn_gfx_poly_dump) dump_line(g, p);
    float x0, x1, y0, y1;
    span(p->x, N, &x0, &x1);
    span(p->y, N, &y0, &y1);
    if (x1 - x0 > 1023.0f || y1 - y0 > 511.0f) return;
    float sx[N], sy[N];
    scaled_corners<N>(g, p, sx, sy);
    // tarn_gfx_culled's test: the corners were found finite on entry, and only a cut moves them.
    if (test_back && ((p == &cut && !finite_corners_n<N>(p)) || back_face_at<N>(p, sx, sy))) return;
    measure<N>(g, p);
    if (g->measure_only) return;
    if (p->tex != TARN_TEX_PICTURE && outside(g, x0, x1, y0, y1)) return;
    if (!poly_room(g, g->poly_count + 1) || !sort_room(g, g->sort_count + 1)) return;

    tarn_gfx_entry *e = &g->polys[g->poly_count];
    e->poly = *p;
    e->poly.late_pass = 0;
    e->flat = g->into_flat;
    e->flat_nolayer = g->flat_nolayer;
    e->ready = 0;
    e->scene = g->scene;
    e->texture = nullptr;
    e->lut = nullptr;
    e->row0 = e->row1 = 0;
    if (g->into_flat) {
        for (int i = 0; i < N; i++) e->poly.y[i] = p->y[i] - (float)g->view_top;
    } else if (g->scaled) {
        memcpy(e->poly.x, sx, sizeof sx);
        memcpy(e->poly.y, sy, sizeof sy);
    }
    e->index = g->poly_count;
    tarn_entry_note *note = &g->notes[g->poly_count];
    note->tex = p->tex;
    note->flat = e->flat;
    note->nolayer = e->flat_nolayer;
    note->semi = is_semi(e);
    double d;
    if (p->has_depth) {
        d = p->explicit_depth;
    } else {
        int64_t sum = 0;
        for (int i = 0; i < N; i++) sum += p->depth[i];
        d = (double)(N == 4 ? sum / 4 : sum / 3);
    }
    g->keys[g->sort_count] = depth_key(d);
    g->entries[g->sort_count] = g->poly_count;
    g->sort_count++;
    g->poly_count++;
}

// submit_n's drops that read the renderer only, in its order: not finite, wholly outside a clip
// window, over the size limit, facing away. A polygon the screen layer, a frame already ended or the
// dump would see is never called dropped, since those look at it first.
template <int N>
bool drops_n(const tarn_gfx *g, const tarn_poly *in) {
    if (!finite_corners_n<N>(in)) return true;
    const tarn_poly *p = in;
    tarn_poly cut;
    if (!clip_axis(&p, &cut, g->clip_y0, g->clip_y1, 1)) return true;
    if (!clip_axis(&p, &cut, g->clip_x0, g->clip_x1, 0)) return true;
    if (g->screen_layer || g->ended || tarn_gfx_poly_dump) return false;
    float x0, x1, y0, y1;
    span(p->x, N, &x0, &x1);
    span(p->y, N, &y0, &y1);
    if (x1 - x0 > 1023.0f || y1 - y0 > 511.0f) return true;
    float sx[N], sy[N];
    scaled_corners<N>(g, p, sx, sy);
    return (p == &cut && !finite_corners_n<N>(p)) || back_face_at<N>(p, sx, sy);
}

void submit(tarn_gfx *g, const tarn_poly *in, bool test_back) {
    if (!g || !in) return;
    if (in->n == 4)
        submit_n<4>(g, in, test_back);
    else if (in->n == 3)
        submit_n<3>(g, in, test_back);
}

int32_t clamp_i32(double v) {
    if (!(v > -2147483648.0)) return INT32_MIN;
    if (v > 2147483647.0) return INT32_MAX;
    return (int32_t)v;
}

// The walk's handling of a polygon that samples the previous frame's picture: its texel
// coordinates move into picture pixels and widen the frame's read region.
void picture_poly(tarn_gfx *g, tarn_poly *p, bool *first) {
    g->picture_used = 1;
    if (g->gl) tarn_gl_frame_used(g->gl);
    if (g->vk) tarn_vk_frame_used(g->vk);
    float su = (float)g->pw / (float)tarn_gfx_width(g);
    float sv = (float)g->ph / (float)tarn_gfx_height(g);
    for (int i = 0; i < p->n; i++) {
        p->u[i] *= su;
        p->v[i] *= sv;
        int32_t u0 = clamp_i32(std::floor((double)p->u[i])), u1 = clamp_i32(std::ceil((double)p->u[i]));
        int32_t v0 = clamp_i32(std::floor((double)p->v[i])), v1 = clamp_i32(std::ceil((double)p->v[i]));
        int32_t *r = g->read;
        if (*first) {
            *first = false;
            r[0] = u0;
            r[1] = v0;
            r[2] = u1 > u0 ? u1 : (u0 < INT32_MAX ? u0 + 1 : u0);
            r[3] = v1 > v0 ? v1 : (v0 < INT32_MAX ? v0 + 1 : v0);
            continue;
        }
        if (u0 < r[0]) r[0] = u0;
        if (v0 < r[1]) r[1] = v0;
        if (u1 > r[2]) r[2] = u1;
        if (v1 > r[3]) r[3] = v1;
    }
}

void prepare_software(tarn_gfx_entry *e, const tarn_texture *t, const uint32_t *lut) {
    e->texture = t;
    e->lut = lut;
    e->ready = (lut && e->poly.palette >= t->palette_count) ? 0 : 1;
    float lo, hi;
    span(e->poly.y, e->poly.n, &lo, &hi);
    e->row0 = clamp_i32(std::floor((double)lo) - 1.0);
    e->row1 = clamp_i32(std::floor((double)hi) + 1.0);
}

// The software walk's last step: each entry prepared from its note, in drawing order. The entries
// are scattered over the submission array, so each is fetched a few entries ahead.
void prepare_entries(tarn_gfx *g, const uint32_t *draw, uint32_t m) {
    constexpr uint32_t AHEAD = 8;
    for (uint32_t k = 0; k < m; k++) {
        if (k + AHEAD < m) {
            const char *next = (const char *)&g->polys[draw[k + AHEAD]];
            for (size_t off = 0; off < sizeof(tarn_gfx_entry); off += 64) __builtin_prefetch(next + off);
            __builtin_prefetch(&g->notes[draw[k + AHEAD]]);
        }
        uint32_t en = draw[k];
        tarn_gfx_entry *e = &g->polys[en];
        const tarn_entry_note *note = &g->notes[en];
        e->ready = 0;
        if (!note->skip) prepare_software(e, note->texture, note->lut);
    }
}

// The software walk's texture step, in drawing order on the calling thread: the texture of every
// entry is fetched and its colour table made, and a picture entry moves into picture pixels, each
// entry's result going into its note. Only picture entries are read here; the entries themselves
// are prepared afterwards from the notes.
void resolve_software(tarn_gfx *g, const uint32_t *draw, uint32_t m) {
    bool first_read = true;
    int32_t last_id = 0;  // the last texture found usable, with its record and table
    const tarn_texture *last_t = nullptr;
    const uint32_t *last_lut = nullptr;
    for (uint32_t k = 0; k < m; k++) {
        tarn_entry_note *note = &g->notes[draw[k]];
        note->skip = 1;
        if (note->flat) continue;
        const tarn_texture *t = nullptr;
        const uint32_t *lut = nullptr;
        int32_t id = note->tex;
        if (id == TARN_TEX_PICTURE) {
            picture_poly(g, &g->polys[draw[k]].poly, &first_read);
            if (g->picture.width == 0 || !g->picture.pixels) continue;
            t = &g->picture;
            lut = tex_lut(g, t);
        } else if (id != 0 && id == last_id) {
            t = last_t;
            lut = last_lut;
        } else if (id != 0) {
            if (id < 1 || (uint32_t)id > g->tex_count) continue;
            const tarn_texture *rec = &g->tex[id - 1];
            if (rec->width == 0 || rec->height == 0 || !tex_fetch(g, id, 1)) continue;
            t = rec;
            lut = tex_lut(g, t);
            last_id = id;
            last_t = t;
            last_lut = lut;
        }
        note->skip = 0;
        note->texture = t;
        note->lut = lut;
    }
}

// Sort entries are polygons or, with the top bit, mesh faces; a face with a blend value is
// semi-transparent for the buffer order, and no face is flat-layer drawing.
bool entry_semi(const tarn_gfx *g, uint32_t en) {
    if (!mesh_entry(en)) return g->notes[en].semi;
    const tarn_gpu_face *f = mesh_face(g, en);
    return f && f->blend != 0;
}

bool entry_nolayer(const tarn_gfx *g, uint32_t en) { return !mesh_entry(en) && g->notes[en].nolayer; }

bool entry_flat(const tarn_gfx *g, uint32_t en) { return !mesh_entry(en) && g->notes[en].flat; }

// Faces gathered for the GPU frame, handed over 256 at a time.
struct face_batch {
    uint32_t faces[256];
    int32_t n = 0;
    void flush(tarn_gfx *g) {
        mesh_hand_over(g, faces, n);
        n = 0;
    }
    void add(tarn_gfx *g, uint32_t face) {
        faces[n++] = face;
        if (n == 256) flush(g);
    }
};

}  // namespace

int poly_room(tarn_gfx *g, uint32_t need) {
    if (!grow(&g->polys, &g->poly_cap, need, 256) || !grow(&g->notes, &g->note_cap, need, 256)) return 0;
    return sort_room(g, need);
}

int sort_room(tarn_gfx *g, uint32_t need) {
    if (need <= g->sort_cap) return 1;
    uint32_t c = g->sort_cap ? g->sort_cap : 512;
    while (c < need) c *= 2;
    // The scratch holds the sort's two halves of (key, entry) pairs, then the key order and the
    // drawing order of the frame's end.
    uint32_t *k = (uint32_t *)tarn_realloc(g->keys, (size_t)c * 4);
    if (!k) return 0;
    g->keys = k;
    uint32_t *e = (uint32_t *)tarn_realloc(g->entries, (size_t)c * 4);
    if (!e) return 0;
    g->entries = e;
    uint32_t *s = (uint32_t *)tarn_realloc(g->sort_scratch, (size_t)c * 6 * 4);
    if (!s) return 0;
    g->sort_scratch = s;
    g->sort_cap = c;
    return 1;
}

void tarn_gfx_submit(tarn_gfx *g, const tarn_poly *p) { submit(g, p, true); }
void tarn_gfx_submit_front(tarn_gfx *g, const tarn_poly *p) { submit(g, p, false); }

void tarn_gfx_tile(tarn_gfx *g, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t rgb, int32_t depth,
                   int32_t blend) {
    if (!g) return;
    tarn_poly p;
    memset(&p, 0, sizeof p);
    p.n = 4;
    float fx[4] = {(float)x, (float)x + (float)w, (float)x + (float)w, (float)x};
    float fy[4] = {(float)y, (float)y, (float)y + (float)h, (float)y + (float)h};
    for (int i = 0; i < 4; i++) {
        p.x[i] = fx[i];
        p.y[i] = fy[i];
        p.r[i] = (uint8_t)(rgb >> 16);
        p.g[i] = (uint8_t)(rgb >> 8);
        p.b[i] = (uint8_t)rgb;
        p.depth[i] = depth;
    }
    p.blend = blend;
    p.double_sided = 1;
    submit(g, &p, true);
}

int tarn_gfx_culled(const tarn_gfx *g, const tarn_poly *p) {
    if (!g || !p || (p->n != 3 && p->n != 4)) return 0;
    if (!finite_corners(p)) return 1;
    return back_face(g, p, true) ? 1 : 0;
}

int tarn_gfx_submit_drops(const tarn_gfx *g, const tarn_poly *p) {
    if (!g || !p) return 0;
    if (p->n == 4) return drops_n<4>(g, p) ? 1 : 0;
    if (p->n == 3) return drops_n<3>(g, p) ? 1 : 0;
    return 1;
}

int tarn_gfx_offscreen(const tarn_gfx *g, const tarn_poly *p) {
    if (!g || !p || (p->n != 3 && p->n != 4) || p->tex == TARN_TEX_PICTURE) return 0;
    float x0, x1, y0, y1;
    span(p->x, p->n, &x0, &x1);
    span(p->y, p->n, &y0, &y1);
    return outside(g, x0, x1, y0, y1) ? 1 : 0;
}

void tarn_gfx_set_clip_y(tarn_gfx *g, int32_t y0, int32_t y1) {
    if (!g) return;
    g->clip_y0 = (float)y0;
    g->clip_y1 = (float)(y1 > y0 ? y1 : y0);
}

void tarn_gfx_set_clip_x(tarn_gfx *g, int32_t x0, int32_t x1) {
    if (!g) return;
    g->clip_x0 = (float)x0;
    g->clip_x1 = (float)(x1 > x0 ? x1 : x0);
}

void tarn_gfx_set_scene(tarn_gfx *g, int on) {
    if (g) g->scene = on ? 1 : 0;
}

void poly_end_walk(tarn_gfx *g) {
    auto started = std::chrono::steady_clock::now();
    uint32_t n = g->sort_count;
    // Key order first: it is the drawing order of depth modes 0 and 2, and the order of the
    // semi-transparent and flat parts of the buffer order.
    uint32_t *keyed = g->sort_scratch + 4 * (size_t)n;
    uint32_t *draw = keyed + n;
    sort_entries(g->keys, n, g->sort_scratch, keyed);
    for (uint32_t k = 0; k < n; k++) keyed[k] = g->entries[keyed[k]];

    bool buffer = g->gpu ? g->depth_mode == TARN_DEPTH_BUFFER : (g->depth && g->depth_mode != TARN_DEPTH_REFINED);
    bool special = false;
    if (buffer) {
        for (uint32_t k = 0; k < n && !special; k++)
            special = entry_semi(g, g->entries[k]) || entry_nolayer(g, g->entries[k]);
    }
    uint32_t m = 0;
    if (!buffer) {
        memcpy(draw, keyed, (size_t)n * 4);
        m = n;
    } else if (!special) {
        for (uint32_t k = 0; k < n; k++) draw[m++] = g->entries[k];
    } else {
        for (uint32_t k = 0; k < n; k++) {
            uint32_t en = g->entries[k];
            if (!entry_semi(g, en) && !entry_nolayer(g, en)) draw[m++] = en;
        }
        for (uint32_t k = 0; k < n; k++)
            if (entry_semi(g, keyed[k])) draw[m++] = keyed[k];
        for (uint32_t k = 0; k < n; k++) {
            if (entry_nolayer(g, keyed[k])) {
                g->polys[keyed[k]].poly.late_pass = 1;
                draw[m++] = keyed[k];
            }
        }
    }

    // Flat-layer polygons go to the flat list in key order whatever the drawing order.
    for (uint32_t k = 0; k < n; k++)
        if (entry_flat(g, keyed[k])) flat_add_poly(g, &g->polys[keyed[k]].poly);

    if (g->gpu) {
        bool first_read = true;
        face_batch faces;
        for (uint32_t k = 0; k < m; k++) {
            uint32_t en = draw[k];
            if (mesh_entry(en)) {
                const tarn_gpu_face *f = mesh_face(g, en);
                if (f && !f->unplaced) faces.add(g, en & 0x7fffffffu);
                continue;
            }
            faces.flush(g);
            tarn_gfx_entry *e = &g->polys[en];
            e->ready = 0;
            if (e->flat) continue;
            if (e->poly.tex == TARN_TEX_PICTURE) {
                picture_poly(g, &e->poly, &first_read);
            } else if (e->poly.tex != 0) {
                int32_t id = e->poly.tex;
                if (id < 1 || (uint32_t)id > g->tex_count) continue;
                const tarn_texture *rec = &g->tex[id - 1];
                if (rec->width == 0 || rec->height == 0 || !tex_fetch(g, id, 1)) continue;
            }
            g->gpu->scene = e->scene;
            tarn_gpu_frame_poly(g->gpu, &e->poly, e->poly.tex > 0 ? tex_gpu_entry(g, e->poly.tex) : nullptr);
        }
        faces.flush(g);
        return;
    }

    // The software path: the drawing order without the mesh faces (no GPU frame takes them).
    uint32_t polys = 0;
    for (uint32_t k = 0; k < m; k++)
        if (!mesh_entry(draw[k])) draw[polys++] = draw[k];
    m = polys;
    resolve_software(g, draw, m);

    // Each entry is prepared where it stands; the rasteriser reads them in drawing order.
    prepare_entries(g, draw, m);
    g->drawn = draw;
    g->drawn_count = m;
    // A resize inside the frame leaves the once mask at the old size until the next begin.
    uint8_t *once = g->once_len == (uint64_t)g->pw * (uint64_t)g->ph ? g->once : nullptr;
    tarn_raster_target frame = {g->fb, g->pw, g->ph, g->depth, once};
    g->prepare_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    draw_software(g, &frame, draw, m);
}
