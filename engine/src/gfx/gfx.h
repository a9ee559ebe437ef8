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
int tarn_gfx_flat_layer(const tarn_gfx *gfx);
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
// Raised whenever GPU-mesh state is dropped (attach, detach).
uint32_t tarn_gfx_mesh_epoch(const tarn_gfx *gfx);
