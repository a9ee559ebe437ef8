// The renderer front's frame lifecycle: creation and destruction, the drawing space (a logical
// view scaled onto the pixel frame), the console colour table, frame begin and end, draw-group
// measurement, back-end attachment and read-back. The front owns its buffers, lists and raster
// pool but never the back ends; the recorded pixel size never exceeds the frame buffer.
#include "gfx/front.h"
#include "gfx/gl_backend.h"
#include "gfx/gpu_frame.h"
#include "gfx/vk_backend.h"
#include "util/core.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

// Indexed by group number, so the order must match the group constants; tarn_gfx_set_group writes
// these names to the polygon dump.
const char *const tarn_gfx_group_names[TARN_GFX_GROUPS] = {
    "stage", "floor", "shadow1", "shadow2", "dancer1", "dancer2", "companion1", "companion2", "effects", "hud",
};

uint8_t tarn_ps1_tab[9][512];

// Inputs above 255 count as 255, so a sum past the 8-bit range can index the table directly. Row 4
// has offset 0: 100 becomes 96 + 3 = 99. Row 0 takes 2 to -2, clamped to 0, and row 8 takes 254 to
// 258, clamped to 255.
static void tarn_ps1_tab_build(void) {
    for (int r = 0; r < 9; r++) {
        for (int v = 0; v < 512; v++) {
            int x = (v < 255 ? v : 255) + (r - 4);
            x = x < 0 ? 0 : (x > 255 ? 255 : x);
            tarn_ps1_tab[r][v] = (uint8_t)((x & 0xF8) + (x >> 5));
        }
    }
}

namespace {

bool g_tab_ready = false;

// Must follow each change of the pixel size, the view size or the view top. A side without a view
// scales by 1, but a view top alone still sets `scaled`, which sends rectangles through the 16-bit
// edge path.
void recompute_scale(tarn_gfx *g) {
    g->scale_x = g->view_w > 0 ? (float)g->pw / (float)g->view_w : 1.0f;
    g->scale_y = g->view_h > 0 ? (float)g->ph / (float)g->view_h : 1.0f;
    g->scaled = (g->view_w != 0 || g->view_h != 0 || g->view_top != 0) ? 1 : 0;
}

// A region is left, top, right, bottom with the far edges excluded, so the zeroed region set at
// each begin counts as empty.
bool region_empty(const int32_t *r) { return !(r[0] < r[2] && r[1] < r[3]); }

// The rectangle the next begin bakes the ended frame's flat layer over: the region its -16
// polygons read, widened by the one read before, with a margin of 2 pixels.
void bake_rect(const tarn_gfx *g, int32_t out[4]) {
    int32_t r[4];
    memcpy(r, g->read, sizeof r);
    const int32_t *p = g->prev_read;
    // Takes the smallest rectangle around both regions; an empty one must not take part, or its
    // zeros would pull the corner to 0, 0.
    if (!region_empty(p)) {
        if (region_empty(r)) {
            memcpy(r, p, sizeof r);
        } else {
            r[0] = r[0] < p[0] ? r[0] : p[0];
            r[1] = r[1] < p[1] ? r[1] : p[1];
            r[2] = r[2] > p[2] ? r[2] : p[2];
            r[3] = r[3] > p[3] ? r[3] : p[3];
        }
    }
    out[0] = out[1] = out[2] = out[3] = 0;
    // Gives a zero rectangle when nothing was read or the region doesn't fit the frame, as can
    // happen with one recorded before a resize.
    if (region_empty(r) || r[0] < 0 || r[1] < 0 || r[2] > g->pw || r[3] > g->ph) return;
    // The margin stops at the frame's edges. Region 10, 10 to 50, 40 in a larger frame gives x 8,
    // y 8, width 44, height 34.
    int32_t x = r[0] - 2 > 0 ? r[0] - 2 : 0;
    int32_t y = r[1] - 2 > 0 ? r[1] - 2 : 0;
    int32_t x1 = r[2] + 2 < g->pw ? r[2] + 2 : g->pw;
    int32_t y1 = r[3] + 2 < g->ph ? r[3] + 2 : g->ph;
    out[0] = x;
    out[1] = y;
    out[2] = x1 - x;
    out[3] = y1 - y;
}

// Copies the frame into the picture texture that texture id -16 samples; alpha 254 marks every
// texel semi-transparency-flagged and none transparent.
void refresh_picture(tarn_gfx *g) {
    raster_settle_clear(g);
    tarn_texture *pic = &g->picture;
    uint64_t n = (uint64_t)g->pw * (uint64_t)g->ph;
    if (pic->width != (uint32_t)g->pw || pic->height != (uint32_t)g->ph || !pic->pixels) {
        tarn_free(pic->pixels);
        pic->pixels = (uint8_t *)tarn_alloc(n * 4);
        pic->kind = TARN_TEXTURE_RGBA;
        // On a failed allocation the picture has size zero and no pixels, so the next refresh
        // tries again.
        pic->width = pic->pixels ? (uint32_t)g->pw : 0;
        pic->height = pic->pixels ? (uint32_t)g->ph : 0;
        if (!pic->pixels) return;
    }
    for (uint64_t i = 0; i < n; i++) {
        uint32_t c = g->fb[i];
        uint8_t *d = pic->pixels + i * 4;
        // Frame words hold red in bits 16 to 23 and blue in the lowest byte, while the texture
        // wants bytes in red, green, blue order: 0xFF112233 becomes 0x11, 0x22, 0x33, 254.
        d[0] = (uint8_t)(c >> 16);
        d[1] = (uint8_t)(c >> 8);
        d[2] = (uint8_t)c;
        d[3] = 254;
    }
}

void gpu_depth_copy(tarn_gfx *g) {
    // Modes outside 1 to 3 reach the GPU frame as 0.
    if (g->gpu) g->gpu->depth_mode = (g->depth_mode >= 1 && g->depth_mode <= 3) ? g->depth_mode : 0;
}

void attach(tarn_gfx *g, tarn_gl *gl, tarn_vk *vk, int which) {
    // Evicted texels exist only in the back end, so they are fetched while the old one is still
    // attached; after the switch they would be lost.
    tex_fetch_all_evicted(g);
    mesh_drop(g);
    if (which == 0)
        g->gl = gl;
    else
        g->vk = vk;
    // Vulkan takes precedence when both are set, and clearing one falls back to the other.
    g->gpu = g->vk ? tarn_vk_base(g->vk) : (g->gl ? tarn_gl_base(g->gl) : nullptr);
    bool attached = which == 0 ? gl != nullptr : vk != nullptr;
    if (!attached) return;
    if (which == 0) {
        // The setters reach only back ends that are attached at the time, so a new one is given
        // the colour, dither and size settings kept in the front.
        tarn_gl_set_ps1_colour(gl, g->ps1_colour);
        tarn_gl_set_dither(gl, !g->no_dither);
        tarn_gl_resize(gl, g->pw, g->ph);
    } else {
        tarn_vk_set_ps1_colour(vk, g->ps1_colour);
        tarn_vk_set_dither(vk, !g->no_dither);
        tarn_vk_resize(vk, g->pw, g->ph);
    }
    gpu_depth_copy(g);
    // Comes last because the textures go to the back end that g->gpu now names.
    tex_send_all(g);
}

}  // namespace

// Returns null if the record or the frame buffer can't be allocated. Sizes below 1 become 1, so
// the frame has at least one pixel.
tarn_gfx *tarn_gfx_create(int32_t width, int32_t height) {
    tarn_gfx *g = (tarn_gfx *)tarn_calloc(1, sizeof(tarn_gfx));
    if (!g) return nullptr;
    const char *keep = getenv("TARN_TEX_KEEP");
    // Unset, empty or a value starting with 0 leaves this off; any other value turns it on.
    g->tex_keep = (keep && keep[0] && keep[0] != '0') ? 1 : 0;
    if (!g_tab_ready) {
        tarn_ps1_tab_build();
        g_tab_ready = true;
    }
    g->pw = width > 1 ? width : 1;
    g->ph = height > 1 ? height : 1;
    g->fb = (uint32_t *)tarn_calloc((size_t)g->pw * (size_t)g->ph, 4);
    if (!g->fb) {
        tarn_free(g);
        return nullptr;
    }
    // The zeroed record would otherwise start in group 0, a real group.
    g->group = -1;
    static std::atomic<uint64_t> next_serial{0};
    // Serials start at 1, which leaves 0 for a null front. The atomic counter keeps them distinct
    // when fronts are created on several threads.
    g->serial = ++next_serial;
    recompute_scale(g);
    return g;
}

uint64_t tarn_gfx_serial(const tarn_gfx *g) { return g ? g->serial : 0; }

void tarn_gfx_destroy(tarn_gfx *g) {
    if (!g) return;
    // Vulkan is given a null record list before mesh_free releases the pool.
    if (g->vk) tarn_vk_mesh_records(g->vk, nullptr, 0, 0, 0);
    tex_free_all(g);
    flat_free(g);
    mesh_free(g);
    tarn_free(g->polys);
    tarn_free(g->notes);
    tarn_free(g->sort_scratch);
    tarn_free(g->keys);
    tarn_free(g->entries);
    tarn_free(g->fb);
    tarn_free(g->depth);
    tarn_free(g->once);
    tarn_texture_free(&g->picture);
    tarn_pool_destroy(g->pool);
    tarn_free(g->tris);
    tarn_free(g->tri_reach);
    tarn_free(g->tri_of);
    tarn_free(g);
}

void tarn_gfx_resize(tarn_gfx *g, int32_t width, int32_t height) {
    if (!g) return;
    width = width > 1 ? width : 1;
    height = height > 1 ? height : 1;
    if (width == g->pw && height == g->ph) return;
    // The new buffer is allocated before the old one is freed, so a failure leaves a working
    // frame.
    uint32_t *fb = (uint32_t *)tarn_calloc((size_t)width * (size_t)height, 4);
    if (!fb) {
        // The frame keeps its old size and buffer rather than a size its buffer cannot hold.
        tarn_log_at(TARN_LOG_ERROR, "gfx: no memory for a %d x %d frame; it stays %d x %d\n", width, height,
                    g->pw, g->ph);
        return;
    }
    tarn_free(g->fb);
    g->fb = fb;
    // The new buffer starts blank, as the old one's pending clear would not have left it.
    g->clear_pending = 0;
    g->pw = width;
    g->ph = height;
    // A resize drops the logical view but keeps view_top, so a caller that wants a view must set
    // it again afterwards.
    g->view_w = g->view_h = 0;
    recompute_scale(g);
    tarn_free(g->depth);
    // tarn_gfx_begin allocates depth only when there is none and doesn't compare sizes, so a
    // buffer of the old size must not survive.
    g->depth = nullptr;
    if (g->gl) tarn_gl_resize(g->gl, width, height);
    if (g->vk) tarn_vk_resize(g->vk, width, height);
}

void tarn_gfx_set_depth_mode(tarn_gfx *g, int32_t mode) {
    if (!g) return;
    // The enhanced mode needs a GPU back end; in software it is stored as the refined one.
    if (mode == TARN_DEPTH_REFINED_ENHANCED && !g->gpu) mode = TARN_DEPTH_REFINED;
    if (mode == g->depth_mode) return;
    g->depth_mode = mode;
    tarn_free(g->depth);
    // The next begin makes a new buffer if the new mode uses one in software.
    g->depth = nullptr;
    gpu_depth_copy(g);
}

int32_t tarn_gfx_depth_mode(const tarn_gfx *g) { return g ? g->depth_mode : 0; }

void tarn_gfx_set_ps1_colour(tarn_gfx *g, int on) {
    if (!g) return;
    g->ps1_colour = on ? 1 : 0;
    if (g->gl) tarn_gl_set_ps1_colour(g->gl, g->ps1_colour);
    if (g->vk) tarn_vk_set_ps1_colour(g->vk, g->ps1_colour);
}

int tarn_gfx_ps1_colour(const tarn_gfx *g) { return g ? g->ps1_colour : 0; }

void tarn_gfx_set_dither(tarn_gfx *g, int on) {
    if (!g) return;
    // Kept inverted so that a zeroed front dithers by default.
    g->no_dither = on ? 0 : 1;
    if (g->gl) tarn_gl_set_dither(g->gl, on ? 1 : 0);
    if (g->vk) tarn_vk_set_dither(g->vk, on ? 1 : 0);
}

// Order matters here: the last frame's flat layer and picture are dealt with while its lists,
// flags and pixels still stand, and only then is the state reset and the new clear recorded.
void tarn_gfx_begin(tarn_gfx *g, uint32_t clear) {
    if (!g) return;
    memset(g->bounds, 0, sizeof g->bounds);
    g->clip_x0 = g->clip_x1 = g->clip_y0 = g->clip_y1 = 0;
    g->group = -1;
    g->poly_count = 0;
    g->sort_count = 0;
    g->drawn = nullptr;
    g->drawn_count = 0;
    g->frame++;
    g->scene = 0;
    mesh_begin(g);

    // The last frame was sampled as a picture, so its flat layer has to be in its pixels first.
    // This must precede the resets below, since flat_bake_in needs the lists and the begun and
    // ended flags.
    if (g->picture_used) {
        int32_t r[4];
        bake_rect(g, r);
        flat_bake_in(g, 1, r[0], r[1], r[2], r[3]);
    }
    // Moved on only after bake_rect has used both regions; the new frame then collects its own.
    memcpy(g->prev_read, g->read, sizeof g->read);
    memset(g->read, 0, sizeof g->read);

    g->into_flat = 0;
    g->flat_rect_count = 0;
    g->rects_before_end = 0;
    g->flat_poly_count = 0;
    g->flat_nolayer = g->flat_begun = g->flat_baked = g->ended = 0;

    // A GPU back end clears its own target; a software clear still pending is the last frame's,
    // which the picture's refresh below makes before it reads the frame.
    if (g->gl || g->vk) g->clear_pending = 0;
    if (g->gl) {
        g->picture_used = 0;
        tarn_gl_begin(g->gl, clear);
        return;
    }
    if (g->vk) {
        g->picture_used = 0;
        tarn_vk_begin(g->vk, clear);
        return;
    }
    // The picture is copied before the new clear is recorded; afterwards refresh_picture would
    // settle that clear and copy a blank frame.
    if (g->picture_used) {
        g->picture_used = 0;
        refresh_picture(g);
    }
    uint64_t n = (uint64_t)g->pw * (uint64_t)g->ph;
    if (g->once_len != n || !g->once) {
        tarn_free(g->once);
        g->once = (uint8_t *)tarn_alloc(n);
        // A failed allocation records length 0, so the next begin tries again and flat_bake_in
        // passes no mask.
        g->once_len = g->once ? n : 0;
    }
    uint32_t *depth = nullptr;
    // Other modes need no software depth buffer. If the allocation fails, depth stays null and its
    // clear is not requested.
    if (g->depth_mode == TARN_DEPTH_BUFFER || g->depth_mode == TARN_DEPTH_REFINED) {
        if (!g->depth) g->depth = (uint32_t *)tarn_alloc(n * 4);
        depth = g->depth;
    }
    g->clear_colour = clear;
    g->clear_depth = depth ? 1 : 0;
    g->clear_pending = 1;
}

void tarn_gfx_end(tarn_gfx *g) {
    if (!g) return;
    // tarn_gfx_measured reads this copy, so it goes on reporting the last finished frame while the
    // next is being drawn.
    memcpy(g->last_bounds, g->bounds, sizeof g->bounds);
    tex_upload_pending(g);
    // An atlas that could not place a texture this frame is rebuilt from every texture, provided
    // it has freed space or room to grow.
    if (tarn_gpu_frame_wants_rebuild(g->gpu)) {
        // Texels held only by the back end are brought back before the atlas is cleared, so that
        // tex_send_all can send every texture again.
        tex_fetch_all_evicted(g);
        if (g->vk) tarn_vk_atlas_clear(g->vk);
        if (g->gl) tarn_gl_atlas_clear(g->gl);
        tex_send_all(g);
        if (g->gpu->atlas) g->gpu->atlas->cleared = 0;
    }
    g->tex_frame++;
    tex_evict_idle(g);
    mesh_end(g);
    g->mesh_drawn = 0;
    if (g->sort_count > 0) poly_end_walk(g);
    // Emptied before the flush, because the software flat layer fills the same entry array with
    // its own polygons.
    g->poly_count = 0;
    g->sort_count = 0;
    flat_flush(g);
    // Set after the flush, so that from here on tarn_gfx_draw_rect draws late rectangles over its
    // result and flat_bake_in may run.
    g->ended = 1;
    if (g->gl) tarn_gl_end(g->gl);
    if (g->vk) tarn_vk_end(g->vk);
}

int32_t tarn_gfx_pixel_width(const tarn_gfx *g) { return g ? g->pw : 0; }
int32_t tarn_gfx_pixel_height(const tarn_gfx *g) { return g ? g->ph : 0; }
int32_t tarn_gfx_width(const tarn_gfx *g) { return g ? (g->view_w ? g->view_w : g->pw) : 0; }
int32_t tarn_gfx_height(const tarn_gfx *g) { return g ? (g->view_h ? g->view_h : g->ph) : 0; }
// The left edge that centres a 512-unit-wide area in the drawing space: width 640 gives 64, width
// 320 gives -96.
int32_t tarn_gfx_origin_x(const tarn_gfx *g) { return g ? (tarn_gfx_width(g) - 512) / 2 : -256; }
// The same for a 256-unit height, counted from the view's top: height 240 with view_top 0 gives
// -8.
int32_t tarn_gfx_origin_y(const tarn_gfx *g) { return g ? g->view_top + (tarn_gfx_height(g) - 256) / 2 : -128; }
int32_t tarn_gfx_view_top(const tarn_gfx *g) { return g ? g->view_top : 0; }
int32_t tarn_gfx_view_bottom(const tarn_gfx *g) { return g ? g->view_top + tarn_gfx_height(g) : 0; }

// Unless both sides are positive, drawing units go back to pixels. The view top is reset too, so
// tarn_gfx_set_view_y0 has to come after this call.
void tarn_gfx_set_view(tarn_gfx *g, int32_t width, int32_t height) {
    if (!g) return;
    bool set = width > 0 && height > 0;
    g->view_w = set ? width : 0;
    g->view_h = set ? height : 0;
    g->view_top = 0;
    recompute_scale(g);
}

void tarn_gfx_set_view_y0(tarn_gfx *g, int32_t y0) {
    if (!g) return;
    g->view_top = y0;
    recompute_scale(g);
}

void tarn_gfx_set_group(tarn_gfx *g, int32_t group) {
    if (!g) return;
    // Numbers out of range mean no group. The dump gets a line only when the group changes.
    if (group < -1 || group >= TARN_GFX_GROUPS) group = -1;
    if (group != g->group && tarn_gfx_poly_dump)
        fprintf(tarn_gfx_poly_dump, "G %s\n", group < 0 ? "none" : tarn_gfx_group_names[group]);
    g->group = group;
}

void tarn_gfx_set_measure_only(tarn_gfx *g, int on) {
    if (g) g->measure_only = on ? 1 : 0;
}

int tarn_gfx_measured(const tarn_gfx *g, int32_t group, tarn_gfx_bounds *out) {
    // Returns 0 and leaves `out` untouched when the group had no corners in the last finished
    // frame.
    if (!g || group < 0 || group >= TARN_GFX_GROUPS || g->last_bounds[group].corners < 1) return 0;
    if (out) *out = g->last_bounds[group];
    return 1;
}

uint32_t tarn_gfx_frame(const tarn_gfx *g) { return g ? g->frame : 0; }

uint32_t tarn_gfx_mesh_epoch(const tarn_gfx *g) { return g ? g->mesh_epoch : 0; }

// Back ends and read-back.

void tarn_gfx_attach_gl(tarn_gfx *g, tarn_gl *gl) {
    if (g) attach(g, gl, nullptr, 0);
}

void tarn_gfx_attach_vk(tarn_gfx *g, tarn_vk *vk) {
    if (g) attach(g, nullptr, vk, 1);
}

tarn_gl *tarn_gfx_gl(const tarn_gfx *g) { return g ? g->gl : nullptr; }
tarn_vk *tarn_gfx_vk(const tarn_gfx *g) { return g ? g->vk : nullptr; }

int tarn_gfx_load_begin(tarn_gfx *g) { return g && g->vk ? tarn_vk_warm_begin(g->vk) : 0; }
int tarn_gfx_load_wait(tarn_gfx *g) { return g && g->vk ? tarn_vk_warm_wait(g->vk) : 0; }
// Without Vulkan there is nothing to wait for, so this reports done and a polling loop ends at
// once.
int tarn_gfx_load_done(tarn_gfx *g) { return g && g->vk ? tarn_vk_warm_done(g->vk) : 1; }

int32_t tarn_gfx_max_frame(const tarn_gfx *g) {
    if (!g) return 0;
    if (g->gl) return tarn_gl_max_frame(g->gl);
    if (g->vk) return tarn_vk_max_frame(g->vk);
    return 0;
}

// Returns the front's own buffer, which stays valid until a resize, tarn_gfx_release_readback or
// destruction replaces or frees it. The flat layer is baked in first, if the frame has ended, so
// the pixels include it.
const uint32_t *tarn_gfx_pixels(tarn_gfx *g) {
    if (!g) return nullptr;
    flat_bake_in(g, 0, 0, 0, 0, 0);
    if (g->gl) {
        tarn_gl_read(g->gl, g->fb);
    } else if (g->vk) {
        int32_t tw = 0, th = 0;
        tarn_vk_frame_size(g->vk, &tw, &th);
        // The buffer holds exactly pw x ph words, so a target of another size is not read into it.
        // The target is remade instead, and this call returns the buffer's earlier contents.
        if (tw == g->pw && th == g->ph) {
            tarn_vk_read(g->vk, g->fb);
        } else {
            tarn_log_at(TARN_LOG_WARN, "vulkan: the target is %d x %d, the frame %d x %d: made again at the frame's size\n",
                        tw, th, g->pw, g->ph);
            tarn_vk_resize(g->vk, g->pw, g->ph);
        }
    }
    raster_settle_clear(g);
    return g->fb;
}

const uint32_t *tarn_gfx_present_pixels(tarn_gfx *g, int32_t *width, int32_t *height) {
    if (!g) {
        if (width) *width = 0;
        if (height) *height = 0;
        return nullptr;
    }
    // The flat image is this frame's only when the flush made it at the layer's present size.
    if (!g->gpu && g->flat_begun && g->flat_image && g->flat_w > 0 && g->flat_image_w == g->flat_w &&
        g->flat_image_h == g->flat_h) {
        // The returned size is the flat layer's, which may differ from the frame's, so callers
        // must use the sizes given back.
        if (width) *width = g->flat_image_w;
        if (height) *height = g->flat_image_h;
        return g->flat_image;
    }
    if (width) *width = g->pw;
    if (height) *height = g->ph;
    return tarn_gfx_pixels(g);
}

int tarn_gfx_read_rect(tarn_gfx *g, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t *out) {
    // Width is limited to 64, height only by the frame. The rectangle must lie wholly inside the
    // frame, and `out` needs w x h words, packed without gaps between rows.
    if (!g || !out || x < 0 || y < 0 || w <= 0 || w > 64 || h <= 0) return 0;
    // Added in 64 bits so that a large offset can't overflow and pass the test.
    if ((int64_t)x + w > g->pw || (int64_t)y + h > g->ph) return 0;
    flat_bake_in(g, 0, 0, 0, 0, 0);
    if (g->gl) return tarn_gl_read_rect(g->gl, x, y, w, h, out);
    if (g->vk) return tarn_vk_read_rect(g->vk, x, y, w, h, out);
    if (!g->fb) return 0;
    raster_settle_clear(g);
    for (int32_t r = 0; r < h; r++) memcpy(out + (size_t)r * w, g->fb + (size_t)(y + r) * g->pw + x, (size_t)w * 4);
    return 1;
}

void tarn_gfx_release_readback(tarn_gfx *g) {
    // With a GPU back end the buffer serves read-back; in software it is the frame itself and must
    // stay.
    if (!g || !g->gpu) return;
    uint32_t *fb = (uint32_t *)tarn_calloc((size_t)g->pw * (size_t)g->ph, 4);
    // If the blank replacement can't be allocated the old buffer is kept, so fb is never null.
    if (fb) {
        tarn_free(g->fb);
        g->fb = fb;
    }
    if (g->gl) tarn_gl_release_readback(g->gl);
    if (g->vk) tarn_vk_release_readback(g->vk);
    tarn_heap_trim(nullptr);
}

void tarn_gfx_load_pixels(tarn_gfx *g, const uint32_t *source) {
    // Works in software only; `source` must hold pw x ph words in the frame's format.
    if (!g || g->gpu || !source) return;
    // Settled first, or a pending clear would later erase the loaded pixels.
    raster_settle_clear(g);
    memcpy(g->fb, source, (size_t)g->pw * (size_t)g->ph * 4);
}
