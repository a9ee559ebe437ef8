// The disc-art look's dispatch, title and menus. Positions come from layout numbers read each
// frame in the 512 x 256 composition, which stands centred in the drawing width; wider screens
// get the title's mirrored margin strips and a header that slides in from beyond the edge.
#include "frontend/fe_disc.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "ui/action_bar.h"
#include "ui/ascii_font.h"
#include "ui/fe_art.h"
#include "frontend/fe_disc_draw.h"
#include "ui/fe_template.h"
#include "frontend/fe_text.h"
#include "ui/font_text.h"
#include "ui/hit_regions.h"
#include "ui/list_look.h"
#include "ui/translate.h"
#include "ui/ui_record.h"
#include "ui/ui_tree.h"
#include "format/asset_lang.h"
#include "game/fe.h"
#include "script/layout.h"
#include "script/pages.h"

namespace {

// The labels of the main menu's five art words.
const char *const word_labels[5] = {"menu.one_player", "menu.two_player", "menu.practice", "menu.options",
                                    "menu.dance_view"};

// The letter names the language's pieces in the layout keys, such as "menu.row_e2" for the letter
// E and art word 2.
char lang_lower() { return char(tolower(static_cast<unsigned char>(tarn_lang_letter()))); }

// A menu file's label or title (an id of the texts) as the disc's upper-case font shows it: the
// text of the id, translated, in capitals.
const char *menu_words(const char *id, char *out, size_t size) {
    // The text is cut to fit `out`, which the result points to, so the caller's buffer must live
    // as long as the words are used.
    snprintf(out, size, "%s", tarn_tr_text(id));
    // Plain a..z are raised and other bytes stay as they are, so characters of several bytes are
    // not damaged.
    for (char *c = out; *c; c++)
        if (*c >= 'a' && *c <= 'z') *c = char(*c - 'a' + 'A');
    return out;
}

// An untextured or whole-texture quad at a depth, the same grey on every corner, not clipped.
void quad(tarn_gfx *gfx, tarn_texture_id tex, float x0, float y0, float x1, float y1, float u1, float v1, int grey,
          int depth) {
    tarn_poly p{};
    p.tex = tex;
    const float us[4] = {0, u1, u1, 0}, vs[4] = {0, 0, v1, v1};
    for (int k = 0; k < 4; k++) {
        p.u[k] = us[k];
        p.v[k] = vs[k];
        p.r[k] = p.g[k] = p.b[k] = uint8_t(grey & 0xff);
    }
    fe_rect_submit(gfx, &p, x0, y0, x1, y1, depth);
}

// The fallback serves when there is no texture or it reports no height, so callers can use the
// result as a texel height at once.
int texture_height(tarn_gfx *gfx, tarn_texture_id id, int fallback) {
    const tarn_texture *t = id ? tarn_gfx_texture(gfx, id) : nullptr;
    return t && t->height > 0 ? int(t->height) : fallback;
}

// tarn_fe_art_drawn and tarn_fe_draw both ask here, so what is reported as drawn in disc art and
// what gets the plain backdrop cannot disagree.
bool has_screen_art(const tarn_fe *fe, const tarn_fe_art *art) {
    switch (fe->mode) {
    case 0: return art->title[0] && art->ascii.tex;
    case 1: return art->menu_sheet != 0;
    case 2: return art->sel_sheet && fe->select_mode;
    case 3: return art->vs_panel && art->vs_sheet;
    default: return false;
    }
}

// The menu panel tiled over the view behind a screen without its art.
void panel_tiles(const tarn_fe_art *art, tarn_gfx *gfx, int width, int height) {
    if (!art->menu_panel) return;
    const int top = tarn_gfx_view_top(gfx), bottom = std::max(height, tarn_gfx_view_bottom(gfx));
    // The first row lies a whole number of tiles above 0, so the pattern stays in line with the
    // top of the composition. A view top of -100 gives (100 + 81) / 82 = 2 tiles, or -164.
    const int y0 = top < 0 ? -((-top + 81) / 82) * 82 : 0;
    for (int y = y0; y < bottom; y += 82)
        for (int x = 0; x < width; x += 128)
            quad(gfx, art->menu_panel, float(x), float(y), float(x + 128), float(y + 82), 128, 82, 96, 65534);
}

// ---- title ----

const char *push_text(const tarn_fe_art *art) {
    switch (tarn_fe_touch_title()) {
    case 0: return art->push_start[0] ? art->push_start : tarn_label("title.push_start");
    case 2: return tarn_tr_text("title.touch_or_start");
    default: return tarn_tr_text("title.touch_screen");
    }
}

void draw_title(const tarn_fe *fe, const tarn_fe_art *art, tarn_gfx *gfx, int width) {
    // The sines have a scale of 4096, so b runs up to 128, the shade used for full brightness
    // elsewhere here.
    const int s = tarn_sin(fe->title_fade), b = s >> 5;
    // The prompt waits until the fade has come to 1024, a quarter turn and the sine's peak, and
    // then follows the blink. Without it the text is empty, but its box is still laid out.
    const bool push = art->ascii.tex && fe->title_fade >= 1024 && fe->title_blink && tarn_fe_title_push();
    const char *text = push ? push_text(art) : "";
    int legal_n = 0;
    const int16_t *legal = fe_lay_n("title.legal", &legal_n);
    const int16_t *half_x = fe_lay("title.half_x"), *at = fe_lay("title.push");

    enum { capacity = 24 };
    tarn_ui_box boxes[capacity];
    tarn_ui_tree tree;
    // Opens two boxes, which the two closes below match; boxes[1] is the inner one, whose left
    // edge gives the margin's width.
    fe_open_composition(&tree, boxes, capacity, "title", "title.composition", 0, 0);
    tarn_ui_box pic0 = fe_overlay(256, 256, half_x[0], 0, "title.picture");
    tarn_ui_box pic1 = fe_overlay(256, 256, half_x[1], 0, "title.picture");
    const int pictures[2] = {tarn_ui_leaf(&tree, &pic0), tarn_ui_leaf(&tree, &pic1)};
    // Legal pieces as many as the tree holds beside the prompt.
    const int groups = std::min(legal_n / 6, capacity - 5);
    int legal_leaf[capacity] = {};
    for (int g = 0; g < groups; g++) {
        const int16_t *p = legal + 6 * g;
        tarn_ui_box piece = fe_overlay(p[4], p[5], p[0], p[1], "title.legal");
        legal_leaf[g] = tarn_ui_leaf(&tree, &piece);
    }
    const int tw = tarn_ascifont_width(text, 2);
    tarn_ui_box prompt = fe_overlay(tw, tarn_ascifont_cell(2), at[0] - tw / 2, at[1], "title.push");
    const int prompt_leaf = tarn_ui_leaf(&tree, &prompt);
    tarn_ui_close(&tree);
    tarn_ui_close(&tree);
    // The boxes have no places until the tree has run, so nothing may be drawn before this.
    if (!tarn_ui_tree_run(&tree, 0, 0, width, 256)) return;

    const int picture_h = texture_height(gfx, art->title[0], 256);
    for (int i = 0; i < 2; i++) {
        if (!art->title[i]) continue;
        const tarn_ui_box &n = boxes[pictures[i]];
        quad(gfx, art->title[i], n.px, n.py, n.px + 256, n.py + 256, 256, float(picture_h), b, 65534);
    }
    // The margins of a wide screen repeat the pictures' outer columns mirrored, fading
    // quadratically to black at the screen's edge.
    const int c = boxes[1].px;
    // The margins are drawn in strips 4 pixels wide, at most 256 pixels out, since a picture has
    // no more columns to mirror. Without a margin the loop does not run, which also keeps the
    // division by c away from 0.
    for (int k = 0; 4 * k < std::min(c, 256); k++) {
        const int w = std::min(c - 4 * k, 4);
        // With a margin of 64, strip 8 lies halfway out: fall is 256 - 8192 / 64 = 128, and a b of
        // 128 gives a shade of 128 x 128 x 128 >> 16 = 32, a quarter of the full one.
        const int fall = 256 - 1024 * k / c;
        const int shade = b * fall * fall >> 16;
        // Strip k takes the columns as far inside the picture's edge as it lies outside, so the
        // image runs on without a seam.
        sprite_uvs_th(gfx, art->title[0], 0, c - 4 * k - w, 0, 4 * k, 0, w, 256, picture_h, 1, shade);
        sprite_uvs_th(gfx, art->title[1], 0, c + 512 + 4 * k, 0, 256 - 4 * k - w, 0, w, 256, picture_h, 1, shade);
    }
    for (int g = 0; g < groups; g++) {
        const int16_t *p = legal + 6 * g;
        const tarn_ui_box &n = boxes[legal_leaf[g]];
        sprite_uvs_th(gfx, art->title_legal, 0, n.px, n.py, p[2], p[3], p[4], p[5], p[5], 0, b);
    }
    if (push && text && text[0])
        tarn_ascifont_draw(&art->ascii, gfx, 0, 0, boxes[prompt_leaf].px, boxes[prompt_leaf].py, text, 2, 6);
}

// ---- menu ----

// The noise background of the menu: whole in states 0..7, a band closing on the middle line in
// state 8 and a line shrinking to the centre in state 9.
void menu_noise(const tarn_fe_art *art, tarn_gfx *gfx, const tarn_menu_intro &in, int width, int x0) {
    const tarn_texture_id noise = art->menu_noise;
    if (!noise) return;
    const int st = in.prev_state, palette = (in.frame >> 1) & 1;
    // fe_shade is shared by the drawing helpers, so it is put back at the end; otherwise the
    // noise's fade would darken what is drawn next.
    const int saved = fe_shade;
    if (st < 8) {
        fe_shade = st == 0 ? tarn_sin(in.fade) >> 5 : 128;
        draw_noise_wide(noise, gfx, width, x0, 0, 256, in.noise[0], in.noise[1], palette);
    } else if (st == 8) {
        const int a = in.fade_copy, h = tarn_sin(a) * 239 >> 12;
        fe_shade = 128 + (tarn_sin(a - 1024) * 127 >> 12);
        draw_noise_wide(noise, gfx, width, x0, (255 - h) >> 1, h + 1, in.noise[0], in.noise[1], palette);
    } else if (st == 9) {
        const int a = in.fade_copy;
        int w = (tarn_sin(a) * 511 >> 12) + 1;
        // On wide screens the line is stretched to the full width first, so that it starts from
        // edge to edge: 256 becomes 320 at a width of 640.
        if (width >= 514) w = int(int64_t(w) * width / 512);
        w = std::max(w, 1);
        fe_shade = 128;
        const int left = (width - w) / 2, v = in.noise[1] & 127;
        for (int k = 0; k < w;) {
            // The noise repeats every 128 texels, so a piece ends where the texture does. With an
            // offset of 100 the first piece is 28 wide and the next start at texel 0.
            const int u = (k + in.noise[0]) & 127, n = std::min(w - k, 128 - u);
            sprite_uvs_th(gfx, noise, palette, left + k, 127, u, v, n, 1, 1, 0, 255);
            k += n;
        }
    }
    fe_shade = saved;
}

// The five-sided cursor frame of a selected art word, in the band's clip.
void cursor_frame(tarn_gfx *gfx, int al, int ar, int top, int h) {
    const uint32_t ink = 0xffd600;
    if (h < 1) return;
    fill_blend(gfx, al - 1, top, 2, h, ink, 0);
    fill_blend(gfx, ar, top, 2, h, ink, 0);
    fill_blend(gfx, al + 1, top, ar - al - 1, 1, ink, 0);
    fill_blend(gfx, al + 1, top + h - 1, ar - al - 1, 1, ink, 0);
    fill_blend(gfx, al + 1, top, 1, h, ink, 0);
    fill_blend(gfx, ar - 1, top, 1, h, ink, 0);
    fill_blend(gfx, al + 2, top + 1, ar - al - 3, 1, ink, 0);
    fill_blend(gfx, al + 2, top + h - 2, ar - al - 3, 1, ink, 0);
    // The inner sides are drawn between the top and bottom lines, so a frame of two lines or fewer
    // has none.
    if (h > 2) {
        fill_blend(gfx, al + 2, top + 1, 1, h - 2, ink, 0);
        fill_blend(gfx, ar - 2, top + 1, 1, h - 2, ink, 0);
    }
}

// One menu row at (rows_x, ry); its box's left and right in the composition come back.
void menu_row(const tarn_fe *fe, const tarn_fe_art *art, tarn_gfx *gfx, int r, int rows_x, int ry, bool selected,
              int *left, int *right) {
    const tarn_menu_row &row = fe->rows[r];
    // A row that cannot be chosen is dim, but less so under the cursor, so that the cursor can
    // still be followed.
    const int shade = row.available ? 128 : selected ? 104 : 48;
    const bool word = row.art < 5;
    const char *word_label = word ? tarn_label_raw(word_labels[row.art]) : nullptr;
    // 1. The art font, in English only.
    // Each way records the words it shows for the UI record.
    auto note = [&](const char *words) {
        // The answer decides whether the words are drawn: on 0 the callers leave the drawing out,
        // though the row's edges are already set.
        return tarn_ui_add(TARN_UI_TEXT, "menu.row", r, rows_x + *left, ry, rows_x + *right, ry + 16, 2, 0, words);
    };
    if (word && art->art_words && art->art_font.tex && word_label && tarn_art_font_covers(&art->art_font, word_label)) {
        // The words are centred on 256, the middle of the composition: a width of 101 gives
        // 206..307.
        const int w = tarn_art_font_width(&art->art_font, word_label);
        *left = 256 - w / 2;
        *right = *left + w;
        if (note(word_label)) art_font_draw(&art->art_font, gfx, rows_x + *left, ry, word_label, selected ? 11 : 12, shade);
        return;
    }
    // 2. The language's pieces of the menu sheet.
    if (word) {
        char key[32];
        snprintf(key, sizeof key, "menu.row_%c%d", lang_lower(), row.art);
        int n = 0;
        const int16_t *pieces = tarn_lay_quiet(key, &n);
        // Fewer than six numbers do not make a piece, so a language without pieces for this word
        // falls through to the text.
        if (pieces && n >= 6) {
            const int groups = n / 6;
            *left = pieces[0];
            *right = pieces[0] + pieces[4];
            // The row's right edge is the furthest of its pieces, while its left edge is that of
            // the first piece in the list.
            for (int g = groups - 1; g >= 0; g--) {
                const int16_t *p = pieces + 6 * g;
                *right = std::max(*right, p[0] + p[4]);
            }
            if (!note(word_label)) return;
            for (int g = groups - 1; g >= 0; g--) {
                const int16_t *p = pieces + 6 * g;
                sprite_uvs_th(gfx, art->menu_sheet, selected ? 6 : 7, rows_x + p[0], ry + p[1], p[2], p[3], p[4], p[5],
                              p[5], 0, shade);
            }
            return;
        }
    }
    // 3. Text in the disc font.
    char words[64];
    // A label from the menu file comes before the art word's own, and a row with neither shows an
    // empty text.
    const char *text = row.label[0] ? menu_words(row.label, words, sizeof words) : word_label ? tarn_tr(word_label) : "";
    const int w = tarn_ascifont_width(text, 2);
    *left = 256 - w / 2;
    *right = *left + w;
    const int ink = row.available ? (selected ? 0 : 1) : (selected ? 1 : 4);
    if (!note(text)) return;
    // The font's depth is a shared setting, so it is borrowed for this row at the depth of the
    // other art and then restored.
    const uint16_t saved = tarn_ascifont_depth;
    tarn_ascifont_depth = uint16_t(fe_depth);
    tarn_ascifont_draw(&art->ascii, gfx, 0, 0, rows_x + *left, ry + 2, text, 2, ink);
    tarn_ascifont_depth = saved;
}

void menu_heading(const tarn_fe *fe, const tarn_fe_art *art, tarn_gfx *gfx, int hx, int hy) {
    // Deeper lists show their own title, while the top menu shows the mode select heading in the
    // art font or, failing that, in the language's pieces.
    if (fe->depth > 0) {
        char words[64];
        const char *title = menu_words(fe->list_title, words, sizeof words);
        if (!fe->list_title[0] || draw_title_words(art, gfx, hx, hy, title)) return;
        const int16_t *ht = fe_lay("header.title");
        // A third layout number other than 0 makes the first one the title's left edge; with 0 it
        // is the title's middle.
        const int x = ht[2] ? ht[0] : ht[0] - tarn_ascifont_width(title, 2) / 2;
        // Keeps the leftmost title edge seen so far, a negative value meaning that none is set
        // yet.
        if (g_title_left < 0 || g_title_left > x) g_title_left = x;
        if (tarn_ui_add(TARN_UI_TEXT, "menu.title", -1, hx + x, hy + ht[1], hx + x + tarn_ascifont_width(title, 2),
                        hy + ht[1] + tarn_ascifont_cell(2), 2, 0, title))
            tarn_ascifont_draw(&art->ascii, gfx, 0, 0, hx + x, hy + ht[1], title, 2, 0);
        return;
    }
    if (art->art_words && draw_title_font(art, gfx, hx, hy, tarn_label_raw("header.mode_select"))) return;
    char key[32];
    snprintf(key, sizeof key, "menu.head_%c", lang_lower());
    int n = 0;
    const int16_t *pieces = tarn_lay_quiet(key, &n);
    const int groups = pieces ? n / 6 : 0;
    // The heading's words for the UI record, over the box of its pieces.
    int x0 = 32767, y0 = 32767, x1 = -32768, y1 = -32768;
    for (int g = 0; g < groups; g++) {
        const int16_t *p = pieces + 6 * g;
        x0 = std::min(x0, int(p[0])), y0 = std::min(y0, int(p[1]));
        x1 = std::max(x1, p[0] + p[4]), y1 = std::max(y1, p[1] + p[5]);
    }
    // Without pieces the box would still hold its starting extremes, so the record is made just
    // when there is at least one.
    if (groups && !tarn_ui_add(TARN_UI_TEXT, "menu.title", -1, hx + x0, hy + y0, hx + x1, hy + y1, 1, 0,
                               tarn_label_raw("header.mode_select")))
        return;
    for (int g = groups - 1; g >= 0; g--) {
        const int16_t *p = pieces + 6 * g;
        sprite_uvs_th(gfx, art->menu_sheet, 1, hx + p[0], hy + p[1], p[2], p[3], p[4], p[5], p[5], 0, 128);
        if (g_title_left < 0 || g_title_left > p[0]) g_title_left = p[0];
    }
}

// Works in three stages: it collects the intro's offsets, lets the tree place the rows and the
// header, then draws at the places found. The hit regions use the same places, so taps match what
// is seen even while the menu moves.
void draw_menu_art(const tarn_fe *fe, const tarn_fe_art *art, tarn_gfx *gfx, int width) {
    tarn_menu_intro in;
    tarn_fe_drawn_menu(fe, &in);
    const int st = in.prev_state;
    const bool rows_up = st >= 2 && st <= 6;
    int first = 0, n = 0, pitch = 0, y0 = 0;
    if (rows_up) {
        pitch = tarn_fe_menu_layout(fe, &first, &n);
        y0 = tarn_fe_menu_row0(fe);
        // Keeps the count within leaf[], whatever the layout answers.
        n = std::clamp(n, 0, int(TARN_FE_ROWS));
    }
    const int x0 = (width - 512) / 2;
    int slide = in.header;
    if (width >= 514 && slide != 0) {
        const int16_t *ends = fe_lay("menu_intro.header");
        const int e = slide >= 0 ? ends[0] : -ends[1];
        // Stretches the slide so that the header starts beyond the edge of a wider screen. At a
        // width of 640, x0 is 64, so with an end of 512 a slide of 512 becomes 640 and one of 256
        // becomes 320; a slide of 0 stays in place.
        if (e >= 1) slide = int(int64_t(slide) * (e + 2 * x0) / e);
    }
    const int16_t *frame = fe_lay("menu.frame");

    enum { capacity = 20 };
    tarn_ui_box boxes[capacity];
    tarn_ui_tree tree;
    fe_open_composition(&tree, boxes, capacity, "menu", "menu.composition", in.shake_x, in.shake_y);
    tarn_ui_box rows{};
    rows.key = "menu.rows";
    rows.dir = TARN_UI_COLUMN;
    rows.floating = TARN_UI_FLOAT_PARENT;
    rows.size = tarn_ui_sizes(TARN_UI_FILL, TARN_UI_CONTENT);
    // in.rows is measured against row0_y + 4 x row_pitch: when it equals that sum the rows stand
    // at y0, moved by nothing but the bob.
    rows.dy = int16_t(y0 + in.rows - (fe_lay("menu.row0_y")[0] + 4 * fe_lay("menu.row_pitch")[0]) + in.bob_y);
    const int rows_node = tarn_ui_open(&tree, &rows);
    int leaf[TARN_FE_ROWS];
    for (int i = 0; i < n; i++) {
        tarn_ui_box r{};
        r.key = "menu.row";
        r.h = int16_t(pitch);
        r.size = tarn_ui_sizes(TARN_UI_FILL, TARN_UI_FIXED);
        leaf[i] = tarn_ui_leaf(&tree, &r);
    }
    tarn_ui_close(&tree);
    tarn_ui_box header = fe_overlay(512, fe_lay("band.quarter")[1], in.bob_x + slide, fe_lay("menu.header_dy")[0],
                                 "menu.header");
    const int header_node = tarn_ui_leaf(&tree, &header);
    tarn_ui_close(&tree);
    tarn_ui_close(&tree);
    if (!tarn_ui_tree_run(&tree, 0, 0, width, 256)) return;

    menu_noise(art, gfx, in, width, x0);

    const int rows_x = boxes[rows_node].px;
    if (rows_up) {
        // The highlight goes while the cursor is hidden or a prompt lies over the menu, though
        // fe->cursor keeps its row.
        const bool cursor_shown = !tarn_hit_cursor_hidden() && !tarn_hit_under_prompt();
        for (int i = n - 1; i >= 0; i--) {
            const int r = first + i;
            // The layout can ask for more rows than the list has; those places stay empty.
            if (r < 0 || r >= fe->row_count || r >= TARN_FE_ROWS) continue;
            const int ry = boxes[leaf[i]].py;
            const bool selected = r == fe->cursor && cursor_shown;
            int left = 0, right = 0;
            menu_row(fe, art, gfx, r, rows_x, ry, selected, &left, &right);
            const int L = left - frame[0], R = right + frame[0], top = ry - frame[1], H = frame[2];
            // Rows can be hit in states 3 and 4 alone, though they are drawn in 2..6, so they do
            // not react during the rest of the intro and exit. The region is at least a pitch
            // high, which leaves no gaps between rows.
            if (st == 3 || st == 4)
                tarn_hit_add(TARN_HIT_MENU, r, rows_x - 1 + L, top, rows_x + 2 + R, top + std::max(pitch, H));
            if (selected && fe->rows[r].art < 5) cursor_frame(gfx, rows_x + L, rows_x + R, top, H);
        }
    }
    if ((st == 3 || st == 4) && n > 0) {
        const int ry0 = boxes[rows_node].py - frame[1];
        // A cue stands at the first or last visible row when the list goes on past it. With 5 rows
        // at a pitch of 20, the lower cue starts 80 below the upper one.
        if (first > 0) menu_cue(gfx, ry0, ry0 + pitch, 1, fe->cursor != first, 0x10);
        if (first + n < fe->row_count) {
            const int top = (n - 1) * pitch + ry0;
            menu_cue(gfx, top, top + pitch, 0, fe->cursor != first + n - 1, 0x20);
        }
    }
    if (st >= 1 && st <= 7) {
        const int hx = boxes[header_node].px, hy = boxes[header_node].py;
        draw_band_n(art->menu_panel, gfx, width, hx, hy, 0);
        if (tarn_fe_help_button() >= 0 && tarn_ascifont_ready(&art->ascii)) tarn_fe_draw_help_button(art, gfx, hx, hy);
        menu_heading(fe, art, gfx, hx, hy);
    }
    // The bar belongs to the deeper lists; the top menu goes without it.
    if (fe->depth > 0 && st >= 2 && st <= 7) tarn_fe_draw_bar(art, gfx);
}

}  // namespace

void tarn_fe_art_frame(tarn_fe_art *art, tarn_gfx *gfx) {
    if (!art) return;
    // The art words are for text language 0, so this has to be set each frame before drawing for a
    // change of language to show.
    art->art_words = tarn_lang_text() == 0;
    tarn_fe_art_ensure_screens(art, gfx);
}

int tarn_fe_art_drawn(const tarn_fe *fe, const tarn_fe_art *art) {
    if (!fe || !art) return 0;
    return has_screen_art(fe, art);
}

void tarn_fe_draw(const tarn_fe *fe, const tarn_fe_art *art, tarn_gfx *gfx) {
    if (!fe || !art || !gfx) return;
    const int width = tarn_gfx_width(gfx), height = tarn_gfx_height(gfx);
    // Without its art a screen gets the plain backdrop first, with the engine's name on the title
    // or the menu panel's tiles elsewhere.
    if (!has_screen_art(fe, art)) {
        tarn_tpl_backdrop(gfx, width, height);
        if (fe->mode == 0) {
            const int16_t *name = fe_lay("tpl_title.name");
            tarn_font_text_draw_centred(gfx, 0, tarn_text("tpl.engine_name"), float(name[0] + (width - 512) / 2),
                                        float(name[1]), name[2], 0xffd600, 0);
        } else {
            panel_tiles(art, gfx, width, height);
        }
    }
    switch (fe->mode) {
    // Runs after the plain backdrop too; the pictures and the prompt are each left out when their
    // own texture is missing.
    case 0: draw_title(fe, art, gfx, width); break;
    case 1:
        if (art->menu_sheet) draw_menu_art(fe, art, gfx, width);
        break;
    case 2:
        if (has_screen_art(fe, art)) {
            // The whole select darkens with the cosine of its exit fade.
            tarn_sel_intro in;
            tarn_sel_slide slides[2];
            tarn_fe_drawn_select(fe, &in, slides);
            // With an exit fade of 0 this is the sine at 1024, its peak of 4096, which gives the
            // full shade of 128. The shade is set back to 128 afterwards for later drawing.
            fe_shade = tarn_sin(in.exit_fade + 1024) >> 5;
            draw_select_art_inner(fe, art, gfx, width);
            fe_shade = 128;
        }
        break;
    case 3:
        if (has_screen_art(fe, art)) draw_versus_art(fe, art, gfx, width);
        break;
    default: break;
    }
}
