/*
 * Draws fixed test scenes through the tarn_gfx calls and builds the polygons and textures they
 * need. gfx_quad, gfx_sprite and gfx_tri return zeroed polygons that callers adjust before
 * submitting, so a field left alone stays 0. gfx_scene_run draws three frames in order on the same
 * textures, because frame 1 edits one of them and a polygon shows the previous picture. The other
 * runs cover scene and plain polygons, texture ids that come back, a copied picture and a
 * pixel-aligned grid. Polygons are submitted between tarn_gfx_begin and tarn_gfx_end, and the
 * modes a run sets stay set afterwards.
 */
#include "writers/gfx_scene.h"

#include "gfx/gfx.h"
#include "util/core.h"

#include <cstring>
#include <vector>

namespace tw {
namespace {

// Red takes the low five bits and stp is bit 15. Channels must stay within 0..31, or they spill
// into the next one. c15(31, 0, 0, 1) is 0x801f.
uint16_t c15(int r, int g, int b, int stp = 0) { return (uint16_t)(r | g << 5 | b << 10 | stp << 15); }

}  // namespace

// Corners go round the edge: top left, top right, bottom right, bottom left. Code that replaces
// corner colours or positions afterwards relies on this order. The colour is 0xRRGGBB, the same at
// each corner.
tarn_poly gfx_quad(float x, float y, float w, float h, uint32_t rgb, int32_t depth) {
    tarn_poly p;
    memset(&p, 0, sizeof p);
    p.n = 4;
    float xs[4] = {x, x + w, x + w, x}, ys[4] = {y, y, y + h, y + h};
    for (int i = 0; i < 4; i++) {
        p.x[i] = xs[i];
        p.y[i] = ys[i];
        p.r[i] = (uint8_t)(rgb >> 16);
        p.g[i] = (uint8_t)(rgb >> 8);
        p.b[i] = (uint8_t)rgb;
        p.depth[i] = depth;
    }
    p.double_sided = 1;
    return p;
}

// An upright textured sprite, one texel per drawing unit.
tarn_poly gfx_sprite(int32_t tex, float x, float y, float w, float h, float u0, float v0, int32_t depth) {
    // 0x808080 is the neutral shade; callers overwrite the corner colours to tint the texture.
    tarn_poly p = gfx_quad(x, y, w, h, 0x808080, depth);
    p.tex = tex;
    // The far edge is u0 + w, one past the last texel: u0 3 with w 9 covers texels 3 to 11.
    float us[4] = {u0, u0 + w, u0 + w, u0}, vs[4] = {v0, v0, v0 + h, v0 + h};
    for (int i = 0; i < 4; i++) {
        p.u[i] = us[i];
        p.v[i] = vs[i];
    }
    return p;
}

// Each corner has its own colour but all share one depth; a caller that wants a sloping triangle
// changes depth[i] afterwards.
tarn_poly gfx_tri(float x0, float y0, float x1, float y1, float x2, float y2, uint32_t c0, uint32_t c1, uint32_t c2,
              int32_t depth) {
    tarn_poly p;
    memset(&p, 0, sizeof p);
    p.n = 3;
    float xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2};
    uint32_t cs[3] = {c0, c1, c2};
    for (int i = 0; i < 3; i++) {
        p.x[i] = xs[i];
        p.y[i] = ys[i];
        p.r[i] = (uint8_t)(cs[i] >> 16);
        p.g[i] = (uint8_t)(cs[i] >> 8);
        p.b[i] = (uint8_t)cs[i];
        p.depth[i] = depth;
    }
    p.double_sided = 1;
    return p;
}

namespace {

// Reads p->n colours, so rgb must hold four entries for a quad, in the corner order of gfx_quad.
void shade_corners(tarn_poly *p, const uint32_t *rgb) {
    for (int i = 0; i < p->n; i++) {
        p->r[i] = (uint8_t)(rgb[i] >> 16);
        p->g[i] = (uint8_t)(rgb[i] >> 8);
        p->b[i] = (uint8_t)rgb[i];
    }
}

}  // namespace

// The caller supplies w * h index bytes and rows * 256 palette entries; two rows mean 512 entries.
// Both are copied into newly allocated buffers, so the caller's arrays are left alone.
int32_t gfx_indexed_texture(tarn_gfx *gfx, uint32_t w, uint32_t h, const uint8_t *indices,
                            const uint16_t *palettes, uint32_t rows) {
    tarn_texture t;
    memset(&t, 0, sizeof t);
    t.width = w;
    t.height = h;
    t.kind = TARN_TEXTURE_INDEXED;
    t.indices = (uint8_t *)tarn_alloc((size_t)w * h);
    memcpy(t.indices, indices, (size_t)w * h);
    t.palette_count = rows;
    t.palettes = (uint16_t *)tarn_calloc((size_t)rows * 256, 2);
    memcpy(t.palettes, palettes, (size_t)rows * 256 * 2);
    int32_t id = tarn_gfx_upload_texture(gfx, &t);
    tarn_texture_free(&t);
    return id;
}

// Call this once before the first frame: the ids it returns are used in all frames, and the edit
// and revert in frame 1 must reach the same sprite texture.
gfx_scene gfx_scene_textures(tarn_gfx *gfx) {
    gfx_scene s{};
    tarn_texture t;
    memset(&t, 0, sizeof t);
    t.width = 32;
    t.height = 32;
    t.kind = TARN_TEXTURE_INDEXED;
    t.indices = (uint8_t *)tarn_alloc(32 * 32);
    t.palette_count = 2;
    t.palettes = (uint16_t *)tarn_calloc(2 * 256, 2);
    // Row 0: 0 transparent, 1..15 an opaque ramp, 16..23 semi-transparent, 24 black with bit 15.
    for (int i = 1; i < 16; i++) t.palettes[i] = c15(i * 2, 31 - i * 2, 8 + i);
    for (int i = 16; i < 24; i++) t.palettes[i] = c15(31, (i - 16) * 4, 4, 1);
    t.palettes[24] = 0x8000;
    // Row 1: the same ramp in other colours.
    for (int i = 1; i < 25; i++) t.palettes[256 + i] = c15(31 - i, i, 20, i >= 16 ? 1 : 0);
    for (int y = 0; y < 32; y++) {
        for (int x = 0; x < 32; x++) {
            // Inside the disc, the left part has bands three texels high from the opaque ramp, the
            // middle has diagonal stripes of 16..23, and the right part changes every four rows
            // between 24 and the ramp. At (20, 16) the index is 6, at (20, 20) it is 24.
            int v;
            int cx = x - 16, cy = y - 16;
            // The disc has radius 15 about (16, 16): (1, 16) is just inside at 225, (0, 16) is
            // outside at 256.
            if (cx * cx + cy * cy > 15 * 15)
                v = 0;  // a transparent border round a disc
            else if (x < 10)
                v = 1 + (y / 3) % 15;
            else if (x < 20)
                v = 16 + (x + y) % 8;
            else
                v = (y / 4) % 2 ? 24 : 1 + x % 15;
            t.indices[y * 32 + x] = (uint8_t)v;
        }
    }
    s.sprite = tarn_gfx_upload_texture(gfx, &t);

    // Cleared again so that no index or palette field of the first texture carries over.
    memset(&t, 0, sizeof t);
    t.width = 16;
    t.height = 16;
    t.kind = TARN_TEXTURE_RGBA;
    t.pixels = (uint8_t *)tarn_alloc(16 * 16 * 4);
    for (int y = 0; y < 16; y++) {
        for (int x = 0; x < 16; x++) {
            uint8_t *p = t.pixels + (y * 16 + x) * 4;
            p[0] = (uint8_t)(x * 16);
            p[1] = (uint8_t)(y * 16);
            p[2] = 200;
            // Every fifth diagonal is transparent; elsewhere the left half has alpha 255 and the
            // right half 254. So (4, 1) gives 0, (1, 1) gives 255 and (8, 1) gives 254.
            p[3] = (x + y) % 5 == 0 ? 0 : (x < 8 ? 255 : 254);
        }
    }
    s.rgba = tarn_gfx_upload_texture(gfx, &t);
    return s;
}

// The geometry is the same in each frame; the frame number only picks the blend of the picture
// polygon and triggers the texture edits. Call it with 0, 1 and 2 in that order, since the picture
// drawn in one frame is sampled in the next.
void gfx_scene_frame(tarn_gfx *gfx, const gfx_scene &s, int frame) {
    tarn_gfx_begin(gfx, 0x203040);

    // Backdrop: a shaded quad, and flat tiles over it.
    tarn_gfx_set_group(gfx, 0);
    tarn_poly back = gfx_quad(0, 0, 512, 240, 0, 4000);
    uint32_t corners[4] = {0x102040, 0x403020, 0x206040, 0x601010};
    shade_corners(&back, corners);
    tarn_gfx_submit(gfx, &back);
    tarn_gfx_tile(gfx, 8, 8, 120, 40, 0x508050, 3000, 0);
    tarn_gfx_tile(gfx, 8, 200, 496, 32, 0x805020, 3000, 0);

    // Sprites: opaque, then each blend mode over the backdrop (only bit-15 texels blend).
    tarn_gfx_set_group(gfx, 4);
    for (int k = 0; k < 5; k++) {
        static const int32_t blends[5] = {0, 1, 2, 3, 5};
        // Sprites are 32 wide at steps of 40, so they don't touch, and each has its own depth,
        // from 2000 down to 1996.
        tarn_poly p = gfx_sprite(s.sprite, 140.0f + 40 * k, 10, 32, 32, 0, 0, 2000 - k);
        p.blend = blends[k];
        tarn_gfx_submit(gfx, &p);
    }
    // The second palette row; edited in frame 1 (seen again through the last frame's picture) and
    // reverted before frame 2.
    {
        tarn_poly p = gfx_sprite(s.sprite, 350, 10, 32, 32, 0, 0, 2000);
        p.palette = 1;
        tarn_gfx_submit(gfx, &p);
    }
    // A shaded, scaled and rotated textured quad (affine), and one with perspective weights.
    {
        tarn_poly p = gfx_sprite(s.sprite, 0, 0, 32, 32, 0, 0, 1500);
        float xs[4] = {30, 100, 90, 20}, ys[4] = {60, 70, 130, 120}, ws[4] = {1, 1, 3, 3};
        uint32_t cs[4] = {0x808080, 0xff8040, 0x4080ff, 0x202020};
        // Only the positions are replaced; the texture coordinates from gfx_sprite stay, which
        // stretches the texture over the slanted shape.
        for (int i = 0; i < 4; i++) {
            p.x[i] = xs[i];
            p.y[i] = ys[i];
        }
        shade_corners(&p, cs);
        tarn_gfx_submit(gfx, &p);
        for (int i = 0; i < 4; i++) {
            // The same polygon is used again 90 units to the right. Its w was 0 for the first
            // submit; now the upper corners get 1 and the lower ones 3.
            p.x[i] += 90;
            p.w[i] = ws[i];
        }
        p.blend = 1;
        tarn_gfx_submit(gfx, &p);
    }
    // The RGBA texture: alpha 0 transparent, 254 blends, 255 opaque; u wraps past the edge.
    {
        // u runs from -8 to 40 and v from 0 to 24 on a 16 by 16 texture, so both leave its range.
        tarn_poly p = gfx_sprite(s.rgba, 220, 60, 48, 24, -8, 0, 0);
        p.blend = 5;
        p.has_depth = 1;
        // The depth argument above is 0; this fractional depth could not be passed through that
        // int32_t.
        p.explicit_depth = 1400.25f;
        tarn_gfx_dump_tag = 7;  // names the face in the polygon dump
        tarn_gfx_submit(gfx, &p);
        // The tag is a global, so without the reset later polygons would carry it too.
        tarn_gfx_dump_tag = -1;
    }

    // Untextured semi-transparent triangles: every pixel blends.
    tarn_gfx_set_group(gfx, 8);
    for (int k = 0; k < 4; k++) {
        static const int32_t blends[4] = {1, 2, 3, 5};
        float x = 290.0f + 50 * k;
        tarn_poly p = gfx_tri(x, 60, x + 60, 70, x + 10, 130, 0xff4020, 0x20ff40, 0x4020ff, 1300);
        p.blend = blends[k];
        tarn_gfx_submit(gfx, &p);
    }
    // Once mask: two overlapping shadows darken their overlap once.
    tarn_gfx_set_group(gfx, 2);
    for (int k = 0; k < 2; k++) {
        // The quads span x 40..100 and 70..130, which leaves an overlap 30 units wide.
        tarn_poly p = gfx_quad(40.0f + 30 * k, 150, 60, 40, 0x181818, 1200);
        p.blend = 2;
        p.once = 1;
        tarn_gfx_submit(gfx, &p);
    }
    // Depth: two pairs of polygons that pass through each other. The sort draws each pair whole by
    // its mean depth; the depth buffer resolves them per pixel: the first pair in depth mode 1 only
    // (no own-depth flags), the second in depth modes 1 and 2 (both flagged).
    tarn_gfx_set_group(gfx, 5);
    for (int k = 0; k < 2; k++) {
        float x = 160.0f + 90 * k;
        tarn_poly wall = gfx_quad(x, 140, 60, 50, k ? 0x2080c0 : 0x909090, 500);
        tarn_poly slant = gfx_tri(x - 10, 135, x + 70, 150, x + 20, 196, 0xc0c020, 0xc02020, 0x20c020, 100);
        slant.depth[2] = 1000;  // mean 400: nearer than the wall as a whole, behind it at one corner
        wall.own_depth = slant.own_depth = (uint8_t)k;
        // The slant goes in first although its mean depth, (100 + 100 + 1000) / 3 = 400, is nearer
        // than the wall's 500, so submission order alone would give the wrong result in the sort.
        tarn_gfx_submit(gfx, &slant);
        tarn_gfx_submit(gfx, &wall);
    }
    // Clip windows cut sprites exactly; a rotated quad crossing them passes whole.
    tarn_gfx_set_group(gfx, 9);
    tarn_gfx_set_clip_y(gfx, 150, 180);
    tarn_gfx_set_clip_x(gfx, 330, 380);
    {
        // The sprite spans 320..384 by 140..204, so the window of 330..380 by 150..180 cuts all
        // four sides.
        tarn_poly p = gfx_sprite(s.sprite, 320, 140, 64, 64, 0, 0, 800);
        tarn_gfx_submit(gfx, &p);
        tarn_poly r = gfx_tri(365, 140, 395, 150, 372, 192, 0xffffff, 0xffffff, 0xffffff, 800);
        tarn_gfx_submit(gfx, &r);
    }
    // Without this reset the window would still be set for the picture polygon, which starts at x
    // 400.
    tarn_gfx_set_clip_y(gfx, 0, 0);
    tarn_gfx_set_clip_x(gfx, 0, 0);

    // The previous frame's picture, from the second frame on seen by this polygon.
    tarn_gfx_set_group(gfx, -1);
    {
        tarn_poly p = gfx_sprite(TARN_TEX_PICTURE, 400, 150, 100, 45, 300, 0, 600);
        // The polygon samples the picture from (300, 0) to (400, 45), which takes in the
        // second-palette sprite at (350, 10). That is how frame 2 can show what frame 1's edit
        // did.
        p.blend = frame == 2 ? 5 : 0;
        tarn_gfx_submit(gfx, &p);
    }

    // Flat layer: rectangles, a textured polygon and a semi-transparent triangle.
    if (tarn_gfx_flat_begin(gfx)) {
        tarn_gfx_draw_rect(gfx, 4, 204, 100, 8, 0x00ff00);
        tarn_gfx_draw_rect(gfx, 4, 214, 3, 3, 0xff00ff);
        tarn_poly p = gfx_sprite(s.sprite, 110, 200, 32, 32, 0, 0, 10);
        tarn_gfx_submit(gfx, &p);
        tarn_poly t = gfx_tri(150, 200, 200, 205, 160, 235, 0xffffff, 0x000000, 0xff0000, 5);
        t.blend = 1;
        tarn_gfx_submit(gfx, &t);
        // Called only when tarn_gfx_flat_begin returned nonzero, which keeps the two calls paired.
        tarn_gfx_flat_end(gfx);
    }
    if (frame == 1) {
        static const uint16_t edit[3] = {0x7fff, 0x03e0, 0x801f};
        // Both edits come after the frame's submits but before tarn_gfx_end, and the revert comes
        // after it. Keep this order, as it decides which pictures show the edited texture.
        tarn_gfx_texture_set_clut_row(gfx, s.sprite, 1, edit, 3);
        uint8_t stripe[4] = {1, 2, 3, 1};
        tarn_gfx_texture_write_block(gfx, s.sprite, 8, 4, stripe, 0, 4, 6);
    }
    tarn_gfx_end(gfx);
    tarn_gfx_draw_rect(gfx, 480, 204, 20, 20, 0xffff00);  // after the end: the flat layer
    if (frame == 1) tarn_gfx_texture_revert(gfx, s.sprite);
}

// The view is 512 by 240 drawing units whatever the target's size, while the flat layer is sized
// in the target's own pixels. The depth mode comes from the caller, so the same frames can be
// drawn in each mode.
void gfx_scene_run(tarn_gfx *gfx, int32_t depth_mode) {
    tarn_gfx_set_ps1_colour(gfx, 1);
    tarn_gfx_set_dither(gfx, 1);
    tarn_gfx_set_depth_mode(gfx, depth_mode);
    tarn_gfx_set_view(gfx, 512, 240);
    tarn_gfx_set_flat_layer(gfx, tarn_gfx_pixel_width(gfx), tarn_gfx_pixel_height(gfx));
    gfx_scene s = gfx_scene_textures(gfx);
    for (int f = 0; f < 3; f++) gfx_scene_frame(gfx, s, f);
}

// Draws two equal squares side by side, the left with the scene flag on and the right with it off.
// The flag applies to what is submitted after it, so it must change between the two submits.
void gfx_scene_and_plain(tarn_gfx *g) {
    tarn_gfx_set_view(g, 64, 32);
    tarn_gfx_set_ps1_colour(g, 0);
    tarn_gfx_begin(g, 0x000000);
    tarn_gfx_set_scene(g, 1);
    tarn_poly scene = gfx_quad(0, 0, 32, 32, 0x604020, 10);
    tarn_gfx_submit(g, &scene);
    tarn_gfx_set_scene(g, 0);
    tarn_poly plain = gfx_quad(32, 0, 32, 32, 0x2040a0, 10);
    tarn_gfx_submit(g, &plain);
    tarn_gfx_end(g);
}

// Each pass uploads a one-colour texture, draws it, reads a pixel back and frees the texture. A
// freed id may be handed out again, so data left from its earlier texture would show as a wrong
// colour. The result holds the number of mismatches, the details of the first, the highest id and
// how often an id came back.
gfx_reuse_result gfx_reuse_run(tarn_gfx *g, int frames) {
    // Channels of 0, 16 and 31 in 15 bits, which every look shows as 0, 132 and 255.
    static const int fives[7][3] = {{31, 0, 0}, {0, 31, 0}, {0, 0, 31}, {31, 31, 0}, {0, 16, 31}, {16, 31, 16}, {31, 0, 31}};
    gfx_reuse_result out;
    std::vector<uint8_t> seen;
    tarn_gfx_set_view(g, 32, 32);
    for (int k = 0; k < frames; k++) {
        const int *c = fives[k % 7];
        // Widens five bits to eight by repeating the top bits at the bottom: 16 gives 128 + 4 =
        // 132, 31 gives 248 + 7 = 255.
        auto eight = [](int v) { return (uint32_t)(v * 8 + (v >> 2)); };
        uint32_t want = eight(c[0]) << 16 | eight(c[1]) << 8 | eight(c[2]);
        // The side cycles through 8, 10, 12, 14 and 16, the colour through seven values, and the
        // kind changes every three passes, so the full combination repeats only after 210 passes.
        uint32_t side = 8 + (uint32_t)(k % 5) * 2;
        tarn_texture t;
        memset(&t, 0, sizeof t);
        t.width = t.height = side;
        if ((k / 3) % 2) {
            t.kind = TARN_TEXTURE_RGBA;
            t.pixels = (uint8_t *)tarn_alloc((size_t)side * side * 4);
            for (uint32_t i = 0; i < side * side; i++) {
                t.pixels[4 * i] = (uint8_t)(want >> 16);
                t.pixels[4 * i + 1] = (uint8_t)(want >> 8);
                t.pixels[4 * i + 2] = (uint8_t)want;
                t.pixels[4 * i + 3] = 255;
            }
        } else {
            t.kind = TARN_TEXTURE_INDEXED;
            t.indices = (uint8_t *)tarn_alloc((size_t)side * side);
            // All texels use one index, 1, 2 or 3 by pass, and only that palette entry is filled;
            // the rest stay 0, which is transparent.
            memset(t.indices, 1 + k % 3, (size_t)side * side);
            t.palette_count = 1;
            t.palettes = (uint16_t *)tarn_calloc(256, 2);
            t.palettes[1 + k % 3] = c15(c[0], c[1], c[2]);
        }
        int32_t id = tarn_gfx_upload_texture(g, &t);
        tarn_gfx_begin(g, 0x000000);
        tarn_poly p = gfx_sprite(id, 0, 0, (float)side, (float)side, 0, 0, 10);
        tarn_gfx_submit(g, &p);
        tarn_gfx_end(g);
        uint32_t px = 0;
        // (2, 2) lies inside even the smallest square, 8 units wide, as long as a unit covers at
        // least one pixel.
        tarn_gfx_read_rect(g, 2, 2, 1, 1, &px);
        tarn_gfx_free_texture(g, id);
        // The top byte is dropped because want holds only the three colour channels.
        px &= 0xffffff;
        // The increment is part of the test: each mismatch is counted, but only the first finds
        // wrong at 0 and records its details.
        if (px != want && !out.wrong++) {
            out.first_wrong = k;
            out.want = want;
            out.got = px;
        }
        if (id > out.most) out.most = id;
        if (id > 0) {
            if ((size_t)id >= seen.size()) seen.resize((size_t)id + 1, 0);
            // Counts repeats, not first sightings: an id seen three times adds 2.
            if (seen[(size_t)id]++) out.reused++;
        }
    }
    return out;
}

// The lower half copies the upper half of the previous picture, so the second frame shows there
// what the first one blended. In sort mode the tile at depth 10 is drawn over the one at 20. Blend
// 2 subtracts, so its 8 columns become 0x909090 - 0x304050 = 0x605040.
void gfx_subtract_picture_run(tarn_gfx *g) {
    tarn_gfx_set_view(g, 16, 16);
    tarn_gfx_set_ps1_colour(g, 0);
    tarn_gfx_set_depth_mode(g, TARN_DEPTH_SORT);
    for (int frame = 0; frame < 2; frame++) {
        tarn_gfx_begin(g, 0x000000);
        tarn_poly copy = gfx_sprite(TARN_TEX_PICTURE, 0, 8, 16, 8, 0, 0, 30);
        tarn_gfx_submit(g, &copy);
        tarn_gfx_tile(g, 0, 0, 16, 8, 0x909090, 20, 0);
        tarn_gfx_tile(g, 0, 0, 8, 8, 0x304050, 10, 2);
        tarn_gfx_end(g);
    }
}

std::vector<uint32_t> gfx_grid_software() {
    tarn_gfx *g = tarn_gfx_create(320, 240);
    gfx_grid_run(g, 1);
    const uint32_t *px = tarn_gfx_pixels(g);
    // The pixels are copied out before the context is destroyed, as px must not be used after
    // that. The target matches the grid's 320 by 240 view, one unit to a pixel.
    std::vector<uint32_t> out(px, px + 320 * 240);
    tarn_gfx_destroy(g);
    return out;
}

// Shapes sit on whole units, unrotated, each with one constant shade. The depth falls by 10 from
// layer to layer, so the sort draws the layers in the order they are written here.
void gfx_grid_run(tarn_gfx *gfx, int dither) {
    tarn_gfx_set_ps1_colour(gfx, 1);
    tarn_gfx_set_dither(gfx, dither);
    tarn_gfx_set_depth_mode(gfx, TARN_DEPTH_SORT);
    tarn_gfx_set_view(gfx, 320, 240);
    // Row 0: 0 transparent, 1..39 opaque, 40..79 bit-15 colours, 80 black with bit 15.
    // Row 1: other colours of the same kinds.
    std::vector<uint16_t> pal(2 * 256, 0);
    for (int i = 1; i < 40; i++) pal[i] = c15(i % 32, (i * 3) % 32, 31 - i % 32);
    for (int i = 40; i < 80; i++) pal[i] = c15((i * 5) % 32, 31 - i % 32, (i * 7) % 32, 1);
    pal[80] = 0x8000;
    for (int i = 1; i < 81; i++) pal[256 + i] = c15(31 - i % 32, i % 32, 16, i >= 40 ? 1 : 0);
    uint8_t idx[16 * 16];
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++) {
            int v = (x * 5 + y * 3) % 81;
            if ((x + y) % 7 == 0) v = 0;
            // This test comes last, so it wins where both apply: at (7, 7) the sum 14 first gives
            // 0, then 49 % 11 = 5 makes it 80.
            if ((x * y) % 11 == 5) v = 80;
            idx[y * 16 + x] = (uint8_t)v;
        }
    int32_t tex = gfx_indexed_texture(gfx, 16, 16, idx, pal.data(), 2);
    tarn_gfx_begin(gfx, 0x406080);
    int32_t depth = 4000;
    // Takes the polygon by value so that temporaries and lambda results can be passed, while
    // tarn_gfx_submit needs an address.
    auto put = [&](tarn_poly p) {
        tarn_gfx_submit(gfx, &p);
    };
    // A backdrop of constant-shade quads.
    for (int y = 0; y < 6; y++)
        for (int x = 0; x < 8; x++)
            put(gfx_quad((float)(x * 40), (float)(y * 40), 40, 40, (uint32_t)(x * 30) << 16 | (uint32_t)(y * 45) << 8 |
                                                                       (uint32_t)(200 - x * 20), depth));
    depth -= 10;
    // Sprites: blend 0, 1 and 2, each palette row, at neutral and other constant shades.
    const uint32_t shades[3] = {0x808080, 0x6090c0, 0xff40a0};
    for (int b = 0; b < 3; b++)
        for (int s = 0; s < 3; s++)
            for (int row = 0; row < 2; row++) {
                // Shade and palette row pick one of six columns 50 units apart, the blend one of
                // three rows 40 apart. The last sprite lands at (258, 90).
                tarn_poly p = gfx_sprite(tex, (float)(8 + (s * 2 + row) * 50), (float)(10 + b * 40), 16, 16, 0, 0, depth);
                for (int i = 0; i < 4; i++) {
                    p.r[i] = (uint8_t)(shades[s] >> 16);
                    p.g[i] = (uint8_t)(shades[s] >> 8);
                    p.b[i] = (uint8_t)shades[s];
                }
                p.palette = (uint32_t)row;
                p.blend = b;
                put(p);
                // A sprite cut out of the texture's middle, one texel to one pixel.
                tarn_poly q = gfx_sprite(tex, (float)(30 + (s * 2 + row) * 50), (float)(14 + b * 40), 9, 7, 3, 5, depth);
                // This one keeps the neutral shade from gfx_sprite; shades[s] goes only to the
                // full sprite beside it.
                q.palette = (uint32_t)row;
                q.blend = b;
                put(q);
            }
    depth -= 10;
    // Blended constant-shade quads.
    put([&] {
        tarn_poly p = gfx_quad(10, 140, 60, 30, 0x305070, depth);
        p.blend = 1;
        return p;
    }());
    put([&] {
        tarn_poly p = gfx_quad(80, 140, 60, 30, 0x603010, depth);
        p.blend = 2;
        return p;
    }());
    // The once mask: the later quad leaves the pixels the first drew.
    depth -= 10;
    put([&] {
        tarn_poly p = gfx_quad(160, 150, 50, 40, 0xe0e020, depth);
        p.once = 1;
        return p;
    }());
    depth -= 10;
    put([&] {
        // This quad is nearer, yet the overlap, x 185..210 and y 170..190, keeps the first quad's
        // colour.
        tarn_poly p = gfx_quad(185, 170, 60, 40, 0x20e0e0, depth);
        p.once = 1;
        return p;
    }());
    // Shares the depth of the quad before it but starts at x 260, clear of that quad's right edge
    // at 245.
    put(gfx_sprite(tex, 260, 200, 16, 16, 0, 0, depth));
    tarn_gfx_end(gfx);
}

}  // namespace tw
