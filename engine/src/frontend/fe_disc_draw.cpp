// The disc-art look's drawing aids. Every sprite is cut at the column clip band before it is
// submitted, so nothing outside the band reaches the renderer; widths are always one texel to a
// pixel, heights may stretch th source rows over h screen rows.
#include "frontend/fe_disc_draw.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "ui/ascii_font.h"
#include "ui/fe_art.h"
#include "ui/hit_regions.h"
#include "ui/list_look.h"
#include "format/asset_lang.h"
#include "game/fe_anim.h"
#include "script/layout.h"

void fe_open_composition(tarn_ui_tree *tree, tarn_ui_box *boxes, int capacity, const char *root_key,
                         const char *comp_key, int dx, int dy) {
    // Restarts the tree over the caller's box array, so anything laid out in it before is gone.
    // Both boxes opened below are still open on return.
    tarn_ui_tree_begin(tree, boxes, capacity);
    tarn_ui_box root{};
    root.align_x = TARN_UI_CENTRE;
    root.key = root_key;
    tarn_ui_open(tree, &root);
    tarn_ui_box comp = tarn_ui_fixed(512, 256, comp_key);
    comp.dx = int16_t(dx);
    comp.dy = int16_t(dy);
    tarn_ui_open(tree, &comp);
}

tarn_ui_box fe_overlay(int w, int h, int x, int y, const char *key) {
    tarn_ui_box b = tarn_ui_fixed(w, h, key);
    b.floating = TARN_UI_FLOAT_PARENT;
    b.fx = int16_t(x);
    b.fy = int16_t(y);
    return b;
}

// The mask also folds negative angles into one turn: -1024 becomes 3072, three quarters of the way
// round.
int16_t tarn_sin(int angle) { return static_cast<int16_t>(tarn_fe_sin(angle & 0xfff)); }

// Looks in three places: the quiet lookup of the language key, the plain key, then the fallback
// whose result callers index without a null check. With the language letter E, "band.quarter" is
// first tried as "band.quarter_e".
const int16_t *fe_lay_n(const char *name, int *count) {
    char own[TARN_LAY_NAME];
    const int n = snprintf(own, sizeof own, "%s_%c", name, tolower(static_cast<unsigned char>(tarn_lang_letter())));
    // A key that did not fit the buffer is skipped, since its cut-off form could match a different
    // entry.
    if (n > 0 && n < int(sizeof own)) {
        const int16_t *v = tarn_lay_quiet(own, count);
        if (v) return v;
    }
    const int16_t *v = tarn_lay(name, count);
    if (v) return v;
    // The fallback lookup takes no count, so it is zeroed here to let callers tell a missing key
    // from a present one.
    if (count) *count = 0;
    return tarn_layv(name);
}

const int16_t *fe_lay(const char *name) { return fe_lay_n(name, nullptr); }

// Clips columns only; rows go through as given. The drawing state supplies the half-transparency
// flag, while grey and depth come from the caller.
void sprite_uv(tarn_gfx *gfx, tarn_texture_id texture, int palette_row, int x, int y, int w, int h, float u_left,
               float u_right, float v0, float v1, int grey, int depth) {
    if (!gfx || !texture || w < 1 || h < 1) return;
    const int c0 = fe_clip_x0, c1 = fe_clip_x1;
    if (x + w <= c0 || x >= c1) return;
    float left = float(x), right = float(x + w), ul = u_left, ur = u_right;
    // Each pixel cut off moves u by the sprite's texels per pixel. With x = -10, w = 40, u 0..40
    // and the band starting at 0, the left edge becomes 0 and its u 10. A mirrored sprite has a
    // negative u span, so the same formula works for it.
    if (x < c0) {
        left = float(c0);
        ul = u_left + float(c0 - x) * (u_right - u_left) / float(w);
    }
    // Measured from the unclipped x and w, so a sprite wider than the band can be cut on both
    // sides without one cut disturbing the other.
    if (x + w > c1) {
        right = float(c1);
        ur = u_right - float(x + w - c1) * (u_right - u_left) / float(w);
    }
    tarn_poly p{};
    p.tex = texture;
    p.palette = uint32_t(std::max(palette_row, 0));
    p.blend = tarn_fe_ds.half ? 5 : 0;
    const float us[4] = {ul, ur, ur, ul};
    const float vs[4] = {v0, v0, v1, v1};
    for (int k = 0; k < 4; k++) {
        p.u[k] = us[k];
        p.v[k] = vs[k];
        // Grey wraps instead of saturating: 256 would come out black, so callers must stay within
        // 0..255.
        p.r[k] = p.g[k] = p.b[k] = uint8_t(grey & 0xff);
    }
    fe_rect_submit(gfx, &p, left, float(y), right, float(y + h), depth);
}

// A shade of 128 leaves fe_shade unchanged and 64 halves it. Mirroring only swaps the two u edges;
// the rectangle stays where it is.
void sprite_uvs_th(tarn_gfx *gfx, tarn_texture_id texture, int palette_row, int x, int y, int u, int v, int w, int h,
                   int th, int mirror, int shade) {
    sprite_uv(gfx, texture, palette_row, x, y, w, h, float(mirror ? u + w : u), float(mirror ? u : u + w), float(v),
              float(v + th), fe_shade * shade / 128, fe_depth);
}

void noise_tiles(tarn_gfx *gfx, tarn_texture_id texture, int x, int y, int w, int h, int u, int v, int palette,
                 int grey) {
    if (!texture || w < 1 || h < 1) return;
    // The noise is drawn without half transparency, whatever the caller has set. The whole state
    // is put back after the loops, and the early return comes before this change.
    const tarn_fe_draw_state saved = tarn_fe_ds;
    tarn_fe_ds.half = 0;
    for (int dy = 0; dy < h;) {
        // Each tile ends at the texture's edge or the rectangle's, whichever comes first, so no
        // quad has to wrap its texels. Across, u = 100 and w = 200 give pieces of 28, 128 and 44.
        // The mask keeps the start at 127 or less, so every step is at least 1 and the loops end.
        const int tv = (v + dy) & 127, th = std::min(128 - tv, h - dy);
        for (int dx = 0; dx < w;) {
            const int tu = (u + dx) & 127, tw = std::min(128 - tu, w - dx);
            sprite_uv(gfx, texture, palette, x + dx, y + dy, tw, th, float(tu), float(tu + tw), float(tv),
                      float(tv + th), grey, fe_depth);
            dx += tw;
        }
        dy += th;
    }
    tarn_fe_ds = saved;
}

void solid(tarn_gfx *gfx, int x, int y, int w, int h, uint32_t rgb) {
    if (!gfx || w < 1 || h < 1) return;
    const int x0 = std::max(x, fe_clip_x0), x1 = std::min(x + w, fe_clip_x1);
    if (x1 <= x0) return;
    tarn_poly p{};
    fe_poly_rgb(&p, rgb);
    fe_rect_submit(gfx, &p, float(x0), float(y), float(x1), float(y + h), fe_depth);
}

void draw_band_n(tarn_texture_id texture, tarn_gfx *gfx, int width, int x, int y, int narrow) {
    if (!gfx || !texture) return;
    const int16_t *quarter = fe_lay("band.quarter");
    const int16_t *pattern = fe_lay("band.pattern");
    const bool repeat = fe_lay("band.repeat")[0] != 0;
    // A missing or zero piece width falls back to 128, which also keeps the division by w below
    // valid.
    const int w = quarter[0] > 0 ? quarter[0] : 128;
    const int margin = width > 512 ? (width - 512) / 2 : 0;
    // The wide range deliberately overshoots on both sides; the two tests in the loop drop the
    // pieces that are out of view.
    const int from = narrow ? 0 : -16, to = narrow ? 3 : width / w + 16;
    for (int i = from; i <= to; i++) {
        const int xi = x + i * w;
        if (xi >= width || xi + w <= 0) continue;
        // Holds the band to the 512 column plus its side margins, measured from x. At width 640
        // the margin is 64, so pieces must touch x - 64..x + 576.
        if (!narrow && (xi + w <= x - margin || xi >= x + 512 + margin)) continue;
        // Picks the pattern pair (texture row, mirror flag). When repeating, i & 3 also works to
        // the left: piece -1 uses pair 3. Otherwise pieces outside the middle four use pair 0.
        const int k = repeat ? (i & 3) : (i >= 0 && i <= 3 ? i : 0);
        sprite_uvs_th(gfx, texture, 0, xi, y + quarter[2], 0, pattern[2 * k], w, quarter[1], quarter[1],
                      pattern[2 * k + 1] != 0, 128);
    }
}

void menu_cue(tarn_gfx *gfx, int top, int bottom, int up, int band, uint32_t button) {
    if (!gfx) return;
    const int16_t *s = fe_lay("list.scroll");
    const int width = tarn_gfx_width(gfx), cx = width / 2;
    if (band) {
        tarn_poly p{};
        const uint8_t dark = uint8_t(s[4] & 0xff);
        // Corners clockwise from the top left: the pair on the arrow's side carries the band.
        for (int k = 0; k < 4; k++) {
            const bool lit = up ? k < 2 : k >= 2;
            p.r[k] = p.g[k] = p.b[k] = lit ? dark : 0;
        }
        p.blend = 2;
        fe_rect_submit(gfx, &p, 0.0f, float(top), float(width), float(bottom), fe_depth);
    }
    const int n = s[1], half = s[0] / 2;
    // Stacks one-pixel rows from the base to the tip, which lies against the list's edge. With
    // half = 8 and n = 4 the rows are 16, 12, 8 and 4 wide. A count of 0 skips the loop, and with
    // it the division.
    for (int k = 0; k < n; k++) {
        const int hw = half - k * half / n;
        const int y = up ? top + n - 1 - k : bottom - n + k;
        fill_blend(gfx, cx - hw, y, 2 * hw, 1, 0xffd040, 0);
    }
    // The hit region is added with or without the band, and reaches 2 pixels past the list's edge.
    if (up)
        tarn_hit_add(TARN_HIT_PAD, int(button), cx - s[2], top - 2, cx + s[2], top + s[3]);
    else
        tarn_hit_add(TARN_HIT_PAD, int(button), cx - s[2], bottom - s[3], cx + s[2], bottom + 2);
}

void art_font_draw(const tarn_art_font *font, tarn_gfx *gfx, int x, int y, const char *text, int palette, int shade) {
    if (!font || !text) return;
    int pen = x;
    bool after_glyph = false;
    for (const char *c = text; *c; c++) {
        if (*c == ' ') {
            pen += font->space - (after_glyph ? font->overlap : 0);
            after_glyph = false;
            continue;
        }
        // The mask keeps the index within 128 entries, so bytes from 128 up fold onto the lower
        // codes.
        const tarn_art_glyph &g = font->glyphs[static_cast<unsigned char>(*c) & 0x7f];
        if (g.present != 1) continue;
        // The overlap is taken before the following glyph, never after the last. Widths 20 and 18
        // with an overlap of 3 put the second glyph at 17 and end the pen at 35. A skipped
        // character leaves the flag alone, so its neighbours still overlap.
        if (after_glyph) pen -= font->overlap;
        sprite_uvs_th(gfx, font->tex, palette, pen, y, g.x, g.y, g.w, g.h, g.h, 0, shade);
        pen += g.w;
        after_glyph = true;
    }
}

int draw_title_font(const tarn_fe_art *art, tarn_gfx *gfx, int x, int y, const char *text) {
    if (!art || !text) return 0;
    const tarn_art_font &font = art->art_font;
    char buf[48];
    snprintf(buf, sizeof buf, "%s", text);
    const size_t n = strlen(buf);
    // The mark is dropped only if the font cannot spell the text with it; the shortened text is
    // then tested again.
    if (n > 0 && (buf[n - 1] == '?' || buf[n - 1] == '!') && font.tex && !tarn_art_font_covers(&font, buf))
        buf[n - 1] = 0;
    if (!font.tex || !tarn_art_font_covers(&font, buf)) return 0;
    const int width = tarn_art_font_width(&font, buf);
    const int pen = x + 256 - width / 2;
    // Keeps the leftmost heading edge so far, relative to the column and not the screen; a
    // negative value means none yet. A heading 200 wide gives 156. Headings that fail the test
    // above leave it untouched.
    if (g_title_left < 0 || g_title_left > 256 - width / 2) g_title_left = 256 - width / 2;
    art_font_draw(&font, gfx, pen, y + fe_lay("header.label_dy")[0], buf, 1, 128);
    return 1;
}

void icon_button(const tarn_fe_art *art, tarn_gfx *gfx, int x, int cy, int w, int h, int active, int dim) {
    if (!gfx) return;
    const int y = cy - h / 2;
    if (art && art->option_plate) {
        const int16_t *pill = fe_lay("plate.pill");
        const int cap = pill[4];
        const int shade = fe_lay("select.icon_pill")[active ? 0 : 1] * (dim ? 5 : 8) / 8;
        // At least two caps wide, so the caps never overlap and the middle width cannot go
        // negative; a middle of 0 is ignored by the sprite call.
        const int wide = std::max(w, 2 * cap);
        const tarn_texture_id t = art->option_plate;
        sprite_uvs_th(gfx, t, pill[5], x, y, pill[0], pill[1], cap, h, pill[3], 0, shade);
        sprite_uvs_th(gfx, t, pill[5], x + wide - cap, y, pill[0] + pill[2] - cap, pill[1], cap, h, pill[3], 0, shade);
        sprite_uvs_th(gfx, t, pill[5], x + cap, y, pill[0] + cap, pill[1], wide - 2 * cap, h, pill[3], 0, shade);
        return;
    }
    // The box colour follows the fade: at fe_shade 128 it is 24, 24, 36, slightly blue.
    const uint32_t l = uint32_t(std::clamp(3 * fe_shade / 16, 0, 255));
    const uint32_t b = uint32_t(std::clamp(int(l) + 24 * fe_shade / 256, 0, 255));
    fill_blend(gfx, x, y, w, h, l << 16 | l << 8 | b, 0);
    const uint32_t m = uint32_t(std::clamp(fe_shade * (active ? 160 : 80) / 128, 0, 255));
    // Copies the level into all three channels; the clamp to 255 stops one from carrying into the
    // next.
    const uint32_t grey = m * 0x010101u;
    const int bottom = cy + h / 2;
    fill_blend(gfx, x, y, w, 1, grey, 0);
    fill_blend(gfx, x, bottom - 1, w, 1, grey, 0);
    fill_blend(gfx, x, y, 1, bottom - y, grey, 0);
    fill_blend(gfx, x + w - 1, y, 1, bottom - y, grey, 0);
}

int label_lines(const char *text, int max_width) {
    char buf[96];
    // The huge width limit leaves only the buffer size to shorten the text, and a word cut from it
    // fits the equally large word buffer.
    fit_text(text ? text : "", 1 << 30, 2, buf, sizeof buf);
    const int sw = tarn_ascifont_width(" ", 2);
    int lines = 1, line = 0;
    bool first = true;
    for (const char *s = buf;;) {
        const char *end = strchr(s, ' ');
        const size_t len = end ? size_t(end - s) : strlen(s);
        char word[96];
        memcpy(word, s, len);
        word[len] = 0;
        const int ww = tarn_ascifont_width(word, 2);
        if (ww > max_width) return 99;
        if (first) {
            line = ww;
            first = false;
        } else if (line + sw + ww > max_width) {
            lines++;
            line = ww;
        } else {
            line += sw + ww;
        }
        if (!end) break;
        s = end + 1;
    }
    return lines;
}
