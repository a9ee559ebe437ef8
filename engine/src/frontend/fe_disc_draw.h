// The drawing aids of the front end's disc-art look: the console sine, the upright textured
// sprite that every piece of a disc sheet is drawn with, the header band, the menu's scroll cue,
// the art-font heading, the icon button's plate and the line count of a label in the disc font.
// They hold no state of their own: each reads the front-end drawing state (ui/fe_art.h: shade,
// depth, column clip band, half transparency) and submits its polygons, clipped to the band,
// straight to the renderer. Nothing is allocated. Main thread, inside a frame.
#pragma once
#include <cstdint>

#include "ui/ui_tree.h"
#include "gfx/gfx.h"

struct tarn_art_font;
struct tarn_fe_art;

// Starts a screen's layout tree: a root over the drawing width that centres the 512 x 256
// composition (box 1), moved by (dx, dy); the composition is left open for its children.
void fe_open_composition(tarn_ui_tree *tree, tarn_ui_box *boxes, int capacity, const char *root_key,
                         const char *comp_key, int dx, int dy);
// A fixed box laid over its parent's top left corner at (x, y).
tarn_ui_box fe_overlay(int w, int h, int x, int y, const char *key);

// The 4.12 sine of an angle of 4096 a turn (bits above 0x800 ignored): 1024 gives 4096.
int16_t tarn_sin(int angle);

// A layout number of the front end: the asset language's own key "name_l" (l the language letter
// in lower case) when the layout has it, else the key itself (zeros when missing).
const int16_t *fe_lay(const char *name);
// The same with the number of values (0 when missing).
const int16_t *fe_lay_n(const char *name, int *count);

// One w x h rectangle at (x, y) showing texels u..u + w across (u + w..u when mirrored) and
// v..v + th down, cut at the clip band with u moved in proportion; every corner grey
// fe_shade x shade / 128. Nothing without a texture or a size.
void sprite_uvs_th(tarn_gfx *gfx, tarn_texture_id texture, int palette_row, int x, int y, int u, int v, int w, int h,
                   int th, int mirror, int shade);

// The same with the texel columns given for the left and right edges (uL > uR mirrors) and the
// rows v0..v1, every corner at grey (low 8 bits) and the given depth.
void sprite_uv(tarn_gfx *gfx, tarn_texture_id texture, int palette_row, int x, int y, int w, int h, float u_left,
               float u_right, float v0, float v1, int grey, int depth);
// A w x h rectangle filled with a 128 x 128 noise texture whose texels wrap: texel
// ((u + column) & 127, (v + row) & 127) at each pixel, cut at the clip band; every corner at grey.
void noise_tiles(tarn_gfx *gfx, tarn_texture_id texture, int x, int y, int w, int h, int u, int v, int palette,
                 int grey);
// An untextured opaque rectangle of exactly rgb at the drawing state's depth, cut at the clip band.
void solid(tarn_gfx *gfx, int x, int y, int w, int h, uint32_t rgb);

// The header band of "band.quarter" pieces, the middle four starting at x: only those four when
// narrow, else pieces on both sides over the screen's width ("band.pattern", "band.repeat").
void draw_band_n(tarn_texture_id texture, tarn_gfx *gfx, int width, int x, int y, int narrow);

// A scroll cue of the menu list between top and bottom: the darkening band toward the arrow's
// side (when band), the arrow of "list.scroll" and a hit region that acts as the given button.
void menu_cue(tarn_gfx *gfx, int top, int bottom, int up, int band, uint32_t button);

// Text in the art font from the pen x: letters overlap by the font's overlap, a space advances by
// its advance (less the overlap after a letter), a character without a glyph takes no room.
void art_font_draw(const tarn_art_font *font, tarn_gfx *gfx, int x, int y, const char *text, int palette, int shade);
// A heading in the art font centred in the 512 column at x; a trailing '?' or '!' the font lacks
// is dropped. 0 when the font has no texture or cannot spell the text.
int draw_title_font(const tarn_fe_art *art, tarn_gfx *gfx, int x, int y, const char *text);

// A button plate w x h centred vertically on cy: the option plate's pill (both caps always) when
// the art has it, else a dark box with a one-pixel frame.
void icon_button(const tarn_fe_art *art, tarn_gfx *gfx, int x, int cy, int w, int h, int active, int dim);

// The lines a label takes in the disc font at size 2 within max_width (1 for an empty label),
// 99 when a single word is wider than that.
int label_lines(const char *text, int max_width);
