// List screens: the rows every list screen hands the list drawer, the list layout that turns a
// screen size, a row count and a cursor into a list window, the per-draw settings (tab names and
// measured widths), the slider table read by pointer input, the drawing primitives a row is made
// of (also reached by row styles) and the list look that draws a whole list screen with its
// smooth scrolling, tab strip, button bands, scroll cues and apply band. The caller owns the rows
// and their texts for the duration of a draw. Main thread only.
#pragma once
#include <cstddef>
#include <cstdint>

#include "gfx/gfx.h"

struct tarn_fe_art;
struct tarn_menu_look;

enum { TARN_LIST_ROWS = 64, TARN_LIST_SLIDERS = 64 };

// Widget kinds of a list row.
enum {
    TARN_LW_PLAIN = 0,
    TARN_LW_SLIDER = 1,
    TARN_LW_CHOICES = 2,
    TARN_LW_PICK = 3,
    TARN_LW_LEGEND = 4,
    TARN_LW_LINE = 5,
    TARN_LW_ANSWER = 6,
    TARN_LW_KEYS = 7,
};

// List draw flags.
enum { TARN_LIST_APPLY = 2, TARN_LIST_NO_BAR = 4 };

// One piece of a row's picture (fields past the palette row are not read by the list).
struct tarn_list_piece {
    int16_t dx, dy, w, h;
    uint16_t u, v;
    uint8_t palette;
};

struct tarn_list_widget {
    int32_t kind;              // TARN_LW_*
    int32_t gap;               // extra pixels above the row
    const char *badge;         // for row styles
    const char *text;          // for row styles
    const int16_t *badge_art;  // u, v, w, h on the list art, or null
    int32_t permille;          // slider position 0..1000
    int32_t colour;            // 0xRRGGBB, for row styles
    const char (*choices)[16];
    int32_t count;
    int32_t current;           // current choice (keys: the cell being captured), -1 none
    const tarn_list_piece *pieces;
    int32_t piece_count;
    const char *play, *stop;   // legend buttons
    uint8_t playing;
};

struct tarn_list_row {
    const char *label;
    const char *value;  // may begin with byte 1 and a capital naming a button glyph row
    uint8_t enabled;
    uint8_t heading;
    uint8_t marked;
    const tarn_list_widget *widget;  // null: a plain row
};

struct tarn_list_geom {
    int32_t first, shown, pitch, top, left, right;
    uint8_t mode;
};

struct tarn_list_slider {
    int32_t x, w, y0, y1;
};

struct tarn_list_slider_info {
    int32_t row, x, y0, w, height;
};

// Per-draw settings; callers set them before a draw and clear them after.
void tarn_fe_set_list_tabs(const char *const *names, int count, int current);
void tarn_fe_set_list_widths(const int32_t *label, const int32_t *value, const int32_t *slide);
int tarn_fe_list_tab_count(void);
const char *const *tarn_fe_list_tab_names(void);
int tarn_fe_list_tab_current(void);

void list_layout(const tarn_menu_look *look, int width, int height, int count, int cursor, int mode,
                 tarn_list_geom *out);

// The slider table of the last list draw.
void tarn_fe_list_sliders_clear(void);
int tarn_fe_list_sliders(tarn_list_slider_info *out, int max);
int tarn_fe_list_slider_at(int row, int x);
// Stores a row's slot (rows 0..63; others are ignored).
void list_slider_store(int row, int x, int w, int y0, int y1);

int tarn_fe_draw_list(const tarn_fe_art *art, tarn_gfx *gfx, int tick, const char *title, const tarn_list_row *rows,
                      int count, int cursor);
// The whole list screen; 1 drawn, 0 (nothing drawn) without art or with its font not ready.
int tarn_fe_draw_list_look(const tarn_fe_art *art, tarn_gfx *gfx, int tick, const char *title,
                           const tarn_menu_look *look, const tarn_list_row *rows, int count, int cursor, int flags);
// Forgets the scroll view, as if no list had been drawn.
void tarn_fe_list_view_reset(void);
// The scroll offset the last draw used and the one it aims at.
float tarn_fe_list_view_at(void);
float tarn_fe_list_view_to(void);

// What a row style is handed for one row.
struct tarn_list_draw_row {
    const tarn_list_row *row;
    int32_t index;
    int32_t x0, x1, y, pitch, units;
    int32_t label_w, label_w1, value_w, value_w1, slide_w, slide_w1;
    uint8_t selected;
    int32_t tick;
};

// The row being drawn by a style: the primitives act on it.
void tarn_lst_begin(const tarn_fe_art *art, tarn_gfx *gfx, const tarn_menu_look *look, const tarn_list_draw_row *row);
void tarn_lst_end(void);
int tarn_lst_tapped(void);

// Text fitted to a width in the disc font at a size: capitals, '&' spelled out where the font
// lacks it, cut from the end; a cut is logged.
void fit_text(const char *text, int width, int size, char *out, size_t out_size);

// Row primitives: each records its UI node for the current row and draws unless its kind is hidden.
int tarn_lst_has(int sheet, int page);
void tarn_lst_sprite(int sheet, int page, int palette, int x, int y, int u, int v, int w, int h, int shade);
void tarn_lst_pieces(const char *name, int x, int y);
const int16_t *tarn_lst_look(const char *name, int *count);
void tarn_lst_picture(int sheet, int page, int x, int y);
void tarn_lst_fill(int x, int y, int w, int h, uint32_t colour);
void tarn_lst_pill(int x, int y, int w, int h, uint32_t colour);
void tarn_lst_section(int x, int y, int w, int shade);
void tarn_lst_text(const char *text, int x, int y, int size, int ink);
int tarn_lst_width(const char *text, int size);
int tarn_lst_cell(int size);
void tarn_lst_fit(const char *text, int width, int size, char *out, size_t out_size);
int tarn_lst_icon(int slot, int x, int y);
void tarn_lst_tap_choice(int choice, int x0, int y0, int x1, int y1);
void tarn_lst_tap_button(int button, int x0, int y0, int x1, int y1);
void tarn_lst_tap_slider(int x, int w, int y0, int y1, int slop);
void tarn_lst_tap_row(int x0, int y0, int x1, int y1);
void tarn_lst_clip_x(int x0, int x1);
void tarn_lst_tap_swipe(int x0, int y0, int x1, int y1);

// Pieces of the list look that stand apart from the rows.
void list_tab_strip(const tarn_fe_art *art, tarn_gfx *gfx, int left, int right);
// A band of min(count, 3) buttons 16 high between x0 and x1 at y; roles (may be null) name each.
int draw_buttons(const tarn_fe_art *art, tarn_gfx *gfx, const char *const *texts, const int *slots, int count,
                 int selected, int blink_ink, int x0, int x1, int y, int tick, int hit_kind, const int *indexes,
                 const char *role, const char *const *roles);
void scroll_cue(tarn_gfx *gfx, int y, int at_top, int index, int distance);
int draw_title_words(const tarn_fe_art *art, tarn_gfx *gfx, int x, int y, const char *title);
// The apply button's shade at a tick: 128 up to 190 and back every 64 ticks.
int list_apply_shade(int tick);
void list_apply_band(const tarn_fe_art *art, tarn_gfx *gfx, int tick);
