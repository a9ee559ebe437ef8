// The texture registry: every texture the front draws, by id (slot + 1). It owns
// the CPU-side texels, sends them to the attached back end, lets callers edit index-texel blocks
// and palette rows the way the console moved blocks in video memory, keeps a pre-edit copy for
// reverting, and frees the CPU-side texels of textures a GPU back end holds and has not drawn for
// two frames, fetching them back when needed. Block bounds are checked in 64-bit arithmetic so
// that no coordinate sum can wrap past a texture's edge.
//
// Freed slots are given out again, oldest first, so that a caller that uploads and frees a
// texture every frame (the movies) keeps the registry and the back ends' per-id tables at a fixed
// size. A freed id waits until more than REUSE_AFTER others wait behind it and a frame has ended
// since its free: polygons already submitted with it this frame then draw nothing, as they did
// before, and an id a caller forgot to drop stays empty for a good while. The back ends clear
// their per-id state when told of the free, so a reused id starts afresh everywhere.
#include "format/tim.h"
#include "gfx/front.h"
#include "gfx/gl_backend.h"
#include "gfx/gpu_frame.h"
#include "gfx/vk_backend.h"
#include "util/core.h"

#include <cstring>

namespace {

constexpr uint64_t EVICT_TRIM_BYTES = 1048576;
constexpr uint32_t REUSE_AFTER = 64;
constexpr uint32_t NO_SLOT = 0xffffffffu;

template <typename T>
bool regrow(T **arr, uint32_t cap) {
    T *n = (T *)tarn_realloc(*arr, (size_t)cap * sizeof(T));
    if (!n) return false;
    *arr = n;
    return true;
}

tarn_texture *live(tarn_gfx *g, tarn_texture_id id) {
    if (!g || id < 1 || (uint32_t)id > g->tex_count) return nullptr;
    tarn_texture *t = &g->tex[id - 1];
    return t->width ? t : nullptr;
}

// A live indexed texture, as every block and palette operation needs.
tarn_texture *live_indexed(tarn_gfx *g, tarn_texture_id id) {
    tarn_texture *t = live(g, id);
    return t && t->kind == TARN_TEXTURE_INDEXED ? t : nullptr;
}

tarn_texture *live_palette_row(tarn_gfx *g, tarn_texture_id id, uint32_t row) {
    tarn_texture *t = live_indexed(g, id);
    return t && t->palettes && row < t->palette_count ? t : nullptr;
}

uint64_t texel_bytes(const tarn_texture *t) {
    uint64_t n = (uint64_t)t->width * t->height;
    return t->kind == TARN_TEXTURE_RGBA ? n * 4 : n;
}

void send(tarn_gfx *g, tarn_texture_id id, const tarn_texture *t) {
    if (g->gl) tarn_gl_texture(g->gl, id, t);
    if (g->vk) tarn_vk_texture(g->vk, id, t);
}

// Saves the texture as it was before its first edit since upload or the last revert.
void orig_keep(tarn_gfx *g, tarn_texture_id id) {
    tarn_tex_saved *s = &g->saved[id - 1];
    const tarn_texture *t = &g->tex[id - 1];
    uint64_t n = (uint64_t)t->width * t->height;
    if (s->width) {
        // A palette edit made the copy while the texels were evicted: they are here now.
        if (!s->indices && t->indices) {
            s->indices = (uint8_t *)tarn_alloc(n);
            if (s->indices) memcpy(s->indices, t->indices, n);
        }
        return;
    }
    uint8_t *idx = nullptr;
    if (t->indices) {
        idx = (uint8_t *)tarn_alloc(n);
        if (!idx) return;
        memcpy(idx, t->indices, n);
    }
    uint64_t pn = (uint64_t)t->palette_count * TARN_PALETTE_COLOURS;
    uint16_t *pal = (uint16_t *)tarn_alloc(pn ? pn * 2 : 1);
    if (!pal) {
        tarn_free(idx);
        return;
    }
    if (pn && t->palettes) memcpy(pal, t->palettes, pn * 2);
    s->indices = idx;
    s->palettes = pal;
    s->width = t->width;
    s->height = t->height;
}

void saved_free(tarn_tex_saved *s) {
    tarn_free(s->indices);
    tarn_free(s->palettes);
    memset(s, 0, sizeof *s);
}

void free_push(tarn_gfx *g, uint32_t slot) {
    g->tex_next[slot] = NO_SLOT;
    if (g->tex_free_count)
        g->tex_next[g->tex_free_tail] = slot;
    else
        g->tex_free_head = slot;
    g->tex_free_tail = slot;
    g->tex_free_count++;
}

// The oldest freed slot once it may be given out again, taken off the queue; NO_SLOT otherwise.
uint32_t free_pop(tarn_gfx *g) {
    if (g->tex_free_count <= REUSE_AFTER) return NO_SLOT;
    uint32_t slot = g->tex_free_head;
    if (g->tex_used[slot] == g->tex_frame) return NO_SLOT;  // freed in the frame still being built
    g->tex_free_head = g->tex_next[slot];
    g->tex_free_count--;
    return slot;
}

void upload_pending_all(tarn_gfx *g) {
    for (int32_t i = 0; i < g->pending_count; i++) {
        const tarn_gl_pending &p = g->pending[i];
        if (p.id < 1 || (uint32_t)p.id > g->tex_count) continue;
        tarn_gl_texture_rect_upload(g->gl, p.id, &g->tex[p.id - 1], p.x0, p.y0, p.x1 - p.x0, p.y1 - p.y0);
    }
    g->pending_count = 0;
}

// OpenGL batches texel edits per texture and uploads them at the frame's end.
void gl_rect_mark(tarn_gfx *g, tarn_texture_id id, int32_t x, int32_t y, int32_t w, int32_t h) {
    const tarn_texture *t = &g->tex[id - 1];
    int32_t found = -1;
    for (int32_t i = 0; i < g->pending_count; i++)
        if (g->pending[i].id == id) found = i;
    if (!tarn_gl_texture_rect_texels(g->gl, id, t, x, y, w, h)) {
        // The back end re-sent the whole texture: nothing of it is pending any more.
        if (found >= 0) g->pending[found] = g->pending[--g->pending_count];
        return;
    }
    if (found >= 0) {
        tarn_gl_pending &p = g->pending[found];
        if (x < p.x0) p.x0 = x;
        if (y < p.y0) p.y0 = y;
        if (x + w > p.x1) p.x1 = x + w;
        if (y + h > p.y1) p.y1 = y + h;
        return;
    }
    if (g->pending_count == TARN_GL_PENDING_MAX) upload_pending_all(g);
    g->pending[g->pending_count++] = {id, x, y, x + w, y + h};
}

void rect_changed(tarn_gfx *g, tarn_texture_id id, int32_t x, int32_t y, int32_t w, int32_t h) {
    if (g->gl) gl_rect_mark(g, id, x, y, w, h);
    if (g->vk) tarn_vk_texture_rect(g->vk, id, &g->tex[id - 1], x, y, w, h);
}

void send_palette(tarn_gfx *g, tarn_texture_id id) {
    const tarn_texture *t = &g->tex[id - 1];
    bool in_place = g->gl ? tarn_gl_texture_palette(g->gl, id, t) != 0 : g->gpu == nullptr;
    if (g->vk) in_place = tarn_vk_texture_palette(g->vk, id, t) != 0;
    if (in_place) return;
    if (!tex_fetch(g, id, 1)) return;
    send(g, id, t);
}

}  // namespace

int tex_fetch(tarn_gfx *g, tarn_texture_id id, int counted) {
    if (!g || id < 1 || (uint32_t)id > g->tex_count) return 0;
    uint32_t slot = (uint32_t)id - 1;
    g->tex_used[slot] = g->tex_frame;
    if (!(g->tex_state[slot] & TARN_TEX_EVICTED)) return 1;
    tarn_texture *t = &g->tex[slot];
    uint8_t *buf = (uint8_t *)tarn_alloc(texel_bytes(t));
    bool ok = false;
    if (buf) {
        if (g->gl)
            ok = tarn_gl_texture_read(g->gl, id, buf) != 0;
        else if (g->vk)
            ok = tarn_vk_texture_read(g->vk, id, buf) != 0;
    }
    if (!ok) {
        tarn_free(buf);
        tarn_log_at(TARN_LOG_ERROR, "gfx: texture %u's pixels could not be read back\n", (uint32_t)id);
        return 0;
    }
    if (t->kind == TARN_TEXTURE_RGBA)
        t->pixels = buf;
    else
        t->indices = buf;
    g->tex_state[slot] &= (uint8_t)~TARN_TEX_EVICTED;
    if (counted && g->tex_state[slot] < 4) g->tex_state[slot] = (uint8_t)(g->tex_state[slot] + 2);
    return 1;
}

void tex_send_all(tarn_gfx *g) {
    for (uint32_t i = 0; i < g->tex_count; i++)
        if (g->tex[i].width) send(g, (tarn_texture_id)(i + 1), &g->tex[i]);
}

void tex_fetch_all_evicted(tarn_gfx *g) {
    for (uint32_t i = 0; i < g->tex_count; i++)
        if (g->tex[i].width && (g->tex_state[i] & TARN_TEX_EVICTED)) tex_fetch(g, (tarn_texture_id)(i + 1), 0);
}

void tex_evict_idle(tarn_gfx *g) {
    if (g->tex_keep) return;
    if (!g->vk && !(g->gl && tarn_gl_reads_textures(g->gl))) return;
    for (uint32_t i = 0; i < g->tex_count; i++) {
        tarn_texture *t = &g->tex[i];
        uint8_t st = g->tex_state[i];
        if ((st != 0 && st != 2) || !t->width) continue;
        if (t->kind == TARN_TEXTURE_RGBA ? !t->pixels : !t->indices) continue;
        if (g->tex_frame - g->tex_used[i] < 2) continue;
        tarn_free(t->indices);
        tarn_free(t->pixels);
        t->indices = nullptr;
        t->pixels = nullptr;
        g->tex_state[i] = (uint8_t)(st | TARN_TEX_EVICTED);
        g->evicted_bytes += texel_bytes(t);
        if (g->evicted_bytes >= EVICT_TRIM_BYTES) {
            tarn_heap_trim(nullptr);
            g->evicted_bytes = 0;
        }
    }
}

void tex_upload_pending(tarn_gfx *g) {
    if (g->gl)
        upload_pending_all(g);
    else
        g->pending_count = 0;
}

void tex_drop_lut(tarn_gfx *g, tarn_texture_id id) {
    if (!g || id < 1 || (uint32_t)id > g->tex_count) return;
    tarn_free(g->lut[id - 1]);
    g->lut[id - 1] = nullptr;
}

tarn_gpu_tex *tex_gpu_entry(tarn_gfx *g, tarn_texture_id id) { return tarn_gpu_frame_tex(g->gpu, id); }

void tex_free_all(tarn_gfx *g) {
    for (uint32_t i = 0; i < g->tex_count; i++) {
        tarn_texture_free(&g->tex[i]);
        saved_free(&g->saved[i]);
        tarn_free(g->lut[i]);
    }
    tarn_free(g->tex);
    tarn_free(g->saved);
    tarn_free(g->lut);
    tarn_free(g->tex_state);
    tarn_free(g->tex_used);
    tarn_free(g->tex_next);
    g->tex = nullptr;
    g->saved = nullptr;
    g->lut = nullptr;
    g->tex_state = nullptr;
    g->tex_used = nullptr;
    g->tex_next = nullptr;
    g->tex_count = g->tex_cap = 0;
    g->tex_free_count = 0;
}

tarn_texture_id tarn_gfx_upload_texture(tarn_gfx *g, tarn_texture *t) {
    if (!g || !t || !t->width || !t->height) return 0;
    uint32_t slot = free_pop(g);
    if (slot == NO_SLOT && g->tex_count == g->tex_cap) {
        uint32_t cap = g->tex_cap ? g->tex_cap * 2 : 8;
        if (!regrow(&g->tex, cap) || !regrow(&g->saved, cap) || !regrow(&g->lut, cap) ||
            !regrow(&g->tex_state, cap) || !regrow(&g->tex_used, cap) || !regrow(&g->tex_next, cap)) {
            tarn_texture_free(t);
            return 0;
        }
        g->tex_cap = cap;
    }
    if (slot == NO_SLOT) slot = g->tex_count++;
    memset(&g->saved[slot], 0, sizeof g->saved[slot]);
    g->lut[slot] = nullptr;
    g->tex_state[slot] = 0;
    g->tex_used[slot] = g->tex_frame;
    g->tex[slot] = *t;
    memset(t, 0, sizeof *t);
    tarn_texture_id id = (tarn_texture_id)(slot + 1);
    g->tex[slot].id = (uint32_t)id;
    send(g, id, &g->tex[slot]);
    return id;
}

tarn_texture_id tarn_gfx_upload_tim(tarn_gfx *g, const uint8_t *bytes, size_t size) {
    if (!g) return 0;
    tarn_texture t;
    if (!tarn_tim_decode(bytes, size, &t)) return 0;
    tarn_texture_id id = tarn_gfx_upload_texture(g, &t);
    tarn_texture_free(&t);  // empty after a successful upload
    return id;
}

tarn_texture *tarn_gfx_texture(tarn_gfx *g, tarn_texture_id id) {
    tarn_texture *t = live(g, id);
    if (!t || !tex_fetch(g, id, 1)) return nullptr;
    return t;
}

void tarn_gfx_free_texture(tarn_gfx *g, tarn_texture_id id) {
    if (!g || id < 1 || (uint32_t)id > g->tex_count) return;
    uint32_t slot = (uint32_t)id - 1;
    bool was_live = g->tex[slot].width != 0;
    saved_free(&g->saved[slot]);
    tex_drop_lut(g, id);
    send(g, id, nullptr);
    tarn_texture_free(&g->tex[slot]);
    g->tex[slot].id = (uint32_t)id;
    g->tex_state[slot] = 0;
    for (int32_t i = 0; i < g->pending_count; i++)
        if (g->pending[i].id == id) g->pending[i--] = g->pending[--g->pending_count];
    // Only a live slot joins the queue: a second free of the same id must not hand it out twice.
    if (was_live) {
        g->tex_used[slot] = g->tex_frame;
        free_push(g, slot);
    }
}

int tarn_gfx_texture_copy_block(tarn_gfx *g, tarn_texture_id id, int32_t sx, int32_t sy, int32_t dx, int32_t dy,
                                int32_t w, int32_t h) {
    tarn_texture *t = live_indexed(g, id);
    if (!t || w <= 0 || h <= 0 || !tex_fetch(g, id, 1) || !t->indices) return 0;
    if (sx < 0 || sy < 0 || dx < 0 || dy < 0) return 0;
    if ((int64_t)sx + w > t->width || (int64_t)dx + w > t->width) return 0;
    if ((int64_t)sy + h > t->height || (int64_t)dy + h > t->height) return 0;
    orig_keep(g, id);
    size_t stride = t->width;
    for (int32_t k = 0; k < h; k++) {
        int32_t r = dy > sy ? h - 1 - k : k;  // bottom row first when moving down over itself
        memmove(t->indices + (size_t)(dy + r) * stride + dx, t->indices + (size_t)(sy + r) * stride + sx, (size_t)w);
    }
    rect_changed(g, id, dx, dy, w, h);
    return 1;
}

int tarn_gfx_texture_write_block(tarn_gfx *g, tarn_texture_id id, int32_t x, int32_t y, const uint8_t *src,
                                 int32_t src_step, int32_t w, int32_t h) {
    tarn_texture *t = live_indexed(g, id);
    if (!t || !src || w <= 0 || h <= 0 || !tex_fetch(g, id, 1)) return 0;
    if (x < 0 || y < 0 || !t->indices || (int64_t)x + w > t->width || (int64_t)y + h > t->height) return 0;
    orig_keep(g, id);
    for (int32_t r = 0; r < h; r++)
        memcpy(t->indices + (size_t)(y + r) * t->width + x, src + (int64_t)r * src_step, (size_t)w);
    rect_changed(g, id, x, y, w, h);
    return 1;
}

int tarn_gfx_texture_clut_row(tarn_gfx *g, tarn_texture_id id, uint32_t row, uint16_t *out, int32_t count) {
    tarn_texture *t = live_palette_row(g, id, row);
    if (!t) return 0;
    int32_t n = count < 0 ? 0 : (count > TARN_PALETTE_COLOURS ? TARN_PALETTE_COLOURS : count);
    if (n && !out) return 0;
    if (n) memcpy(out, t->palettes + (size_t)row * TARN_PALETTE_COLOURS, (size_t)n * 2);
    return 1;
}

int tarn_gfx_texture_set_clut_row(tarn_gfx *g, tarn_texture_id id, uint32_t row, const uint16_t *colours,
                                  int32_t count) {
    tarn_texture *t = live_palette_row(g, id, row);
    int32_t n = count < 0 ? 0 : (count > TARN_PALETTE_COLOURS ? TARN_PALETTE_COLOURS : count);
    if (!t || (n && !colours)) return 0;
    orig_keep(g, id);
    tex_drop_lut(g, id);
    if (n) memcpy(t->palettes + (size_t)row * TARN_PALETTE_COLOURS, colours, (size_t)n * 2);
    send_palette(g, id);
    return 1;
}

int tarn_gfx_texture_revert(tarn_gfx *g, tarn_texture_id id) {
    tarn_texture *t = live(g, id);
    if (!t) return 0;
    tarn_tex_saved *s = &g->saved[id - 1];
    if (!s->width) return 0;
    bool texels = s->indices != nullptr;
    if (texels) {
        if (!tex_fetch(g, id, 1) || !t->indices) return 0;
        memcpy(t->indices, s->indices, (size_t)t->width * t->height);
    }
    if (s->palettes && t->palettes)
        memcpy(t->palettes, s->palettes, (size_t)t->palette_count * TARN_PALETTE_COLOURS * 2);
    saved_free(s);
    tex_drop_lut(g, id);
    if (texels)
        send(g, id, t);
    else
        send_palette(g, id);
    return 1;
}
