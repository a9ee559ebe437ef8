// The pieces of the list look that stand apart from its rows: the tab strip with its shoulder
// icons, bands of one to three pill buttons, the fading scroll cues, the title drawn from per-word
// art and the pulsing apply band. Each records its UI nodes and pointer regions.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "ui/action_bar.h"
#include "ui/ascii_font.h"
#include "ui/button_glyphs.h"
#include "ui/fe_art.h"
#include "ui/fe_template.h"
#include "ui/hit_regions.h"
#include "ui/list_look.h"
#include "ui/translate.h"
#include "ui/ui_record.h"
#include "ui/ui_tree.h"
#include "script/layout.h"
#include "script/pages.h"

namespace {

enum { MAX_TABS = 8 };

// Fills a rectangle with a two-colour vertical ramp: the whole polygon takes near_rgb first, then
// the two corners on the far edge are overwritten with far_rgb. Equal colours give a plain fill,
// and an empty or inverted rectangle submits nothing.
void flat(tarn_gfx *gfx, float x0, float y0, float x1, float y1, uint32_t near_rgb, uint32_t far_rgb, bool near_top,
          int blend) {
    if (x1 <= x0 || y1 <= y0) return;
    tarn_poly p{};
    fe_poly_rgb(&p, near_rgb);
    const int a = near_top ? 2 : 0;  // corners 0, 1 top, 2, 3 bottom
    for (int k = a; k < a + 2; k++) {
        p.r[k] = static_cast<uint8_t>(far_rgb >> 16);
        p.g[k] = static_cast<uint8_t>(far_rgb >> 8);
        p.b[k] = static_cast<uint8_t>(far_rgb);
    }
    p.blend = blend;
    fe_rect_submit(gfx, &p, x0, y0, x1, y1, fe_depth);
}

// The screen's width cut to the front end's column band.
bool screen_span(tarn_gfx *gfx, float *x0, float *x1) {
    *x0 = static_cast<float>(std::max(fe_clip_x0, 0));
    *x1 = static_cast<float>(std::min(fe_clip_x1, tarn_gfx_width(gfx)));
    return *x1 > *x0;
}

// The record comes first and its result decides whether the fill is drawn, so the recorded nodes
// and the pixels stay in step. A box under one pixel either way is neither recorded nor drawn.
void mark_fill(tarn_gfx *gfx, const char *role, int x, int y, int w, int h, uint32_t rgb) {
    if (w >= 1 && h >= 1 && tarn_ui_add(TARN_UI_MARK, role, -1, x, y, x + w, y + h, 0, 0, nullptr))
        fill_blend(gfx, x, y, w, h, rgb, 0);
}

void text_at(const tarn_fe_art *art, tarn_gfx *gfx, const char *role, const char *text, int x, int y, int size,
             int ink) {
    if (!text || !*text) return;
    const int w = tarn_ascifont_width(text, size);
    if (tarn_ui_add(TARN_UI_TEXT, role, -1, x, y, x + w, y + tarn_ascifont_cell(size), size, ink, text))
        tarn_ascifont_draw(&art->ascii, gfx, 0, 0, x, y, text, size, ink);
}

// Callers pass both a shade and a colour because just one is used: shade when the art has an
// option plate, rgb for the template pill otherwise. The recorded height is 16 in both cases.
void pill_plate(const tarn_fe_art *art, tarn_gfx *gfx, const char *role, int x, int y, int w, int shade, uint32_t rgb) {
    if (!tarn_ui_plate(role, -1, x, y, x + w, y + 16, TARN_UI_CENTRED, 0)) return;
    if (art->option_plate)
        plate_pill(art, gfx, x, y, w, shade);
    else
        tarn_tpl_pill(gfx, x, y, w, 16, rgb);
}

// Returns the icon's width even when the record refuses the node, so a caller that places text
// after the icon keeps the same layout. A slot without width gives 0.
int icon_at(tarn_gfx *gfx, const char *role, int slot, int x, int y) {
    const int w = tarn_fe_icon_width(slot);
    if (w <= 0) return 0;
    if (tarn_ui_add(TARN_UI_ICON, role, -1, x, y, x + w, y + tarn_lay_i("bar.icon_h", 0), 0, 0, nullptr))
        tarn_fe_draw_icon(gfx, x, y, slot);
    return w;
}

}  // namespace

void list_tab_strip(const tarn_fe_art *art, tarn_gfx *gfx, int left, int right) {
    const int16_t *T = tarn_layv("list.tabs");
    const char *const *names = tarn_fe_list_tab_names();
    const int count = std::min(tarn_fe_list_tab_count(), static_cast<int>(MAX_TABS));
    const int cur = tarn_fe_list_tab_current();
    if (!names || count < 2) return;

    // 1. The band and its bottom line.
    float sx0, sx1;
    if (screen_span(gfx, &sx0, &sx1) && T[5] > 0) {
        flat(gfx, sx0, float(T[4]), sx1, float(T[4] + T[5]), 0, 0, true, 5);
        // Scales the front end's shade to a blue byte: 64 gives 127 and 128 gives 255. The mask
        // keeps the result out of the green and red bytes.
        const uint32_t blue = static_cast<uint32_t>(fe_shade * 255 / 128) & 0xFF;
        flat(gfx, sx0, float(T[4] + T[5] - 1), sx1, float(T[4] + T[5]), blue, blue, true, 5);
    }
    // 2..4. Icons, tab widths and the strip between the icons.
    const int l1 = tarn_fe_icon_width(5), r1 = tarn_fe_icon_width(6);
    int widths[MAX_TABS], S = 0, C = 0;
    const char *tr[MAX_TABS];
    for (int t = 0; t < count; t++) {
        tr[t] = tarn_tr(names[t] ? names[t] : "");
        widths[t] = tarn_ascifont_width(tr[t], 1) + 2 * T[3];
        if (t == cur) C = S + widths[t] / 2;
        S += widths[t];
    }
    const int strip0 = left + (l1 > 0 ? l1 : 0), strip1 = right - (r1 > 0 ? r1 : 0);
    const int sw = strip1 - strip0;
    const int ih = tarn_lay_i("bar.icon_h", 0), sc = tarn_ascifont_cell(1);
    // 5. Scrolled so that the current tab is centred, never past the ends; centred when it fits.
    int offset;
    if (sw < S) {
        offset = sw / 2 - C;
        // Both ends are clamped here. With sw 300 and S 500, a tab centred at 400 wants -250 and
        // gets -200, which puts the last tab's end on the strip's end; one centred at 100 wants 50
        // and gets 0.
        offset = offset < 1 ? std::max(offset, sw - S) : 0;
    } else {
        offset = (sw - S) / 2;
    }
    // 6. The shoulder icons and their pad regions.
    if (l1 > 0) {
        icon_at(gfx, "tabs.l1", 5, left, T[0] + (T[1] - ih) / 2);
        tarn_hit_add(TARN_HIT_PAD, 0x2000, left - 4, T[0], strip0, T[0] + T[1]);
    }
    if (r1 > 0) {
        icon_at(gfx, "tabs.r1", 6, strip1, T[0] + (T[1] - ih) / 2);
        tarn_hit_add(TARN_HIT_PAD, 0x4000, strip1, T[0], right + 4, T[0] + T[1]);
    }
    // 7. The tabs.
    const int ty = T[0] + (T[1] - sc) / 2, dots = tarn_ascifont_width("...", 1);
    int x = strip0 + offset;
    // t has already advanced when x is stepped, so widths[t - 1] is the tab just handled,
    // including one left early by continue.
    for (int t = 0; t < count; t++, x += widths[t - 1]) {
        const int x0 = x, x1 = x + widths[t];
        if (x1 <= strip0 || x0 >= strip1) continue;
        const int v0 = std::max(x0, strip0), v1 = std::min(x1, strip1);
        // A tab cut by the strip's edge shows no name, just an arrow and, if the visible part has
        // room, three dots. Its region covers the visible part alone, so it cannot overlap the
        // shoulder icon's region beside it.
        if (x0 < strip0 || x1 > strip1) {
            const int cy = T[0] + T[1] / 2 - 3;
            if (x0 < strip0) {
                for (int k = 0; k < 4; k++) mark_fill(gfx, "tabs.more", strip0 + 3 - k, cy + k, 1, 7 - 2 * k, 0xFFD040);
                if (v1 - v0 >= dots + 6) text_at(art, gfx, "tabs.more", "...", strip0 + 6, ty, 1, 1);
            } else {
                for (int k = 0; k < 4; k++) mark_fill(gfx, "tabs.more", strip1 - 4 + k, cy + k, 1, 7 - 2 * k, 0xFFD040);
                if (v1 - v0 >= dots + 6) text_at(art, gfx, "tabs.more", "...", strip1 - 6 - dots, ty, 1, 1);
            }
            tarn_hit_add(TARN_HIT_TAB, t, v0, T[0], v1, T[0] + T[1]);
            continue;
        }
        if (t == cur) pill_plate(art, gfx, "tabs.tab", x0, T[0] + (T[1] - 16) / 2, widths[t], 128, 0x101830);
        text_at(art, gfx, "tabs.tab", tr[t], x0 + T[3], ty, 1, t == cur ? 0 : 1);
        tarn_hit_add(TARN_HIT_TAB, t, x0, T[0], x1, T[0] + T[1]);
    }
}

// Lays out up to three equal pills centred between x0 and x1. They share one font and one width,
// so the widest label decides for the whole band. Returns 0 without drawing when count is below
// one; buttons past the third are dropped.
int draw_buttons(const tarn_fe_art *art, tarn_gfx *gfx, const char *const *texts, const int *slots, int count,
                 int selected, int blink_ink, int x0, int x1, int y, int tick, int hit_kind, const int *indexes,
                 const char *role, const char *const *roles) {
    const int n = std::min(count, 3);
    if (n < 1) return 0;
    // The most one button may take once the 8-pixel gaps are removed: three buttons over 320
    // pixels get (320 - 16) / 3 = 101 each.
    const int share = (x1 - x0 - 8 * n + 8) / n;
    int icon[3], widest_big = 0, widest_small = 0;
    for (int b = 0; b < n; b++) {
        icon[b] = slots && slots[b] >= 0 ? tarn_fe_icon_width(slots[b]) : 0;
        const int base = 28 + (icon[b] ? icon[b] + 5 : 0);
        const char *t = texts[b] ? texts[b] : "";
        widest_big = std::max(widest_big, base + (*t ? tarn_ascifont_width(t, 2) : 0));
        widest_small = std::max(widest_small, base + (*t ? tarn_ascifont_width(t, 1) : 0));
    }
    // The large font is kept when its widest button fits the share. Otherwise the whole band drops
    // to the small font, and the width is capped at the share, leaving fit_text to shorten what is
    // still too long.
    const bool small = widest_big == 0 || widest_big > share;
    const int font = small ? 1 : 2;
    const int bw = std::max(0, std::min(small ? widest_small : widest_big, share));
    const int total = n * bw + 8 * (n - 1);
    int x = x0 + (x1 - x0 - total) / 2;
    const int ih = tarn_lay_i("bar.icon_h", 0), cell = tarn_ascifont_cell(font);
    for (int b = 0; b < n; b++, x += bw + 8) {
        const bool sel = b == selected;
        const char *r = roles ? roles[b] : role;
        pill_plate(art, gfx, r, x, y, bw, sel ? 80 : 40, sel ? 0x101830 : 0x182440);
        char fitted[48];
        fit_text(texts[b] ? texts[b] : "", bw - 16 - (icon[b] ? icon[b] + 5 : 0), font, fitted, sizeof fitted);
        const int tw = tarn_ascifont_width(fitted, font);
        const int inner = (icon[b] ? icon[b] + (tw ? 5 : 0) : 0) + tw;
        int ix = x + (bw - inner) / 2;
        if (icon[b]) ix += icon_at(gfx, r, slots[b], ix, y + (16 - ih) / 2) + 5;
        // The selected button changes ink each 32 ticks between 0 and blink_ink; passing 0 for
        // blink_ink keeps it steady.
        const int ink = sel ? ((tick & 32) ? 0 : blink_ink) : 1;
        text_at(art, gfx, r, fitted, ix, y + (16 - cell) / 2, font, ink);
        tarn_hit_add(hit_kind, indexes ? indexes[b] : b, x, y, x + bw, y + 16);
    }
    return 1;
}

void scroll_cue(tarn_gfx *gfx, int y, int at_top, int index, int distance) {
    const int16_t *L = tarn_layv("list.scroll");
    // The shade grows with the hidden distance until it reaches L[4] at L[5] pixels: with L[4] 128
    // and L[5] 32, a distance of 8 gives 32. Testing L[5] first also keeps the division from a
    // zero divisor.
    const int s = L[5] <= 0 || distance >= L[5] ? L[4] : distance * L[4] / L[5];
    const uint32_t dark = static_cast<uint32_t>(std::clamp(s, 0, 255)) * 0x010101u;
    float sx0, sx1;
    if (L[5] > 0 && screen_span(gfx, &sx0, &sx1)) {
        if (at_top)
            flat(gfx, sx0, float(y), sx1, float(y + L[5]), dark, 0, true, 2);
        else
            flat(gfx, sx0, float(y - L[5]), sx1, float(y), 0, dark, true, 2);
    }
    const int centre = tarn_gfx_width(gfx) / 2;
    const char *role = at_top ? "scroll.up" : "scroll.down";
    for (int i = 0; i < L[1]; i++) {
        const int half = L[0] / 2 - i * (L[0] / 2) / std::max<int>(L[1], 1);
        // i = 0 is the widest line and lies nearest the rows; later lines narrow toward the view's
        // edge, so the arrow points up at the top and down at the bottom.
        const int ly = at_top ? y + L[1] + 1 - i : y - L[1] - 2 + i;
        mark_fill(gfx, role, centre - half, ly, 2 * half, 1, 0xFFD040);
    }
    tarn_hit_add(TARN_HIT_SCROLL, index, centre - L[2], at_top ? y : y - L[3], centre + L[2], at_top ? y + L[3] : y);
}

// The art record carries no title-word sheets yet, so titles always fall back to the list's own
// title drawing; a word lacking its "title_word" entry does too.
int draw_title_words(const tarn_fe_art *art, tarn_gfx *gfx, int x, int y, const char *title) {
    (void)art, (void)gfx, (void)x, (void)y, (void)title;
    return 0;
}

int list_apply_shade(int tick) {
    const int t = tick & 63;
    int p = 2 * t;
    // A triangle wave over 64 ticks. p climbs by 2 up to 62 at t = 31; from t = 32 the XOR mirrors
    // it, 64 ^ 126 = 62, down to 0 at t = 63. With bit 7 set the result runs from 128 to 190 and
    // back.
    if (t & 32) p ^= 126;
    return p | 128;
}

void list_apply_band(const tarn_fe_art *art, tarn_gfx *gfx, int tick) {
    const uint16_t saved_ascii = tarn_ascifont_depth;
    const int saved_depth = fe_depth;
    tarn_ascifont_depth = 0;
    fe_depth = 0;
    const int W = tarn_gfx_width(gfx), h = tarn_lay_i("bar.apply_band", 0);
    tarn_ui_box boxes[6];
    tarn_ui_tree tree;
    tarn_ui_tree_begin(&tree, boxes, 6);
    tarn_ui_box root{};
    root.key = "band";
    tarn_ui_open(&tree, &root);
    tarn_ui_box tmpl{};
    tmpl.floating = TARN_UI_FLOAT_PARENT;
    tmpl.anchor = 2;  // right, top
    tmpl.fx = static_cast<int16_t>(-tarn_lay_i("bar.button", 0));
    tmpl.fy = static_cast<int16_t>(tarn_lay_i("header.label_dy", 0) + 1);
    const char *label = tarn_text("bar.apply");
    const int node = bar_button_box(&tree, art, label, -1, "band.apply", &tmpl);
    tarn_ui_close(&tree);
    // The tree run fills in the box positions, so they are read after it succeeds. The target
    // registered for apply covers the band's full height h, not just the 16 pixels of the button.
    if (tarn_ui_tree_run(&tree, 0, 0, W, h) && node >= 0) {
        bar_button(art, gfx, boxes, node, label, -1, list_apply_shade(tick), 0, boxes[node].py, boxes[node].py + 16, 0, 1);
        tarn_fe_set_bar_target("apply", boxes[node].px, 0, boxes[node].pw, h);
    }
    fe_depth = saved_depth;
    tarn_ascifont_depth = saved_ascii;
}
