// The tutorial's explanation pages: text boxes over the battle, each optionally pointing at the
// HUD element it explains with a golden frame and a connector, and a press line at the bottom of
// the view. The texts are English defaults keyed for translation; everything is drawn on the flat
// layer with the built-in 5 x 7 UI font, relative to the drawing origin.
#include "battle/tutorial.h"

#include <cstring>

#include "battle/battle.h"
#include "ui/button_glyphs.h"
#include "ui/hit_regions.h"
#include "battle/hud.h"
#include "battle/hud_art.h"
#include "ui/pad_icons.h"
#include "ui/translate.h"
#include "ui/ui_font.h"
#include "gfx/gfx.h"
#include "script/layout.h"
#include "util/core.h"

namespace {

// Text past ten wrapped lines is cut, and wrap() logs a warning when that happens. LINE_H is the
// step from one text line to the next and also feeds the box height, so drawing and layout must
// share it.
constexpr int MAX_LINES = 10, LINE_H = 9, STACK_GAP = 5;

struct box_def {
    const char *key, *text;
    // The y is the highest place the box may take: layout() can push it down when the box above
    // grows. No height is stored, because it depends on how many lines the translated text wraps
    // to.
    int16_t x, y, w;
    uint8_t pointer;  // 0 none, 1..8 the HUD element
    uint8_t icons;    // 0 none, 1 the four arrows, 2 the confirm button
};

// The row index is the page number held in t->page. A page with fewer boxes leaves its other slots
// zeroed, and the null key there marks them as empty for box_at().
const box_def g_pages[TARN_TUTORIAL_PAGES][TARN_TUTORIAL_BOXES] = {
    {{"tutorial.hud.moves",
      "MOVES: enter the arrows shown here, in order, at your own pace. The bar flashes on beats 1, 2 and 3.", 264, 22,
      236, 1, 1},
     {"tutorial.hud.confirm", "CONFIRM: then finish the move with this button, right on beat 4, when its box flashes.",
      264, 92, 236, 2, 2},
     {"tutorial.hud.bar",
      "BEAT BAR: one bar of music. Land your beat 4 press in the green zone. The white line marks your press.", 264,
      162, 236, 3, 0}},
    {{"tutorial.freeze",
      "FREEZE! You chained moves all the way to the last one. Each move in a chain scores more than the one before, "
      "and the Freeze that ends it scores the most.",
      136, 40, 240, 0, 0}},
    {{"tutorial.gauge",
      "ENTHUSIASM: how far the crowd is behind you, in 7 levels. Moves raise it, misses lower it. Your Freeze took it "
      "to level 2. Higher levels bring harder moves that score more.",
      200, 120, 256, 4, 0}},
    {{"tutorial.second",
      "A SECOND BAR: now you choose. Enter either move. The lower bar is harder and scores more.", 264, 60, 236, 5,
      0}},
    {{"tutorial.attacks", "ATTACKS: each icon is one attack on your opponent. They are switched off for now.", 110, 50,
      250, 6, 0}},
    {{"tutorial.enemy",
      "YOUR OPPONENT has its own display on the right: moves, Enthusiasm, attacks. The higher score when the song "
      "ends wins.",
      20, 30, 250, 7, 0}},
    {{"tutorial.reset",
      "Time for a real battle. The song starts over, without the beat bar: follow the flashing boxes and the music.",
      136, 80, 240, 0, 0}},
    {{"tutorial.dodge",
      "ATTACK INCOMING! If it lands, your opponent takes most of your Enthusiasm and you miss your next moves. Dodge "
      "it on beat 4.",
      116, 34, 280, 0, 0}},
    {{"tutorial.attack",
      "YOUR ATTACKS are on. An attack is entered on beat 4, in place of a move, and uses up one icon.", 110, 50, 250,
      6, 0}},
    {{"tutorial.solo",
      "SOLO: you dance alone while your opponent waits, then you swap. Two routes show: pick one and stay on it. The "
      "lower route scores more. A solo lasts 2 or 4 bars. No attacks or dodges during one.",
      264, 30, 236, 8, 0}},
    {{"tutorial.final",
      "That's everything there is to teach. The rest of the song is yours: give it all you've got!", 136, 80, 240, 0,
      0}},
    {{"tutorial.secret",
      "Well, well... a secret route! Looks like somebody has been here before. Every dancer has a move set all of "
      "their own, secrets included. Go and find the rest!",
      136, 60, 240, 0, 0}},
    {{"tutorial.secret_short",
      "A secret route! So you know about those... but not when to use them. In a short solo it scores far less than "
      "the routes on screen. Save it for a long one, where it beats them both.",
      136, 60, 240, 0, 0}},
};

// The index is the press kind 0 to 2; the fourth line replaces the first when there is no button
// glyph to show. The %b is not a printf format: tarn_tutorial_press_line() splits the text there
// to leave room for the glyph.
const struct {
    const char *key, *text;
} g_press[TARN_TUTORIAL_PRESS_LINES] = {
    {"tutorial.press.continue", "Press %b to continue"},
    {"tutorial.press.dodge", "Press %b to dodge!"},
    {"tutorial.press.attack", "Press %b to attack!!"},
    {"tutorial.press.tap", "Tap to continue"},
};

// The glyph bytes of the icon rows: the four arrows, and the confirm button.
const uint8_t arrows[4] = {0x10, 0x20, 0x40, 0x80};
const uint8_t confirms[1] = {4};

// The one way into g_pages: a page or box out of range and an empty slot both give null, so
// callers need a single test.
const box_def *box_at(int page, int box) {
    if (page < 0 || page >= TARN_TUTORIAL_PAGES || box < 0 || box >= TARN_TUTORIAL_BOXES) return nullptr;
    const box_def *d = &g_pages[page][box];
    return d->key ? d : nullptr;
}

// The wrapped text of one box. The rows up to count are filled, and cut is nonzero when the text
// needed more than MAX_LINES.
struct wrapped {
    char lines[MAX_LINES][TARN_UI_LINE];
    int count;
    int cut;
};

// The 12 pixels taken off the width are the 6-pixel margins left and right of the text, the same 6
// that tarn_tutorial_draw() adds to box.x. A 236-pixel box wraps at 224.
void wrap(const box_def *d, wrapped *w) {
    const char *text = tarn_tr_id(d->key, d->text);
    w->count = tarn_ui_text_wrap(text, d->w - 12, &w->lines[0][0], MAX_LINES, &w->cut);
    if (w->cut) tarn_log_at(TARN_LOG_WARN, "tutorial: the text of %s is cut to %d lines\n", d->key, MAX_LINES);
}

// Three lines give 3 * 9 + 27 = 54 pixels with an icon row and 54 - 17 = 37 without one.
int box_height(const box_def *d, int lines) { return lines * LINE_H + 27 - (d->icons ? 0 : 17); }

// Each box's top and height; a box that shares the x of the one above sits at least 5 pixels under it.
void layout(int page, wrapped *w, int32_t *tops, int32_t *heights) {
    for (int i = 0; i < TARN_TUTORIAL_BOXES; i++) {
        // Empty slots get top and height 0, but their w[i] stays unset, so callers must test
        // box_at() before they read it.
        tops[i] = heights[i] = 0;
        const box_def *d = box_at(page, i);
        if (!d) continue;
        wrap(d, &w[i]);
        heights[i] = box_height(d, w[i].count);
        tops[i] = d->y;
        const box_def *above = i > 0 ? box_at(page, i - 1) : nullptr;
        // With the first page's top box at 22 and three lines, it ends at 76 and the next keeps
        // its y of 92. If a translation takes five lines, the box is 72 high and ends at 94, so
        // the next moves to 99. The comparison uses the top already shifted, so a push carries on
        // down the column.
        if (above && above->x == d->x && d->y < tops[i - 1] + heights[i - 1] + STACK_GAP)
            tops[i] = tops[i - 1] + heights[i - 1] + STACK_GAP;
    }
}

// Fades a colour towards black, with k = 256 as full strength. Each channel is scaled by itself so
// that none spills into its neighbour: 0xb8b8b8 at k = 128 gives 0x5c5c5c.
uint32_t scaled(uint32_t rgb, int k) {
    if (k <= 0) return 0;
    if (k >= 256) return rgb;
    uint32_t r = ((rgb >> 16) & 0xff) * (uint32_t)k / 256, g = ((rgb >> 8) & 0xff) * (uint32_t)k / 256,
             b = (rgb & 0xff) * (uint32_t)k / 256;
    return r << 16 | g << 8 | b;
}

struct rect {
    int x, y, w, h;
};

// The HUD element a pointer kind names, in HUD space; 0 when its layout is missing.
int element(int kind, int side, rect *out) {
    int n = 0;
    const int16_t *p = tarn_lay_quiet("hud.prompt", &n);
    // These kinds are measured from the prompt rows and read up to p[8], hence the nine values.
    // Kinds 4 and 6 have layouts of their own and work without hud.prompt.
    bool rows = kind == 1 || kind == 2 || kind == 3 || kind == 5 || kind == 7 || kind == 8;
    if (rows && (!p || n < 9)) return 0;
    // Builds a rectangle on a prompt row: p[4] is the left edge, p[8] the step from side 0 to side
    // 1, p[5] an offset below the row's top and p[7] the height.
    auto row = [&](int top, int s, int width) {
        *out = {p[4] + p[8] * s, top + p[5], width, p[7]};
    };
    switch (kind) {
    case 1: row(p[0], side, 5 * p[3]); break;
    case 2:
        row(p[0], side, p[6]);
        out->x += 5 * p[3];
        break;
    // The bar's y is moved down by p[1] - p[0], the distance between the two prompt rows.
    case 3: {
        int m = 0;
        // "practice.bar": x, x step per side, y, width, height.
        const int16_t *bar = tarn_lay_quiet("practice.bar", &m);
        if (!bar || m < 5) return 0;
        *out = {bar[0] + bar[1] * side, p[1] + bar[2] - p[0], bar[3], bar[4]};
        break;
    }
    case 4: {
        int m = 0;
        // The first two values are the left edges for side 0 and side 1, so side indexes them
        // directly and must be 0 or 1.
        const int16_t *lv = tarn_lay_quiet("hud_art.level", &m);
        if (!lv || m < 8) return 0;
        *out = {lv[side], lv[2], lv[6], lv[7]};
        break;
    }
    case 5: row(p[1], side, 5 * p[3] + p[6]); break;
    case 6: {
        int m = 0;
        const int16_t *st = tarn_lay_quiet("hud.stock", &m);
        if (!st || m < 5) return 0;
        *out = {st[0] + st[1] * side, st[2], 2 * st[3], st[4]};
        break;
    }
    // The opponent's row is the same rectangle taken with the other side's step.
    case 7: row(p[0], 1 - side, 5 * p[3] + p[6]); break;
    case 8:
        row(p[0], side, 5 * p[3] + p[6]);
        // The frame spans both rows: it starts at the first row's top, and its height is stretched
        // to the bottom edge of the second.
        out->h = p[1] + p[5] + p[7] - out->y;
        break;
    default: return 0;
    }
    // A layout with an empty size counts as missing, so no frame or connector is drawn around
    // nothing.
    return out->w > 0 && out->h > 0;
}

// The 2-pixel border lies outside r, and the top and bottom strips are 4 pixels wider to fill the
// corners. To get a border inside a box, the caller passes the box shrunk by 2 on each side.
void frame(tarn_gfx *gfx, const rect &r, uint32_t rgb) {
    tarn_gfx_tile(gfx, r.x - 2, r.y - 2, r.w + 4, 2, rgb, 0, 1);
    tarn_gfx_tile(gfx, r.x - 2, r.y + r.h, r.w + 4, 2, rgb, 0, 1);
    tarn_gfx_tile(gfx, r.x - 2, r.y, 2, r.h, rgb, 0, 1);
    tarn_gfx_tile(gfx, r.x + r.w, r.y, 2, r.h, rgb, 0, 1);
}

int clampi(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// A 2-pixel line that leaves the box at the edge point nearest the element's centre and runs level
// or upright, whichever way is longer, to the element's frame.
void connector(tarn_gfx *gfx, const rect &box, const rect &el, uint32_t rgb) {
    int cx = el.x + el.w / 2, cy = el.y + el.h / 2;
    int bx = clampi(cx, box.x, box.x + box.w), by = clampi(cy, box.y, box.y + box.h);
    int dx = cx - bx, dy = cy - by;
    // A tie goes to the level line. When the element's centre lies inside the box both distances
    // are 0, and the length test below then draws nothing.
    if ((dx < 0 ? -dx : dx) >= (dy < 0 ? -dy : dy)) {
        // The line stops 2 pixels short of the element, where its frame begins. For a box starting
        // at x = 264 and an element from 60 to 140, the centre is 100 and dx is -164, so the line
        // runs from 142 to 264.
        int x0 = dx > 0 ? box.x + box.w : el.x + el.w + 2, x1 = dx > 0 ? el.x - 2 : box.x;
        // The 2-pixel line is centred on the edge point, then clamped so that it never sticks out
        // above or below the box.
        int y = clampi(by - 1, box.y, box.y + box.h - 2);
        if (x1 > x0) tarn_gfx_tile(gfx, x0, y, x1 - x0, 2, rgb, 0, 1);
    } else {
        int y0 = dy > 0 ? box.y + box.h : el.y + el.h + 2, y1 = dy > 0 ? el.y - 2 : box.y;
        int x = clampi(bx - 1, box.x, box.x + box.w - 2);
        if (y1 > y0) tarn_gfx_tile(gfx, x, y0, 2, y1 - y0, rgb, 0, 1);
    }
}

// Button rows of the face codes (1 triangle, 2 circle, 4 cross, 8 square).
int face_row(int face) { return face == 1 ? 3 : face == 2 ? 1 : face == 4 ? 0 : 2; }

}  // namespace

// Gives the English default, not the translation, and null for an empty slot.
const char *tarn_tutorial_text(int page, int box) {
    const box_def *d = box_at(page, box);
    return d ? d->text : nullptr;
}

const char *tarn_tutorial_press_text(int index) {
    return index >= 0 && index < TARN_TUTORIAL_PRESS_LINES ? g_press[index].text : nullptr;
}

// Page -1 selects the press lines, with box as their index. Passing null as the fallback text
// keeps the English default from counting as a translation.
int tarn_tutorial_translated(int page, int box) {
    const char *key = nullptr;
    if (page == -1) {
        if (box >= 0 && box < TARN_TUTORIAL_PRESS_LINES) key = g_press[box].key;
    } else if (const box_def *d = box_at(page, box)) {
        key = d->key;
    }
    return key && tarn_tr_id(key, nullptr) ? 1 : 0;
}

// The caller's array needs TARN_TUTORIAL_BOXES entries. Slots without a box, and every slot of an
// invalid page, come back as 0.
void tarn_tutorial_page_tops(int page, int32_t *tops) {
    if (!tops) return;
    wrapped w[TARN_TUTORIAL_BOXES];
    int32_t heights[TARN_TUTORIAL_BOXES];
    layout(page, w, tops, heights);
}

// Runs the same layout as the drawing, so it tells whether a translation still fits. The result is
// relative to the drawing origin and is 0 for a page without boxes; overflow is set when any box's
// text was cut.
int tarn_tutorial_page_bottom(int page, int *overflow) {
    if (overflow) *overflow = 0;
    wrapped w[TARN_TUTORIAL_BOXES];
    int32_t tops[TARN_TUTORIAL_BOXES], heights[TARN_TUTORIAL_BOXES];
    layout(page, w, tops, heights);
    int bottom = 0;
    for (int i = 0; i < TARN_TUTORIAL_BOXES; i++) {
        if (!box_at(page, i)) continue;
        if (tops[i] + heights[i] > bottom) bottom = tops[i] + heights[i];
        if (overflow && w[i].cut) *overflow = 1;
    }
    return bottom;
}

// Prepares the press line without drawing it: which line, the text before and after the glyph, and
// the total width. On a 0 return out is cleared and its line is -1, unless out itself is null.
int tarn_tutorial_press_line(const tarn_tutorial *t, const tarn_battle *b, tarn_tut_press *out) {
    if (!out) return 0;
    memset(out, 0, sizeof *out);
    out->line = -1;
    if (!t || !t->page_shown || t->page < 0 || t->press_kind < 0 || t->press_kind > 2) return 0;
    int kind = t->press_kind;
    if (kind != TARN_TUT_PRESS_CONFIRM) out->face = tarn_tutorial_face(b, kind == TARN_TUT_PRESS_DODGE ? 170 : 110);
    // The glyph field is a width in pixels, and 0 means no glyph. Face buttons get a fixed 22,
    // which the drawing relies on; otherwise the action's glyph is measured by a call with a null
    // gfx, unless the icon scheme hides it.
    if (out->face)
        out->glyph = 22;
    else if (!(tarn_padicons_scheme()->hide & 1))
        out->glyph = tarn_fe_named_action(nullptr, 0, 0, 3, 0);
    // Without a glyph, "Press %b to continue" would have a hole in it, so the confirm line changes
    // to the tap line.
    out->line = kind == TARN_TUT_PRESS_CONFIRM && out->glyph == 0 ? 3 : kind;
    const char *text = tarn_tr_id(g_press[out->line].key, g_press[out->line].text);
    // "Press %b to continue" splits into "Press " and " to continue". Both halves are shortened to
    // fit their fields, with room kept for the terminator.
    const char *mark = strstr(text, "%b");
    size_t n1 = mark ? (size_t)(mark - text) : strlen(text);
    if (n1 >= sizeof out->first) n1 = sizeof out->first - 1;
    memcpy(out->first, text, n1);
    out->first[n1] = 0;
    if (mark) {
        size_t n2 = strlen(mark + 2);
        if (n2 >= sizeof out->second) n2 = sizeof out->second - 1;
        memcpy(out->second, mark + 2, n2);
        out->second[n2] = 0;
    } else {
        // A text without the mark has no place for a glyph, so its width must not be added below.
        out->glyph = 0;
        out->face = 0;
    }
    out->width = out->glyph + tarn_ui_text_width(out->first) + tarn_ui_text_width(out->second);
    return 1;
}

void tarn_tutorial_draw(tarn_gfx *gfx, const tarn_tutorial *t, const tarn_battle *b, const tarn_hud_art *art) {
    if (!gfx || !t || !b || !t->page_shown || t->page < 0 || t->page >= TARN_TUTORIAL_PAGES) return;
    int ox = tarn_gfx_origin_x(gfx), oy = tarn_gfx_origin_y(gfx);
    int side = b->human_side & 1;
    int a = t->age < 0 ? 0 : t->age;
    // The page opens in two stages: f brings up the panels, then c the borders and text. At age 7
    // rise is 238; at age 8 it is 273, so f is full and c begins at 17. At age 15 rise is 512 and
    // both are full.
    int rise = 256 * a * 8 / 15 / 4;
    int f = rise < 256 ? rise : 256, c = clampi(rise - 256, 0, 256);

    wrapped w[TARN_TUTORIAL_BOXES];
    int32_t tops[TARN_TUTORIAL_BOXES], heights[TARN_TUTORIAL_BOXES];
    layout(t->page, w, tops, heights);
    int cell = tarn_lay_i("hud.prompt", 3);
    for (int i = 0; i < TARN_TUTORIAL_BOXES; i++) {
        const box_def *d = box_at(t->page, i);
        if (!d) continue;
        rect box{ox + d->x, oy + tops[i], d->w, heights[i]};
        rect el{};
        // The pointer is drawn before the panel. If the element's layout is missing, the box still
        // appears, just without a frame and connector.
        if (d->pointer && element(d->pointer, side, &el)) {
            el.x += ox;
            el.y += oy;
            uint32_t gold = scaled(0xbf9c30, c);
            frame(gfx, el, gold);
            connector(gfx, box, el, gold);
        }
        tarn_gfx_tile(gfx, box.x, box.y, box.w, box.h, scaled(0xb8b8b8, f), 0, 2);
        frame(gfx, rect{box.x + 2, box.y + 2, box.w - 4, box.h - 4}, scaled(0x304878, c));
        for (int l = 0; l < w[i].count; l++)
            tarn_ui_text(gfx, box.x + 6, box.y + 6 + LINE_H * l, w[i].lines[l], scaled(0xf4f4f4, c));
        if (c > 127 && d->icons) {
            // Text starts 6 pixels down, so the icon row begins just under the last line. With
            // three lines that is 34 pixels down in a 54-pixel box. The icons do not fade: they
            // appear once c passes 127, which is at age 12.
            int y = box.y + w[i].count * LINE_H + 7;
            // Whole cells are taken off x because the row places its icons by cell; element()
            // likewise finds the confirm box five cells in.
            if (d->icons == 1)
                tarn_hud_art_prompt_row(art, gfx, side, box.x - 2 * cell + 6, y, arrows, 4, 0, 0);
            else
                tarn_hud_art_prompt_row(art, gfx, side, box.x - 5 * cell + 6, y, confirms, 1, 0, 0);
        }
    }

    tarn_tut_press p;
    if (!tarn_tutorial_press_line(t, b, &p)) return;
    int bottom = tarn_gfx_view_bottom(gfx);
    int x = tarn_gfx_width(gfx) / 2 - p.width / 2;
    tarn_gfx_tile(gfx, x - 8, bottom - 21, p.width + 16, 15, 0xa0a0a0, 0, 2);
    // The returned advance puts the glyph right after the first half, and the second half follows
    // p.glyph pixels later, so these three widths must agree with p.width for the line to stay
    // centred.
    int gx = x + tarn_ui_text(gfx, x, bottom - 17, p.first, 0xffffff);
    if (p.glyph > 0) {
        if (p.face) {
            // The HUD's own face picture is tried first. If it can't be drawn, the named button is
            // measured and centred in the same 22 pixels: a 16-pixel one is moved right by 3.
            if (!tarn_hud_face(gfx, side, gx, bottom - 20, 22, 13, p.face, 1)) {
                int row = face_row(p.face);
                int gw = tarn_fe_named_button(nullptr, 0, 0, row, 0);
                tarn_fe_named_button(gfx, gx + (22 - gw) / 2, bottom - 19, row, 1);
            }
        } else {
            tarn_fe_named_action(gfx, gx, bottom - 19, 3, 1);
        }
    }
    tarn_ui_text(gfx, gx + p.glyph, bottom - 17, p.second, 0xffffff);
    // Only a confirm page turns the view into one large press region. Dodge and attack pages add
    // none here, since they wait for a particular button.
    if (t->press_kind == TARN_TUT_PRESS_CONFIRM)
        tarn_hit_add(TARN_HIT_PAD, 0x100, 0, tarn_gfx_view_top(gfx), tarn_gfx_width(gfx), tarn_gfx_view_top(gfx) + 256);
}
