// The list layout, the per-draw settings, the slider table and the row primitives. The primitives
// act on the row context that the list look sets around a styled row; outside it they still draw
// (the context's art and renderer are null then, so they draw nothing).
#include "ui/list_look.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "ui/action_bar.h"
#include "ui/ascii_font.h"
#include "ui/button_glyphs.h"
#include "ui/fe_art.h"
#include "ui/fe_template.h"
#include "ui/hit_regions.h"
#include "ui/menu_look.h"
#include "ui/translate.h"
#include "ui/ui_font.h"
#include "ui/ui_record.h"
#include "script/layout.h"

namespace {

// Works out which rows of a list fit on screen, keeps the tab names and slider slots of a draw,
// and draws the parts of one row. Row drawing runs between tarn_lst_begin, which fills the shared
// g_ctx, and tarn_lst_end, which clears it; the primitives take art, renderer and row index from
// there. Visible parts are first offered to tarn_ui_add and drawn only if it accepts them, while
// the tap functions add hit regions instead. Slider rows also store their slot in g_sliders, where
// pointer input later turns an x into a position.
const char *const *g_tabs = nullptr;
int g_tab_count = 0, g_tab = 0;
// Indexed by row number; a width of 0 marks a row without a slider.
tarn_list_slider g_sliders[TARN_LIST_SLIDERS];

// Borrowed pointers for the row being drawn; they must stay valid until tarn_lst_end.
struct row_ctx {
    const tarn_fe_art *art;
    tarn_gfx *gfx;
    const tarn_menu_look *look;
    const tarn_list_draw_row *row;
    // Hit mark taken when the row began; tarn_lst_tap_row inserts the row's region at it instead
    // of appending.
    int mark;
    int tapped;
};
row_ctx g_ctx{};

// Gives -1 outside a styled row, which list_slider_store then ignores.
int row_index() { return g_ctx.row ? g_ctx.row->index : -1; }

const tarn_list_widget *row_widget() { return g_ctx.row && g_ctx.row->row ? g_ctx.row->row->widget : nullptr; }

// Returns 0 for a sheet or page outside 0..4 and when no row is active, so callers need only one
// test.
tarn_texture_id list_tex(int sheet, int page) {
    if (sheet < 0 || sheet > 4 || page < 0 || page > 4 || !g_ctx.art) return 0;
    return g_ctx.art->list_art[sheet][page];
}

// A textured rectangle cut to the front end's column band, u moving in proportion at a cut edge.
void tex_rect(tarn_gfx *gfx, tarn_texture_id tex, int palette, float x0, float y0, float x1, float y1, float u0,
              float v0, float u1, float v1, int shade, int blend) {
    if (x1 <= x0 || y1 <= y0) return;
    const float c0 = static_cast<float>(fe_clip_x0), c1 = static_cast<float>(fe_clip_x1);
    if (x1 <= c0 || x0 >= c1) return;
    // Texture units per screen unit, taken before any cut. With x -10..30, u 0..40 and a band
    // starting at 0, the left cut moves u0 to 10 and the picture is cropped, not squeezed.
    const float per = (u1 - u0) / (x1 - x0);
    if (x0 < c0) u0 += (c0 - x0) * per, x0 = c0;
    if (x1 > c1) u1 -= (x1 - c1) * per, x1 = c1;
    tarn_poly p{};
    p.tex = tex;
    // A negative palette would become a huge number in the unsigned field, so it is raised to 0.
    p.palette = static_cast<uint32_t>(std::max(palette, 0));
    p.blend = blend;
    const float us[4] = {u0, u1, u1, u0}, vs[4] = {v0, v0, v1, v1};
    const uint8_t s = static_cast<uint8_t>(std::clamp(shade, 0, 255));
    for (int k = 0; k < 4; k++) {
        p.u[k] = us[k];
        p.v[k] = vs[k];
        p.r[k] = p.g[k] = p.b[k] = s;
    }
    fe_rect_submit(gfx, &p, x0, y0, x1, y1, fe_depth);
}

bool ascii_ok() { return g_ctx.art && tarn_ascifont_ready(&g_ctx.art->ascii); }

}  // namespace

// Keeps the caller's array without copying it, so the names must outlive the draw. Fewer than two
// names count as no tabs, so the stored count is either 0 or at least 2.
void tarn_fe_set_list_tabs(const char *const *names, int count, int current) {
    if (!names || count < 2) {
        g_tabs = nullptr;
        g_tab_count = 0;
        g_tab = 0;
        return;
    }
    g_tabs = names;
    g_tab_count = count;
    g_tab = current;
}

int tarn_fe_list_tab_count(void) { return g_tab_count; }
const char *const *tarn_fe_list_tab_names(void) { return g_tabs; }
int tarn_fe_list_tab_current(void) { return g_tab; }

// Picks the window of rows around the cursor, then squeezes the pitch if the rows would not fit.
// Mode is clamped to 0..1 because it indexes the pitch lists.
void list_layout(const tarn_menu_look *look, int width, int height, int count, int cursor, int mode,
                 tarn_list_geom *out) {
    if (!out) return;
    mode = std::clamp(mode, 0, 1);
    const int16_t *x = tarn_look_v(look, "x"), *top_v = tarn_look_v(look, "top"), *bottom = tarn_look_v(look, "bottom");
    const int16_t *pitch_min = tarn_look_v(look, "pitch_min"), *pitch_v = tarn_look_v(look, "pitch");
    const int16_t *rows_max = tarn_look_v(look, "rows_max");
    // Layout numbers are for a 512 wide screen and get centred: a width of 640 shifts both edges
    // by 64. x[2] is the least margin kept at either side, which matters when half is small or
    // negative.
    const int half = (width - 512) / 2;
    const int left = std::max(half + x[0], static_cast<int>(x[2]));
    const int right = std::min(half + x[1], width - x[2]);
    // Screens under 256 high start the list at a quarter of the height, but no higher than
    // top_v[1]; 240 gives 60 if top_v[1] is smaller.
    int top = height < 256 ? std::max(height / 4, static_cast<int>(top_v[1])) : top_v[0];
    if (g_tab_count) top += tarn_lay_i("list.tabs", 2);
    const int room = std::max(0, height - top - (tarn_lay_i("bar.h", 0) + bottom[0] + bottom[1] + (mode == 1 ? bottom[2] : 0)));
    // A zero minimum pitch would divide by zero, so it counts as no room.
    int rows = pitch_min[mode] ? room / pitch_min[mode] : 0;
    // One row is added because n rows need only n - 1 steps between their tops: a room of 150 at a
    // minimum pitch of 16 holds 9 steps, so 10 rows, capped by rows_max.
    rows = rows < rows_max[0] ? rows + 1 : rows_max[0];
    const int shown = std::max(0, std::min(count, rows));
    // Centres the cursor and stops at both ends. With 20 rows and 9 shown, cursor 10 gives first
    // 6, and cursor 19 gives 11 instead of 15.
    const int first = rows >= count ? 0 : std::clamp(cursor - shown / 2, 0, std::max(count - shown, 0));
    int pitch = pitch_v[mode];
    // Shares the room among the steps: 10 rows at pitch 20 need 180, so a room of 150 brings the
    // pitch down to 16.
    if (shown > 1 && room < (shown - 1) * pitch) pitch = room / (shown - 1);
    *out = {first, shown, pitch, top, left, right, static_cast<uint8_t>(mode)};
}

void tarn_fe_list_sliders_clear(void) { memset(g_sliders, 0, sizeof g_sliders); }

// Entries are packed, so out[0] may belong to any row; the row field says which. At most max
// entries are written.
int tarn_fe_list_sliders(tarn_list_slider_info *out, int max) {
    if (!out || max < 1) return 0;
    int n = 0;
    for (int r = 0; r < TARN_LIST_SLIDERS && n < max; r++) {
        const tarn_list_slider &s = g_sliders[r];
        if (s.w > 0) out[n++] = {r, s.x, s.y0, s.w, s.y1 - s.y0};
    }
    return n;
}

// Turns a pointer x into 0..1000 along the row's slider, or -1 if the row has none. A slider at x
// 100 with width 200 gives 250 for a pointer at 150.
int tarn_fe_list_slider_at(int row, int x) {
    if (row < 0 || row >= TARN_LIST_SLIDERS || g_sliders[row].w <= 0) return -1;
    const tarn_list_slider &s = g_sliders[row];
    const int64_t p = (static_cast<int64_t>(x) - s.x) * 1000 / s.w;
    // The clamp is needed because the hit region may reach past the slider by the slop of
    // tarn_lst_tap_slider.
    return static_cast<int>(std::clamp<int64_t>(p, 0, 1000));
}

void list_slider_store(int row, int x, int w, int y0, int y1) {
    if (row < 0 || row >= TARN_LIST_SLIDERS) return;
    g_sliders[row] = {x, w, y0, y1};
}

// Takes the hit mark before the row adds any region and resets the tapped flag.
void tarn_lst_begin(const tarn_fe_art *art, tarn_gfx *gfx, const tarn_menu_look *look, const tarn_list_draw_row *row) {
    g_ctx = {art, gfx, look, row, tarn_hit_mark(), 0};
}

void tarn_lst_end(void) { g_ctx = {}; }

// Read this before tarn_lst_end, which resets the flag along with the context.
int tarn_lst_tapped(void) { return g_ctx.tapped; }

// Writes capitals into out, then drops characters from the end until the text is narrow enough.
// Null text gives an empty string.
void fit_text(const char *text, int width, int size, char *out, size_t out_size) {
    if (!out || out_size < 1) return;
    out[0] = 0;
    if (!text) return;
    const bool amp = tarn_ascifont_has('&', size) != 0;
    size_t n = 0;
    for (const char *s = text; *s && n + 1 < out_size; s++) {
        char c = *s;
        if (c == '&' && !amp) {
            const char *word = tarn_tr_text("list.and");
            const size_t len = word ? strlen(word) : 0;
            // The replacement word goes in whole or not at all. With out_size 8, a three letter
            // word fits after 4 characters (4 + 3 + 1 = 8) but is left out after 5.
            if (len && n + len + 1 <= out_size) {
                for (size_t k = 0; k < len; k++) {
                    char w = word[k];
                    out[n++] = (w >= 'a' && w <= 'z') ? static_cast<char>(w - 32) : w;
                }
            }
            continue;
        }
        out[n++] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
    }
    out[n] = 0;
    // Copy of the text before cutting, for the log only; it holds at most 95 characters.
    char uncut[96];
    snprintf(uncut, sizeof uncut, "%s", out);
    bool cut = false;
    // Measures the whole string again after each dropped character; a very small width can leave
    // it empty.
    while (n > 0 && tarn_ascifont_width(out, size) > width) {
        out[--n] = 0;
        cut = true;
    }
    if (cut) tarn_text_log_cut(uncut, out, width);
}

int tarn_lst_has(int sheet, int page) { return list_tex(sheet, page) != 0; }

void tarn_lst_sprite(int sheet, int page, int palette, int x, int y, int u, int v, int w, int h, int shade) {
    const tarn_texture_id tex = list_tex(sheet, page);
    if (!tex) return;
    // Height alone chooses the node kind: 12 or more is a plate, less is a mark.
    if (!tarn_ui_add(h >= 12 ? TARN_UI_PLATE : TARN_UI_MARK, nullptr, row_index(), x, y, x + w, y + h, 0, palette,
                     nullptr))
        return;
    tex_rect(g_ctx.gfx, tex, palette, float(x), float(y), float(x + w), float(y + h), float(u), float(v), float(u + w),
             float(v + h), shade, 0);
}

// The named list holds sheet, page and palette, then up to four groups of eight: dx, dy, w, h, u0,
// v0, u1, v1. A count of 19 gives two pieces.
void tarn_lst_pieces(const char *name, int x, int y) {
    int count = 0;
    const int16_t *v = tarn_look_opt(g_ctx.look, name, &count);
    if (!v || count < 3) return;
    const tarn_texture_id tex = list_tex(v[0], v[1]);
    for (int k = 0; k < 4 && 3 + 8 * (k + 1) <= count; k++) {
        const int16_t *p = v + 3 + 8 * k;
        // A menu's own list reports 40 values with zeros after the given ones, so a width below 1
        // ends the pieces.
        if (!tex || p[2] < 1) return;
        const int px = x + p[0], py = y + p[1];
        if (!tarn_ui_add(TARN_UI_MARK, nullptr, row_index(), px, py, px + p[2], py + p[3], 0, v[2], nullptr)) continue;
        tex_rect(g_ctx.gfx, tex, v[2], float(px), float(py), float(px + p[2]), float(py + p[3]), float(p[4]),
                 float(p[5]), float(p[6]), float(p[7]), fe_shade, 0);
    }
}

const int16_t *tarn_lst_look(const char *name, int *count) { return tarn_look_opt(g_ctx.look, name, count); }

// Draws the pieces of the current row's widget at one texel per unit and a fixed shade of 128; a
// row without a widget or pieces draws nothing.
void tarn_lst_picture(int sheet, int page, int x, int y) {
    const tarn_list_widget *w = row_widget();
    const tarn_texture_id tex = list_tex(sheet, page);
    if (!w || !tex || !w->pieces) return;
    for (int k = 0; k < w->piece_count; k++) {
        const tarn_list_piece &p = w->pieces[k];
        const int px = x + p.dx, py = y + p.dy;
        if (!tarn_ui_add(p.h >= 12 ? TARN_UI_PLATE : TARN_UI_MARK, nullptr, row_index(), px, py, px + p.w, py + p.h, 0,
                         p.palette, nullptr))
            continue;
        tex_rect(g_ctx.gfx, tex, p.palette, float(px), float(py), float(px + p.w), float(py + p.h), float(p.u),
                 float(p.v), float(p.u + p.w), float(p.v + p.h), 128, 0);
    }
}

void tarn_lst_fill(int x, int y, int w, int h, uint32_t colour) {
    if (!tarn_ui_add(TARN_UI_MARK, nullptr, row_index(), x, y, x + w, y + h, 0, 0, nullptr)) return;
    fill_blend(g_ctx.gfx, x, y, w, h, colour, 0);
}

void tarn_lst_pill(int x, int y, int w, int h, uint32_t colour) {
    if (!tarn_ui_add(TARN_UI_PLATE, nullptr, row_index(), x, y, x + w, y + h, 0, 0, nullptr)) return;
    // Colour 0 selects the default, so plain black cannot be asked for here.
    tarn_tpl_pill(g_ctx.gfx, x, y, w, h, colour ? colour : 0x101830);
}

// The height is fixed at 16. The shade only matters when the option plate art exists; the fallback
// pill has a fixed colour.
void tarn_lst_section(int x, int y, int w, int shade) {
    if (!tarn_ui_add(TARN_UI_PLATE, nullptr, row_index(), x, y, x + w, y + 16, 0, 0, nullptr)) return;
    if (g_ctx.art && g_ctx.art->option_plate)
        plate_pill(g_ctx.art, g_ctx.gfx, x, y, w, shade);
    else
        tarn_tpl_pill(g_ctx.gfx, x, y, w, 16, 0x101830);
}

void tarn_lst_text(const char *text, int x, int y, int size, int ink) {
    if (!text) return;
    const int w = tarn_ascifont_width(text, size), h = tarn_ascifont_cell(size);
    // The node is recorded before the font is checked, so the text is still reported when the font
    // is not ready to draw.
    if (!tarn_ui_add(TARN_UI_TEXT, nullptr, row_index(), x, y, x + w, y + h, size, ink, text)) return;
    if (ascii_ok()) tarn_ascifont_draw(&g_ctx.art->ascii, g_ctx.gfx, 0, 0, x, y, text, size, ink);
}

int tarn_lst_width(const char *text, int size) { return text ? tarn_ascifont_width(text, size) : 0; }

int tarn_lst_cell(int size) { return tarn_ascifont_cell(size); }

void tarn_lst_fit(const char *text, int width, int size, char *out, size_t out_size) {
    fit_text(text, width, size, out, out_size);
}

// Returns the icon's width even if the node is refused, so the caller's spacing does not depend on
// what is visible. 0 means no such icon.
int tarn_lst_icon(int slot, int x, int y) {
    if (slot < 0 || slot >= TARN_BAR_SLOTS) return 0;
    const int w = tarn_fe_icon_width(slot);
    if (w <= 0) return 0;
    if (tarn_ui_add(TARN_UI_ICON, nullptr, row_index(), x, y, x + w, y + tarn_lay_i("bar.icon_h", 0), 0, 0, nullptr))
        tarn_fe_draw_icon(g_ctx.gfx, x, y, slot);
    return w;
}

void tarn_lst_tap_choice(int choice, int x0, int y0, int x1, int y1) {
    // Packs row and choice into one number: row 5 with choice 2 gives 5 + 3 * 256 = 773. The row
    // must stay below 256 to be told apart again.
    tarn_hit_add(TARN_HIT_OPTION, row_index() + (choice + 1) * 256, x0, y0, x1, y1);
}

void tarn_lst_tap_button(int button, int x0, int y0, int x1, int y1) { tarn_hit_add(TARN_HIT_PAD, button, x0, y0, x1, y1); }

// Slop widens only the hit region; the stored slot keeps its true edges. With x 100, width 200 and
// slop 8, a press at 95 is accepted and reads as position 0.
void tarn_lst_tap_slider(int x, int w, int y0, int y1, int slop) {
    const int row = row_index();
    list_slider_store(row, x, w, y0, y1);
    tarn_hit_add(TARN_HIT_SLIDER, row, x - slop, y0, x + w + slop, y1);
}

void tarn_lst_tap_row(int x0, int y0, int x1, int y1) {
    // Uses the mark from tarn_lst_begin, so it may be called after the row's own buttons and
    // sliders were added.
    tarn_hit_insert(g_ctx.mark, TARN_HIT_LIST, row_index(), x0, y0, x1, y1);
    g_ctx.tapped = 1;
}

// Sets the same limits for drawing and for the UI nodes, so the recorded nodes follow what is
// drawn.
void tarn_lst_clip_x(int x0, int x1) {
    tarn_gfx_set_clip_x(g_ctx.gfx, x0, x1);
    tarn_ui_set_clip_x(x0, x1);
}

// The registered number is the row plus one: row 0 gives 1, and a call outside a row gives 0.
void tarn_lst_tap_swipe(int x0, int y0, int x1, int y1) { tarn_hit_add(TARN_HIT_SWIPE, row_index() + 1, x0, y0, x1, y1); }
