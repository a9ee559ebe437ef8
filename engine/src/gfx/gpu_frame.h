// The CPU-side description of one GPU frame, shared by the OpenGL and the Vulkan back end: vertex,
// index and batch streams built from the front's sorted polygons, GPU-mesh faces, rectangles and
// the two layers; in painter's order the three index lists by texel content; the shelf packer and
// atlas bookkeeping; the palette and direct-colour conversions. The back end owns the record,
// resets it at its begin, reads the arrays when it draws and frees it with itself. Arrays grow on
// demand and never shrink during play; a growth that fails drops only the element being added.
// Main thread only.
#pragma once
#include <cstdint>

#include "gfx/gfx.h"
#include "gfx/texels.h"

// Batch textures besides texture ids.
constexpr int32_t TARN_GPU_ATLAS = -32;
constexpr int32_t TARN_GPU_PICTURE = -16;

// Batch mode bits above the blend value.
enum : int32_t {
    TARN_GPU_ONCE = 0x100,
    TARN_GPU_OWN_DEPTH = 0x200,
    TARN_GPU_LATE = 0x400,
    TARN_GPU_HOLES_OF_SEMI = 0x800,
};

// Texture kinds on the GPU.
enum : int32_t { TARN_GPU_NONE = 0, TARN_GPU_INDEXED = 1, TARN_GPU_DIRECT = 2 };

// The texture block of a vertex: its place in its image and its palette rows.
struct tarn_gpu_texinfo {
    uint16_t x, y, width, height;
    uint16_t pal_base, pal_rows, kind, scene;
};

// The vertex both back ends feed to their programs (48 bytes).
struct tarn_gpu_vertex {
    float x, y, z;
    float u, v;
    float row;
    uint8_t r, g, b, shaded;
    float w;
    tarn_gpu_texinfo tex;
};
static_assert(sizeof(tarn_gpu_vertex) == 48, "the vertex layout is fixed");

struct tarn_gpu_batch {
    int32_t texture;  // texture id, TARN_GPU_ATLAS or TARN_GPU_PICTURE
    int32_t mode;     // blend value | mode bits
    int32_t first;    // first index
    int32_t count;    // indices
    int32_t kind;     // 0 untextured, 1 indexed, 2 direct (of the batch's first polygon)
    int32_t mesh;     // 1 for GPU-mesh faces
    int32_t flat;     // 1 when every polygon of the batch is untextured (the flat texel only)
};

struct tarn_gpu_stream {
    tarn_gpu_vertex *vertices;
    int32_t vertex_count, vertex_cap;
    uint32_t *indices;
    int32_t index_count, index_cap;
    tarn_gpu_batch *batches;
    int32_t batch_count, batch_cap;
};

struct tarn_gpu_list {
    uint32_t *indices;
    int32_t index_count, index_cap;
    tarn_gpu_batch *batches;
    int32_t batch_count, batch_cap;
};

struct tarn_gpu_rect {
    uint16_t x, y, width, height;
    uint32_t rgb;
};

// One texture as a back end holds it; the back ends keep a table of them by id - 1.
struct tarn_gpu_tex {
    int32_t width, height, rows;
    int32_t kind;  // TARN_GPU_NONE, TARN_GPU_INDEXED, TARN_GPU_DIRECT
    uint8_t in_atlas;
    int32_t atlas_x, atlas_y, atlas_row, atlas_rows;
    tarn_texels texels;
};

struct tarn_gpu_shelf {
    int32_t y, height, fill;
};

struct tarn_gpu_shelves {
    tarn_gpu_shelf *shelves;
    int32_t count, capacity;
    int32_t total;  // sum of shelf heights
};

struct tarn_gpu_atlas {
    int32_t width, height, rows, max_height, max_rows;
    uint8_t want_taller, want_rows, cleared;
    tarn_gpu_shelves shelves;
    int32_t used_rows;
    int64_t lost;  // texels of released atlas textures
    uint8_t full;
    int32_t epoch;      // raised by every emptying and by the back end at every texture record change
    int32_t texel_gen;  // the texel summaries' shared counter
};

// One GPU-mesh face as the front keeps it beside its record.
struct tarn_gpu_face {
    int32_t texture;   // texture id, 0 untextured
    int32_t draw_key;  // batch texture
    uint8_t blend;
    uint8_t kind;
    uint8_t corners;  // 3, or 4 for a quad
    uint8_t own_depth;
    uint8_t unplaced;
    uint8_t atlas;
    uint8_t classes;  // texel summary, 7 when nothing better is known
    uint8_t spare;
    int32_t summary_gen;  // the texture generation the summary was made for
};

struct tarn_gpu_frame {
    int32_t width, height;
    int32_t depth_mode;
    int32_t clear;
    uint8_t ended;
    uint8_t scene;
    uint8_t flip_reads;
    tarn_gpu_stream main, screen, flat;
    int32_t screen_width, screen_height;
    int32_t flat_width, flat_height;
    tarn_gpu_rect *rects;
    int32_t rect_count, rect_cap;
    tarn_gpu_rect *late_rects;
    int32_t late_rect_count, late_rect_cap;
    float quad_depth;
    tarn_gpu_texinfo tex;
    tarn_gpu_texinfo flat_tex;
    uint8_t meshes_drawn;
    uint8_t meshes_original;
    uint8_t ordered_ok;
    uint8_t effect_on;
    int32_t order;  // 0 undecided, 1 painter's order through the depth buffer, 2 plain
    uint8_t layer;
    int32_t order_count;
    int32_t step_count;
    tarn_gpu_list holes, blended;
    float *face_depth;
    int32_t face_depth_cap;
    int32_t face_lo, face_hi;
    tarn_texel_memo memo[TARN_TEXEL_MEMO_SLOTS];
    // Set by the back end: its texture table (records of `texture_size` bytes that begin with a
    // tarn_gpu_tex, id - 1 the index) and its atlas, which the front reads for rebuilds and
    // generations.
    tarn_gpu_tex *textures;
    int32_t texture_count, texture_size;
    tarn_gpu_atlas *atlas;
};

// Values of `order`.
enum : int32_t { TARN_GPU_UNDECIDED = 0, TARN_GPU_ORDERED = 1, TARN_GPU_PLAIN = 2 };

// The texture table's entry of an id, or null.
tarn_gpu_tex *tarn_gpu_frame_tex(tarn_gpu_frame *frame, tarn_texture_id id);
// The atlas's epoch (0 without an atlas), and its texel generation (-1 while no summaries are kept:
// without an atlas or while painter's order is not allowed).
int32_t tarn_gpu_frame_tex_gen(const tarn_gpu_frame *frame);
int32_t tarn_gpu_frame_texel_gen(const tarn_gpu_frame *frame);
// The atlas could not place a texture and holds freed space or may grow: the front rebuilds it.
int tarn_gpu_frame_wants_rebuild(const tarn_gpu_frame *frame);

void tarn_gpu_frame_begin(tarn_gpu_frame *frame, uint32_t clear_rgb);
void tarn_gpu_frame_poly(tarn_gpu_frame *frame, const tarn_poly *p, const tarn_gpu_tex *tex);
void tarn_gpu_frame_layer_poly(tarn_gpu_frame *frame, tarn_gpu_stream *stream, const tarn_poly *p,
                               const tarn_gpu_tex *tex);
// Fills a face's texture block (the aTex and aPal halves of a vertex) and its entry; 0 when the
// face's texture is not on the GPU.
int tarn_gpu_frame_mesh_place(tarn_gpu_frame *frame, const tarn_gpu_tex *tex, tarn_gpu_face *face,
                              uint16_t place[4], uint16_t palette[4]);
void tarn_gpu_frame_mesh_faces(tarn_gpu_frame *frame, const tarn_gpu_face *faces, int32_t face_count,
                               const uint32_t *numbers, int32_t n);
void tarn_gpu_frame_rect(tarn_gpu_frame *frame, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t rgb);
void tarn_gpu_frame_quad(tarn_gpu_frame *frame, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t rgb);
void tarn_gpu_frame_flat_rect(tarn_gpu_frame *frame, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t rgb);
int tarn_gpu_frame_flat_place(tarn_gpu_frame *frame, tarn_gpu_atlas *atlas, uint8_t row[1024]);
void tarn_gpu_frame_trim(tarn_gpu_frame *frame);
void tarn_gpu_frame_free(tarn_gpu_frame *frame);

void tarn_gpu_triangles_reverse(uint32_t *indices, int32_t count);

void tarn_gpu_stream_free(tarn_gpu_stream *s);

int tarn_gpu_shelves_place(tarn_gpu_shelves *shelves, int32_t atlas_w, int32_t atlas_h, int32_t w, int32_t h,
                           int32_t *x, int32_t *y);
int tarn_gpu_atlas_put(tarn_gpu_atlas *atlas, tarn_gpu_tex *tex);
void tarn_gpu_atlas_empty(tarn_gpu_atlas *atlas);
void tarn_gpu_atlas_free(tarn_gpu_atlas *atlas);
void tarn_gpu_tex_keep(tarn_gpu_atlas *atlas, tarn_gpu_tex *tex, const tarn_texture *texture, int32_t x, int32_t y,
                       int32_t w, int32_t h, int refresh_palette);

uint8_t *tarn_gpu_palette_rgba(const tarn_texture *texture);
uint8_t *tarn_gpu_direct_rgba(const tarn_texture *texture);
void tarn_gpu_direct_alpha_back(uint8_t *rgba, uint64_t count);
