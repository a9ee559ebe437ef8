// The flat layer (HUD and menus at a resolution of their own), the screen layer and rectangle
// fills. Flat drawing is collected during the frame and, in software, drawn at the frame's end
// over a nearest-resampled copy of the frame; it is baked into the frame itself at most once a
// frame, when the frame's pixels are read or the next frame samples them. The layering is always
// rectangles before the end, then polygons, then rectangles after the end.
#include "gfx/front.h"
#include "gfx/gl_backend.h"
#include "gfx/gpu_frame.h"
#include "gfx/vk_backend.h"
#include "util/core.h"

#include <cmath>
#include <cstring>

namespace {

// Capacity starts at `first` and doubles until it holds `need`: 0 with first 64 and need 1 gives
// 64, then need 65 gives 128. On failure the old array and capacity stay valid, so callers just
// drop the new item.
template <typename T>
bool grow(T **arr, uint32_t *cap, uint32_t need, uint32_t first) {
    if (need <= *cap) return true;
    uint32_t c = *cap ? *cap : first;
    while (c < need) c *= 2;
    T *n = (T *)tarn_realloc(*arr, (size_t)c * sizeof(T));
    if (!n) return false;
    *arr = n;
    *cap = c;
    return true;
}

// floor(v) + add, saturated to 32 bits.
int32_t floor_i32(float v, double add = 0.0) {
    double f = std::floor((double)v) + add;
    // Written as a negated test so that a NaN also lands on INT32_MIN; converting it to an integer
    // would be undefined.
    if (!(f > -2147483648.0)) return INT32_MIN;
    return f > 2147483647.0 ? INT32_MAX : (int32_t)f;
}

// Lets callers work in 64 bits and hand the back ends a 32-bit value that stops at the limits
// instead of wrapping.
int32_t sat32(int64_t v) { return v < INT32_MIN ? INT32_MIN : (v > INT32_MAX ? INT32_MAX : (int32_t)v); }

// A pixel edge of the scaled drawing space, held in 16 bits as the rectangle fill keeps it.
int32_t edge16(double v) {
    double f = std::floor(v);
    int64_t i = !(f > -9.0e18) ? INT64_MIN : (f > 9.0e18 ? INT64_MAX : (int64_t)f);
    // The low 16 bits are kept, so an edge wraps rather than saturates: 40000 becomes -25536.
    return (int16_t)i;
}

// One rectangle (drawing units, y from the view's top) into a target, never below one pixel.
void flat_rect_fill(const tarn_gfx *g, const tarn_flat_rect *r, uint32_t *img, int32_t tw, int32_t th) {
    float sy = (float)th / (float)tarn_gfx_height(g), sx = (float)tw / (float)tarn_gfx_width(g);
    // Each edge is rounded from its own coordinate, not from a rounded size, so touching
    // rectangles stay touching. At scale 1.5, y 1 and h 1 cover rows 2 to 3 (end excluded), and
    // the neighbour at y 2 starts at row 3.
    int32_t top = floor_i32(std::fma((float)r->y, sy, 0.5f));
    int32_t bottom = floor_i32(std::fma((float)r->y + (float)r->h, sy, 0.5f));
    if (bottom <= top) bottom = top == INT32_MAX ? top : top + 1;
    int32_t left = floor_i32(std::fma((float)r->x, sx, 0.5f));
    int32_t right = floor_i32(std::fma((float)r->x + (float)r->w, sx, 0.5f));
    if (right <= left) right = left == INT32_MAX ? left : left + 1;
    // Clipping to the target comes after the one-pixel minimum; a rectangle wholly outside gives
    // an empty range and writes nothing.
    int32_t y0 = top > 0 ? top : 0, y1 = bottom < th ? bottom : th;
    int32_t x0 = left > 0 ? left : 0, x1 = right < tw ? right : tw;
    uint32_t c = r->rgb | 0xFF000000u;
    for (int32_t y = y0; y < y1; y++) {
        uint32_t *row = img + (size_t)y * tw;
        for (int32_t x = x0; x < x1; x++) row[x] = c;
    }
}

// Draws the flat polygon list into a target through the rasteriser, without a depth buffer.
void flat_raster(tarn_gfx *g, uint32_t *img, int32_t tw, int32_t th, uint8_t *mask) {
    uint32_t n = g->flat_poly_count;
    // The frame's own entry array is borrowed as scratch space here, so this may run only when the
    // frame's polygons are finished with. Both callers' paths set poly_count to 0 beforehand.
    if (n == 0 || !poly_room(g, n)) return;
    float sx = (float)tw / (float)tarn_gfx_width(g), sy = (float)th / (float)tarn_gfx_height(g);
    uint32_t m = 0;
    for (uint32_t k = 0; k < n; k++) {
        const tarn_poly &src = g->flat_polys[k];
        const tarn_texture *t = nullptr;
        // Texture 0 means an untextured polygon and keeps t null. Other ids count from 1; one out
        // of range, without a size or whose texels can't be fetched drops the polygon, and since m
        // doesn't advance, the kept entries stay packed.
        if (src.tex != 0) {
            int32_t id = src.tex;
            if (id < 1 || (uint32_t)id > g->tex_count) continue;
            t = &g->tex[id - 1];
            if (!t->width || !t->height || !tex_fetch(g, id, 1)) continue;
        }
        tarn_gfx_entry *e = &g->polys[m];
        memset(e, 0, sizeof *e);
        e->poly = src;
        e->index = m;
        e->flat = 1;
        float lo = 0, hi = 0;
        for (int i = 0; i < src.n; i++) {
            e->poly.x[i] = src.x[i] * sx;
            e->poly.y[i] = src.y[i] * sy;
            if (i == 0 || e->poly.y[i] < lo) lo = e->poly.y[i];
            if (i == 0 || e->poly.y[i] > hi) hi = e->poly.y[i];
        }
        e->texture = t;
        e->lut = t ? tex_lut(g, t) : nullptr;
        // A palette number past the texture's count leaves the entry in the list but not marked
        // for rasterising, so the colour table isn't read beyond its end.
        e->ready = (e->lut && src.palette >= t->palette_count) ? 0 : 1;
        // The row range carries one spare row on each side: corners from y 10.4 to 20.2 give rows
        // 9 to 21.
        e->row0 = floor_i32(lo, -1.0);
        e->row1 = floor_i32(hi, 1.0);
        m++;
    }
    g->poly_count = m;
    tarn_raster_target target = {img, tw, th, nullptr, mask};
    // With a null order and no depth buffer the entries are drawn in submission order, so later
    // flat polygons cover earlier ones.
    draw_software(g, &target, nullptr, m);
    // The borrowed entries must not be taken for polygons of the frame.
    g->poly_count = 0;
}

// Nearest-pixel-centre resampling of the frame into the flat image.
void resample(tarn_gfx *g) {
    raster_settle_clear(g);
    int32_t fw = g->flat_image_w, fh = g->flat_image_h;
    if (fw > g->xmap_n) {
        int32_t *m = (int32_t *)tarn_realloc(g->xmap, (size_t)fw * 4);
        if (!m) return;
        g->xmap = m;
        g->xmap_n = fw;
    }
    // Maps the centre of each flat column to a frame column. With pw 320 and fw 640, columns 0 and
    // 1 read 0, column 2 reads 1 and column 639 reads 319; the result stays below pw because 2i +
    // 1 is less than 2fw. The products are 64-bit so large sizes don't overflow.
    for (int32_t i = 0; i < fw; i++) g->xmap[i] = (int32_t)((2 * (int64_t)i + 1) * g->pw / (2 * (int64_t)fw));
    for (int32_t j = 0; j < fh; j++) {
        int32_t sy = (int32_t)((2 * (int64_t)j + 1) * g->ph / (2 * (int64_t)fh));
        const uint32_t *src = g->fb + (size_t)sy * g->pw;
        uint32_t *dst = g->flat_image + (size_t)j * fw;
        // At equal widths the column map is the identity, so the row can be copied whole.
        if (fw == g->pw) {
            memcpy(dst, src, (size_t)fw * 4);
        } else {
            for (int32_t i = 0; i < fw; i++) dst[i] = src[g->xmap[i]];
        }
    }
}

}  // namespace

// Stores a copy, since drawing waits for the frame's end or a bake. If the list can't grow, the
// polygon is dropped and the list stays as it was.
void flat_add_poly(tarn_gfx *g, const tarn_poly *p) {
    if (!grow(&g->flat_polys, &g->flat_poly_cap, g->flat_poly_count + 1, 256)) return;
    g->flat_polys[g->flat_poly_count++] = *p;
}

// Leaves the pointers and counts as they are, so the front must not be used afterwards;
// tarn_gfx_destroy frees the record itself soon after.
void flat_free(tarn_gfx *g) {
    tarn_free(g->flat_polys);
    tarn_free(g->flat_rects);
    tarn_free(g->flat_image);
    tarn_free(g->flat_mask);
    tarn_free(g->xmap);
}

// Run by tarn_gfx_end before it sets `ended`. With a GPU back end it only hands the lists over in
// layering order; in software it builds the flat image. The frame's own pixels don't receive the
// layer here, that is left to flat_bake_in.
void flat_flush(tarn_gfx *g) {
    if (!g->flat_begun) return;
    // Closes the layer even if the caller didn't call tarn_gfx_flat_end.
    g->into_flat = 0;
    if (g->gpu) {
        g->gpu->flat_width = tarn_gfx_width(g);
        g->gpu->flat_height = tarn_gfx_height(g);
        g->gpu->scene = 0;
        for (uint32_t k = 0; k < g->rects_before_end; k++) {
            const tarn_flat_rect &r = g->flat_rects[k];
            tarn_gpu_frame_flat_rect(g->gpu, r.x, r.y, r.w, r.h, r.rgb);
        }
        for (uint32_t k = 0; k < g->flat_poly_count; k++)
            tarn_gpu_frame_layer_poly(g->gpu, &g->gpu->flat, &g->flat_polys[k],
                                      tex_gpu_entry(g, g->flat_polys[k].tex));
        return;
    }
    // The layer may have been switched off between its begin and the frame's end.
    if (g->flat_w <= 0 || g->flat_h <= 0) return;
    uint64_t size = (uint64_t)g->flat_w * (uint64_t)g->flat_h;
    // Buffers are compared by pixel count, so a change from 320 x 240 to 240 x 320 reuses them;
    // the sides are recorded separately below.
    if (size != g->flat_image_size || !g->flat_image || !g->flat_mask) {
        tarn_free(g->flat_image);
        tarn_free(g->flat_mask);
        g->flat_image = (uint32_t *)tarn_alloc(size * 4);
        g->flat_mask = (uint8_t *)tarn_alloc(size);
        if (!g->flat_image || !g->flat_mask) {
            tarn_free(g->flat_image);
            tarn_free(g->flat_mask);
            g->flat_image = nullptr;
            g->flat_mask = nullptr;
            // With no image recorded, tarn_gfx_present_pixels falls back to the frame with the
            // layer baked in, and the next flush tries the allocation again.
            g->flat_image_size = 0;
            g->flat_image_w = g->flat_image_h = 0;
            return;
        }
        g->flat_image_size = size;
    }
    g->flat_image_w = g->flat_w;
    g->flat_image_h = g->flat_h;
    // The mask belongs to one frame's drawing, so marks from the last flush have to go before the
    // polygons are drawn.
    memset(g->flat_mask, 0, size);
    resample(g);
    for (uint32_t k = 0; k < g->rects_before_end; k++)
        flat_rect_fill(g, &g->flat_rects[k], g->flat_image, g->flat_w, g->flat_h);
    flat_raster(g, g->flat_image, g->flat_w, g->flat_h, g->flat_mask);
}

void flat_bake_in(tarn_gfx *g, int later, int32_t x, int32_t y, int32_t w, int32_t h) {
    // The lists are complete only once the frame has ended, and a second bake would blend
    // semi-transparent polygons twice; flat_baked stops that until the next begin.
    if (!g || !g->flat_begun || !g->ended || g->flat_baked) return;
    g->flat_baked = 1;
    if (g->gl) {
        tarn_gl_flat_bake(g->gl, later);
        return;
    }
    if (g->vk) {
        if (later)
            tarn_vk_flat_bake_later(g->vk, x, y, w, h);
        else
            tarn_vk_flat_bake(g->vk, x, y, w, h);
        return;
    }
    // The software path ignores `later` and the rectangle and bakes the whole layer.
    raster_settle_clear(g);
    for (uint32_t k = 0; k < g->rects_before_end; k++) flat_rect_fill(g, &g->flat_rects[k], g->fb, g->pw, g->ph);
    // The once mask is passed only when it matches the frame's pixel count, which a resize since
    // the last begin can change; without it the once flag has no effect.
    flat_raster(g, g->fb, g->pw, g->ph, g->once_len == (uint64_t)g->pw * g->ph ? g->once : nullptr);
    for (uint32_t k = g->rects_before_end; k < g->flat_rect_count; k++)
        flat_rect_fill(g, &g->flat_rects[k], g->fb, g->pw, g->ph);
}

// Either side at zero or below switches off both, so the rest of the code can test flat_w alone.
// Nothing is allocated until the flush.
void tarn_gfx_set_flat_layer(tarn_gfx *g, int32_t width, int32_t height) {
    if (!g) return;
    bool on = width > 0 && height > 0;
    g->flat_w = on ? width : 0;
    g->flat_h = on ? height : 0;
}

int tarn_gfx_flat_begin(tarn_gfx *g) {
    if (!g || g->ended) return 0;
    if (g->flat_w <= 0) {
        // Returns 0, yet marks the drawing that follows as flat-layer drawing without a layer.
        // tarn_gfx_flat_end is needed after this case too, to take the mark off.
        g->flat_nolayer = 1;
        return 0;
    }
    g->flat_begun = 1;
    g->into_flat = 1;
    return 1;
}

void tarn_gfx_flat_end(tarn_gfx *g) {
    if (!g) return;
    // flat_begun stays set, because the flush, the bake and rectangles drawn after the end still
    // depend on it.
    g->into_flat = 0;
    g->flat_nolayer = 0;
}

// Pixels per drawing unit in the target being drawn to: a 320-wide view gives 4 into a 1280-wide
// flat layer but 1 into a 320-wide frame. A null front gives 1 for both.
void tarn_gfx_unit_pixels(const tarn_gfx *g, float *x, float *y) {
    float ux = 1.0f, uy = 1.0f;
    if (g) {
        bool flat = g->into_flat && g->flat_w > 0;
        int32_t tw = flat ? g->flat_w : g->pw, th = flat ? g->flat_h : g->ph;
        int32_t W = tarn_gfx_width(g), H = tarn_gfx_height(g);
        if (W > 0) ux = (float)tw / (float)W;
        if (H > 0) uy = (float)th / (float)H;
    }
    if (x) *x = ux;
    if (y) *y = uy;
}

void tarn_gfx_draw_rect(tarn_gfx *g, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t rgb) {
    if (!g || w <= 0 || h <= 0) return;
    // After the frame's end rectangles still join the flat layer, provided the frame opened one;
    // otherwise they go straight to the frame.
    if (g->into_flat || (g->ended && g->flat_begun)) {
        if (!grow(&g->flat_rects, &g->flat_rect_cap, g->flat_rect_count + 1, 64)) return;
        tarn_flat_rect r = {x, sat32((int64_t)y - g->view_top), w, h, rgb};
        g->flat_rects[g->flat_rect_count++] = r;
        // The flush has already run, so a late rectangle is drawn at once over its result. It also
        // stays on the list for a bake that may follow.
        if (g->ended) {
            if (g->gpu)
                tarn_gpu_frame_flat_rect(g->gpu, r.x, r.y, r.w, r.h, r.rgb);
            else if (g->flat_image)
                flat_rect_fill(g, &r, g->flat_image, g->flat_image_w, g->flat_image_h);
        } else {
            // Marks where the list splits: rectangles below this index go under the flat polygons,
            // later ones over them.
            g->rects_before_end = g->flat_rect_count;
        }
        // Once the layer has been baked the list is not read again for this frame, so the
        // rectangle must also be drawn into the frame below.
        if (!g->flat_baked) return;
    }
    int64_t top = (int64_t)y - g->view_top;
    int64_t x0 = x, y0 = top, x1 = (int64_t)x + w, y1 = top + h;
    if (g->scaled) {
        if (g->view_w > 0) {
            // Both edges are scaled and rounded, and the width is their difference. With view_w
            // 320 and pw 960, x 10 and w 5 give edges 30 and 45.
            x0 = edge16((double)x * g->pw / g->view_w + 0.5);
            x1 = edge16(((double)x + w) * g->pw / g->view_w + 0.5);
        } else {
            x0 = (int16_t)x0;
            x1 = (int16_t)x1;
        }
        if (g->view_h > 0) {
            y0 = edge16((double)top * g->ph / g->view_h + 0.5);
            y1 = edge16(((double)top + h) * g->ph / g->view_h + 0.5);
        } else {
            y0 = (int16_t)y0;
            y1 = (int16_t)y1;
        }
    }
    // A scaled rectangle keeps at least one pixel each way, also when the 16-bit wrap has put its
    // second edge before the first.
    int64_t rw = x1 - x0 > 1 ? x1 - x0 : 1, rh = y1 - y0 > 1 ? y1 - y0 : 1;
    if (!g->scaled) {
        rw = w;
        rh = h;
    }
    if (g->gpu) {
        tarn_gpu_frame_rect(g->gpu, sat32(x0), sat32(y0), sat32(rw), sat32(rh), rgb);
        return;
    }
    uint32_t c = rgb;
    // Cuts each channel to its top five bits and repeats the top three below them: 0x5B becomes
    // 0x58 + 2 = 0x5A, and 0xFF stays 0xFF. The second mask removes bits shifted in from the
    // neighbouring channel.
    if (g->ps1_colour) c = (c & 0xF8F8F8u) | ((c >> 5) & 0x070707u);
    c |= 0xFF000000u;
    int64_t xa = x0 > 0 ? x0 : 0, xb = x0 + rw < g->pw ? x0 + rw : g->pw;
    int64_t ya = y0 > 0 ? y0 : 0, yb = y0 + rh < g->ph ? y0 + rh : g->ph;
    // A clear still pending would otherwise be made later and wipe the rectangle out.
    raster_settle_clear(g);
    for (int64_t yy = ya; yy < yb; yy++) {
        uint32_t *row = g->fb + (size_t)yy * g->pw;
        for (int64_t xx = xa; xx < xb; xx++) row[xx] = c;
    }
}

// Returns 0 without a GPU back end and for an empty size, and then no state changes; drawing meant
// for the screen layer should follow only a result of 1.
int tarn_gfx_screen_begin(tarn_gfx *g, int32_t width, int32_t height) {
    if (!g || width <= 0 || height <= 0 || !g->gpu) return 0;
    g->gpu->screen_width = width;
    g->gpu->screen_height = height;
    g->screen_layer = 1;
    return 1;
}

void tarn_gfx_screen_end(tarn_gfx *g) {
    if (g) g->screen_layer = 0;
}

int tarn_gfx_screen_layer(const tarn_gfx *g) { return g && g->gpu ? 1 : 0; }
int tarn_gfx_ended(const tarn_gfx *g) { return g && g->ended ? 1 : 0; }
int32_t tarn_gfx_late_polys(const tarn_gfx *g) { return g ? g->late_polys : 0; }
