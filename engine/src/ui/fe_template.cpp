// The template look's primitives: text, rectangles, frames, pills, the noise backdrop, the
// header bar and the dancer card.
#include "ui/fe_template.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "ui/fe_art.h"
#include "ui/font_text.h"
#include "ui/ui_font.h"
#include "ui/ui_font.h"
#include "gfx/gfx.h"
#include "script/layout.h"
#include "util/core.h"

// Helpers of this file used before their definitions.
static int tarn_tpl_is_mark(int character);

namespace {

constexpr int NOISE = 128;

// A non-zero serial means that all four ids are valid, because noise_ready stores the set after
// the last upload has succeeded and not before.
struct noise_set {
    uint64_t serial;  // the renderer the textures were made for, 0 none
    tarn_texture_id tex[4];
};
noise_set g_noise;
uint32_t g_clock;

// A flat opaque rectangle: a polygon while the frame is open, else straight into the frame.
void emit(tarn_gfx *gfx, int x, int y, int w, int h, uint32_t rgb) {
    if (w < 1 || h < 1) return;
    if (tarn_gfx_ended(gfx)) {
        tarn_gfx_draw_rect(gfx, x, y, w, h, rgb);
        return;
    }
    tarn_poly p{};
    fe_poly_rgb(&p, rgb);
    fe_rect_submit(gfx, &p, float(x), float(y), float(x + w), float(y + h), 0);
}

// The text without its marks, cut to 127 characters.
void strip(const char *text, char *out) {
    int n = 0;
    for (const char *s = text; *s && n < 127; s++)
        if (!tarn_tpl_is_mark((unsigned char)*s)) out[n++] = *s;
    out[n] = 0;
}

// Moves each channel k / of of the way to its target, with target[0] for the lowest byte (blue)
// and target[2] for red. A channel of 240 with target 64, k 8 and of 16 gives 240 - 88 = 152.
uint32_t channel_mix(uint32_t rgb, const int target[3], int k, int of) {
    uint32_t out = 0;
    for (int c = 0; c < 3; c++) {
        const int v = int(rgb >> (8 * c) & 0xFF);
        out |= uint32_t(std::clamp(v + (target[c] - v) * k / of, 0, 255)) << (8 * c);
    }
    return out;
}

}  // namespace

// The accent marks of the disc font's convention ("^", the grave accent, "{", "|", "}", "~"):
// the template text skips them and they take no room.
static int tarn_tpl_is_mark(int c) { return c == '^' || c == '`' || (c >= '{' && c <= '~'); }

// Counts six columns a character, five of glyph and one of gap, so "A^B" at scale 2 is 24.
// Centring relies on this figure even when tarn_tpl_text then draws with the TrueType face, whose
// own width can differ.
int tarn_tpl_text_width(const char *text, int scale) {
    if (!text) return 0;
    int n = 0;
    for (const char *s = text; *s; s++)
        if (!tarn_tpl_is_mark((unsigned char)*s)) n++;
    return 6 * scale * n;
}

void tarn_tpl_text(tarn_gfx *gfx, int x, int y, const char *text, int scale, uint32_t rgb) {
    if (!gfx || !text) return;
    if (!tarn_gfx_ended(gfx) && tarn_font_text_available(TARN_FACE_SMALL)) {
        char shown[128];
        strip(text, shown);
        const int size = 6 * std::max(scale, 1);
        const int w = tarn_font_text_width(gfx, TARN_FACE_SMALL, shown, size);
        tarn_text_log_edge(shown, x, x + w, tarn_gfx_width(gfx));
        // A draw that answers 0, such as for an empty string or a failed upload, falls through to
        // the glyphs below, which walk the unstripped text.
        if (tarn_font_text_draw(gfx, TARN_FACE_SMALL, shown, float(x), float(y), size, rgb, TARN_NO_OUTLINE)) return;
    }
    for (const unsigned char *s = (const unsigned char *)text; *s; s++) {
        if (tarn_tpl_is_mark(*s)) continue;
        const uint8_t *g = tarn_hud_glyph5x7(*s);
        // Each vertical run of lit pixels in a column is one rectangle.
        for (int col = 0; col < 5; col++)
            for (int row = 0; row < 7;) {
                // Bit 0 is the top row. A column byte of 0x41 gives two rectangles, at rows 0 and
                // 6, while 0x7F gives one that is 7 x scale tall.
                if (!(g[col] >> row & 1)) {
                    row++;
                    continue;
                }
                const int top = row;
                while (row < 7 && (g[col] >> row & 1)) row++;
                emit(gfx, x + scale * col, y + scale * top, scale, scale * (row - top), rgb);
            }
        x += 6 * scale;
    }
}

void tarn_tpl_text_centred(tarn_gfx *gfx, int x, int y, const char *text, int scale, uint32_t rgb, int max_width) {
    if (!text) return;
    // Twenty characters at scale 2 measure 240, so a max_width of 200 brings the scale to 1. Text
    // still too wide then is drawn whole and runs over on both sides.
    if (max_width > 0)
        while (scale > 1 && tarn_tpl_text_width(text, scale) > max_width) scale--;
    tarn_tpl_text(gfx, x - tarn_tpl_text_width(text, scale) / 2, y, text, scale, rgb);
}

void tarn_tpl_rect(tarn_gfx *gfx, int x, int y, int w, int h, uint32_t rgb) { emit(gfx, x, y, w, h, rgb); }

void tarn_tpl_frame(tarn_gfx *gfx, int x, int y, int w, int h, uint32_t fill, uint32_t border, int t) {
    if (w < 1 || h < 1) return;
    if (t <= 0) {
        emit(gfx, x, y, w, h, fill);
        return;
    }
    // The border is a full rectangle with the fill laid over it, so these two calls must stay in
    // this order.
    emit(gfx, x, y, w, h, border);
    if (2 * t < w && 2 * t < h) emit(gfx, x + t, y + t, w - 2 * t, h - 2 * t, fill);
}

void tarn_tpl_pill(tarn_gfx *gfx, int x, int y, int w, int h, uint32_t rgb) {
    if (h < 1) return;
    const int width = std::max(w, h);
    const double r = h / 2;
    for (int i = 0; i < h; i++) {
        const double d = r - (i + 0.5);
        // m is how far the row is drawn in at each end. With h 8, r is 4: the first row has d 3.5
        // and m 2, the fourth has d 0.5 and m 0. The max keeps the square root away from a
        // negative value where d is larger than r.
        const int m = int(std::lround(r - std::sqrt(std::max(r * r - d * d, 0.0))));
        emit(gfx, x + m, y + i, width - 2 * m, 1, rgb);
    }
}

void tarn_tpl_set_clock(uint32_t clock) { g_clock = clock; }

void tarn_tpl_noise(uint8_t *out) {
    uint32_t s = 0x9E3779B9u;
    for (int t = 0; t < 4; t++)
        for (int y = 0; y < NOISE; y++) {
            // One step per row before its pixels; its top four bits lighten the whole row by
            // 0..15, which gives the noise faint horizontal streaks.
            s = s * 1664525u + 1013904223u;
            const uint32_t e = s;
            for (int x = 0; x < NOISE; x++) {
                s = s * 1664525u + 1013904223u;
                // The pixel's top byte is scaled from 0..255 to 0..56 without passing 32 bits, so
                // the sum lies in 16..87 and fits the byte.
                const uint32_t g = (e >> 28) + (((s >> 24) * 921144u) >> 22) + 16;
                uint8_t *p = out + ((size_t(t) * NOISE + y) * NOISE + x) * 4;
                p[0] = p[1] = p[2] = uint8_t(g);
                p[3] = 255;
            }
        }
}

void tarn_tpl_release(tarn_gfx *gfx) {
    // Ids belong to the renderer that issued them, so a set made for another one is left
    // untouched.
    if (!gfx || g_noise.serial != tarn_gfx_serial(gfx)) return;
    for (tarn_texture_id id : g_noise.tex)
        if (id) tarn_gfx_free_texture(gfx, id);
    g_noise = noise_set{};
}

// Makes the four textures for this renderer; 0 when one cannot be made (none are kept then).
static int noise_ready(tarn_gfx *gfx) {
    const uint64_t serial = tarn_gfx_serial(gfx);
    if (g_noise.serial == serial) return 1;
    // Textures of a renderer that went without a release are its own business; forget them.
    g_noise = noise_set{};
    uint8_t *all = static_cast<uint8_t *>(tarn_alloc(size_t(4) * NOISE * NOISE * 4));
    if (!all) return 0;
    tarn_tpl_noise(all);
    // Built in a local so that a failure halfway leaves g_noise empty, and the next backdrop tries
    // again.
    noise_set made{serial, {0, 0, 0, 0}};
    for (int t = 0; t < 4; t++) {
        tarn_texture tex{};
        tex.width = tex.height = NOISE;
        tex.kind = TARN_TEXTURE_RGBA;
        tex.pixels = static_cast<uint8_t *>(tarn_alloc(size_t(NOISE) * NOISE * 4));
        if (tex.pixels) memcpy(tex.pixels, all + size_t(t) * NOISE * NOISE * 4, size_t(NOISE) * NOISE * 4);
        made.tex[t] = tex.pixels ? tarn_gfx_upload_texture(gfx, &tex) : 0;
        if (!made.tex[t]) {
            for (int k = 0; k < t; k++) tarn_gfx_free_texture(gfx, made.tex[k]);
            tarn_free(all);
            return 0;
        }
    }
    tarn_free(all);
    g_noise = made;
    return 1;
}

void tarn_tpl_backdrop(tarn_gfx *gfx, int width, int height) {
    if (!gfx || width < 1) return;
    const int top = tarn_gfx_view_top(gfx);
    const int bottom = std::max(top + height, int(tarn_gfx_view_bottom(gfx)));
    if (tarn_gfx_ended(gfx) || !noise_ready(gfx)) {
        emit(gfx, 0, top, width, bottom - top, 0x0A0E1C);
        return;
    }
    const tarn_texture_id tex = g_noise.tex[(g_clock >> 1) % 4];
    // Rounds top down to a multiple of 128. Division truncates towards zero, so a negative top
    // needs its own form: -10 gives -128 and 130 gives 128. The tiles keep to one grid wherever
    // the view starts.
    const int y0 = top >= 0 ? top / NOISE * NOISE : -((-top + NOISE - 1) / NOISE) * NOISE;
    for (int y = y0; y < bottom; y += NOISE)
        for (int x = 0; x < width; x += NOISE) {
            tarn_poly p{};
            p.tex = tex;
            const float us[4] = {0, NOISE, NOISE, 0}, vs[4] = {0, 0, NOISE, NOISE};
            for (int k = 0; k < 4; k++) {
                p.u[k] = us[k];
                p.v[k] = vs[k];
                p.r[k] = p.g[k] = p.b[k] = 128;
            }
            fe_rect_submit(gfx, &p, float(x), float(y), float(x + NOISE), float(y + NOISE), 0);
        }
}

void tarn_tpl_header_at(tarn_gfx *gfx, int width, int x, const char *text) {
    // At x = width or -width the bar lies wholly outside 0..width, so a header can slide in and
    // out with x.
    if (!(-width < x && x < width)) return;
    const int16_t *h = tarn_layv("template.header");
    if (h[1] > 0) emit(gfx, x, h[0], width, h[1], 0x182440);
    if (h[3] > 0) emit(gfx, x, h[2], width, h[3], 0xFFD600);
    tarn_tpl_text_centred(gfx, x + width / 2, h[4], text, 2, 0xFFD600, width - 2 * h[5]);
}

uint32_t tarn_tpl_card_colour(const char *name, int dimmed) {
    const uint32_t hash = tarn_fnv(TARN_FNV_BASIS, name, name ? strlen(name) : 0);
    // A null or empty name takes the fixed hue 61, which comes out as 0xEDF028 when not dimmed.
    const int hue = name && *name ? int(hash % 360) : 61;
    // A fully saturated colour at the hue: one channel full, one empty, one on the ramp.
    const double f = (hue % 60) / 60.0;
    double lv[3];  // red, green, blue
    switch (hue / 60) {
    case 0: lv[0] = 1, lv[1] = f, lv[2] = 0; break;
    case 1: lv[0] = 1 - f, lv[1] = 1, lv[2] = 0; break;
    case 2: lv[0] = 0, lv[1] = 1, lv[2] = f; break;
    case 3: lv[0] = 0, lv[1] = 1 - f, lv[2] = 1; break;
    case 4: lv[0] = f, lv[1] = 0, lv[2] = 1; break;
    default: lv[0] = 1, lv[1] = 0, lv[2] = 1 - f; break;
    }
    int c[3];  // lowest byte first: blue, green, red
    for (int k = 0; k < 3; k++) c[k] = int(std::lround(40 + 200 * lv[2 - k]));
    if (dimmed) {
        // Each channel goes three quarters of the way to 64, 36 or 24, the colour the card's bands
        // also darken towards: a blue of 240 becomes 240 - 132 = 108.
        c[0] += (192 - 3 * c[0]) / 4;
        c[1] += (108 - 3 * c[1]) / 4;
        c[2] += (72 - 3 * c[2]) / 4;
    }
    return uint32_t(c[2]) << 16 | uint32_t(c[1]) << 8 | uint32_t(c[0]);
}

void tarn_tpl_card(tarn_gfx *gfx, int x, int y, int w, int h, const char *name, uint32_t border, int dimmed) {
    const uint32_t colour = tarn_tpl_card_colour(name, dimmed);
    emit(gfx, x, y, w, h, border);
    if (w > 4) {
        static constexpr int toward[3] = {64, 36, 24};
        for (int k = 0; k < 16; k++) {
            // Both edges come from the same product, so each band starts where the last one ended
            // and rounding leaves no gap. With h 64 the first bands are 3, 4, 4 and 4 rows.
            const int b0 = y + 2 + k * (h - 4) / 16, b1 = y + 2 + (k + 1) * (h - 4) / 16;
            emit(gfx, x + 2, b0, w - 4, b1 - b0, channel_mix(colour, toward, k, 16));
        }
    }
    uint32_t shadow = 0;
    static constexpr int floor_of[3] = {28, 14, 10};
    for (int k = 0; k < 3; k++) {
        const int v = int(colour >> (8 * k) & 0xFF);
        shadow |= uint32_t(std::clamp((v - floor_of[k]) / 4 + floor_of[k], 0, 255)) << (8 * k);
    }
    const int cx = x + w / 2, cy = y + h / 4, r = w / 8;
    for (int i = 0; i < 2 * r; i++) {
        const double d = r - (i + 0.5);
        const int half = int(std::lround(std::sqrt(std::max(double(r) * r - d * d, 0.0))));
        emit(gfx, cx - half, cy - r + i, 2 * half, 1, shadow);
    }
    const int neck = w >= 16 ? w / 16 : 0;
    if (neck > 0) emit(gfx, cx - neck, cy + r, 2 * neck + 1, neck, shadow);
    // Widest half-row of the shoulders, leaving six units to the card's left edge. With w 64 it is
    // 26, and the half-rows grow 8, 10, 13, 15 until they reach it.
    const int most = w / 2 - 6;
    for (int yy = cy + r + neck, i = 0; yy < y + h - 2; yy++, i++) {
        const int half = std::min(i + w / 8 + std::min(w / 8, i) + i / 2, most);
        // half is negative when most is, for cards under 12 wide, and these get no shoulders.
        if (half < 0) break;
        emit(gfx, cx - half, yy, 2 * half + 1, 1, shadow);
    }
}
