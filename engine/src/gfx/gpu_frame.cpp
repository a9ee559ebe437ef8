// The GPU frame builder. Polygons become 48-byte vertices that carry their whole texture block, so
// that consecutive elements sharing a batch texture, mode and mesh flag extend one batch even
// when they use different textures of the atlas. In painter's order every element gets its own
// depth step through the depth buffer and goes, by what its texels contain, to the main stream
// (solid), the holes list (alpha-tested) or the blended list. The shelf packer, the atlas's
// bookkeeping and the colour conversions serve both back ends.
#include "gfx/gpu_frame.h"

#include "util/core.h"

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <utility>

// Helpers of this file used before their definitions.
static int tarn_gpu_list_add(tarn_gpu_list *list, uint32_t first, int32_t count, int32_t texture, int32_t mode,
                             int32_t kind, int32_t mesh);

namespace {

// Grows *arr to hold `need` items: from `first`, doubling until it fits. The array is unchanged
// when memory runs out.
template <typename T>
bool grow(T **arr, int32_t *cap, int64_t need, int32_t first) {
    if (need <= *cap) return true;
    // The cap at half of INT32_MAX keeps the doubling within 32 bits: c is still below `need` when
    // it doubles, so the result fits int32_t. From a capacity of 6144, a need of 6147 gives 12288.
    if (need > INT32_MAX / 2) return false;
    int64_t c = *cap ? *cap : first;
    while (c < need) c *= 2;
    // The new block goes into a separate pointer first, so a failed call does not overwrite the
    // only pointer to the old one. Items move as raw bytes, so T must be a plain struct.
    T *n = (T *)tarn_realloc(*arr, (size_t)c * sizeof(T));
    if (!n) return false;
    *arr = n;
    *cap = (int32_t)c;
    return true;
}

// Appends indices [first, first + count) of `idx` to a batch list: extends the last batch when it
// is contiguous and matches, else starts one. False when the batch array cannot grow.
bool add_batch(tarn_gpu_batch **batches, int32_t *count, int32_t *cap, int32_t first_batches, int32_t texture,
               int32_t mode, int32_t first, int32_t n, int32_t kind, int32_t mesh, bool match_kind) {
    if (*count > 0) {
        tarn_gpu_batch &b = (*batches)[*count - 1];
        // A batch is one unbroken index range, hence the contiguity test. The main stream passes
        // match_kind false, so its batches may mix kinds and `kind` is then that of the first
        // element; the holes and blended lists split on kind.
        if (b.texture == texture && b.mode == mode && b.mesh == mesh && (!match_kind || b.kind == kind) &&
            b.first + b.count == first) {
            b.count += n;
            // `flat` holds only while every element of the batch has kind 0, so one textured
            // element clears it for the rest of the batch.
            if (kind != 0) b.flat = 0;
            return true;
        }
    }
    if (!grow(batches, cap, (int64_t)*count + 1, first_batches)) return false;
    (*batches)[(*count)++] = {texture, mode, first, n, kind, mesh, kind == 0 && !mesh ? 1 : 0};
    return true;
}

// The corners' triangles: (0, 1, 2) and, for a quad, (0, 2, 3).
int32_t put_tris(uint32_t *out, uint32_t first, int32_t corners) {
    // Both triangles share the diagonal 0-2 and turn the same way. A quad at first = 8 gives 8, 9,
    // 10, 8, 10, 11.
    out[0] = first;
    out[1] = first + 1;
    out[2] = first + 2;
    if (corners != 4) return 3;
    out[3] = first;
    out[4] = first + 2;
    out[5] = first + 3;
    return 6;
}

// Indices into the main stream, batched with the stream's rule (texture, mode and mesh flag).
// Room for the indices must be reserved already.
void main_add(tarn_gpu_stream *s, uint32_t first, int32_t corners, int32_t texture, int32_t mode, int32_t kind,
              int32_t mesh) {
    int32_t at = s->index_count;
    int32_t n = put_tris(s->indices + at, first, corners);
    // The count moves only once a batch covers the indices. On failure they stay past index_count,
    // where the next element overwrites them.
    if (!add_batch(&s->batches, &s->batch_count, &s->batch_cap, 256, texture, mode, at, n, kind, mesh, false))
        return;
    s->index_count += n;
}

// Reserves room without touching the counts, so a failure leaves the stream's contents as they
// were, at most with a larger vertex array.
bool stream_room(tarn_gpu_stream *s, int32_t vertices, int32_t indices) {
    return grow(&s->vertices, &s->vertex_cap, (int64_t)s->vertex_count + vertices, 4096) &&
           grow(&s->indices, &s->index_cap, (int64_t)s->index_count + indices, 6144);
}

// Blend values other than 1, 2, 3 and 5, such as 4 or a negative number, become 0 and the element
// counts as unblended.
int32_t blend_of(int32_t blend) {
    return (blend == 1 || blend == 2 || blend == 3 || blend == 5) ? blend : 0;
}

// The painter's-order depth of the next element: later elements are nearer.
float order_z(tarn_gpu_frame *f) {
    // The first element gets 65534/65536 and each later one 1/65536 less, all exact in a float.
    // The cap stops at 1/65536, so depth never reaches 0, and from the 65534th element on they all
    // share that nearest value.
    int32_t c = f->order_count < 0xfffd ? f->order_count : 0xfffd;
    f->order_count++;
    return (float)(0xfffe - c) / 65536.0f;
}

// A small bias for elements with their own depth, so that of two at equal depth the later can win.
// It starts at 0, rises by 2^-22 per element and stops at 16383 steps, about 0.0039.
float step_of(tarn_gpu_frame *f) {
    int32_t c = f->step_count < 0x3fff ? f->step_count : 0x3fff;
    f->step_count++;
    return (float)c * (1.0f / 4194304.0f);
}

// The depth mapping the mesh programs use for a console depth, continuous at 17.
float mesh_z(int32_t depth) {
    int32_t d = depth < 0 ? 0 : (depth > 0xffff ? 0xffff : depth);
    if (d <= 16) return (float)d * 0.029871345f / 17.0f;
    // Depths above 5461 spread evenly over the upper half, reaching 1.0 at 65535 (60074 / 60074 x
    // 0.5 + 0.5). The curve below stays under 0.5, so the order of depths is kept across the join.
    if (d > 5461) return 0.5f + (float)(d - 5461) * 0.5f / 60074.0f;
    return 0.5f * (1.0f - 192.0f / ((float)d * 12.01173f));
}

// The first element that asks settles the order for the whole frame, and only tarn_gpu_frame_begin
// reopens the question. The depth mode, the effect flag and the mesh flags therefore have to be
// set before that element; later changes do not alter the choice.
bool ordered(tarn_gpu_frame *f) {
    if (f->order == TARN_GPU_UNDECIDED) {
        bool plain = f->depth_mode != 0 || !f->ordered_ok || f->effect_on || (f->meshes_drawn && !f->meshes_original);
        f->order = plain ? TARN_GPU_PLAIN : TARN_GPU_ORDERED;
    }
    return f->order == TARN_GPU_ORDERED;
}

// Clamps before the cast, because converting a double outside the int32_t range is undefined
// behaviour.
int32_t floor_i32(float v) {
    double d = std::floor((double)v);
    return d < -2147483648.0 ? INT32_MIN : (d > 2147483647.0 ? INT32_MAX : (int32_t)d);
}

// The texel classes under a polygon: 7 for the picture and untextured polygons.
uint8_t poly_classes(tarn_gpu_frame *f, const tarn_poly *p, const tarn_gpu_tex *tex) {
    if (p->tex <= 0 || !tex) return TARN_TEXELS_ALL;
    float u0 = p->u[0], u1 = p->u[0], v0 = p->v[0], v1 = p->v[0];
    for (int i = 1; i < p->n; i++) {
        u0 = p->u[i] < u0 ? p->u[i] : u0;
        u1 = p->u[i] > u1 ? p->u[i] : u1;
        v0 = p->v[i] < v0 ? p->v[i] : v0;
        v1 = p->v[i] > v1 ? p->v[i] : v1;
    }
    // Texels [floor(min), ceil(max)) are the ones a sampler can reach.
    int32_t umin = floor_i32(u0), vmin = floor_i32(v0);
    // -floor(-v) is the ceiling, and the largest texel is one below it: u from 0 to 16 covers
    // texels 0 to 15. A range without extent, such as 4 to 4, still yields texel 4.
    int32_t umax = -floor_i32(-u1), vmax = -floor_i32(-v1);
    umax = umax > umin ? umax - 1 : umin;
    vmax = vmax > vmin ? vmax - 1 : vmin;
    // The palette number is unsigned, so a huge value is clamped here; a plain cast could turn it
    // negative.
    int32_t row = p->palette > (uint32_t)INT32_MAX ? INT32_MAX : (int32_t)p->palette;
    return tarn_texels_memo_of(f->memo, p->tex, &tex->texels, tex->kind, tex->width, tex->height, tex->rows, row,
                               umin, vmin, umax, vmax);
}

// The painter's-order split of one element whose vertices start at `first` in the main stream.
// `key` is the atlas-aware batch texture, `own` the texture of the polygon's own batch.
void order_indices(tarn_gpu_frame *f, uint32_t first, int32_t corners, uint8_t classes, bool textured,
                   int32_t blend, int32_t mode, int32_t key, int32_t own, int32_t kind, int32_t mesh) {
    int32_t n = corners == 4 ? 6 : 3;
    // The three classes decide the path: no clear texels means no holes, and opaque or flagged
    // texels mean there is something to draw. An unblended element with only clear texels ends in
    // no list at all, though its vertices and depth step are already spent.
    bool solid = !textured || !(classes & TARN_TEXELS_CLEAR);
    bool opaque = !textured || (classes & TARN_TEXELS_OPAQUE);
    bool flagged = (classes & TARN_TEXELS_FLAGGED) != 0;
    // A TARN_GPU_ONCE element goes whole into the blended list under its own texture, whatever its
    // texels contain.
    if (mode & TARN_GPU_ONCE) {
        tarn_gpu_list_add(&f->blended, first, n, own, mode, kind, mesh);
    } else if (blend != 0 && !textured) {
        tarn_gpu_list_add(&f->blended, first, n, key, mode, kind, mesh);
    } else if (blend == 0) {
        if (solid && (opaque || flagged)) {
            if (grow(&f->main.indices, &f->main.index_cap, (int64_t)f->main.index_count + n, 6144))
                main_add(&f->main, first, corners, key, 0, kind, mesh);
        } else if (opaque || flagged) {
            tarn_gpu_list_add(&f->holes, first, n, key, 0, kind, mesh);
        }
    } else if (solid && opaque && !flagged) {
        // Blending applies only to flagged texels, so a blended element whose texels are all
        // opaque is drawn as a plain solid one with mode 0.
        if (grow(&f->main.indices, &f->main.index_cap, (int64_t)f->main.index_count + n, 6144))
            main_add(&f->main, first, corners, key, 0, kind, mesh);
    } else {
        // An element with both opaque and flagged texels is entered twice over the same vertices.
        // With blend 1, for example, its opaque part goes to the holes under
        // TARN_GPU_HOLES_OF_SEMI and its flagged part to the blended list under mode 1.
        if (classes & TARN_TEXELS_OPAQUE) tarn_gpu_list_add(&f->holes, first, n, key, TARN_GPU_HOLES_OF_SEMI, kind, mesh);
        if (flagged) tarn_gpu_list_add(&f->blended, first, n, key, mode, kind, mesh);
    }
}

// A pixel position on the 1/16-pixel grid: floor(x x 16 + 0.5) / 16, as the rasteriser takes it
// (x * 16 is exact, so the sum rounds once). Values too large for the grid go as they are.
float grid16(float x) {
    // Halves go up: 10.03 becomes 160.98 before the floor and lands on 10.0, while 10.04 becomes
    // 161.14 and lands on 10.0625. The range test is false for NaN too, which then passes through
    // unchanged.
    float g = std::floor(x * 16.0f + 0.5f);
    return std::fabs(g) < 536870912.0f ? g / 16.0f : x;
}

// A quad whose edges run along the axes, its texture's u following x alone and v y alone.
bool upright(const tarn_poly *p) {
    // The comparisons are exact and assume corners listed around the quad starting with a
    // horizontal edge. Mirrored textures pass; a texture turned by 90 degrees does not.
    return p->n == 4 && p->x[0] == p->x[3] && p->x[1] == p->x[2] && p->y[0] == p->y[1] && p->y[2] == p->y[3] &&
           p->u[0] == p->u[3] && p->u[1] == p->u[2] && p->v[0] == p->v[1] && p->v[2] == p->v[3];
}

// One polygon into stream `s`. Layer polygons are drawn as under the sort mode, never ordered.
void emit(tarn_gpu_frame *f, tarn_gpu_stream *s, const tarn_poly *p, const tarn_gpu_tex *tex) {
    if (!p || (p->n != 3 && p->n != 4)) return;
    int32_t corners = p->n;
    bool layer = f->layer != 0;
    int32_t dm = layer ? 0 : f->depth_mode;
    int32_t blend = blend_of(p->blend);
    int32_t mode = blend | (p->once ? TARN_GPU_ONCE : 0);
    // These bits are part of the batch mode, so elements with and without them never share a
    // batch. Neither arises in painter's order, which needs depth mode 0.
    if ((dm == 2 || dm == 3) && p->own_depth) mode |= TARN_GPU_OWN_DEPTH;
    if (dm == 1 && p->late_pass) mode |= TARN_GPU_LATE;

    // Untextured polygons borrow the flat texel that tarn_gpu_frame_flat_place put in the atlas,
    // which lets them share batches with atlas textures.
    tarn_gpu_texinfo tb = f->flat_tex;
    int32_t own, key, kind;
    bool textured = p->tex != 0;
    if (p->tex == TARN_TEX_PICTURE) {
        tb.x = tb.y = 0;
        tb.width = (uint16_t)f->width;
        tb.height = (uint16_t)f->height;
        tb.kind = TARN_GPU_DIRECT;
        own = key = TARN_GPU_PICTURE;
        kind = TARN_GPU_DIRECT;
    } else if (textured) {
        // A texture that is not loaded drops the polygon here, before it takes vertices or a depth
        // step.
        if (!tex || tex->kind == TARN_GPU_NONE) return;
        tb.x = (uint16_t)(tex->in_atlas ? tex->atlas_x : 0);
        tb.y = (uint16_t)(tex->in_atlas ? tex->atlas_y : 0);
        tb.pal_base = (uint16_t)(tex->in_atlas ? tex->atlas_row : 0);
        tb.width = (uint16_t)tex->width;
        tb.height = (uint16_t)tex->height;
        tb.pal_rows = (uint16_t)tex->rows;
        tb.kind = (uint16_t)tex->kind;
        // `key` lets all atlas textures merge into one batch. `own` keeps a blended polygon under
        // its own texture id, and is what the unordered path and TARN_GPU_ONCE elements batch by.
        key = tex->in_atlas ? TARN_GPU_ATLAS : p->tex;
        own = blend != 0 ? p->tex : key;
        kind = tex->kind;
    } else {
        own = key = TARN_GPU_ATLAS;
        kind = 0;
    }
    tb.scene = f->scene;

    // The layer test comes first so that a layer polygon cannot settle the frame's order before
    // the scene has begun.
    bool painter = !layer && ordered(f);
    if (!stream_room(s, corners, corners == 4 ? 6 : 3)) return;

    uint8_t shaded = tarn_poly_shaded(p) ? 255 : 0;
    float z[4];
    if (painter) {
        float oz = order_z(f);
        for (int i = 0; i < corners; i++) z[i] = oz;
    } else if (dm == 3 && p->own_depth) {
        float step = step_of(f);
        for (int i = 0; i < corners; i++) {
            // View depths up to 192 land on 0 and larger ones approach 0.5, for example 384 gives
            // 0.25. This is mesh_z's middle curve; corners without a positive view depth fall back
            // to mesh_z and the console depth.
            float vd = p->view_depth[i], zi;
            if (vd > 0)
                zi = vd <= 192.0f ? 0.0f : 0.5f * (1.0f - 192.0f / vd);
            else
                zi = mesh_z(p->depth[i]);
            zi -= step;
            // The step can push a near corner below 0, so the result is clamped to the front of
            // the depth range.
            z[i] = zi > 0 ? zi : 0;
        }
    } else if (dm == 2 && !p->own_depth) {
        // In depth mode 2 a polygon without its own depth sits at the far end; one with its own
        // depth takes a branch below.
        for (int i = 0; i < corners; i++) z[i] = 1.0f;
    } else if (f->meshes_drawn) {
        // Once meshes share the frame, polygons need the meshes' mapping, or their depths could
        // not be compared. Without meshes the plain linear scale below is used.
        for (int i = 0; i < corners; i++) z[i] = mesh_z(p->depth[i]);
    } else {
        for (int i = 0; i < corners; i++) {
            int32_t d = p->depth[i] < 0 ? 0 : (p->depth[i] > 0xffff ? 0xffff : p->depth[i]);
            z[i] = (float)d / 65535.0f;
        }
    }
    bool perspective = true;
    // One corner without a positive w turns perspective off for the whole polygon, and all its
    // corners then store w = 0, so the two cases never mix inside one polygon.
    for (int i = 0; i < corners; i++) perspective = perspective && p->w[i] > 0;
    bool flip = p->tex == TARN_TEX_PICTURE && f->flip_reads;
    // An upright sprite (an axis-aligned quad with an axis-aligned texture) scaled onto the frame
    // has pixel centres that fall exactly on texel edges, column after column. The rasteriser
    // takes those exactly (floor of the exact value: the texel at the edge's right); the GPU's
    // single-precision interpolation lands either side. A nudge far below a texel's size puts
    // them on the rasteriser's side.
    const float nudge = textured && !perspective && upright(p) ? 1.0f / 4096.0f : 0.0f;

    // Taken before the count rises, since the indices are absolute vertex numbers in this stream.
    uint32_t first = (uint32_t)s->vertex_count;
    for (int i = 0; i < corners; i++) {
        tarn_gpu_vertex &v = s->vertices[s->vertex_count + i];
        // Frame corners on the software rasteriser's 1/16-pixel grid, so an edge that falls near a
        // pixel centre covers the same pixels on every back end; a layer's corners are in its
        // drawing units and go as they are.
        v.x = layer ? p->x[i] : grid16(p->x[i]);
        v.y = layer ? p->y[i] : grid16(p->y[i]);
        v.z = z[i];
        v.u = p->u[i] + nudge;
        // When the picture is read bottom up, v is mirrored in the frame height: v = 10 in a frame
        // 240 high becomes 230.
        v.v = (flip ? (float)f->height - p->v[i] : p->v[i]) + nudge;
        v.row = (float)p->palette;
        v.r = p->r[i];
        v.g = p->g[i];
        v.b = p->b[i];
        v.shaded = shaded;
        v.w = perspective ? p->w[i] : 0.0f;
        v.tex = tb;
    }
    s->vertex_count += corners;
    // Ordered polygons reach this point only through the main stream, which is why order_indices
    // can index f->main directly; layer streams always take the other branch.
    if (painter) {
        uint8_t classes = poly_classes(f, p, tex);
        order_indices(f, first, corners, classes, textured, blend, mode, key, own, kind, 0);
    } else {
        main_add(s, first, corners, own, mode, kind, 0);
    }
}

// When the array cannot grow, the rectangle is dropped and those already stored stay.
bool rect_append(tarn_gpu_rect **arr, int32_t *count, int32_t *cap, const tarn_gpu_rect &r) {
    if (!grow(arr, cap, (int64_t)*count + 1, 1024)) return false;
    (*arr)[(*count)++] = r;
    return true;
}

// Zeroing leaves null pointers and zero capacities, from which grow can start again, so a freed
// list is usable as an empty one.
void list_free(tarn_gpu_list *l) {
    tarn_free(l->indices);
    tarn_free(l->batches);
    memset(l, 0, sizeof *l);
}

}  // namespace

// Ids count from 1. The stride is texture_size, so a back end may keep larger records that begin
// with a tarn_gpu_tex; a size smaller than that struct is ignored. With a stride of 96, id 3 is at
// byte 192.
tarn_gpu_tex *tarn_gpu_frame_tex(tarn_gpu_frame *f, tarn_texture_id id) {
    if (!f || !f->textures || id < 1 || id > f->texture_count) return nullptr;
    size_t size = f->texture_size >= (int32_t)sizeof(tarn_gpu_tex) ? (size_t)f->texture_size : sizeof(tarn_gpu_tex);
    return (tarn_gpu_tex *)((char *)f->textures + (size_t)(id - 1) * size);
}

// The epoch rises whenever tarn_gpu_atlas_empty runs, so a changed value means that atlas
// positions taken earlier no longer hold.
int32_t tarn_gpu_frame_tex_gen(const tarn_gpu_frame *f) { return f && f->atlas ? f->atlas->epoch : 0; }

// Texel classes matter only in painter's order, so a frame that may not be ordered answers a
// constant -1, whatever happens to the texels.
int32_t tarn_gpu_frame_texel_gen(const tarn_gpu_frame *f) {
    return f && f->atlas && f->ordered_ok ? f->atlas->texel_gen : -1;
}

// A full atlas alone is not enough: a rebuild must have something to gain, either lost space or a
// size still below its limit. Otherwise the same textures would fill it again.
int tarn_gpu_frame_wants_rebuild(const tarn_gpu_frame *f) {
    if (!f || !f->atlas) return 0;
    const tarn_gpu_atlas *a = f->atlas;
    return a->full && (a->lost > 0 || a->want_taller || a->want_rows) ? 1 : 0;
}

void tarn_gpu_frame_begin(tarn_gpu_frame *f, uint32_t clear) {
    if (!f) return;
    // Only the counts are reset; the arrays keep their memory for the next frame.
    for (tarn_gpu_stream *s : {&f->main, &f->screen, &f->flat}) s->vertex_count = s->index_count = s->batch_count = 0;
    f->rect_count = f->late_rect_count = 0;
    f->ended = 0;
    f->meshes_drawn = 0;
    f->order = TARN_GPU_UNDECIDED;
    f->order_count = f->step_count = 0;
    f->holes.index_count = f->holes.batch_count = 0;
    f->blended.index_count = f->blended.batch_count = 0;
    // Equal bounds mean that no face depth has been written; tarn_gpu_frame_mesh_faces starts a
    // new range from there.
    f->face_lo = f->face_hi = 0;
    f->clear = (int32_t)clear;
}

void tarn_gpu_frame_poly(tarn_gpu_frame *f, const tarn_poly *p, const tarn_gpu_tex *tex) {
    if (!f) return;
    emit(f, &f->main, p, tex);
}

void tarn_gpu_frame_layer_poly(tarn_gpu_frame *f, tarn_gpu_stream *s, const tarn_poly *p, const tarn_gpu_tex *tex) {
    if (!f || !s || !p || p->tex == TARN_TEX_PICTURE) return;
    uint8_t layer = f->layer;
    // The flag makes emit use depth mode 0, skip ordering and leave corners off the pixel grid.
    // The earlier value is restored afterwards, so calls may come between scene polygons.
    f->layer = 1;
    emit(f, s, p, tex);
    f->layer = layer;
}

// Fills a face's texture block and the batch fields that tarn_gpu_frame_mesh_faces reads later.
// The flat texel's values go in first, which is all an untextured face needs; a texture that is
// not loaded answers 0 with those values left in place. Atlas positions are copied, so they go
// stale when the atlas is emptied.
int tarn_gpu_frame_mesh_place(tarn_gpu_frame *f, const tarn_gpu_tex *tex, tarn_gpu_face *face, uint16_t place[4],
                              uint16_t palette[4]) {
    if (!f || !face || !place || !palette) return 0;
    const tarn_gpu_texinfo &t = f->flat_tex;
    place[0] = t.x;
    place[1] = t.y;
    place[2] = t.width;
    place[3] = t.height;
    palette[0] = t.pal_base;
    palette[1] = t.pal_rows;
    palette[2] = t.kind;
    palette[3] = t.scene;
    face->draw_key = TARN_GPU_ATLAS;
    face->kind = 0;
    face->atlas = 1;
    if (face->texture == 0) return 1;
    if (!tex || tex->kind == TARN_GPU_NONE) return 0;
    place[0] = (uint16_t)(tex->in_atlas ? tex->atlas_x : 0);
    place[1] = (uint16_t)(tex->in_atlas ? tex->atlas_y : 0);
    place[2] = (uint16_t)tex->width;
    place[3] = (uint16_t)tex->height;
    palette[0] = (uint16_t)(tex->in_atlas ? tex->atlas_row : 0);
    palette[1] = (uint16_t)tex->rows;
    palette[2] = (uint16_t)tex->kind;
    face->kind = (uint8_t)tex->kind;
    face->atlas = tex->in_atlas ? 1 : 0;
    // The same split as `own` and `key` in emit: a blended face keeps its texture id here, while
    // `atlas` still lets the painter's path batch it under the shared key.
    face->draw_key = tex->in_atlas && face->blend == 0 ? TARN_GPU_ATLAS : face->texture;
    return 1;
}

void tarn_gpu_frame_mesh_faces(tarn_gpu_frame *f, const tarn_gpu_face *faces, int32_t face_count,
                               const uint32_t *numbers, int32_t n) {
    if (!f || !faces || !numbers || n <= 0 || face_count <= 0) return;
    bool painter = ordered(f);
    bool slots = painter || f->depth_mode == 3;
    // Each pool face owns four depth slots, one per corner, so the array is sized by the whole
    // pool and not by the faces drawn.
    if (slots && !grow(&f->face_depth, &f->face_depth_cap, (int64_t)face_count * 4, 16384)) return;
    // Reserves for the worst case of six indices per face, 600 for 100 faces, because main_add
    // does not check for room.
    if (!grow(&f->main.indices, &f->main.index_cap, (int64_t)f->main.index_count + 6 * (int64_t)n, 6144)) return;
    for (int32_t k = 0; k < n; k++) {
        uint32_t num = numbers[k];
        if (num >= (uint32_t)face_count) continue;
        const tarn_gpu_face &fc = faces[num];
        int32_t corners = fc.corners == 4 ? 4 : 3;
        int32_t blend = blend_of(fc.blend);
        // Faces sit at fixed places of four vertices, triangles included: face 5 starts at 20.
        // These numbers point into the face pool and not into f->main.vertices, so the mesh flag
        // has to keep them out of polygon batches.
        uint32_t first = num * 4;
        if (slots) {
            int32_t lo = (int32_t)num * 4, hi = lo + 4;
            // Widens the half-open range of written slots: face 5 gives [20, 24), and face 2 after
            // it gives [8, 24). Slots in between may belong to faces not drawn this frame.
            if (f->face_hi <= f->face_lo) {
                f->face_lo = lo;
                f->face_hi = hi;
            } else {
                f->face_lo = lo < f->face_lo ? lo : f->face_lo;
                f->face_hi = hi > f->face_hi ? hi : f->face_hi;
            }
        }
        if (painter) {
            float z = order_z(f);
            for (int i = 0; i < 4; i++) f->face_depth[first + i] = z;
            bool textured = fc.kind != 0;
            uint8_t classes = fc.texture == TARN_TEX_PICTURE ? (uint8_t)TARN_TEXELS_ALL : fc.classes;
            int32_t key = fc.atlas ? TARN_GPU_ATLAS : fc.draw_key;
            // Only faces that are blended, have clear texels or have nothing to draw need the full
            // split. The rest go straight to the main stream, where draw_key equals `key` because
            // blend is 0.
            if (blend != 0 || (textured && ((classes & TARN_TEXELS_CLEAR) ||
                                            !(classes & (TARN_TEXELS_OPAQUE | TARN_TEXELS_FLAGGED)))))
                order_indices(f, first, corners, classes, textured, blend, blend, key, key, fc.kind, 1);
            else
                main_add(&f->main, first, corners, fc.draw_key, 0, fc.kind, 1);
        } else if (f->depth_mode == 3) {
            // The slot holds a bias here and not a finished depth; a face without its own depth
            // gets 0 and uses up no step.
            float z = fc.own_depth ? step_of(f) : 0.0f;
            for (int i = 0; i < 4; i++) f->face_depth[first + i] = z;
            main_add(&f->main, first, corners, fc.draw_key, blend | (fc.own_depth ? TARN_GPU_OWN_DEPTH : 0), fc.kind,
                     1);
        } else {
            int32_t mode = blend | (f->depth_mode == 2 && fc.own_depth ? TARN_GPU_OWN_DEPTH : 0);
            main_add(&f->main, first, corners, fc.draw_key, mode, fc.kind, 1);
        }
    }
}

void tarn_gpu_frame_rect(tarn_gpu_frame *f, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t rgb) {
    if (!f || w <= 0 || h <= 0) return;
    // Clips to the frame in 64 bits, so x + w cannot overflow: x = -4 with w = 10 leaves columns 0
    // to 5. The fields are 16 bits wide, so the frame size has to fit them.
    int64_t x0 = x > 0 ? x : 0, y0 = y > 0 ? y : 0;
    int64_t x1 = (int64_t)x + w < f->width ? (int64_t)x + w : f->width;
    int64_t y1 = (int64_t)y + h < f->height ? (int64_t)y + h : f->height;
    if (x1 <= x0 || y1 <= y0) return;
    tarn_gpu_rect r = {(uint16_t)x0, (uint16_t)y0, (uint16_t)(x1 - x0), (uint16_t)(y1 - y0), rgb};
    // Once the frame is marked ended, rectangles collect in a list of their own, leaving the first
    // list unchanged.
    if (f->ended)
        rect_append(&f->late_rects, &f->late_rect_count, &f->late_rect_cap, r);
    else
        rect_append(&f->rects, &f->rect_count, &f->rect_cap, r);
}

// Adds the rectangle as geometry in the main stream at the depth f->quad_depth. Unlike
// tarn_gpu_frame_rect it neither clips nor rejects empty sizes.
void tarn_gpu_frame_quad(tarn_gpu_frame *f, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t rgb) {
    if (!f) return;
    tarn_gpu_stream *s = &f->main;
    if (!stream_room(s, 4, 6)) return;
    float xs[4] = {(float)x, (float)x + (float)w, (float)x + (float)w, (float)x};
    float ys[4] = {(float)y, (float)y, (float)y + (float)h, (float)y + (float)h};
    uint32_t first = (uint32_t)s->vertex_count;
    for (int i = 0; i < 4; i++) {
        tarn_gpu_vertex &v = s->vertices[s->vertex_count + i];
        // Zeroing sets u, v, the palette row and w to 0, which addresses the single flat texel
        // without perspective.
        memset(&v, 0, sizeof v);
        v.x = xs[i];
        v.y = ys[i];
        v.z = f->quad_depth;
        v.r = (uint8_t)(rgb >> 16);
        v.g = (uint8_t)(rgb >> 8);
        v.b = (uint8_t)rgb;
        v.tex = f->flat_tex;
    }
    s->vertex_count += 4;
    main_add(s, first, 4, TARN_GPU_ATLAS, 0, 0, 0);
}

void tarn_gpu_frame_flat_rect(tarn_gpu_frame *f, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t rgb) {
    if (!f || w <= 0 || h <= 0) return;
    // tarn_gpu_frame_quad writes to f->main only, so the two streams trade places around the call.
    // Both swaps must stay paired, with no return between them.
    std::swap(f->flat, f->main);
    tarn_gpu_frame_quad(f, x, y, w, h, rgb);
    std::swap(f->flat, f->main);
}

// Takes one texel and one palette row of the atlas for untextured drawing and fills `row` for the
// caller to upload. Every entry is the same, so the texel's index does not matter. Emptying the
// atlas gives the place up, so this has to run again afterwards.
int tarn_gpu_frame_flat_place(tarn_gpu_frame *f, tarn_gpu_atlas *a, uint8_t row[1024]) {
    if (!f || !a || !row || a->used_rows >= a->rows) return 0;
    int32_t x = 0, y = 0;
    if (!tarn_gpu_shelves_place(&a->shelves, a->width, a->height, 1, 1, &x, &y)) return 0;
    memset(row, 128, 1024);
    f->flat_tex = {(uint16_t)x, (uint16_t)y, 1, 1, (uint16_t)a->used_rows, 1, TARN_GPU_INDEXED, 0};
    a->used_rows++;
    return 1;
}

// Frees the three vertex streams but keeps the lists, rectangles and face depths. The streams grow
// again from nothing on next use.
void tarn_gpu_frame_trim(tarn_gpu_frame *f) {
    if (!f) return;
    tarn_gpu_stream_free(&f->main);
    tarn_gpu_stream_free(&f->screen);
    tarn_gpu_stream_free(&f->flat);
}

// The texture table and the atlas are not freed here; the final memset only drops the frame's
// pointers to them.
void tarn_gpu_frame_free(tarn_gpu_frame *f) {
    if (!f) return;
    tarn_gpu_frame_trim(f);
    list_free(&f->holes);
    list_free(&f->blended);
    tarn_free(f->rects);
    tarn_free(f->late_rects);
    tarn_free(f->face_depth);
    memset(f, 0, sizeof *f);
}

// Reverses the order of whole triangles but keeps the corners within each, so their winding stays:
// 0 1 2 3 4 5 becomes 3 4 5 0 1 2. Fewer than two triangles need no work.
void tarn_gpu_triangles_reverse(uint32_t *idx, int32_t count) {
    if (!idx || count < 4) return;
    int32_t t = count / 3;
    for (int32_t i = 0, j = t - 1; i < j; i++, j--)
        for (int k = 0; k < 3; k++) std::swap(idx[3 * i + k], idx[3 * j + k]);
}

static int tarn_gpu_list_add(tarn_gpu_list *l, uint32_t first, int32_t count, int32_t texture, int32_t mode,
                             int32_t kind, int32_t mesh) {
    if (!l || (count != 3 && count != 6)) return 0;
    if (!grow(&l->indices, &l->index_cap, (int64_t)l->index_count + count, 6144)) return 0;
    int32_t at = l->index_count;
    put_tris(l->indices + at, first, count == 6 ? 4 : 3);
    if (!add_batch(&l->batches, &l->batch_count, &l->batch_cap, 64, texture, mode, at, count, kind, mesh, true))
        return 0;
    l->index_count += count;
    return 1;
}

void tarn_gpu_stream_free(tarn_gpu_stream *s) {
    if (!s) return;
    tarn_free(s->vertices);
    tarn_free(s->indices);
    tarn_free(s->batches);
    memset(s, 0, sizeof *s);
}

int tarn_gpu_shelves_place(tarn_gpu_shelves *sh, int32_t aw, int32_t ah, int32_t w, int32_t h, int32_t *x,
                           int32_t *y) {
    if (!sh || w <= 0 || h <= 0 || w > aw || h > ah) return 0;
    int32_t best = -1;
    // Caps the height wasted on a shelf: for h = 32 the limit is 32 + 8 + 8 = 48, so a small
    // texture does not use up a tall shelf.
    int64_t limit = (int64_t)h + h / 4 + 8;
    for (int32_t i = 0; i < sh->count; i++) {
        const tarn_gpu_shelf &s = sh->shelves[i];
        if (s.height < h || s.height > limit || (int64_t)s.fill + w > aw) continue;
        // The lowest shelf that fits wins, and the earliest among equals.
        if (best < 0 || s.height < sh->shelves[best].height) best = i;
    }
    if (best >= 0) {
        tarn_gpu_shelf &s = sh->shelves[best];
        if (x) *x = s.fill;
        if (y) *y = s.y;
        s.fill += w;
        return 1;
    }
    // New shelves are rounded up to a multiple of 8, 33 becoming 40, so that textures of slightly
    // different heights can share one.
    int64_t sh_h = ((int64_t)h + 7) / 8 * 8;
    if ((int64_t)sh->total + sh_h > ah) return 0;
    if (!grow(&sh->shelves, &sh->capacity, (int64_t)sh->count + 1, 64)) return 0;
    sh->shelves[sh->count++] = {sh->total, (int32_t)sh_h, w};
    if (x) *x = 0;
    if (y) *y = sh->total;
    sh->total += (int32_t)sh_h;
    return 1;
}

int tarn_gpu_atlas_put(tarn_gpu_atlas *a, tarn_gpu_tex *t) {
    if (!a || !t) return 0;
    // Palette rows are checked before the shelves, so a texture whose rows do not fit takes no
    // shelf space.
    bool rows_fit = t->rows >= 0 && (int64_t)a->used_rows + t->rows <= a->rows;
    int32_t x = 0, y = 0;
    if (rows_fit && tarn_gpu_shelves_place(&a->shelves, a->width, a->height, t->width, t->height, &x, &y)) {
        t->in_atlas = 1;
        t->atlas_x = x;
        t->atlas_y = y;
        t->atlas_row = a->used_rows;
        t->atlas_rows = t->rows;
        a->used_rows += t->rows;
        return 1;
    }
    // Records what ran out, and only if that dimension may still grow;
    // tarn_gpu_frame_wants_rebuild reads these flags. They stay until the atlas is emptied.
    a->full = 1;
    if (!rows_fit)
        a->want_rows = a->rows < a->max_rows ? 1 : 0;
    else
        a->want_taller = a->height < a->max_height ? 1 : 0;
    return 0;
}

// Forgets all placements but keeps the shelf array for reuse. The textures' own in_atlas fields
// are not touched; the raised epoch is the sign that they are out of date.
void tarn_gpu_atlas_empty(tarn_gpu_atlas *a) {
    if (!a) return;
    a->want_taller = a->want_rows = 0;
    a->shelves.count = 0;
    a->shelves.total = 0;
    a->used_rows = 0;
    a->lost = 0;
    a->full = 0;
    a->cleared = 1;
    a->epoch++;
}

void tarn_gpu_atlas_free(tarn_gpu_atlas *a) {
    if (!a) return;
    tarn_free(a->shelves.shelves);
    a->shelves = {};
}

// Refreshes the texel classes kept for painter's order after texels in the rectangle changed. Both
// calls receive the counter that tarn_gpu_frame_texel_gen reports.
void tarn_gpu_tex_keep(tarn_gpu_atlas *a, tarn_gpu_tex *t, const tarn_texture *texture, int32_t x, int32_t y,
                       int32_t w, int32_t h, int refresh_palette) {
    if (!a || !t || !texture) return;
    if (refresh_palette) tarn_texels_palette(&t->texels, texture, t->rows, &a->texel_gen);
    tarn_texels_cells(&t->texels, texture, t->width, t->height, t->rows, x, y, w, h, &a->texel_gen);
}

// The caller owns the returned block; null means no indexed palette or no memory.
uint8_t *tarn_gpu_palette_rgba(const tarn_texture *t) {
    if (!t || t->kind != TARN_TEXTURE_INDEXED || !t->palettes || t->palette_count == 0) return nullptr;
    size_t n = (size_t)t->palette_count * TARN_PALETTE_COLOURS;
    uint8_t *out = (uint8_t *)tarn_alloc(n * 4);
    if (!out) return nullptr;
    for (size_t i = 0; i < n; i++) {
        uint16_t c = t->palettes[i];
        uint32_t r = c & 31, g = (c >> 5) & 31, b = (c >> 10) & 31;
        uint8_t *d = out + i * 4;
        // Five bits widen to eight by repeating the top ones, so 31 becomes 255 and 16 becomes
        // 132.
        d[0] = (uint8_t)(r << 3 | r >> 2);
        d[1] = (uint8_t)(g << 3 | g >> 2);
        d[2] = (uint8_t)(b << 3 | b >> 2);
        // Alpha carries the class: the word 0 is clear, bit 15 gives 255 and other colours give
        // 128. Black with bit 15 set (0x8000) is therefore not clear.
        d[3] = c == 0 ? 0 : ((c & 0x8000) ? 255 : 128);
    }
    return out;
}

uint8_t *tarn_gpu_direct_rgba(const tarn_texture *t) {
    if (!t || t->kind != TARN_TEXTURE_RGBA || !t->pixels) return nullptr;
    size_t n = (size_t)t->width * t->height;
    // An empty texture still gets one byte, so that null keeps meaning failure.
    uint8_t *out = (uint8_t *)tarn_alloc(n ? n * 4 : 1);
    if (!out) return nullptr;
    memcpy(out, t->pixels, n * 4);
    for (size_t i = 0; i < n; i++) {
        uint8_t &a = out[i * 4 + 3];
        // Brings direct texels to the palette's alpha scheme: 0 stays clear, 254 marks a flagged
        // texel and becomes 255, and any other value becomes 128.
        a = a == 0 ? 0 : (a == 254 ? 255 : 128);
    }
    return out;
}

// Turns the converted alpha back in place: 255 to 254, and other values except 0 to 255. Source
// alphas other than 0, 254 and 255 do not survive the round trip: 100 becomes 128 and then 255.
void tarn_gpu_direct_alpha_back(uint8_t *rgba, uint64_t count) {
    if (!rgba) return;
    for (uint64_t i = 0; i < count; i++) {
        uint8_t &a = rgba[i * 4 + 3];
        a = a == 0 ? 0 : (a == 255 ? 254 : 255);
    }
}
