// The renderer front: the one drawing interface of the engine. Callers upload textures and submit
// console-style polygons, tiles, rectangles and flat-layer drawing between tarn_gfx_begin and
// tarn_gfx_end; the front clips, culls, depth-keys and sorts them and, at the frame's end, hands them
// to the attached GPU back end or draws them with its own software rasteriser in the console's look.
// A front belongs to the thread that drives its frames; only the rasteriser's bands run elsewhere,
// and only inside tarn_gfx_end. Every call accepts a null front and does nothing or answers 0.
#pragma once
#include <cstdint>
#include <cstdio>

#include "format/texture.h"

struct tarn_gfx;
struct tarn_gl;
struct tarn_vk;

// A registered texture: slot number + 1; 0 is none. In a polygon, -16 is the previous frame's picture.
typedef int32_t tarn_texture_id;
constexpr tarn_texture_id TARN_TEX_PICTURE = -16;

// The polygon record a caller fills; the front copies it.
struct tarn_poly {
    int32_t n;  // corner count, 3 or 4; quads follow the outline (0 top left, 1 top right, ...)
    float x[4], y[4];  // drawing-space units
    float u[4], v[4];  // texels (for the picture, drawing-space units in it)
    float w[4];        // clip-space w for the GPU; used only when every corner's is above 0
    uint8_t r[4], g[4], b[4];  // 128 leaves a texel unchanged
    int32_t depth[4];          // console depth units, larger = farther
    float view_depth[4];       // view-space depth under the enhanced projection
    tarn_texture_id tex;
    uint32_t palette;  // palette row of an indexed texture
    int32_t blend;     // 0 opaque, 1 B+F, 2 B-F, 3 B+F/4, 5 (B+F)/2; others draw opaque
    uint8_t double_sided;
    uint8_t winding;
    uint8_t once;       // a pixel is drawn at most once by the frame's polygons that carry it
    uint8_t own_depth;  // drawn at its own depth in the refined depth modes
    uint8_t late_pass;  // set by the front only
    uint8_t has_depth;  // explicit_depth replaces the mean corner depth
    float explicit_depth;
};

// Textured, or its corners' colours differ: only such polygons are dithered.
int tarn_poly_shaded(const tarn_poly *p);

// Depth modes.
enum tarn_depth_mode : int32_t {
    TARN_DEPTH_SORT = 0,
    TARN_DEPTH_BUFFER = 1,
    TARN_DEPTH_REFINED = 2,
    TARN_DEPTH_REFINED_ENHANCED = 3,
};

// Draw groups: 0..9, -1 none.
enum { TARN_GFX_GROUPS = 10 };
extern const char *const tarn_gfx_group_names[TARN_GFX_GROUPS];

// One draw group's measurement in one frame (drawing units, before the view scale).
struct tarn_gfx_bounds {
    int32_t corners;
    float min_x, min_y, max_x, max_y;
    double sum_x, sum_y;
};

// The polygon dump: open this stream to get a "G" line per group change and a "P" line per polygon.
extern FILE *tarn_gfx_poly_dump;
// Set by the scene before each face so that the dump names it; the front only prints them.
extern int32_t tarn_gfx_dump_tag;
extern int32_t tarn_gfx_dump_face[3];
extern int32_t tarn_gfx_dump_col[4];

// Frames and drawing space.
tarn_gfx *tarn_gfx_create(int32_t width, int32_t height);
void tarn_gfx_destroy(tarn_gfx *gfx);
// A number no other front of the process has had or will have (0 for null): what caches of
// uploaded textures are keyed by, since a new front may reuse a destroyed one's address.
uint64_t tarn_gfx_serial(const tarn_gfx *gfx);
void tarn_gfx_resize(tarn_gfx *gfx, int32_t width, int32_t height);
void tarn_gfx_set_depth_mode(tarn_gfx *gfx, int32_t mode);
int32_t tarn_gfx_depth_mode(const tarn_gfx *gfx);
void tarn_gfx_set_ps1_colour(tarn_gfx *gfx, int on);
int tarn_gfx_ps1_colour(const tarn_gfx *gfx);
void tarn_gfx_set_dither(tarn_gfx *gfx, int on);
void tarn_gfx_begin(tarn_gfx *gfx, uint32_t clear_rgb);
void tarn_gfx_end(tarn_gfx *gfx);
int32_t tarn_gfx_pixel_width(const tarn_gfx *gfx);
int32_t tarn_gfx_pixel_height(const tarn_gfx *gfx);
int32_t tarn_gfx_width(const tarn_gfx *gfx);
int32_t tarn_gfx_height(const tarn_gfx *gfx);
int32_t tarn_gfx_origin_x(const tarn_gfx *gfx);
int32_t tarn_gfx_origin_y(const tarn_gfx *gfx);
int32_t tarn_gfx_view_top(const tarn_gfx *gfx);
int32_t tarn_gfx_view_bottom(const tarn_gfx *gfx);
void tarn_gfx_set_view(tarn_gfx *gfx, int32_t width, int32_t height);
void tarn_gfx_set_view_y0(tarn_gfx *gfx, int32_t y0);
void tarn_gfx_set_group(tarn_gfx *gfx, int32_t group);
// Measuring only: submitted polygons are measured into their groups and go no further. It stays
// on over frames until turned off, so a caller can measure whole frames drawn by others.
void tarn_gfx_set_measure_only(tarn_gfx *gfx, int on);
int tarn_gfx_measured(const tarn_gfx *gfx, int32_t group, tarn_gfx_bounds *out);
uint32_t tarn_gfx_frame(const tarn_gfx *gfx);

// Polygons.
void tarn_gfx_submit(tarn_gfx *gfx, const tarn_poly *p);
void tarn_gfx_submit_front(tarn_gfx *gfx, const tarn_poly *p);
void tarn_gfx_tile(tarn_gfx *gfx, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t rgb, int32_t depth,
                   int32_t blend);
int tarn_gfx_culled(const tarn_gfx *gfx, const tarn_poly *p);
int tarn_gfx_offscreen(const tarn_gfx *gfx, const tarn_poly *p);
// 1 when tarn_gfx_submit would drop the polygon without using it (corners not finite, wholly
// outside a clip window, over the size limit, facing away); it only reads the renderer's settings,
// so emission workers may call it while the calling thread submits.
int tarn_gfx_submit_drops(const tarn_gfx *gfx, const tarn_poly *p);
void tarn_gfx_set_clip_y(tarn_gfx *gfx, int32_t y0, int32_t y1);
void tarn_gfx_set_clip_x(tarn_gfx *gfx, int32_t x0, int32_t x1);
void tarn_gfx_set_scene(tarn_gfx *gfx, int on);

// Textures.
tarn_texture_id tarn_gfx_upload_texture(tarn_gfx *gfx, tarn_texture *texture);
tarn_texture_id tarn_gfx_upload_tim(tarn_gfx *gfx, const uint8_t *bytes, size_t size);
tarn_texture *tarn_gfx_texture(tarn_gfx *gfx, tarn_texture_id id);
void tarn_gfx_free_texture(tarn_gfx *gfx, tarn_texture_id id);
int tarn_gfx_texture_copy_block(tarn_gfx *gfx, tarn_texture_id id, int32_t sx, int32_t sy, int32_t dx, int32_t dy,
                                int32_t w, int32_t h);
int tarn_gfx_texture_write_block(tarn_gfx *gfx, tarn_texture_id id, int32_t x, int32_t y, const uint8_t *src,
                                 int32_t src_step, int32_t w, int32_t h);
int tarn_gfx_texture_clut_row(tarn_gfx *gfx, tarn_texture_id id, uint32_t row, uint16_t *out, int32_t count);
int tarn_gfx_texture_set_clut_row(tarn_gfx *gfx, tarn_texture_id id, uint32_t row, const uint16_t *colours,
                                  int32_t count);
int tarn_gfx_texture_revert(tarn_gfx *gfx, tarn_texture_id id);

// Flat layer, screen layer and rectangles.
void tarn_gfx_set_flat_layer(tarn_gfx *gfx, int32_t width, int32_t height);
int tarn_gfx_flat_begin(tarn_gfx *gfx);
void tarn_gfx_flat_end(tarn_gfx *gfx);
void tarn_gfx_unit_pixels(const tarn_gfx *gfx, float *x, float *y);
void tarn_gfx_draw_rect(tarn_gfx *gfx, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t rgb);
int tarn_gfx_screen_begin(tarn_gfx *gfx, int32_t width, int32_t height);
void tarn_gfx_screen_end(tarn_gfx *gfx);
int tarn_gfx_screen_layer(const tarn_gfx *gfx);
int tarn_gfx_ended(const tarn_gfx *gfx);
int32_t tarn_gfx_late_polys(const tarn_gfx *gfx);

// Back ends and read-back. Pixels are 0xAARRGGBB words, rows top to bottom.
const uint32_t *tarn_gfx_pixels(tarn_gfx *gfx);
const uint32_t *tarn_gfx_present_pixels(tarn_gfx *gfx, int32_t *width, int32_t *height);
int tarn_gfx_read_rect(tarn_gfx *gfx, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t *out);
void tarn_gfx_release_readback(tarn_gfx *gfx);
void tarn_gfx_load_pixels(tarn_gfx *gfx, const uint32_t *source);
void tarn_gfx_attach_gl(tarn_gfx *gfx, tarn_gl *gl);
void tarn_gfx_attach_vk(tarn_gfx *gfx, tarn_vk *vk);
tarn_gl *tarn_gfx_gl(const tarn_gfx *gfx);
tarn_vk *tarn_gfx_vk(const tarn_gfx *gfx);
int tarn_gfx_load_begin(tarn_gfx *gfx);
int tarn_gfx_load_wait(tarn_gfx *gfx);
int tarn_gfx_load_done(tarn_gfx *gfx);
int32_t tarn_gfx_max_frame(const tarn_gfx *gfx);

// GPU meshes. The scene registers a mesh's faces once as records and, each frame, sets its rows
// and lists the faces to draw; the back end's mesh program places, projects and lights them.
// A face record: 32 words as eight groups of four; where a word holds two signed 16-bit halves,
// the low half comes first. Words 0-7: corners 0..3 as (x, y) and (z, node); 8-15: their normals
// as (nx, ny) and (nz, lighting node); 16-19: colour bytes r, g, b and squarings; 20-23: texels
// (u, v); 24-27: the texture's place, written by the front; 28: (face node, palette row); 29:
// corner count in byte 0, flags in byte 1. Node numbers are the mesh's own, 0 .. its nodes - 1.
struct tarn_mesh_rec {
    uint32_t w[32];
};
enum : uint8_t {
    TARN_MESH_DOUBLE = 1,
    TARN_MESH_LIT = 2,
    TARN_MESH_BIAS = 4,
    TARN_MESH_SHADED = 8,
    TARN_MESH_REC_VARY = 16,
    TARN_MESH_BASE_VARY = 32,
    TARN_MESH_COLOUR = 64,
};
// The caller's description of one face.
struct tarn_gfx_mesh_face {
    int32_t texture;  // 0 untextured
    uint8_t blend;
    uint8_t corners;  // 3 a triangle, any other value a quad
    uint8_t own_depth;
    uint8_t spare;
};
// One node of a mesh for a frame.
struct tarn_gfx_mesh_node {
    uint32_t matrix[12];  // three rows of four words: rotation and translation
    int16_t light[9];     // the light matrix, row by row
    uint8_t spare[2];
    int32_t ir0;  // the depth cue
    uint8_t hidden;
    uint8_t spare2[3];
};
// One mesh's look for a frame.
struct tarn_mesh_look {
    int32_t kind;  // 1 the console's integer transform, else the float transform
    int32_t h;     // projection distance
    int32_t x_shift;
    float near_plane;
    uint8_t lit;
    uint8_t spare[3];
    int32_t light_model;
    int16_t light_colour[9];
    uint8_t back[3];
    uint8_t colour[3];
};
static_assert(sizeof(tarn_gfx_mesh_face) == 8 && sizeof(tarn_gfx_mesh_node) == 76 && sizeof(tarn_mesh_look) == 48,
              "the mesh records' sizes are fixed");

int tarn_gfx_mesh_capable(const tarn_gfx *gfx);
// The mesh's number (1..16), or 0: no capable back end, 16 meshes, more than 336 nodes in all, a
// node outside the mesh's own, or no memory.
int32_t tarn_gfx_mesh_create(tarn_gfx *gfx, const tarn_mesh_rec *records, const tarn_gfx_mesh_face *faces,
                             int32_t face_count, int32_t node_count);
void tarn_gfx_mesh_frame(tarn_gfx *gfx, int32_t mesh, const tarn_mesh_look *look, const tarn_gfx_mesh_node *nodes);
// One palette row per face of the mesh.
void tarn_gfx_mesh_rows(tarn_gfx *gfx, int32_t mesh, const uint16_t *rows);
// Lists faces (numbers within the mesh) to draw this frame at their depths; own-depth flags may be null.
void tarn_gfx_mesh_faces(tarn_gfx *gfx, int32_t mesh, const uint32_t *faces, const float *depths,
                         const uint8_t *own_depth, int32_t count);
void tarn_gfx_mesh_reset(tarn_gfx *gfx);
// Raised whenever GPU-mesh state is dropped (reset, attach, detach).
uint32_t tarn_gfx_mesh_epoch(const tarn_gfx *gfx);
// Mesh faces handed to the GPU frame by the last frame's end.
uint32_t tarn_gfx_mesh_drawn(const tarn_gfx *gfx);
