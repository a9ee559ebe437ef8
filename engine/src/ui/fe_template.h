// The template look: the front end drawn from plain shapes and text when the disc's art is
// missing or not wanted, and the pieces it lends to the loading page, the HUD and the list drawer.
// Every primitive draws in the 512 x 256 front-end coordinates as flat, opaque, untextured
// polygons at depth 0, or, once the renderer's frame has ended, straight into the frame with
// tarn_gfx_draw_rect. Colours are 0xRRGGBB.
//
// The static backdrop's four noise textures belong to one renderer (by its serial): the first
// backdrop drawn on a renderer makes them and tarn_tpl_release frees them before that renderer
// goes. Main thread only.
#pragma once
#include <cstdint>

struct tarn_gfx;

// 6 x scale x the characters that are not marks.
int tarn_tpl_text_width(const char *text, int scale);
// One line: TrueType face 2 at size 6 x max(scale, 1) while the frame is open and the face is
// there, else the 5 x 7 glyphs, each lit pixel scale units square, 6 x scale a character.
void tarn_tpl_text(tarn_gfx *gfx, int x, int y, const char *text, int scale, uint32_t rgb);
// Centred on x; with max_width above 0 the scale drops a step at a time, never below 1, until
// the text fits.
void tarn_tpl_text_centred(tarn_gfx *gfx, int x, int y, const char *text, int scale, uint32_t rgb, int max_width);

// A filled rectangle; nothing when w or h is below 1.
void tarn_tpl_rect(tarn_gfx *gfx, int x, int y, int w, int h, uint32_t rgb);
// A border of the given thickness around a fill (the border colour alone when the inset would
// leave nothing); with no thickness the fill alone.
void tarn_tpl_frame(tarn_gfx *gfx, int x, int y, int w, int h, uint32_t fill, uint32_t border, int thickness);
// A rounded plate drawn as h one-pixel rows whose ends follow a circle of diameter h; the plate
// is max(w, h) wide.
void tarn_tpl_pill(tarn_gfx *gfx, int x, int y, int w, int h, uint32_t rgb);

// The clock that picks the backdrop's noise texture: texture (clock >> 1) mod 4.
void tarn_tpl_set_clock(uint32_t clock);
// Covers x 0..width and the view from its top (rounded down to 128) to at least its bottom with
// 128 x 128 noise tiles; a flat 0x0A0E1C when the textures cannot be made.
void tarn_tpl_backdrop(tarn_gfx *gfx, int width, int height);
void tarn_tpl_release(tarn_gfx *gfx);
// The four noise textures' RGBA bytes (4 x 128 x 128 x 4), as the backdrop uploads them.
void tarn_tpl_noise(uint8_t *out);

// The header bar of "template.header" (bar y, bar height, line y, line height, text y, text
// margin) with its text centred; nothing unless -width < x < width.
void tarn_tpl_header_at(tarn_gfx *gfx, int width, int x, const char *text);

// A dancer's card without art: a colour from the name's hash, bands darkening downward and a
// head-and-shoulders figure in the shadow colour.
void tarn_tpl_card(tarn_gfx *gfx, int x, int y, int w, int h, const char *name, uint32_t border, int dimmed);
// The card's colour of a name (dimmed or not).
uint32_t tarn_tpl_card_colour(const char *name, int dimmed);
