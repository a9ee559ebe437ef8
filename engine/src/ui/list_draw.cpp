// The list look: one whole list screen in the front end's art look with the disc's ASCII font
// (size 2 for labels, 1 for values): background, title, tab strip, up to 64 rows in the built-in
// look or through a row style, sliders, key cells, answer and legend bands, scroll cues, the bar
// and the apply band. The scroll view survives between draws and follows whichever list was drawn
// last; everything else is rebuilt by every draw. Main thread only.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "ui/action_bar.h"
#include "ui/ascii_font.h"
#include "ui/button_glyphs.h"
#include "ui/fe_art.h"
#include "ui/fe_template.h"
#include "ui/hit_regions.h"
#include "ui/list_look.h"
#include "ui/menu_look.h"
#include "ui/translate.h"
#include "ui/ui_record.h"
#include "script/layout.h"
#include "script/pages.h"
#include "ui/styles.h"

namespace {

enum { MAX_COPY = 128, LINE = 48 };

// Scroll state kept between draws. title, n and tab identify the list it belongs to; to is the
// offset wanted and at the one shown, which eases toward it. n starts at -1, which no row count
// equals, so the first draw counts as a new list.
struct view_state {
    char title[48];
    int n = -1;
    int tab = 0;
    int cursor = -1;
    float at = 0, to = 0;
    int ticks = 0;
};
view_state g_view{};

int32_t g_widths[3][2];

// Per-draw working data.
struct row_work {
    tarn_list_row rows[MAX_COPY];
    // Backing store for values that start with a glyph code: the copied rows point into it, so it
    // has to last until the rows are drawn and cannot be a local of the loop that fills it.
    char glyph_text[TARN_LIST_ROWS][LINE];
    // Row height in pitch units; 0 marks an answer row drawn as part of an earlier row's band.
    uint8_t units[TARN_LIST_ROWS];
    int32_t unit_at[TARN_LIST_ROWS];
    int32_t extra[TARN_LIST_ROWS];
    int32_t y[TARN_LIST_ROWS];
};
row_work g_work;

const int16_t *lay(const char *name) { return tarn_layv(name); }

int big_cell() { return tarn_ascifont_cell(2); }
int small_cell() { return tarn_ascifont_cell(1); }

int kind_of(const tarn_list_row &r) { return r.widget ? r.widget->kind : TARN_LW_PLAIN; }

bool has_text(const char *s) { return s && *s; }

// A value naming a button glyph: byte 1 and a capital letter.
int glyph_row(const char *value) {
    if (!value || value[0] != 1 || value[1] < 'A' || value[1] > 'Z') return -1;
    return value[1] - 'A';
}
const char *value_text(const char *value) { return glyph_row(value) >= 0 ? value + 2 : value; }

// A slider or key row counts as having a value even without text, since its widget takes room
// beside the label. Headings have none.
bool has_value(const tarn_list_row &r) {
    const int k = kind_of(r);
    return !r.heading && (has_text(value_text(r.value)) || k == TARN_LW_SLIDER || k == TARN_LW_KEYS);
}

void draw_text(const tarn_fe_art *art, tarn_gfx *gfx, const char *role, int row, const char *text, int x, int y,
               int size, int ink) {
    if (!text || !*text) return;
    const int w = tarn_ascifont_width(text, size), h = tarn_ascifont_cell(size);
    if (tarn_ui_add(TARN_UI_TEXT, role, row, x, y, x + w, y + h, size, ink, text))
        tarn_ascifont_draw(&art->ascii, gfx, 0, 0, x, y, text, size, ink);
}

void fill(tarn_gfx *gfx, const char *role, int row, int x, int y, int w, int h, uint32_t rgb) {
    if (w < 1 || h < 1) return;
    if (tarn_ui_add(TARN_UI_MARK, role, row, x, y, x + w, y + h, 0, 0, nullptr)) fill_blend(gfx, x, y, w, h, rgb, 0);
}

// The label, in capitals, wrapped into at most max lines within room.
int wrap_text(const char *label, int room, char lines[][LINE], int max) {
    char text[96];
    fit_text(label ? label : "", 1 << 30, 2, text, sizeof text);
    const char *s = text;
    while (*s == ' ') s++;
    if (!*s || max < 1) return 0;
    int n = 0;
    while (*s && n < max) {
        // The last permitted line takes all the remaining text, whatever its width, and fit_text
        // cuts it to the room.
        if (n == max - 1 || tarn_ascifont_width(s, 2) <= room) {
            fit_text(s, room, 2, lines[n++], LINE);
            break;
        }
        // The longest run of whole words that fits.
        int best = -1;
        // i stops at the space after each word, so part is a run of whole words: SOUND EFFECT
        // VOLUME is tried at 5 and 12. The full text needs no try, as the check above found it too
        // wide.
        for (int i = 1; s[i]; i++) {
            if (s[i] != ' ' || s[i - 1] == ' ') continue;
            char part[96];
            snprintf(part, sizeof part, "%.*s", i, s);
            if (tarn_ascifont_width(part, 2) > room) break;
            best = i;
        }
        if (best < 0) {
            fit_text(s, room, 2, lines[n++], LINE);
            break;
        }
        snprintf(lines[n++], LINE, "%.*s", best, s);
        s += best;
        while (*s == ' ') s++;
    }
    return n;
}

struct measures {
    int span, gap, key_cell;
};

int value_room(const tarn_list_row &r, const measures &m) {
    if (!has_value(r)) return 0;
    const int k = kind_of(r);
    if (k == TARN_LW_SLIDER) return lay("list.slider")[0] + 2 * m.gap + lay("list.slider")[1];
    // Each cell is followed by a 9-pixel gap except the last: two cells of 60 need 2 * 69 - 9 =
    // 129 pixels after the value gap.
    if (k == TARN_LW_KEYS) return m.gap + r.widget->count * (m.key_cell + 9) - 9;
    const int g = glyph_row(r.value);
    int room = m.gap + tarn_ascifont_width(value_text(r.value), 1);
    if (g >= 0) {
        const int gw = tarn_fe_button_icon(nullptr, 0, 0, g, 0);
        if (gw) room += gw + 4;
    }
    return room;
}

// Decides whether the value moves to a line of its own. The label is wrapped into the room left
// beside the value with up to three lines allowed; needing the third means two are not enough, and
// the label then gets the full span.
bool row_under(const tarn_list_row &r, const measures &m) {
    if (!has_value(r)) return false;
    char lines[3][LINE];
    return wrap_text(r.label, m.span - value_room(r, m), lines, 3) > 2;
}

int row_label_room(const tarn_list_row &r, const measures &m) {
    if (!has_value(r) || row_under(r, m)) return m.span;
    return m.span - value_room(r, m);
}


}  // namespace

void tarn_fe_set_list_widths(const int32_t *label, const int32_t *value, const int32_t *slide) {
    const int32_t *p[3] = {label, value, slide};
    for (int k = 0; k < 3; k++) {
        g_widths[k][0] = p[k] ? p[k][0] : 0;
        g_widths[k][1] = p[k] ? p[k][1] : 0;
    }
}

// Setting n back to -1 makes the next draw treat its list as new, so it starts at its place
// without gliding there.
void tarn_fe_list_view_reset(void) { g_view = view_state{}; }
float tarn_fe_list_view_at(void) { return g_view.at; }
float tarn_fe_list_view_to(void) { return g_view.to; }

int tarn_fe_draw_list(const tarn_fe_art *art, tarn_gfx *gfx, int tick, const char *title, const tarn_list_row *rows,
                      int count, int cursor) {
    return tarn_fe_draw_list_look(art, gfx, tick, title, nullptr, rows, count, cursor, 0);
}

namespace {

struct draw_ctx {
    const tarn_fe_art *art;
    tarn_gfx *gfx;
    const tarn_menu_look *look;  // null when drawn plain
    const char *style;           // null for built-in rows
    const tarn_list_row *rows;
    int n;
    int cursor;                  // the cursor row drawn bright, -1 none
    int tick;
    measures m;
    int label_w, pitch, x0, x1, screen_w;
    bool two_line;
};

// The built-in drawing of one row at y.
void builtin_row(const draw_ctx &c, int i, int Y) {
    const tarn_list_row &r = c.rows[i];
    const int k = kind_of(r), P = c.pitch, U = std::max<int>(g_work.units[i], 1);
    tarn_gfx *gfx = c.gfx;
    const int ink = r.enabled ? (i == c.cursor ? 0 : 1) : 4;
    const int bc = big_cell(), sc = small_cell(), line = tarn_lay_i("list.line", 0);
    const bool under = row_under(r, c.m);
    char lines[2][LINE];
    const int room = row_label_room(r, c.m);
    // The units reserved for the row limit the label, less one for a value placed under it: 3
    // units give two label lines, 2 give one. A row that a style declined may have a single unit,
    // and its label then gets one line.
    const int nl = wrap_text(r.label, room, lines, std::max(1, std::min(2, U - (under ? 1 : 0))));

    if (r.heading) {
        const int16_t *pill = lay("plate.pill"), *hd = lay("list.heading");
        const int lw = nl ? tarn_ascifont_width(lines[0], 2) : 0;
        const int w = std::max<int>(pill[2], lw + hd[0]);
        const int x = (c.screen_w - w) / 2, y = Y - hd[1];
        if (tarn_ui_plate("heading", i, x, y, x + w, y + 16, TARN_UI_CENTRED, 0)) {
            if (c.art->option_plate)
                plate_pill(c.art, gfx, x, y, w, 80);
            else
                tarn_tpl_pill(gfx, x, y, w, 16, 0x101830);
        }
        if (nl) draw_text(c.art, gfx, "heading", i, lines[0], x + (w - lw) / 2, y + (16 - bc) / 2, 2, 0);
        // Headings end here, before any pointer region is added, so they cannot be picked.
        return;
    }

    const bool value = has_value(r);
    int label_col_w = 0;
    for (int l = 0; l < nl; l++) label_col_w = std::max(label_col_w, tarn_ascifont_width(lines[l], 2));
    const int lx = value ? c.x0 : (c.screen_w - label_col_w) / 2;
    // When the pitch has been squeezed below the normal line height, the lines of a tall row close
    // up with it; otherwise the second line would run into the next row.
    const int step = (U > 1 && P < line) ? P : line;
    for (int l = 0; l < nl; l++) draw_text(c.art, gfx, "label", i, lines[l], lx, Y + 2 + l * step, 2, ink);
    if (r.marked && nl) {
        const int my = Y + 2 + (bc - 7) / 2;
        for (int col = 0; col < 4; col++) fill(gfx, "mark", i, lx - 9 + col, my + col, 1, 7 - 2 * col, 0xFFD040);
    }
    if (k != TARN_LW_LINE) {
        const int hx = value ? c.x0 : lx, hw = value ? c.x1 - c.x0 : label_col_w;
        tarn_hit_add(TARN_HIT_LIST, i, hx - 10, Y - 5, hx + hw + 12, Y - 5 + P * U);
    }
    if (!value) return;

    const int vy = Y + (under ? line * nl : 0) + (bc - sc) / 2 + 2;
    if (k == TARN_LW_SLIDER) {
        const int16_t *sl = lay("list.slider");
        const int W = sl[0], x = c.x1 - (sl[0] + sl[1]);
        const int y = Y + bc / 2 + (under ? line * nl : 0) + 2;
        const bool sel = i == c.cursor;
        const int pm = std::clamp(r.widget->permille, 0, 1000);
        fill(gfx, "slider", i, x, y - 1, W, 4, 0x303030);
        // The clamp above bounds the filled part to the track: 250 on a 200-pixel track fills 50,
        // and the knob is centred on that end.
        fill(gfx, "slider", i, x, y, pm * W / 1000, 2, sel ? 0xFFFF00 : 0xA0A000);
        const int kx = x + pm * W / 1000 - sl[2] / 2, ky = y - sl[3] / 2 + 1;
        fill(gfx, "slider.knob", i, kx, ky, sl[2], sl[3], sel ? 0xFFFFFF : 0xA0A0A0);
        list_slider_store(i, x, W, y - sl[4], y + sl[4]);
        tarn_hit_add(TARN_HIT_SLIDER, i, x - sl[4], y - sl[4], x + W + sl[4], y + sl[4]);
    }
    if (k == TARN_LW_KEYS) {
        const tarn_list_widget &w = *r.widget;
        const int cells = std::max(w.count, 0);
        // Starts far enough left for the last cell to end on the row's right edge; the 9 taken off
        // is the gap that the last cell does not have.
        int x = c.x1 - (cells * (c.m.key_cell + 9) - 9);
        for (int cell = 0; cell < cells; cell++, x += c.m.key_cell + 9) {
            if (cell > 0) {
                fill(gfx, "value.separator", i, x - 6, vy - 3, 4, sc + 6, 0x101010);
                fill(gfx, "value.separator", i, x - 5, vy - 2, 2, sc + 4, 0xF0F0F0);
            }
            char name[LINE];
            fit_text(tarn_tr(w.choices ? w.choices[cell] : ""), c.m.key_cell - 4, 1, name, sizeof name);
            const int cink = r.enabled ? (cell == w.current ? 0 : 1) : 4;
            const int tw = tarn_ascifont_width(name, 1);
            draw_text(c.art, gfx, "value", i, name, x + (c.m.key_cell - tw) / 2, vy, 1, cink);
            if (cell == w.current) fill(gfx, "value.focus", i, x + 2, vy + sc + 1, c.m.key_cell - 4, 1, 0xFFD040);
            // Packs row and cell into one index: the row stays below 256 and cell + 1 goes above
            // it, so row 5, cell 1 gives 517. Disabled rows add no option regions.
            if (r.enabled) tarn_hit_add(TARN_HIT_OPTION, i + (cell + 1) * 256, x, Y - 5, x + c.m.key_cell, Y - 5 + P * U);
        }
        return;
    }
    // The glyph and the value text, right-aligned at the row's end.
    const int g = glyph_row(r.value);
    const int gw = g >= 0 ? tarn_fe_button_icon(nullptr, 0, 0, g, 0) : 0;
    const int groom = gw ? gw + 4 : 0;
    char text[LINE];
    const int fit_room = c.m.span - groom - (under ? 0 : label_col_w + c.m.gap);
    fit_text(value_text(r.value), fit_room, 1, text, sizeof text);
    int tw = tarn_ascifont_width(text, 1);
    int x = c.x1 - tw - groom;
    if (k == TARN_LW_SLIDER) x = c.x1 - lay("list.slider")[1] + c.m.gap;
    if (gw) {
        const int ih = tarn_lay_i("bar.icon_h", 0);
        if (tarn_ui_add(TARN_UI_ICON, "value", i, x, vy, x + gw - 4, vy + ih, 0, 0, nullptr))
            tarn_fe_button_icon(gfx, x, vy + (sc - ih) / 2, g, 1);
        x += gw;
    }
    draw_text(c.art, gfx, "value", i, text, x, vy, 1, ink);
}

void draw_row(const draw_ctx &c, int i, int Y, int view_cursor_pick) {
    const tarn_list_row &r = c.rows[i];
    const int k = kind_of(r), U = g_work.units[i];
    if (k == TARN_LW_LEGEND) {
        // The legend shows while the cursor stands on a pick row; its units stay reserved either
        // way, so the rows below do not move.
        if (!view_cursor_pick) return;
        const tarn_list_widget &w = *r.widget;
        const char *texts[2] = {tarn_tr(w.play ? w.play : ""), tarn_tr(w.stop ? w.stop : "")};
        const int slots[2] = {3, 4}, idx[2] = {256, 4};
        const char *roles[2] = {"legend.play", "legend.stop"};
        // The playing state picks the button drawn as selected and is also the blink ink: 0 gives
        // a steady stop button, 1 a blinking play button.
        draw_buttons(c.art, c.gfx, texts, slots, 2, w.playing ? 0 : 1, w.playing, c.x0, c.x1, Y, c.tick, TARN_HIT_PAD,
                     idx, "legend", roles);
        return;
    }
    if (c.style) {
        tarn_list_draw_row d{&r, i, c.x0, c.x1, Y, c.pitch, std::max(U, 1), c.label_w, g_widths[0][1], g_widths[1][0],
                             g_widths[1][1], g_widths[2][0], g_widths[2][1], static_cast<uint8_t>(i == c.cursor), c.tick};
        tarn_lst_begin(c.art, c.gfx, c.look, &d);
        // The position is taken before the style runs so that the row's own region can be inserted
        // ahead of those the style adds. That region is left out for headings and when
        // tarn_lst_tapped returns nonzero. A style that returns 0 leaves the row to the drawing
        // below.
        const int mark = tarn_hit_mark();
        const int ok = tarn_style_row(c.style, &d);
        const int tapped = tarn_lst_tapped();
        tarn_lst_end();
        if (ok) {
            if (!tapped && !r.heading)
                tarn_hit_insert(mark, TARN_HIT_LIST, i, c.x0, Y, c.x1, Y + c.pitch * std::max(U, 1));
            return;
        }
    }
    if (k == TARN_LW_ANSWER) {
        if (g_work.units[i] == 0) return;
        const char *texts[3];
        int idx[3], n = 0, selected = -1;
        // Collects this row and the answer rows right after it, at most three. The units pass gave
        // the first of each three a unit and the others 0, so both must split a run the same way
        // or a button is lost or drawn twice.
        for (int j = i; j < c.n && n < 3 && kind_of(c.rows[j]) == TARN_LW_ANSWER; j++, n++) {
            texts[n] = c.rows[j].label ? c.rows[j].label : "";
            idx[n] = j;
            if (j == c.cursor) selected = n;
        }
        const int slots[3] = {-1, -1, -1};
        const char *roles[3] = {"answer", "answer", "answer"};
        draw_buttons(c.art, c.gfx, texts, slots, n, selected, 0, c.x0, c.x1, Y, c.tick, TARN_HIT_LIST, idx, "answers",
                     roles);
        return;
    }
    builtin_row(c, i, Y);
}

}  // namespace

int tarn_fe_draw_list_look(const tarn_fe_art *art, tarn_gfx *gfx, int tick, const char *title,
                           const tarn_menu_look *look, const tarn_list_row *rows, int count, int cursor, int flags) {
    // Without art or a ready font nothing is drawn and 0 is returned. Null rows are no failure:
    // the screen is drawn with an empty list.
    if (!art || !tarn_ascifont_ready(&art->ascii)) return 0;
    if (!rows || count < 0) count = 0;
    const int W = tarn_gfx_width(gfx), H = tarn_gfx_height(gfx);
    const int view_bottom = tarn_gfx_view_bottom(gfx), view_top0 = tarn_gfx_view_top(gfx);

    // 1. Translated copies of the rows.
    const tarn_list_row *R = rows;
    if (count <= MAX_COPY && count > 0) {
        for (int i = 0; i < count; i++) {
            tarn_list_row r = rows[i];
            if (r.label) r.label = tarn_tr(r.label);
            // The two code bytes are kept out of the translation and put back in front, so that
            // tarn_tr gets the plain text and glyph_row still recognises the copy.
            if (glyph_row(r.value) >= 0 && i < TARN_LIST_ROWS) {
                snprintf(g_work.glyph_text[i], LINE, "%c%c%s", 1, r.value[1], tarn_tr(r.value + 2));
                r.value = g_work.glyph_text[i];
            } else if (r.value && glyph_row(r.value) < 0) {
                r.value = tarn_tr(r.value);
            }
            g_work.rows[i] = r;
        }
        R = g_work.rows;
    }
    const char *ttitle = title ? tarn_tr(title) : nullptr;
    const int n = std::min(count, static_cast<int>(TARN_LIST_ROWS));

    // 2. The look's mode: plain, the look's numbers, or a row style.
    const char *style = nullptr;
    if (look) {
        const int16_t *x = tarn_look_opt(look, "x", nullptr);
        int plates_n = 0;
        const int16_t *plates = tarn_look_opt(look, "plates", &plates_n);
        if (x && x[1] > x[0] && plates) {
            tarn_list_geom g{};
            list_layout(look, W, H, n, cursor, 0, &g);
            if (g.right - g.left < plates[0]) look = nullptr;
        }
        if (look && look->style[0]) {
            // An unready style drops the whole look, not just the row style, so the geometry below
            // matches the built-in rows that will be drawn.
            if (tarn_style_ready(look->style))
                style = look->style;
            else
                look = nullptr;
        }
    }

    // 3. Everything at depth 0.
    const int saved_depth = fe_depth;
    const uint16_t saved_ascii = tarn_ascifont_depth;
    fe_depth = 0;
    tarn_ascifont_depth = 0;

    // 4. Background.
    if (W > 0 && view_bottom > view_top0) {
        tarn_poly p{};
        fe_poly_rgb(&p, 0);
        const int x0 = std::max(fe_clip_x0, 0), x1 = std::min(W, fe_clip_x1);
        if (x1 > x0) fe_rect_submit(gfx, &p, float(x0), float(view_top0), float(x1), float(view_bottom), 0);
    }
    const int K = (W - 512) / 2;
    if (tarn_fe_help_button() >= 0) tarn_fe_draw_help_button(art, gfx, K, 0);

    // 6. Title.
    if (ttitle && *ttitle && !draw_title_words(art, gfx, K, 0, ttitle)) {
        const int16_t *ht = lay("header.title"), *lt = lay("list.title");
        char fitted[LINE];
        fit_text(ttitle, ht[2] ? lt[1] : W - 24, 2, fitted, sizeof fitted);
        const int tw = tarn_ascifont_width(fitted, 2);
        const int tx = ht[2] ? K + ht[0] : (W - tw) / 2;
        if (g_title_left < 0 || tx - K < g_title_left) g_title_left = tx - K;
        draw_text(art, gfx, "title", -1, fitted, tx, lt[0], 2, 0);
    }

    // 7. Row measures.
    tarn_list_geom g0{};
    // Layout runs twice. Wrapping labels needs the span, and the real height needs the wrapped
    // labels, so this pass with one unit per row supplies the span and step 8 repeats it with the
    // counted units.
    list_layout(look, W, H, n, cursor, 0, &g0);
    measures m{g0.right - g0.left, tarn_lay_i("list.value_gap", 0), 0};
    int label_w = g_widths[0][0];
    int widest_key = tarn_ascifont_width("MOUSE L", 1);
    for (int i = 0; i < n; i++) {
        const tarn_list_row &r = R[i];
        if (!r.heading && (has_text(r.value) || r.widget)) label_w = std::max(label_w, tarn_ascifont_width(r.label ? r.label : "", 2));
        if (kind_of(r) == TARN_LW_KEYS && r.widget->choices)
            for (int c = 0; c < r.widget->count; c++) widest_key = std::max(widest_key, tarn_ascifont_width(r.widget->choices[c], 1));
    }
    m.key_cell = std::min(widest_key, tarn_ascifont_width("BACKSPACE", 1)) + 8;
    bool two_line = false;
    if (style) {
        const int16_t *text = tarn_look_opt(look, "text", nullptr);
        two_line = tarn_style_units(style, m.span, text ? text[0] : 0, label_w, g_widths[0][1], g_widths[1][0],
                                    g_widths[2][0]) == 2;
    }
    const int16_t *titles = look ? tarn_look_opt(look, "titles", nullptr) : nullptr;
    int total = 0, answer_run = 0;
    for (int i = 0; i < n; i++) {
        const tarn_list_row &r = R[i];
        const int k = kind_of(r);
        answer_run = k == TARN_LW_ANSWER ? answer_run + 1 : 0;
        int u;
        // In a run of answers the first, fourth, seventh and so on carry the unit; a run of five
        // gives 1, 0, 0, 1, 0.
        if (k == TARN_LW_ANSWER && answer_run % 3 != 1) {
            // Joins the band of up to three buttons that an earlier answer row began.
            u = 0;
        } else if (style) {
            if (r.heading)
                u = 1;
            else if (k == TARN_LW_CHOICES && titles && titles[0])
                u = 2;
            else if (two_line && (k == TARN_LW_SLIDER || k == TARN_LW_CHOICES || (!r.widget && has_text(r.value))))
                u = 2;
            else
                u = 1;
        } else {
            char lines[2][LINE];
            u = std::max(1, wrap_text(r.label, row_label_room(r, m), lines, 2)) + (row_under(r, m) ? 1 : 0);
        }
        g_work.units[i] = static_cast<uint8_t>(u);
        g_work.unit_at[i] = total;
        total += u;
    }

    // 8. Geometry.
    int cursor_unit = 0;
    if (cursor >= 0 && cursor < n) cursor_unit = g_work.unit_at[cursor] + std::max<int>(g_work.units[cursor], 1) - 1;
    tarn_list_geom g{};
    list_layout(look, W, H, total, cursor_unit, 0, &g);
    int pitch = g.pitch;

    // 9. Row gap.
    int gap = 0;
    bool gap_set = false;
    if (style) gap_set = tarn_style_gap(style, &gap) != 0;
    // A gap reported by the style wins, even 0; the look's row_gap is consulted when the style
    // reports none.
    if (!gap_set && look) {
        const int16_t *rg = tarn_look_opt(look, "row_gap", nullptr);
        if (rg) gap = rg[0];
    }
    if (gap >= 1 && gap <= 63) pitch += gap;

    // 10. Pixel extras.
    const int16_t *hg = look ? tarn_look_opt(look, "heading_gap", nullptr) : nullptr;
    int extras = 0;
    for (int i = 0; i < n; i++) {
        int e = 0;
        if (i > 0) {
            if (R[i].widget) e += R[i].widget->gap;
            if (hg && R[i].heading) e += hg[0];
            if (hg && R[i - 1].heading) e += hg[1];
        }
        g_work.extra[i] = e;
        extras += e;
    }

    // 11. Fitting the pitch to the view.
    const int16_t *bottom = tarn_look_v(look, "bottom");
    const int bar_h = tarn_lay_i("bar.h", 0);
    // O is the distance from g.top within which the last unit has to start for the list to fit.
    const int O = view_bottom - (bottom[0] + bar_h + bottom[1] + g.top);
    if (total >= 2 && extras + pitch * (total - 1) > O) {
        // Squeezes the pitch to avoid scrolling, but not below four fifths or the look's
        // pitch_min. With O 144, ten units, no extras and pitch 20, the last unit starts at 180;
        // 144 / 9 = 16 is just four fifths and is taken if pitch_min allows. Otherwise the pitch
        // stays and the list scrolls.
        const int fitted = (O - extras) / (total - 1);
        if (fitted >= std::max(pitch * 4 / 5, static_cast<int>(tarn_look_v(look, "pitch_min")[0]))) pitch = fitted;
    }

    // 12, 13. The view band and the rows' places.
    const int16_t *tabs = lay("list.tabs");
    const int vtop = tarn_fe_list_tab_count() ? tabs[4] + tabs[5] : lay("list.view")[0];
    const int list_bottom = view_bottom - bar_h;
    int at = g.top;
    for (int i = 0; i < n; i++) {
        g_work.y[i] = at + g_work.extra[i];
        at += g_work.extra[i] + pitch * g_work.units[i];
    }
    // Measured like O, to the start of the last unit, so content less O is the furthest scroll
    // needed; an empty list gives 0.
    const int content = n ? g_work.y[n - 1] + (std::max<int>(g_work.units[n - 1], 1) - 1) * pitch - g.top : 0;
    const float furthest = static_cast<float>(std::max(0, content - O));

    // 14. Scroll state.
    const char *vt = ttitle ? ttitle : "";
    bool fresh = false;
    // The stored title is cut to 47 characters, so the same number is compared; comparing more
    // would make a longer title look new on each draw.
    if (g_view.n != n || g_view.tab != tarn_fe_list_tab_current() || strncmp(g_view.title, vt, sizeof g_view.title - 1) != 0) {
        snprintf(g_view.title, sizeof g_view.title, "%s", vt);
        g_view.n = n;
        g_view.tab = tarn_fe_list_tab_current();
        g_view.cursor = -1;
        g_view.at = g_view.to = 0;
        fresh = true;
    }
    // The view follows the cursor when it moves, not while it rests, so wheel and drag scrolling
    // are not pulled back.
    if (cursor >= 0 && cursor < n && cursor != g_view.cursor && !tarn_hit_pointer_owns()) {
        const float M = furthest > 0 ? lay("list.scroll")[5] / 2 : 0;
        const float T = static_cast<float>(g_work.y[cursor] - g.top);
        const float B = T + static_cast<float>(pitch * (std::max<int>(g_work.units[cursor], 1) - 1));
        // Moves the target as little as needed to keep the cursor row M pixels clear of the view's
        // ends, where the cues are drawn. With O 144, M 8 and a one-unit row at 180, a target of 0
        // becomes 180 + 8 - 144 = 44.
        if (g_view.to > T - M)
            g_view.to = T - M;
        else if (g_view.to + O < B + M)
            g_view.to = B + M - O;
    }
    // Recorded even while the pointer owns the cursor, so the view does not jump to it later when
    // the pointer lets go.
    if (cursor >= 0 && cursor < n) g_view.cursor = cursor;
    const int wheel = tarn_hit_take_wheel(), drag = tarn_hit_take_drag();
    // The wheel moves the target and leaves the easing to catch up; a drag moves both values, so
    // the rows track the pointer directly.
    g_view.to = std::clamp(g_view.to + static_cast<float>(pitch * wheel - drag), 0.0f, furthest);
    g_view.at = std::clamp(g_view.at - static_cast<float>(drag), 0.0f, furthest);
    if (fresh) g_view.at = g_view.to;
    if (tick != g_view.ticks) {
        // Each tick closes 30 percent of the distance: 100 pixels leave 70, then 49. A long pause
        // counts as 8 ticks at most, and so does a tick that ran backwards; a redraw in the same
        // tick moves nothing.
        const int steps = tick > g_view.ticks ? std::min(tick - g_view.ticks, 8) : 8;
        for (int s = 0; s < steps; s++) g_view.at += (g_view.to - g_view.at) * 0.3f;
    }
    if (std::fabs(g_view.at - g_view.to) < 0.5f) g_view.at = g_view.to;
    g_view.ticks = tick;
    const int offset = static_cast<int>(g_view.at + 0.5f);
    const int bright = (tarn_hit_cursor_hidden() || tarn_hit_under_prompt()) ? -1 : cursor;

    if (tarn_fe_list_tab_count()) list_tab_strip(art, gfx, g.left, g.right);

    // 15, 16. The rows inside the view band.
    tarn_fe_list_sliders_clear();
    // Drawing, pointer regions and UI records are clipped to the same band. All three are cleared
    // after the rows, or the bar below the band would be cut.
    tarn_gfx_set_clip_y(gfx, vtop, list_bottom);
    tarn_hit_set_clip_y(vtop, list_bottom);
    tarn_ui_set_clip(vtop, list_bottom);
    tarn_fe_set_list_area(g.left, g.right);
    const bool pick = cursor >= 0 && cursor < n && kind_of(R[cursor]) == TARN_LW_PICK && bright >= 0;
    draw_ctx c{art, gfx, look, style, R, n, bright, tick, m, label_w, pitch, g.left, g.right, W, two_line};
    for (int i = 0; i < n; i++) {
        const int Y = g_work.y[i] - offset;
        const int U = std::max<int>(g_work.units[i], 1);
        // Rows wholly outside the band are skipped; the 5 is the amount by which a built-in row's
        // pointer region starts above Y.
        if (Y + pitch * U <= vtop || Y - 5 >= list_bottom) continue;
        draw_row(c, i, Y, pick);
    }

    // 17. Clips off; the scroll cues.
    tarn_gfx_set_clip_y(gfx, 0, 0);
    tarn_hit_set_clip_y(0, 0);
    tarn_ui_set_clip(0, 0);
    int rows_in_view = pitch > 0 ? O / pitch : 0;
    // The cues carry a step of one row less than fits, so seven rows give -6 and 6. The minimum of
    // 2 keeps the step at one row when the view is very short.
    if (rows_in_view < 3) rows_in_view = 2;
    if (offset > 0) scroll_cue(gfx, vtop, 1, 1 - rows_in_view, offset);
    if (static_cast<float>(offset) < furthest) scroll_cue(gfx, list_bottom, 0, rows_in_view - 1, static_cast<int>(furthest) - offset);

    // 18. Bar and apply band.
    if (!(flags & TARN_LIST_NO_BAR)) tarn_fe_draw_bar_ex(art, gfx, nullptr, tarn_text("bar.back"), 0);
    if (flags & TARN_LIST_APPLY) list_apply_band(art, gfx, tick);
    fe_depth = saved_depth;
    tarn_ascifont_depth = saved_ascii;
    return 1;
}
