// The manual's picture: the list frame with the tabs and the "MANUAL" title, the page area with
// the page (two pages sliding during a turn), the swipe region and the pager with its arrows.
// Page blocks are drawn from the top of the page area in the 512-wide column; the figures are
// small pictures made of the HUD art's pieces, and a key block's button is drawn as the HUD or
// the bar shows that button to this player.
#include "frontend/manual.h"

#include "ui/ascii_font.h"
#include "ui/button_glyphs.h"
#include "ui/fe_art.h"
#include "ui/hit_regions.h"
#include "battle/hud.h"
#include "battle/hud_art.h"
#include "ui/list_look.h"
#include "frontend/manual_data.h"
#include "ui/pad_icons.h"
#include "ui/translate.h"
#include "ui/ui_font.h"
#include "game/fe.h"
#include "game/fe_select.h"
#include "game/roster.h"
#include "gfx/gfx.h"
#include "script/layout.h"
#include "script/pages.h"
#include "util/core.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// SLIDE equals the width of the clip set in tarn_manual_draw (ox + 28 to ox + 484), so during a
// turn the two pages sit edge to edge. HUD_GLYPH is the width draw_button reports for HUD glyphs,
// which are not measured.
enum { SLIDE = 456, HUD_GLYPH = 22 };

// Bar action slots the non-face buttons show as: start, select, l1, r1, confirm, back.
constexpr int action_slot[6] = {1, 2, 5, 6, 3, 0};
// HUD prompt codes and named glyph rows of up, down, left, right.
constexpr uint8_t arrow_code[4] = {16, 64, 128, 32};
constexpr int arrow_row[4] = {10, 11, 12, 13};
// Face buttons (circle, cross, triangle, square): HUD face bits, named glyph rows, prompt codes.
constexpr int face_bit[4] = {2, 4, 1, 8};
constexpr int face_row[4] = {1, 0, 3, 2};
// A 0 means the face has no prompt code; draw_button then falls back to the named glyph row.
constexpr uint8_t face_code[4] = {2, 4, 0, 0};

// Passes the art on only when it has an icon page, so callers need to test a single pointer before
// drawing HUD glyphs.
const tarn_hud_art *hud_icons(const tarn_hud_art *hud) { return hud && hud->icon_page ? hud : nullptr; }

// A single prompt glyph with its left edge at x (the row is right-aligned in six slots).
void prompt_glyph(const tarn_hud_art *hud, tarn_gfx *gfx, int x, int y, uint8_t code) {
    const int step = tarn_lay_i("hud.prompt", 3);
    // One code lands in the sixth slot, five steps right of the row's origin. With a step of 20
    // the row starts at x - 100 and the glyph shows at x.
    tarn_hud_art_prompt_row(hud, gfx, 0, x - 5 * step, y, &code, 1, 0, 0);
}

// The button glyph of a key block at (x, y); its width (0 when nothing draws). gfx null measures.
int draw_button(const tarn_hud_art *hud, tarn_gfx *gfx, int button, int x, int y) {
    // The index must be 0 to 15, in the order of manual_button_names: 0 to 3 arrows, 4 to 7 faces,
    // 8 to 13 bar actions, 14 and 15 attack and dodge. Each branch returns the same width whether
    // it draws or measures.
    const tarn_hud_art *icons = hud_icons(hud);
    const bool draw = gfx != nullptr;
    if (button <= 3) {
        if (icons) {
            if (draw) prompt_glyph(icons, gfx, x, y, arrow_code[button]);
            return HUD_GLYPH;
        }
        return tarn_fe_named_button(gfx, x, y, arrow_row[button], draw);
    }
    if (button <= 7 || button >= 14) {
        // Maps to the face tables' order: button 5 gives 1 (cross), 14 gives 2 (triangle), 15
        // gives 3 (square).
        const int f = button >= 14 ? button - 12 : button - 4;  // attack as triangle, dodge as square
        const tarn_icon_scheme *scheme = tarn_padicons_scheme();
        // A scheme of another kind than glyphs takes precedence over the HUD's own prompt art, so
        // the page shows the icons of the player's pad or keyboard.
        if (scheme && scheme->kind != TARN_ICONS_GLYPHS) {
            if (draw) tarn_hud_face(gfx, 0, x, y, HUD_GLYPH, HUD_GLYPH, face_bit[f], 1);
            return HUD_GLYPH;
        }
        if (icons && face_code[f]) {
            if (draw) prompt_glyph(icons, gfx, x, y, face_code[f]);
            return HUD_GLYPH;
        }
        return tarn_fe_named_button(gfx, x, y, face_row[f], draw);
    }
    // Buttons 8 to 13 index action_slot from 0, so button 8 (start) shows bar slot 1 and button 13
    // (back) slot 0.
    return tarn_fe_named_action(gfx, x, y, action_slot[button - 8], draw);
}

// What the block painters need for one page. top is the y of the first block; the slide offset is
// not kept here but reaches the painters through the x that draw_page hands them.
struct page_ctx {
    tarn_gfx *gfx;
    const tarn_fe_art *art;
    const tarn_hud_art *hud;
    const tarn_fe *fe;
    int ox, top;
};

// Wraps into at most 12 lines, 9 pixels apart. max can lower that limit but not raise it, and text
// past the limit is not drawn.
void lines_at(tarn_gfx *gfx, const char *text, int width, int max, int x, int y) {
    char lines[12][TARN_UI_LINE];
    int cut = 0;
    const int n = std::min(tarn_ui_text_wrap(text, width, lines[0], 12, &cut), max);
    for (int i = 0; i < n; i++) tarn_ui_text(gfx, x, y + 9 * i, lines[i], 0xf0f0f0);
}

// Draws a one pixel outline that lies inside the w x h rectangle: the far edges are at x + w - 1
// and y + h - 1.
void frame_rect(tarn_gfx *gfx, int x, int y, int w, int h, uint32_t rgb) {
    fill_blend(gfx, x, y, w, 1, rgb, 0);
    fill_blend(gfx, x, y + h - 1, w, 1, rgb, 0);
    fill_blend(gfx, x, y, 1, h, rgb, 0);
    fill_blend(gfx, x + w - 1, y, 1, h, rgb, 0);
}

void markers_row(const page_ctx &c, int x, int y, const uint8_t *codes, int n) {
    const int16_t *pr = tarn_layv("hud.prompt");
    // The markers' layout x is taken relative to pr[2], so they keep their distance to the prompt
    // row when the row is moved to x.
    tarn_hud_art_markers(c.hud, c.gfx, x + pr[4] - pr[2], y + pr[5], 4);
    tarn_hud_art_prompt_row(c.hud, c.gfx, 0, x, y, codes, n, 0, 0);
}

void figure(const page_ctx &c, int kind, int x, int y) {
    const tarn_hud_art *hud = hud_icons(c.hud);
    const int16_t *pr = tarn_layv("hud.prompt");
    // Centres six prompt slots in the 440-wide column. With a step of 24 the row is 144 wide and
    // starts at x + 148. Shorter rows fill the right-hand slots, so they look shifted to the
    // right.
    const int step = pr[3], row_w = 6 * step, fx = x + (440 - row_w) / 2;
    switch (kind) {
    case 0: {
        const uint8_t codes[] = {16, 32, 64, 2};
        if (hud) markers_row(c, fx, y + 8, codes, 4);
        break;
    }
    case 1: {
        const uint8_t codes[] = {6, 6, 6};
        if (hud) tarn_hud_art_prompt_row(hud, c.gfx, 0, fx, y + 4, codes, 3, 0, 0);
        break;
    }
    case 2: {
        const int16_t *bar = tarn_layv("practice.bar");
        // The height is capped at 20 because the bar is centred in a band 24 pixels high.
        const int w = bar[3], h = std::min<int>(bar[4], 20);
        if (w < 4 || h < 4) break;
        // Centres the bar together with the 6 pixel gap and the one glyph to its right. For a bar
        // 200 wide and a step of 24 that is x + 105.
        const int bx = x + (440 - w - 6 - step) / 2, by = y + (24 - h) / 2;
        fill_blend(c.gfx, bx, by, w, h, 0x303030, 0);
        fill_blend(c.gfx, bx + w * 3 / 4 - 9, by, 18, h, 0x00a825, 0);
        fill_blend(c.gfx, bx + w * 3 / 4 - 1, by, 2, h, 0xffffff, 0);
        fill_blend(c.gfx, bx + w / 2 - 1, by, 2, h, 0x808080, 0);
        frame_rect(c.gfx, bx, by, w, h, 0xffff00);
        if (hud) prompt_glyph(hud, c.gfx, bx + w + 6, y + 4, 6);
        break;
    }
    case 3: {
        const int16_t *lv = tarn_layv("hud_art.level");
        const int w = lv[6], h = lv[7], px = x + (440 - w) / 2, py = y + (34 - h) / 2;
        // The grey backing reaches 6 pixels past the plate on each side and is drawn even when the
        // art has no level page.
        fill_blend(c.gfx, px - 6, py - 6, w + 12, h + 12, 0x909090, 0);
        if (c.hud && c.hud->level_page) tarn_hud_art_level_plate(c.hud, c.gfx, px, py, 6);
        break;
    }
    case 4: {
        const int gap = tarn_lay_i("hud.stock", 3);
        if (hud) {
            tarn_hud_art_stock_icon(hud, c.gfx, c.ox + 256 - gap, y + 4, 1);
            tarn_hud_art_stock_icon(hud, c.gfx, c.ox + 256, y + 4, 1);
        }
        break;
    }
    default: {
        const uint8_t first[] = {128, 32, 64, 2}, second[] = {16, 16, 32, 128, 4};
        if (hud) {
            markers_row(c, fx, y + 6, first, 4);
            // The second row's distance from the first is the difference of the first two
            // "hud.prompt" values, so it follows the layout.
            markers_row(c, fx, y + 6 + (pr[1] - pr[0]), second, 5);
        }
        break;
    }
    }
}

// The select slot of the dancer with this code, -1 when none.
int slot_of(const char *code) {
    // Two lookups can fail: the roster may not know the code, or the dancer may hold no select
    // slot. Both give -1, and dancer_card then draws no card and shows the locked text.
    const int dancer = tarn_roster_id(code);
    if (dancer < 0) return -1;
    for (int i = 0; i < tarn_fe_slot_count(); i++)
        if (tarn_fe_slot_dancer(i) == dancer) return i;
    return -1;
}

void dancer_card(const page_ctx &c, const tarn_manual_blk &b, int x, int y) {
    const int slot = slot_of(b.dancer);
    if (slot >= 0) tarn_fe_draw_dancer_card(c.art, c.gfx, c.fe, slot, x, y, 84, 51);
    char notes[512] = "";
    bool open = false;
    if (slot >= 0 && c.fe) {
        // Open to the player as the dancer select's first mode shows it, like the card itself.
        tarn_fe copy = *c.fe;
        // The mode is changed on a copy because the question depends on it and the caller's state
        // is const.
        copy.select_mode = 1;
        open = tarn_fe_dancer_card_open(&copy, slot) != 0;
    }
    // Notes are looked up only for an open card. An open dancer without notes gets the locked text
    // too.
    const char *text = open && tarn_manual_dancer_notes(b.dancer, notes, sizeof notes)
                           ? notes
                           : tarn_tr_id("manual.dancer.locked", "You have yet to meet this dancer.");
    // The text starts 8 pixels right of the 84-wide card and ends at the column's edge (92 + 348 =
    // 440). Five lines of 9 pixels stay within the card's 51.
    lines_at(c.gfx, text, 348, 5, x + 92, y);
}

// Uses the disc font when it is loaded and the HUD's letters otherwise; the rule below is at the
// same place either way.
void title(const page_ctx &c, const char *text, int x, int y) {
    if (c.art && tarn_ascifont_ready(&c.art->ascii))
        tarn_ascifont_draw(&c.art->ascii, c.gfx, 0, 0, x, y, text, 2, 0);
    else
        tarn_hud_word(c.gfx, x, y, text, 0xffd040);
    fill_blend(c.gfx, x, y + 14, 440, 1, 0x405a90, 0);
}

void draw_page(const page_ctx &c, int tab, int page, int shift) {
    const tarn_manual_data &d = *manual_data();
    // The 36 pixel margin centres the 440-wide column in the 512-wide screen.
    const int x = c.ox + shift + 36;
    int y = c.top;
    char notes[512];
    // Walks the whole block list and skips other pages, so the blocks' file order is their order
    // from top to bottom.
    for (int i = 0; i < d.count; i++) {
        const tarn_manual_blk &b = d.blocks[i];
        if (b.tab != tab || b.page != page) continue;
        const int height = manual_block_height(&b, nullptr);
        // A dancer block passes no text from here: dancer_card fetches the notes itself once it
        // knows the card is open.
        const char *text = b.kind == TARN_MB_DANCER ? "" : manual_block_text(&b, notes, sizeof notes);
        switch (b.kind) {
        case TARN_MB_TITLE: title(c, text, x, y); break;
        case TARN_MB_TEXT: lines_at(c.gfx, text, 440, 12, x, y); break;
        case TARN_MB_ITEM:
            fill_blend(c.gfx, x + 1, y + 2, 3, 3, 0xffd040, 0);
            lines_at(c.gfx, text, 432, 12, x + 8, y);
            break;
        case TARN_MB_KEY:
            if (!draw_button(c.hud, c.gfx, b.sub, x, y))
                tarn_log_at(TARN_LOG_WARN, "manual: nothing drawn for the %s button\n", manual_button_names[b.sub]);
            // A height of 13 is a row with a single text line, lowered by 3 to sit beside the
            // button. Taller blocks start at the top.
            lines_at(c.gfx, text, 390, 12, x + 50, y + (height == 13 ? 3 : 0));
            break;
        case TARN_MB_FIGURE: figure(c, b.sub, x, y); break;
        default: dancer_card(c, b, x, y); break;
        }
        y += height + 4;
    }
}

// Tabs without pages are passed over, so the left arrow is not offered when just empty tabs
// precede this one.
bool earlier_pages(const tarn_manual_data &d, int tab) {
    for (int t = 0; t < tab; t++)
        if (d.pages[t] > 0) return true;
    return false;
}

bool later_pages(const tarn_manual_data &d, int tab) {
    for (int t = tab + 1; t < d.tab_count; t++)
        if (d.pages[t] > 0) return true;
    return false;
}

}  // namespace

// Measures by running draw_button without a target. An unknown name gives 0, the same answer as a
// button that draws nothing.
int tarn_manual_button_width(const tarn_hud_art *hud, const char *button) {
    if (!button) return 0;
    for (int i = 0; i < MANUAL_BUTTONS; i++)
        if (strcmp(manual_button_names[i], button) == 0) return draw_button(hud, nullptr, i, 0, 0);
    return 0;
}

void tarn_manual_draw(const tarn_manual *m, tarn_gfx *gfx, const tarn_fe_art *art, const tarn_hud_art *hud,
                      const tarn_fe *fe, uint32_t ui_ticks) {
    if (!m || !m->open || !gfx) return;
    const tarn_manual_data &d = *manual_data();
    if (!d.usable) return;
    const char *names[TARN_MANUAL_TABS];
    for (int t = 0; t < d.tab_count; t++) names[t] = tarn_tr_text(d.tabs[t]);
    // The tabs are shared state of the list look. They are set just for this one draw and cleared
    // after it, or the next list would show the manual's tabs.
    tarn_fe_set_list_tabs(names, d.tab_count, m->tab);
    tarn_fe_draw_list(art, gfx, int(ui_ticks), tarn_tr("MANUAL"), nullptr, 0, -1);
    tarn_fe_set_list_tabs(nullptr, 0, 0);

    const int ox = tarn_gfx_origin_x(gfx);
    const int top = tarn_gfx_view_top(gfx) + tarn_lay_i("manual.top", 0);
    const int bottom = tarn_gfx_view_bottom(gfx) - tarn_lay_i("bar.h", 0);
    // The page goes in front of the list screen's plates.
    const tarn_fe_draw_state saved = tarn_fe_ds;
    tarn_fe_ds.depth = 0;
    tarn_fe_ds.shade = 128;
    fill_blend(gfx, ox + 24, top - 5, 464, bottom - 2 - (top - 5), 0xd0d0d0, 5);
    tarn_gfx_set_clip_x(gfx, ox + 28, ox + 484);
    const page_ctx c{gfx, art, hud, fe, ox, top};
    const int t = m->turn;
    if (t > 0) {
        // The old page leaves while the new one follows 456 pixels behind. For direction 1, t = 10
        // gives 0 and 456, t = 5 gives -228 and 228, t = 1 gives -411 and 45.
        draw_page(c, m->prev_tab, m->prev_page, m->direction * (t * SLIDE / TARN_MANUAL_TURN - SLIDE));
        draw_page(c, m->tab, m->page, m->direction * t * SLIDE / TARN_MANUAL_TURN);
    } else {
        draw_page(c, m->tab, m->page, 0);
    }
    // The clip is lifted before the pager, which is not part of the sliding page.
    tarn_gfx_set_clip_x(gfx, 0, 0);
    tarn_hit_add(TARN_HIT_SWIPE, 0, ox + 24, top - 5, ox + 488, bottom - 14);

    char pager[24];
    snprintf(pager, sizeof pager, "%d / %d", m->page + 1, tarn_manual_pages(m->tab));
    const int w = tarn_ui_text_width(pager), px = ox + 256 - w / 2, py = bottom - 11;
    tarn_ui_text(gfx, px, py, pager, 0xc0c0c0);
    // The arrows look past the current tab: on page 0 the left one still shows when an earlier tab
    // has pages.
    if (m->page > 0 || earlier_pages(d, m->tab)) {
        tarn_ui_text(gfx, px - 22, py, "<", 0xffd040);
        tarn_hit_add(TARN_HIT_PAD, 0x40, px - 28, py - 4, px - 10, py + 11);
    }
    if (m->page + 1 < tarn_manual_pages(m->tab) || later_pages(d, m->tab)) {
        tarn_ui_text(gfx, px + w + 22 - 6, py, ">", 0xffd040);
        tarn_hit_add(TARN_HIT_PAD, 0x80, px + w + 10, py - 4, px + w + 28, py + 11);
    }
    tarn_fe_ds = saved;
}
