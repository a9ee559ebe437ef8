// A synthetic scene in the console's look for the renderer's tests and benchmark: paletted
// textures with transparent, opaque, semi-transparent and black-with-bit-15 texels, an RGBA
// texture, flat and shaded polygons in every blend mode, the once mask, clip-window sprite cuts,
// polygons that only the depth modes order differently, a palette edit and its revert, a
// polygon sampling the previous frame, and a flat layer with rectangles. Drawn in a 512 x 240
// drawing space over three frames.
#pragma once
#include <cstdint>
#include <vector>

#include "gfx/gfx.h"

namespace tw {

// An axis-aligned quad of one colour (corners 0 top left, clockwise), double-sided.
tarn_poly gfx_quad(float x, float y, float w, float h, uint32_t rgb, int32_t depth);
// An upright textured sprite mapping one texel to one drawing unit from (u0, v0), shade 128.
tarn_poly gfx_sprite(int32_t tex, float x, float y, float w, float h, float u0, float v0, int32_t depth);
// A triangle with one colour per corner, double-sided.
tarn_poly gfx_tri(float x0, float y0, float x1, float y1, float x2, float y2, uint32_t c0, uint32_t c1, uint32_t c2,
                  int32_t depth);
// Uploads an indexed texture of `rows` palette rows (256 colours each); the id.
int32_t gfx_indexed_texture(tarn_gfx *gfx, uint32_t w, uint32_t h, const uint8_t *indices, const uint16_t *palettes,
                            uint32_t rows);

// Makes the scene's textures in `gfx` (once per front).
struct gfx_scene {
    int32_t sprite;  // 32 x 32 indexed, two palette rows
    int32_t rgba;    // 16 x 16 RGBA
};
gfx_scene gfx_scene_textures(tarn_gfx *gfx);

// Draws frame number `frame` (0, 1, 2) of the scene between tarn_gfx_begin and tarn_gfx_end,
// including the drawing after the end.
void gfx_scene_frame(tarn_gfx *gfx, const gfx_scene &scene, int frame);

// The whole run: the console look on, the view and flat layer set, three frames drawn.
void gfx_scene_run(tarn_gfx *gfx, int32_t depth_mode);

// The grid scene: a drawing space equal to the frame (320 x 240 units), whole-pixel corners,
// sprites mapping one texel to one pixel and axis-aligned quads of one shade each, so that every
// renderer in the console's look draws it pixel for pixel alike. A 16 x 16 texture with two palette
// rows (0x0000 transparent, opaque, bit-15 colours and 0x8000), sprites opaque and in blend modes 1
// and 2 at neutral and other shades, quads in blend modes 1 and 2, two overlapping quads under the
// once mask. One frame, depth sort mode, dither as given.
void gfx_grid_run(tarn_gfx *gfx, int dither);
// One 64 x 32 frame in true colour: a 32 x 32 quad of 0x604020 marked as the scene at the left,
// a plain quad of 0x2040a0 beside it (the effect tests' scene).
void gfx_scene_and_plain(tarn_gfx *gfx);
// The movies' way with textures over `frames` 32 x 32 frames: each frame uploads a new one-colour
// texture (indexed or RGBA, 8 to 16 texels a side, in turn), draws it at the top left, reads the
// pixel (2, 2) after the frame's end and frees the texture. The frames that showed another colour
// than their own texture's (the first of them with what it should and did show, 0xRRGGBB), the
// largest id given out and how many frames got an id an earlier frame had.
struct gfx_reuse_result {
    int wrong = 0, first_wrong = -1;
    uint32_t want = 0, got = 0;
    int32_t most = 0;
    int reused = 0;
};
gfx_reuse_result gfx_reuse_run(tarn_gfx *gfx, int frames);
// Two 16 x 16 frames in true colour: each clears to black, copies the top half of the previous
// frame's picture into the bottom half (blend 0), then draws an opaque grey band over the top
// half and a subtractive (blend 2) tile over its left part. After the second frame the bottom
// left shows the band less the tile as the first frame left it.
void gfx_subtract_picture_run(tarn_gfx *gfx);
// That grid drawn in software at 320 x 240 with dither on: its pixels.
std::vector<uint32_t> gfx_grid_software();

}  // namespace tw
