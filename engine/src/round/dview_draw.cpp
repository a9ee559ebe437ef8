// Duriv Ivod's menu drawing: the route's 15 slots, the value rows (preset, speed, camera, back),
// the arrow at the focused row and the pad windows that name what the buttons do, or the free
// camera's windows. Words and pad-window places are the content's view texts and layout; the
// rest are "dview.*" layout numbers. Window pieces are cut from the "dview_ui" art, or drawn as
// text without it. Every format from the content goes through the one-number formatter.
#include "round/dview.h"

#include <cstdio>

#include "ui/button_glyphs.h"
#include "ui/fe_art.h"
#include "ui/hit_regions.h"
#include "ui/pad_icons.h"
#include "script/content.h"
#include "script/layout.h"

namespace {

// Draws the routine menu, or the free camera's button windows, over the current picture without
// changing the dview record. tarn_dview_draw bundles the record, the gfx and the picture's origin
// into a pen and picks one of the two layouts. Both build on text and win, which take column
// positions and leave the origin to the pen. draw_menu also registers the hit regions for slots
// and value rows as it draws them, so those regions are added only when the menu itself is drawn.
enum piece { ARROW, TRIANGLE, ONOFF, CROSS, DPAD, R1, R2 };
// Indexed by piece, as is WIN_BUTTON, so a new piece needs an entry at the same position in both
// tables.
constexpr const char *WIN_NAME[7] = {"dview.win_arrow", "dview.win_triangle", "dview.win_onoff", "dview.win_cross",
                                     "dview.win_dpad",  "dview.win_r1",       "dview.win_r2"};
// The button row each window shows (button_glyphs' rows), -1 for none.
constexpr int WIN_BUTTON[7] = {-1, 3, -1, 0, 10, 7, 9};
constexpr int FONT = 2;  // the menu font's scale

struct pen {
    const tarn_dview *d;
    tarn_gfx *gfx;
    int ox, oy;
};

const tarn_content_frontend &view() { return tarn_content_get()->frontend; }
const char *label(int i) { return view().view_labels[i]; }

void text(const pen &p, int x, int y, const char *s, int colour) {
    tarn_ascifont_draw(&p.d->font, p.gfx, p.ox, p.oy, x, y, s, FONT, colour);
}

int text_width(const char *s) { return tarn_ascifont_width(s, FONT); }

// False when the scheme is the glyph kind or has bit 0 of hide set; win then keeps the cut from
// the art.
bool scheme_glyphs() {
    const tarn_icon_scheme *s = tarn_padicons_scheme();
    return s->kind != TARN_ICONS_GLYPHS && !(s->hide & 1);
}

// One window piece at (x, y) of the column; its width.
int win(const pen &p, int k, int x, int y) {
    // The layout gives u, width and height. There is no v, as each piece is cut from the top edge
    // of the art. A zero width or height selects the text form even when the art is loaded.
    const int16_t *sp = tarn_layv(WIN_NAME[k]);
    int u = sp[0], w = sp[1], h = sp[2];
    int button = WIN_BUTTON[k];
    if (p.d->art && w > 0 && h > 0) {
        if (button >= 0 && scheme_glyphs()) {
            // Called without a gfx and with a last argument of 0, this only asks for the icon's
            // width; a result of 0 or less falls through to the art.
            int gw = tarn_fe_button_icon(nullptr, 0, 0, button, 0);
            if (gw > 0) {
                // The icon is right-aligned in the window: with w 32 and an icon 20 wide it starts
                // at x + 12. Returning w rather than the icon's width keeps the word beside it in
                // place under every scheme.
                tarn_fe_button_icon(p.gfx, p.ox + x + w - gw, p.oy + y, button, 1);
                return w;
            }
        }
        tarn_poly q{};
        fe_poly_rgb(&q, 0x808080);
        // Corners run top left, top right, bottom right, bottom left. The rectangle below has the
        // same w and h, so the piece is drawn unscaled.
        const float us[4] = {float(u), float(u + w), float(u + w), float(u)};
        const float vs[4] = {0, 0, float(h), float(h)};
        for (int i = 0; i < 4; i++) q.u[i] = us[i], q.v[i] = vs[i];
        q.tex = p.d->art;
        fe_rect_submit(p.gfx, &q, float(p.ox + x), float(p.oy + y), float(p.ox + x + w), float(p.oy + y + h), 0);
        return w;
    }
    // ARROW and ONOFF have no button row (-1), so both must return before the named button call at
    // the end.
    if (k == ARROW) {
        text(p, x, y, ">", 2);
        return text_width(">");
    }
    if (k == ONOFF) {
        text(p, x, y, "ON/OFF", 6);
        return text_width("ON/OFF");
    }
    return tarn_fe_named_button(p.gfx, p.ox + x, p.oy + y, button, 1);
}

// A window and its word beside it.
void pad_window(const pen &p, int k, int x, int y, const char *word) {
    int w = win(p, k, x, y);
    text(p, x + w + tarn_lay_i("dview.pads", 0), y + tarn_lay_i("dview.pads", 2), word, 1);
}

void draw_menu(const pen &p) {
    const tarn_dview &d = *p.d;
    const tarn_content_frontend &f = view();
    const int16_t *lab = tarn_layv("dview.labels");
    const int16_t *rows = tarn_layv("dview.value_rows");
    const int16_t *hit = tarn_layv("dview.value_hit");
    int lx = f.view_x[0] + lab[0], vx = lx + lab[3];
    char line[64];
    text(p, lx, lab[1], label(0), 1);
    // The order preset, speed, camera, back must match the TARN_DVIEW_ROW values, because r is
    // added to TARN_DVIEW_ROW_PRESET for the hit id: r 2 gives 17, the camera row.
    for (int r = 0; r < 4; r++) {
        int y = rows[0] + rows[1] * r;
        if (r == 0) {
            tarn_dview_format(line, sizeof line, label(1), d.preset);
            text(p, lx, y, line, 1);
        } else if (r == 1) {
            text(p, lx, y, label(2), 1);
            snprintf(line, sizeof line, "%2d", d.speed);
            // Tempo 30 has a colour of its own; every other tempo uses colour 6.
            text(p, vx, y, line, d.speed == 30 ? 4 : 6);
        } else if (r == 2) {
            text(p, lx, y, label(3), 1);
            // Past the last numbered choice the row shows a word instead of a number. With own
            // shots that is choice 10; with 5 stage cameras, 26 still prints as a number and 27
            // shows the word.
            if (d.camera > (d.own_shots ? 9 : d.stage_cameras + 21))
                text(p, vx, y, label(4), 1);
            else {
                tarn_dview_format(line, sizeof line, label(1), d.camera);
                text(p, vx, y, line, 1);
            }
        } else {
            text(p, lx, y, label(11), 1);
        }
        tarn_hit_add(TARN_HIT_DVIEW, TARN_DVIEW_ROW_PRESET + r, p.ox + lx + hit[0], p.oy + y - 2,
                     p.ox + lx + hit[0] + hit[1], p.oy + y - 2 + hit[2]);
    }
    const int16_t *st = tarn_layv("dview.steps");
    const int16_t *sh = tarn_layv("dview.step_hit");
    text(p, st[0], st[1] - st[2] - 4, label(6), 1);
    for (int i = 0; i < TARN_DVIEW_SLOTS; i++) {
        int y = st[1] + st[2] * i, v = d.steps[i];
        // While the idle clip stands in, playing is -1 and matches no slot, so no row is
        // highlighted.
        int colour = i == d.playing ? 0 : 1;
        snprintf(line, sizeof line, "%2d", i + 1);
        text(p, st[0], y, line, colour);
        // The empty test comes first because v indexes the name table next. A name needs v below
        // both the content's count and the array's size, and must not be empty; otherwise the bare
        // index is shown.
        if (v < 0)
            snprintf(line, sizeof line, "---");
        else if (v < f.view_move_count && v < TARN_FE_VIEW_MOVES && f.view_move_names[v][0])
            snprintf(line, sizeof line, "%s", f.view_move_names[v]);
        else
            snprintf(line, sizeof line, "%d", v);  // a move the content's table lacks
        text(p, st[0] + st[3], y, line, colour);
        tarn_hit_add(TARN_HIT_DVIEW, i, p.ox + st[0] + sh[0], p.oy + y - 2, p.ox + st[0] + sh[0] + sh[1],
                     p.oy + y - 2 + sh[2]);
    }
    // The arrow follows one of two columns: cursor 0 to 14 counts step rows, while 17 becomes
    // value row 2, two row pitches below the preset.
    if (d.cursor < TARN_DVIEW_SLOTS) {
        const int16_t *a = tarn_layv("dview.arrow");
        win(p, ARROW, st[0] + a[0], st[1] + st[2] * d.cursor + a[1]);
    } else {
        const int16_t *a = tarn_layv("dview.arrow_values");
        win(p, ARROW, lx + a[0], rows[0] + rows[1] * (d.cursor - TARN_DVIEW_ROW_PRESET) + a[1]);
    }
    const int16_t *c = f.view_camera;
    pad_window(p, DPAD, c[0], c[1], label(6));
    pad_window(p, TRIANGLE, c[2], c[3], label(7));
    // ON/OFF shares the triangle window's y but takes its x from view_x, so moving the triangle
    // vertically moves both.
    win(p, ONOFF, f.view_x[3], c[3]);
    pad_window(p, CROSS, c[4], c[5], label(8));
}

void draw_free(const pen &p) {
    const tarn_content_frontend &f = view();
    const int16_t *c = f.view_camera;
    // Triangle, ON/OFF and cross sit this much higher than in the menu layout, and cross also
    // takes its x from view_x[2] instead of c[4].
    int up = tarn_lay_i("dview.pads", 1);
    pad_window(p, DPAD, c[0], c[1], label(5));
    pad_window(p, R1, c[6], c[7], label(9));
    pad_window(p, R2, c[8], c[9], label(10));
    pad_window(p, TRIANGLE, c[2], c[3] - up, label(7));
    win(p, ONOFF, f.view_x[4], c[3] - up);
    pad_window(p, CROSS, f.view_x[2], c[5] - up, label(8));
}

}  // namespace

void tarn_dview_draw(const tarn_dview *d, tarn_gfx *gfx) {
    if (!d || !gfx || !d->active || !d->menu) return;
    pen p{d, gfx, tarn_gfx_origin_x(gfx), tarn_gfx_origin_y(gfx)};
    if (d->free)
        draw_free(p);
    else
        draw_menu(p);
}
