// The bottom action bar and the "?" help button.
#include "ui/action_bar.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "ui/button_glyphs.h"
#include "ui/fe_art.h"
#include "ui/fe_template.h"
#include "ui/hit_regions.h"
#include "ui/translate.h"
#include "ui/ui_record.h"
#include "script/layout.h"
#include "script/pages.h"

namespace {

// Lays out, draws and records a row of buttons along the bottom of the view, plus a separate "?"
// button for frames without that row. Callers first store settings in file-wide variables, then
// the draw builds a box tree, runs the layout and paints from the resulting boxes, adding hit
// regions and named records as it goes. The "?" button is just a stored request, drawn later if no
// bar has come up. The frame end must run last: it draws a waiting request, publishes the records
// for the next frame and clears the per-frame state. Busy, hold, safe margins and help mode are
// not cleared there and stand until set again.
struct help_request {
    const tarn_fe_art *art;
    int x, y;
    bool pending;
};

int g_help_reserve = 0, g_help_slide = 0;
// Set by the bar draw and cleared at the frame end; while set, a second bar draw returns at once
// and the "?" button is left out.
bool g_bar_drawn = false;
int g_bar_busy = 0;
// The confirm button's input bit for one frame; 0 means the usual 0x100. It is cleared after use
// and again at the frame end, so a caller must set it before each bar it applies to.
uint32_t g_bar_confirm = 0;
int g_safe_x[2] = {0, 0};
int g_bar_hold = 0;
// Raised to 1 just while a busy confirm button is drawn. It serves as a shift for the plate's
// shade and, times 4, as the text colour, so it must stay 0 or 1.
int g_button_off = 0;
int g_bar_right_x = 0;
int g_bar_mid[4] = {0, 0, 0, 0};
int g_help_button = -1;
help_request g_help_req = {};
int g_name_blink = -1, g_name_grid_off = 0;
int g_list_area[2] = {0, 0};
// Index 0 is confirm, 1 back or stop, 2 help and 3 a target outside the bar. The first array fills
// during the frame; the second is the finished copy that readers get.
tarn_bar_button g_bar_btn[4] = {}, g_bar_last[4] = {};

constexpr float pi = 3.14159265358979f;

bool ascii_ready(const tarn_fe_art *art) { return art && tarn_ascifont_ready(&art->ascii); }

// A flat rectangle at depth 0.
void band(tarn_gfx *gfx, float x0, float y0, float x1, float y1, uint32_t rgb, int blend) {
    tarn_poly p{};
    fe_poly_rgb(&p, rgb);
    p.blend = blend;
    fe_rect_submit(gfx, &p, x0, y0, x1, y1, 0);
}

// The hold ring: yellow dots along the back button's outline, clockwise from its top centre.
void hold_ring(tarn_gfx *gfx, const tarn_ui_box &b, int r) {
    // The outline is measured in steps of t: L for half the top edge, 8 pi per rounded end, 2L for
    // the bottom. One unit of t on a straight edge is 1.5 pixels. With width 84 and r 12, L is 20
    // and P about 130.3; a hold of 500 gives M about 65.1, which is 20 into the bottom's 40 and so
    // ends at the bottom centre.
    const float X = b.px, Y = b.py, Wb = b.pw, R = static_cast<float>(r);
    const float L = (Wb - 2 * R) / 3, P = 4 * L + 16 * pi, M = P * static_cast<float>(g_bar_hold) / 1000;
    for (float t = 0; t < M; t += 0.5f) {
        float x, y, u;
        if (t < L) {
            x = X + Wb / 2 + 1.5f * t, y = Y;
        } else if ((u = t - L) < 8 * pi) {
            // The end is half an ellipse, r wide and 8 high: u / 8 runs from 0 to pi, taking y
            // from the top edge to 16 below it, where the bottom edge picks up.
            x = X + Wb - R + R * std::sin(u / 8), y = Y + 8 - 8 * std::cos(u / 8);
        } else if ((u = t - L - 8 * pi) < 2 * L) {
            x = X + Wb - R - 1.5f * u, y = Y + 16;
        } else if ((u = t - 3 * L - 8 * pi) < 8 * pi) {
            x = X + R - R * std::sin(u / 8), y = Y + 8 + 8 * std::cos(u / 8);
        } else {
            u = t - 3 * L - 16 * pi;
            x = X + R + 1.5f * u, y = Y;
        }
        band(gfx, x - 1.5f, y - 1, x + 1.5f, y + 1, 0xFFFF00, 0);
    }
}

// Keeps the name pointer without copying the text, and the record is read again in the next frame,
// so the name must outlive both.
void set_record(int i, const char *name, int x, int y, int w, int h) { g_bar_btn[i] = {name, x, y, w, h}; }

}  // namespace

void tarn_fe_set_help_reserve(int pixels) { g_help_reserve = std::max(pixels, 0); }
int tarn_fe_help_reserve(void) { return g_help_reserve; }
void tarn_fe_set_help_slide(int pixels) { g_help_slide = std::max(pixels, 0); }
int tarn_fe_help_slide(void) { return g_help_slide; }
int tarn_fe_bar_drawn(void) { return g_bar_drawn ? 1 : 0; }

void tarn_fe_set_list_area(int x0, int x1) { g_list_area[0] = x0, g_list_area[1] = x1; }

// The span is half open: with 100 to 300, x 99 gives -1, 100 and 299 give 0, and 300 gives 1. An
// empty or unset span gives 0 for every x.
int tarn_fe_list_area_side(int x) {
    if (g_list_area[1] <= g_list_area[0]) return 0;
    return x < g_list_area[0] ? -1 : x >= g_list_area[1] ? 1 : 0;
}

void tarn_fe_set_bar_busy(int busy) { g_bar_busy = busy ? 1 : 0; }
void tarn_fe_set_bar_confirm(uint32_t bit) { g_bar_confirm = bit; }
// The clamp keeps the ring within one full turn of the outline, 1000 being the whole.
void tarn_fe_set_bar_hold(int hold) { g_bar_hold = std::clamp(hold, 0, 1000); }
void tarn_fe_set_safe_x(int left, int right) { g_safe_x[0] = std::max(left, 0), g_safe_x[1] = std::max(right, 0); }
void tarn_fe_set_name_blink(int value) { g_name_blink = value; }
int tarn_fe_name_blink(void) { return g_name_blink; }
void tarn_fe_set_name_grid_off(int value) { g_name_grid_off = value; }
int tarn_fe_name_grid_off(void) { return g_name_grid_off; }
void tarn_fe_set_help_button(int value) { g_help_button = value; }
int tarn_fe_help_button(void) { return g_help_button; }
int tarn_fe_bar_right_x(void) { return g_bar_right_x; }
void tarn_fe_bar_mid(int out[4]) {
    if (out) memcpy(out, g_bar_mid, sizeof g_bar_mid);
}

// Must be called between the tree's begin and its run. The glyph leaf comes before the text leaf,
// an order bar_button relies on when it walks the children, and both functions need the same label
// and slot.
int bar_button_box(tarn_ui_tree *tree, const tarn_fe_art *art, const char *label, int slot, const char *key,
                   const tarn_ui_box *tmpl) {
    const int16_t *b = tarn_layv("bar.button");
    const char *text = tarn_tr(label ? label : "");
    const int glyph = tarn_fe_icon_width(slot);
    const int words = ascii_ready(art) ? tarn_ascifont_width(text, 1) : 0;
    tarn_ui_box node{};
    // A template supplies placement alone; the size, gap, alignment and the first three paddings
    // are set below for every button, whatever the template holds.
    if (tmpl) {
        node.px = tmpl->px, node.py = tmpl->py, node.pw = tmpl->pw, node.ph = tmpl->ph;
        node.pad[3] = tmpl->pad[3];
        node.fx = tmpl->fx, node.fy = tmpl->fy, node.dx = tmpl->dx, node.dy = tmpl->dy;
        node.scroll = tmpl->scroll;
        node.dir = tmpl->dir;
        node.floating = tmpl->floating;
        node.anchor = tmpl->anchor;
        node.share = tmpl->share;
    }
    node.w = b[3];
    node.h = 16;
    node.pad[0] = node.pad[1] = b[1];
    node.pad[2] = 1;
    node.gap = 5;
    node.size = tarn_ui_sizes(TARN_UI_CONTENT, TARN_UI_FIXED);
    node.align_x = TARN_UI_MIDDLE;
    node.align_y = TARN_UI_CENTRE_UP;
    node.key = key;
    int n = tarn_ui_open(tree, &node);
    tarn_ui_box leaf{};
    leaf.size = tarn_ui_sizes(TARN_UI_FIXED, TARN_UI_FIXED);
    leaf.key = key;
    if (glyph > 0) {
        leaf.w = static_cast<int16_t>(glyph);
        leaf.h = static_cast<int16_t>(tarn_lay_i("bar.icon_h", 0));
        tarn_ui_leaf(tree, &leaf);
    }
    if (words > 0) {
        leaf.w = static_cast<int16_t>(words);
        leaf.h = static_cast<int16_t>(tarn_ascifont_cell(1));
        tarn_ui_leaf(tree, &leaf);
    }
    tarn_ui_close(tree);
    return n;
}

// Works on boxes the layout has already placed. With record set, each piece is drawn only if the
// UI record accepts it; with record 0, nothing is recorded and every piece is drawn.
void bar_button(const tarn_fe_art *art, tarn_gfx *gfx, const tarn_ui_box *nodes, int node, const char *label,
                int slot, int shade, int highlight, int y0, int y1, uint32_t bit, int record) {
    if (!nodes || node < 0) return;
    const tarn_ui_box &b = nodes[node];
    const char *key = b.key;
    auto allowed = [&](bool ok) { return !record || ok; };
    if (allowed(record && tarn_ui_plate(key, -1, b.px, b.py, b.px + b.pw, b.py + 16, TARN_UI_CENTRED, b.size))) {
        if (art && art->option_plate)
            plate_pill(art, gfx, b.px, b.py, b.pw, shade >> g_button_off);
        else
            tarn_tpl_pill(gfx, b.px, b.py, b.pw, 16, highlight ? 0x283C68 : 0x182440);
    }
    int words = b.first;
    // Tests the glyph width as bar_button_box did: with no glyph the first child is already the
    // text, otherwise the text is the glyph's next sibling.
    if (slot >= 0 && slot < TARN_BAR_SLOTS && b.first >= 0 && tarn_fe_icon_width(slot) != 0) {
        const tarn_ui_box &g = nodes[b.first];
        if (allowed(record && tarn_ui_add(TARN_UI_ICON, key, -1, g.px, g.py, g.px + g.pw, g.py + g.ph, 0, 0, nullptr)))
            tarn_fe_draw_icon(gfx, g.px, g.py, slot);
        words = g.next;
    }
    if (words >= 0 && ascii_ready(art)) {
        const tarn_ui_box &t = nodes[words];
        const char *text = tarn_tr(label ? label : "");
        const int colour = g_button_off * 4;
        if (allowed(record &&
                    tarn_ui_add(TARN_UI_TEXT, key, -1, t.px, t.py, t.px + t.pw, t.py + t.ph, 1, colour, text))) {
            const uint8_t saved = tarn_ascifont_shade;
            // The text follows the front end's shade, where 128 leaves the font shade as it was
            // and 64 halves it. The font shade is global, so it is put back right after the draw.
            tarn_ascifont_shade = static_cast<uint8_t>(std::clamp(fe_shade * saved / 128, 0, 255));
            tarn_ascifont_draw(&art->ascii, gfx, 0, 0, t.px, t.py, text, 1, colour);
            tarn_ascifont_shade = saved;
        }
    }
    // The region spans the caller's y0 to y1, the whole bar height, rather than the 16-pixel
    // plate. A busy button gets none and so cannot be pressed.
    if (!g_button_off) tarn_hit_add_bar(static_cast<int>(bit), b.px, y0, b.px + b.pw, y1);
}

void tarn_fe_draw_bar_ex(const tarn_fe_art *art, tarn_gfx *gfx, const char *confirm, const char *back,
                         int back_slot) {
    if (g_bar_drawn) return;
    const int16_t *b = tarn_layv("bar.button");
    const int gap = tarn_lay_i("bar.gap", 0), bar_h = tarn_lay_i("bar.h", 0);
    // Both sides take the larger safe margin, which keeps the bar symmetrical. If b[0] were 24,
    // margins of 30 and 0 would give max(30 + 12, 24) = 42, and no margins would give 24.
    const int side = std::max(std::max(g_safe_x[0], g_safe_x[1]) + b[0] / 2, static_cast<int>(b[0]));
    // The bar is drawn at depth 0; both depths are global and must be restored on every way out
    // below, including the failed layout.
    const int saved_depth = fe_depth;
    const uint16_t saved_ascii = tarn_ascifont_depth;
    fe_depth = 0;
    tarn_ascifont_depth = 0;
    const int W = tarn_gfx_width(gfx), bottom = tarn_gfx_view_bottom(gfx), top = bottom - bar_h;

    if (fe_clip_x0 < W && fe_clip_x1 >= 1) {
        const float x0 = static_cast<float>(std::max(fe_clip_x0, 0)), x1 = static_cast<float>(std::min(fe_clip_x1, W));
        if (bar_h >= 1 && W >= 1) band(gfx, x0, float(top), x1, float(bottom), 0x000000, 5);
        // A one-pixel line on the band's top edge that fades with the shade: 128 gives 255 and 64
        // gives 127.
        if (W >= 1) band(gfx, x0, float(top), x1, float(top + 1), static_cast<uint32_t>((fe_shade * 255) >> 7) & 0xFF, 5);
    }

    const char *confirm_label = confirm ? confirm : tarn_text("bar.confirm");
    const char *back_label = back ? back : tarn_text("bar.back");
    if (!back) back_slot = 0;
    const char *help_label = tarn_text("bar.help");

    // Twelve boxes cover the fullest bar, which needs 11: the root, the middle, and three for each
    // of the confirm, help and back buttons. Another button would need a larger array.
    tarn_ui_box boxes[12];
    tarn_ui_tree tree;
    tarn_ui_tree_begin(&tree, boxes, 12);
    tarn_ui_box root{};
    root.dir = TARN_UI_ROW;
    root.pad[0] = root.pad[1] = static_cast<int16_t>(side);
    root.gap = static_cast<int16_t>(gap);
    root.align_x = TARN_UI_START;
    root.align_y = TARN_UI_CENTRE;
    root.key = "bar";
    tarn_ui_open(&tree, &root);
    const int confirm_node = bar_button_box(&tree, art, confirm_label, 3, "bar.confirm", nullptr);
    tarn_ui_box middle{};
    middle.h = b[2];
    middle.size = tarn_ui_sizes(TARN_UI_FILL, TARN_UI_FIXED);
    middle.dir = TARN_UI_ROW;
    middle.align_x = TARN_UI_MIDDLE;
    middle.key = "bar.middle";
    const int middle_node = tarn_ui_open(&tree, &middle);
    int help_node = -1;
    // The help button gets a node just while help is off and the bar is not busy; with help on,
    // the middle itself becomes the press target further down.
    if (g_help_button == 0 && !g_bar_busy) {
        tarn_ui_box tmpl{};
        tmpl.floating = TARN_UI_FLOAT_ROOT;
        tmpl.anchor = 1;  // centre, top
        tmpl.fy = static_cast<int16_t>((bar_h - 16) / 2);
        help_node = bar_button_box(&tree, art, help_label, 2, "bar.help", &tmpl);
    }
    tarn_ui_close(&tree);
    // Laid out even when there is no back label, so the middle keeps its right limit and
    // g_bar_right_x has a value; drawing and recording it are skipped then.
    const int back_node = bar_button_box(&tree, art, back_label, back_slot,
                                         back && back_slot == 4 ? "bar.stop" : "bar.back", nullptr);
    tarn_ui_close(&tree);
    int laid = tarn_ui_tree_run(&tree, 0, top, W, bar_h);
    if (laid && help_node >= 0 && middle_node >= 0) {
        const tarn_ui_box &h = boxes[help_node], &m = boxes[middle_node];
        if (h.px < m.px || h.px + h.pw > m.px + m.pw) {
            // The node was opened inside the middle, so changing its floating mode and running the
            // same tree again is enough; the node numbers stay valid.
            boxes[help_node].floating = TARN_UI_FLOW;  // does not fit centred over the bar: flows in the middle
            laid = tarn_ui_tree_run(&tree, 0, top, W, bar_h);
        }
    }
    // A failed layout still counts as this frame's bar, so neither another attempt nor the "?"
    // button follows.
    if (!laid) {
        g_bar_drawn = true;
        fe_depth = saved_depth;
        tarn_ascifont_depth = saved_ascii;
        return;
    }

    // Busy affects the confirm button alone; the flag drops back to 0 before the back button,
    // which stays bright and can be pressed.
    g_button_off = g_bar_busy;
    bar_button(art, gfx, boxes, confirm_node, confirm_label, 3, 128, 0, top, bottom, g_bar_confirm ? g_bar_confirm : 0x100, 1);
    g_button_off = 0;
    g_bar_confirm = 0;
    // This also empties record 3, so tarn_fe_set_bar_target has to be called after the bar is
    // drawn to survive into the published list.
    for (int i = 1; i < 4; i++) g_bar_btn[i] = {};
    set_record(0, confirm ? "play" : "confirm", boxes[confirm_node].px, top, boxes[confirm_node].pw, bar_h);

    if (back && back_node >= 0) {
        bar_button(art, gfx, boxes, back_node, back_label, back_slot, 128, 0, top, bottom, back_slot == 4 ? 0x4 : 0x2, 1);
        set_record(1, back_slot == 4 ? "stop" : "back", boxes[back_node].px, top, boxes[back_node].pw, bar_h);
        if (g_bar_hold >= 1) hold_ring(gfx, boxes[back_node], art && art->option_plate ? 12 : 8);
    }
    const tarn_ui_box &m = boxes[middle_node];
    g_bar_right_x = back_node >= 0 ? boxes[back_node].px : 0;
    g_bar_mid[0] = m.px, g_bar_mid[1] = m.px + m.pw, g_bar_mid[2] = top + 1, g_bar_mid[3] = bottom;

    if (help_node >= 0 && m.pw >= 1) {
        bar_button(art, gfx, boxes, help_node, help_label, 2, 128, 0, top, bottom, 0x1000, 1);
        set_record(2, "help", boxes[help_node].px, top, boxes[help_node].pw, bar_h);
    } else if (g_help_button >= 1 && m.pw >= 1 && !g_bar_busy) {
        // With help on, the whole middle sends the same bit as the help button would, so a press
        // anywhere in it counts.
        tarn_hit_add_bar(0x1000, g_bar_mid[0], top, g_bar_mid[1], bottom);
        set_record(2, "help", g_bar_mid[0], top, m.pw, bar_h);
    }
    g_bar_drawn = true;
    fe_depth = saved_depth;
    tarn_ascifont_depth = saved_ascii;
}

void tarn_fe_draw_bar(const tarn_fe_art *art, tarn_gfx *gfx) {
    tarn_fe_draw_bar_ex(art, gfx, nullptr, tarn_text("bar.back"), 0);
}

void tarn_fe_draw_help_button(const tarn_fe_art *art, tarn_gfx *gfx, int x, int y) {
    (void)gfx;
    if (!ascii_ready(art) || g_help_button < 0) return;
    // Keeps the art pointer until the request is drawn or the frame ends. A later request in the
    // same frame replaces this one.
    g_help_req = {art, x, y, true};
}

void tarn_fe_help_button_now(tarn_gfx *gfx) {
    const tarn_fe_art *art = g_help_req.art;
    if (g_help_req.pending && !g_bar_drawn && g_help_button >= 0 && ascii_ready(art)) {
        const int saved_depth = fe_depth;
        const uint16_t saved_ascii = tarn_ascifont_depth;
        fe_depth = 0;
        tarn_ascifont_depth = 0;
        const int q = tarn_ascifont_width("?", 2), c = tarn_ascifont_cell(2);
        const int16_t *hb = tarn_layv("help.button");
        int X = hb[0];
        // Values from 256 up are used as the offset directly; smaller ones are replaced by an
        // offset fitted to the room left of the title. With width 640, no title set, and "?" and
        // glyph both 16 wide, half is 64, room 143, margin 32 and X -33.
        if (hb[0] < 256) {
            const int g = tarn_fe_icon_width(2);
            const int half = (tarn_gfx_width(gfx) - 512) / 2;
            const int tl = g_title_left >= 0 ? g_title_left - 6 : 122;
            const int room = tl + half - q / 2 - g - 19;
            // The margin is a quarter of the room, at most 32. Narrow room gives at most 4 and
            // never less than 0, and the two rules meet at 4 around room 15 and 16.
            const int margin = room > 15 ? std::min(room / 4, 32) : std::min(std::max(room, 0), 4);
            X = q / 2 - half + margin - 9;
        }
        const int left = g_help_req.x + X - q / 2, yc = g_help_req.y + hb[1] + 11, top = yc - c / 2;
        // Two overlapping fills, one taller and one wider, make a plate with stepped corners.
        fill_blend(gfx, left + 11, top - 2, q + 2, c + 4, 0x101030, 0);
        fill_blend(gfx, left + 9, top - 1, q + 6, c + 2, 0x101030, 0);
        tarn_ascifont_draw(&art->ascii, gfx, 0, 0, left + 12, top, "?", 2, g_help_button >= 1 ? 0 : 4);
        const int gx = g_help_req.x + X + 28, gy = yc - tarn_lay_i("bar.icon_h", 0) / 2;
        if (tarn_ui_add(TARN_UI_ICON, "help.button", -1, gx, gy, gx + tarn_fe_icon_width(2),
                        gy + tarn_lay_i("bar.icon_h", 0), 0, 0, nullptr))
            tarn_fe_draw_icon(gfx, gx, gy, 2);
        fe_depth = saved_depth;
        tarn_ascifont_depth = saved_ascii;
    }
    // Cleared even when nothing was drawn, so the frame end does not draw a button already handled
    // here.
    g_help_req.pending = 0;
}

void tarn_fe_frame_end(tarn_gfx *gfx) {
    // Comes before the resets because it still reads the request, the bar flag and the title
    // position.
    tarn_fe_help_button_now(gfx);
    // A frame without a bar empties the published list, so tarn_fe_bar_buttons then answers 0.
    if (g_bar_drawn)
        memcpy(g_bar_last, g_bar_btn, sizeof g_bar_last);
    else
        memset(g_bar_last, 0, sizeof g_bar_last);
    g_help_req = {};
    g_bar_confirm = 0;
    g_title_left = -1;
    g_bar_drawn = false;
}

void tarn_fe_set_bar_target(const char *name, int x, int y, int w, int h) { set_record(3, name, x, y, w, h); }

// Reads the list published at the last frame end, not the bar being drawn. Empty records are
// skipped and the rest packed to the front, so a position in out does not tell which button it is;
// the name does. A null out just counts.
int tarn_fe_bar_buttons(tarn_bar_button out[4]) {
    int n = 0;
    for (const tarn_bar_button &b : g_bar_last)
        if (b.name) {
            if (out) out[n] = b;
            n++;
        }
    return n;
}
