// The renderer front's record and the services its modules share inside the gfx room: frame
// lifecycle (gfx.cpp), polygon submission and the depth sort (poly.cpp), the texture registry
// (texture_registry.cpp), the flat layer (flat.cpp) and the software rasteriser (raster.cpp).
// Nothing outside the room includes this header except tests that check the inside directly.
#pragma once
#include <cstdint>

#include "gfx/gfx.h"
#include "util/pool.h"

struct tarn_gpu_frame;
struct tarn_gpu_tex;
struct tarn_gpu_face;
struct tarn_raster_tri;

enum { TARN_MESHES_MAX = 16, TARN_MESH_NODES_MAX = 336 };

// The GPU-mesh pool: every mesh's face records and the frame's uniform rows as they are sent.
struct tarn_mesh_pool {
    tarn_mesh_rec *recs;
    tarn_gpu_face *infos;
    int32_t face_count, face_cap;
    int32_t table[TARN_MESHES_MAX][4];  // first face, face count, first node, node count
    int32_t mesh_count, node_count;
    int32_t changed_first, changed_end;  // records not sent yet
    int32_t tex_gen_seen;
    int32_t summary_gen;  // the texel generation + 1 the summaries were made for; 0 make again
    uint8_t listed, float_transform;
    uint32_t node_rows[3 * TARN_MESH_NODES_MAX][4];
    uint32_t light_rows[3 * TARN_MESH_NODES_MAX][4];
    uint32_t mesh_rows[4 * TARN_MESHES_MAX][4];
    float mesh_floats[2 * TARN_MESHES_MAX][4];
};

// The front's copy of a submitted polygon, with what the software path prepares for it.
struct tarn_gfx_entry {
    tarn_poly poly;
    uint32_t index;        // submission order
    uint8_t flat;          // drawn into the flat layer
    uint8_t flat_nolayer;  // flat-layer drawing while no flat layer exists
    uint8_t ready;         // software path: to be rasterised
    uint8_t scene;
    const tarn_texture *texture;  // software path: what to sample
    const uint32_t *lut;          // software path: the texture's colour table
    int32_t row0, row1;           // software path: floor(min y) - 1, floor(max y) + 1
};

// What the frame's end reads of an entry before it reads the entry itself, kept beside the entries
// in submission order so the serial part of the end walks a small array: set at submission (the
// texture and the ordering flags), then the walk's resolution of the texture.
struct tarn_entry_note {
    int32_t tex;
    uint8_t flat, nolayer, semi;  // the entry's flat and flat_nolayer, and semi-transparent for the buffer order
    uint8_t skip;                 // software path: the walk found nothing to draw
    const tarn_texture *texture;  // software path: what to sample, and its colour table
    const uint32_t *lut;
};

// A texture's state before its first edit since upload or the last revert.
struct tarn_tex_saved {
    uint32_t width, height;  // non-zero: a copy exists
    uint8_t *indices;
    uint16_t *palettes;
};

struct tarn_gl_pending {
    int32_t id, x0, y0, x1, y1;
};

struct tarn_flat_rect {
    int32_t x, y, w, h;
    uint32_t rgb;
};

enum {
    TARN_TEX_EVICTED = 1,  // state bit 0: the back end holds the only copy of the texels
    TARN_GL_PENDING_MAX = 16,
};

struct tarn_gfx {
    uint64_t serial;  // unique over the process: never shared with a destroyed front
    // Frame
    uint32_t *fb;
    int32_t pw, ph;
    uint32_t *depth;
    uint8_t *once;
    uint64_t once_len;
    int32_t depth_mode;
    // Textures
    tarn_texture *tex;
    tarn_tex_saved *saved;
    uint32_t **lut;
    uint8_t *tex_state;
    uint32_t *tex_used;   // last use; for a freed slot, the texture frame it was freed in
    uint32_t *tex_next;   // freed slots waiting to be given out again, oldest first
    uint32_t tex_free_head, tex_free_tail, tex_free_count;
    uint32_t tex_count, tex_cap;
    uint32_t tex_frame;
    uint8_t tex_keep;
    uint64_t evicted_bytes;
    // Polygons
    tarn_gfx_entry *polys;
    uint32_t poly_count, poly_cap;
    tarn_entry_note *notes;  // one a polygon, by submission order
    uint32_t note_cap;
    uint8_t screen_layer;
    tarn_gl_pending pending[TARN_GL_PENDING_MAX];
    int32_t pending_count;
    // Groups
    int32_t group;
    tarn_gfx_bounds bounds[TARN_GFX_GROUPS], last_bounds[TARN_GFX_GROUPS];
    // Order
    uint32_t *sort_scratch, *keys, *entries;
    const uint32_t *drawn;  // the software frame's entries in drawing order, from its end to the next begin
    uint32_t drawn_count;
    uint32_t sort_count, sort_cap;
    // Meshes
    tarn_mesh_pool *meshes;
    uint8_t mesh_bad_logged;
    // Counters
    uint32_t mesh_epoch;
    uint32_t frame;
    uint32_t mesh_drawn;
    uint8_t measure_only;
    // The software frame's clear, made where its pixels are first touched (raster_settle_clear).
    uint8_t clear_pending, clear_depth;
    uint32_t clear_colour;
    // Back ends
    tarn_gl *gl;
    tarn_gpu_frame *gpu;
    tarn_vk *vk;
    tarn_pool *pool;
    int32_t pool_made_for;
    tarn_raster_tri *tris;    // the software frame's triangles, each set up by its first band,
    int32_t (*tri_reach)[2];  // the rows each may reach,
    uint32_t *tri_of;         // which (2 x drawing position + half of its entry) each is,
    uint32_t tri_cap;
    uint32_t tri_gen;  // and the frame's generation of their marks
    double prepare_seconds;  // the last software frame's end: its sort and preparation before the bands
    // Look
    uint8_t ps1_colour, no_dither;
    // Drawing space
    int32_t view_w, view_h;
    uint8_t scaled;
    float scale_x, scale_y;
    int32_t view_top;
    // Flat layer
    int32_t flat_w, flat_h;
    uint8_t into_flat;
    // Clipping
    float clip_y0, clip_y1, clip_x0, clip_x1;
    // Frame flags
    uint8_t flat_nolayer, flat_begun, flat_baked, ended;
    int32_t late_polys;
    uint8_t late_logged;
    // Flat lists
    tarn_poly *flat_polys;
    uint32_t flat_poly_count, flat_poly_cap;
    tarn_flat_rect *flat_rects;
    uint32_t flat_rect_count, flat_rect_cap;
    uint32_t rects_before_end;
    uint32_t *flat_image;
    uint8_t *flat_mask;
    uint64_t flat_image_size;
    int32_t flat_image_w, flat_image_h;
    int32_t *xmap;
    int32_t xmap_n;
    // Last picture
    tarn_texture picture;
    uint8_t picture_used;
    int32_t read[4], prev_read[4];
    uint8_t scene;
};

// The console colour table: row k is dither offset k - 4; entry v is the 8-bit value after the
// offset, cut to 5 bits and widened back. Built by the first tarn_gfx_create.
extern uint8_t tarn_ps1_tab[9][512];

// Target image of one rasterisation: the frame or the flat layer's image.
struct tarn_raster_target {
    uint32_t *pixels;
    int32_t width, height;
    uint32_t *depth;  // null: no depth test
    uint8_t *once;    // null: the once flag has no effect
};

// Rasteriser (raster.cpp).
// The entries order[0..count-1] of gfx->polys into the target, in that order; a null order draws
// the first count entries as they stand.
void draw_software(tarn_gfx *gfx, const tarn_raster_target *target, const uint32_t *order, uint32_t count);
const uint32_t *tex_lut(tarn_gfx *gfx, const tarn_texture *record);
int tex_fetch(tarn_gfx *gfx, tarn_texture_id id, int counted);
// How draw_software splits a target: threads for its pixels (the larger of the target and the
// flat image), then bands; exposed for tests.
int raster_thread_count(const tarn_gfx *gfx, int32_t width, int32_t height);
void raster_bands(int threads, int32_t height, int32_t *rows_per_band, int32_t *jobs);
// Rows first..last of one triangle (corners 0, i, j of the entry) into the target.
void raster_tri(const tarn_gfx *gfx, const tarn_raster_target *target, const tarn_gfx_entry *e, int i, int j,
                int32_t first, int32_t last);
// The software frame's begin only records its clear. The rasteriser's bands make it, each over its
// own rows just before it draws them (so those rows are cleared and drawn while in the core's
// cache, and the clear leaves the thread that submits the picture); whatever else reads or writes
// the frame's pixels, mask or depth first calls this, which makes a clear still pending.
void raster_settle_clear(tarn_gfx *gfx);
// The fast sprite path is allowed (TARN_NO_FAST_SPRITES unset); read once per process.
int raster_fast_allowed(void);

// Registry (texture_registry.cpp).
void tex_send_all(tarn_gfx *gfx);
void tex_fetch_all_evicted(tarn_gfx *gfx);
void tex_evict_idle(tarn_gfx *gfx);
void tex_upload_pending(tarn_gfx *gfx);
void tex_free_all(tarn_gfx *gfx);
void tex_drop_lut(tarn_gfx *gfx, tarn_texture_id id);
tarn_gpu_tex *tex_gpu_entry(tarn_gfx *gfx, tarn_texture_id id);

// Polygons (poly.cpp).
int poly_room(tarn_gfx *gfx, uint32_t need);
// Room for `need` entries in the sort list alone.
int sort_room(tarn_gfx *gfx, uint32_t need);
void poly_end_walk(tarn_gfx *gfx);
// The 32-bit sort key of a depth: ascending keys draw farthest first.
uint32_t depth_key(double depth);
// The permutation of 0..n-1 that puts keys in ascending order, equal keys in their order.
void sort_entries(const uint32_t *keys, uint32_t n, uint32_t *scratch, uint32_t *order);

// GPU meshes (mesh.cpp). Sort entries with the top bit are mesh faces.
int mesh_entry(uint32_t entry);
const tarn_gpu_face *mesh_face(const tarn_gfx *gfx, uint32_t entry);
void mesh_begin(tarn_gfx *gfx);
void mesh_end(tarn_gfx *gfx);
void mesh_drop(tarn_gfx *gfx);
void mesh_free(tarn_gfx *gfx);
// Hands faces (pool numbers) to the GPU frame and counts them as drawn.
void mesh_hand_over(tarn_gfx *gfx, const uint32_t *faces, int32_t n);

// Flat layer (flat.cpp).
void flat_flush(tarn_gfx *gfx);
void flat_bake_in(tarn_gfx *gfx, int later, int32_t x, int32_t y, int32_t w, int32_t h);
void flat_free(tarn_gfx *gfx);
void flat_add_poly(tarn_gfx *gfx, const tarn_poly *p);
