// The front end's art record and the geometry its screens share: every texture of the disc-art
// look (0 where the disc lacks it; a drawer skips a 0 texture and the screen falls back to the
// text look), the front-end drawing state that every sprite and fill reads (a drawer that changes
// a field restores it before it returns), the clipped, shaded flat fill, the menu list's layout,
// the select list's room above the bottom bar and its zones, the dancer card and the small
// module-wide values the main loop sets each frame. The art is loaded once after the content,
// its screen art released while a round plays and loaded again when a front-end screen draws.
// Main thread only.
#pragma once
#include <cstdint>

#include "ui/art_font.h"
#include "ui/ascii_font.h"
#include "gfx/gfx.h"

struct tarn_assets;
struct tarn_fe;

enum {
    TARN_FE_VS_CELLS = 14,
    TARN_FE_VS_STAGES = 11,
    TARN_FE_PORTRAITS = 14,
    TARN_FE_LOGOS = 10,
    TARN_FE_CREDIT_PICTURES = 12,
    TARN_FE_CREDIT_EMBLEMS = 5,
    TARN_FE_ART_TEXT = 40,
};

struct tarn_fe_art {
    tarn_texture_id title[2];     // art "title" entries 0 and 1
    int32_t title_width;          // the first title texture's width (256 before loading)
    tarn_texture_id title_legal;
    tarn_ascifont ascii;          // the disc's ASCII font
    char push_start[TARN_FE_ART_TEXT];
    char demo[TARN_FE_ART_TEXT];
    tarn_art_font art_font;       // the menus' big-letter font
    tarn_texture_id menu_panel, menu_sheet;
    tarn_texture_id option_labels;
    int32_t option_labels_row;    // the option labels' swapped palette row
    tarn_texture_id option_plate;
    tarn_texture_id list_art[5][5];  // the option pages: picture i with the palette of page j
    tarn_texture_id sel_sheet;
    int32_t sel_colour_offset;
    tarn_texture_id portraits[TARN_FE_PORTRAITS];
    int32_t portrait_w[TARN_FE_PORTRAITS], portrait_h[TARN_FE_PORTRAITS];
    tarn_texture_id sel_titlebar;
    tarn_texture_id hud_icons, hud_effects;
    tarn_texture_id sel_noise;
    tarn_texture_id sel_right, sel_curtain;
    tarn_texture_id sel_emblems[TARN_FE_PORTRAITS];
    tarn_texture_id vs_panel, vs_sheet;
    tarn_texture_id vs_cells[TARN_FE_VS_CELLS];  // versus-cell pictures by texture number - 1
    tarn_texture_id vs_stages[TARN_FE_VS_STAGES];
    tarn_texture_id vs_noise, menu_noise;
    tarn_texture_id logos[TARN_FE_LOGOS];
    int32_t logo_w[TARN_FE_LOGOS];
    tarn_texture_id credit_font;
    tarn_texture_id credit_pictures[TARN_FE_CREDIT_PICTURES];
    tarn_texture_id credit_emblems[TARN_FE_CREDIT_EMBLEMS];
    int32_t credit_emblem_w[TARN_FE_CREDIT_EMBLEMS], credit_emblem_h[TARN_FE_CREDIT_EMBLEMS];
    uint8_t screens_loaded, portraits_loaded;
    tarn_assets *assets;
    uint8_t art_words;            // menu words and headings in the art font (English only), set each frame
};

// The front end's drawing state: shade (128 neutral), the depth key of its polygons (65533 at
// rest), the column clip band (-32768..32768 when open) and the half-transparency flag.
struct tarn_fe_draw_state {
    int32_t shade;
    int32_t depth;
    int32_t clip_left, clip_right;
    uint8_t half;
};
extern tarn_fe_draw_state tarn_fe_ds;
// The drawing state's fields under the names the drawers use.
inline int32_t &fe_depth = tarn_fe_ds.depth;
inline int32_t &fe_shade = tarn_fe_ds.shade;
inline int32_t &fe_clip_x0 = tarn_fe_ds.clip_left;
inline int32_t &fe_clip_x1 = tarn_fe_ds.clip_right;
// The leftmost x of this frame's title (-1).
extern int32_t g_title_left;

// Loads every texture of the art (the record zeroed first, the assets remembered): the art font
// (not on the Japanese edition), the ASCII font, the push-start and demo texts, the menu, option
// and screen art. A missing entry leaves its id 0.
void tarn_fe_art_load(tarn_fe_art *art, tarn_assets *assets, tarn_gfx *gfx);
// The screen art (portraits included) freed while a round plays, and loaded again within an
// asset mark when a front-end screen draws; the portraits alone likewise.
void tarn_fe_art_release_screens(tarn_fe_art *art, tarn_gfx *gfx);
void tarn_fe_art_ensure_screens(tarn_fe_art *art, tarn_gfx *gfx);
void tarn_fe_art_release_portraits(tarn_fe_art *art, tarn_gfx *gfx);
void tarn_fe_art_ensure_portraits(tarn_fe_art *art, tarn_gfx *gfx);
// Frees every texture and zeroes the record.
void tarn_fe_art_free(tarn_fe_art *art, tarn_gfx *gfx);

// The menu list's layout: the pitch between rows, with the first shown row and the rows shown.
int tarn_fe_menu_layout(const tarn_fe *fe, int *first_out, int *shown_out);
// The first shown row's y, and the bottom of the last shown row.
int tarn_fe_menu_row0(const tarn_fe *fe);
int tarn_fe_menu_bottom(const tarn_fe *fe);
// The select rows that fit above the bottom bar (0 without the bar), the gap left below them,
// and the zone under a point: 0 none, 1 left of the list, 2 on the list, 3 right of it.
int tarn_fe_sel_rows_above_bar(const tarn_gfx *gfx);
int tarn_fe_sel_end_gap(const tarn_gfx *gfx);
int tarn_fe_sel_zone_at(const tarn_gfx *gfx, int x, int y);

// Which title prompt shows (0 the push-start prompt, 1 a touch prompt, 2 both), whether the push
// prompt shows, whether the bottom bar takes room; and their readers.
void tarn_fe_set_touch_title(int mode);
int tarn_fe_touch_title(void);
void tarn_fe_set_title_push(int on);
int tarn_fe_title_push(void);
void tarn_fe_set_bar_room(int on);
int tarn_fe_bar_room(void);

// A dancer slot's card for the manual's dancer pages: a dark plate with a blue (open) or grey
// (locked) border, the portrait for an open slot, and the dancer's name, or "?????" when locked.
void tarn_fe_draw_dancer_card(const tarn_fe_art *art, tarn_gfx *gfx, const tarn_fe *fe, int slot, int x, int y, int w,
                              int h);

// Submits p as the rectangle x0..x1, y0..y1 (corners clockwise from the top left) at the depth,
// double-sided; the caller sets its colours, texture, texels and blend.
void fe_rect_submit(tarn_gfx *gfx, tarn_poly *p, float x0, float y0, float x1, float y1, int depth);
// All four corners' colour channels from 0xRRGGBB.
void fe_poly_rgb(tarn_poly *p, uint32_t rgb);
// A flat rectangle of one colour, each channel scaled by the shade ((c x shade) >> 7, at most 255),
// clipped to the column band, at the drawing state's depth, with the blend mode; nothing when w
// or h is not positive or the band leaves nothing.
void fill_blend(tarn_gfx *gfx, int x, int y, int w, int h, uint32_t rgb, int blend);
// A pill plate 16 high from the option-plate texture ("plate.pill": u, v, source width, source
// height, cap width, palette row): two caps and the source's middle repeated between them, at
// least as wide as the two caps.
void plate_pill(const tarn_fe_art *art, tarn_gfx *gfx, int x, int y, int w, int shade);
