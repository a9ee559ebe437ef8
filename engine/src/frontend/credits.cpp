// The credits roll: its table, scroll and drawing.
#include "frontend/credits.h"

#include <algorithm>
#include <cstring>

#include "ui/fe_art.h"
#include "frontend/fe_disc_draw.h"
#include "ui/font_text.h"
#include "ui/ui_font.h"
#include "game/edition.h"
#include "script/content.h"
#include "script/layout.h"

namespace {

constexpr uint32_t TABLE = 0x8009E71Cu;  // the credits table of the PAL ending overlay

uint32_t u32_at(const uint8_t *p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

int ntsc() { return tarn_region_is_ntsc(); }

// The left edge of the 512-wide composition centred in the drawing width: 64 at a width of 640.
int column_x(const tarn_gfx *gfx) { return (tarn_gfx_width(gfx) - 512) / 2; }

// A textured quad showing texels u..u + tw, v..v + th over w x h at (x, y), at a grey shade.
void quad(tarn_gfx *gfx, tarn_texture_id tex, int x, int y, int w, int h, int u, int v, int tw, int th, int shade) {
    if (!tex || w < 1 || h < 1) return;
    tarn_poly p{};
    p.tex = tex;
    const float us[4] = {float(u), float(u + tw), float(u + tw), float(u)};
    const float vs[4] = {float(v), float(v), float(v + th), float(v + th)};
    const uint8_t s = uint8_t(std::clamp(shade, 0, 255));
    for (int k = 0; k < 4; k++) {
        p.u[k] = us[k];
        p.v[k] = vs[k];
        p.r[k] = p.g[k] = p.b[k] = s;
    }
    fe_rect_submit(gfx, &p, float(x), float(y), float(x + w), float(y + h), fe_depth);
}

}  // namespace

int tarn_credits_speed(void) {
    const tarn_edition *e = tarn_edition_get();
    return e ? e->credits_speed : 1;
}

int tarn_credits_load(tarn_credits *c, const uint8_t *data, size_t size) {
    if (!c) return 0;
    // Clearing first means a failed load leaves an empty roll, which ticks and draws without
    // lines.
    memset(c, 0, sizeof *c);
    if (!data || size < 12 || memcmp(data, "DBI_", 4) != 0) return 0;
    // Held in 64 bits so that b + 12 cannot wrap around for a size near the 32-bit limit.
    const uint64_t b = u32_at(data + 4);
    if (uint64_t(size) < b + 12) return 0;
    // Rows and texts are named by overlay addresses; subtracting the base turns them into offsets
    // into the body.
    const uint32_t base = tarn_region_mode_overlay_base(), table = tarn_ra_ovl(TARN_OVL_ENDING, TABLE);
    if (table < base) return 0;
    const uint8_t *body = data + 12;
    for (int i = 0; i < TARN_CREDIT_LINES; i++) {
        const uint64_t row = uint64_t(table - base) + 12ull * uint64_t(i);
        if (row + 12 > b) break;
        const uint8_t *r = body + row;
        const uint32_t text = u32_at(r + 8);
        // The comparison with the base has to come first, since an unsigned difference would wrap
        // for a lower address.
        if (text < base || uint64_t(text - base) >= b) break;
        tarn_credit_line &line = c->lines[c->count++];
        // The cast to int16_t brings back the sign: bytes F6 FF give -10.
        line.x = int16_t(uint16_t(r[0] | r[1] << 8));
        line.y = uint16_t(r[2] | r[3] << 8);
        // The text ends at a zero byte, at the end of the data or after 47 characters, whichever
        // comes first.
        uint64_t at = text - base;
        int n = 0;
        while (n < TARN_CREDIT_TEXT - 1 && at < b && body[at]) line.text[n++] = char(body[at++]);
        line.text[n] = 0;
    }
    return c->count > 0;
}

// The tick that carries the skip still scrolls once. The end mark alone does not stop the scroll.
void tarn_credits_tick(tarn_credits *c, int skip) {
    if (!c || c->skipped) return;
    c->scroll++;
    if (c->scroll > (ntsc() ? 7580 : 6252)) c->ended = 1;
    if (skip) c->skipped = 1;
}

int tarn_credits_line_y(const tarn_credits *c, int i) {
    if (!c || i < 0 || i >= c->count) return 0;
    const int speed = tarn_credits_speed();
    // Whole-number division: at speed 2, ticks 100 and 101 both give 50, and tarn_credits_draw
    // adds the part between.
    return c->lines[i].y + tarn_lay_i("credits_scroll.from", 0) - (speed > 0 ? c->scroll / speed : 0);
}

void tarn_fe_draw_credit_text(const tarn_fe_art *art, tarn_gfx *gfx, int x, const char *text, int y) {
    if (!gfx || !text) return;
    int end = x;
    if (art && art->credit_font) {
        const tarn_content_frontend &fe = tarn_content_get()->frontend;
        for (const char *s = text; *s; s++) {
            // Unsigned, so that the emblem codes 177..181 do not turn negative where char is
            // signed.
            const uint8_t ch = uint8_t(*s);
            if (ch >= 32 && ch < 128) {
                const auto &g = fe.credit_glyphs[ch - 32];
                quad(gfx, art->credit_font, end, y, g.w, g.h, g.u, g.v, g.w, g.h, 128);
            } else if (ch >= 177 && ch <= 181) {
                const int k = ch - 177;
                const int w = art->credit_emblem_w[k], h = art->credit_emblem_h[k];
                const auto &o = fe.credit_emblem_offsets[k];
                quad(gfx, art->credit_emblems[k], end + o.dx, y + o.dy, w, h, 0, 0, w, h, 128);
            }
            // The place moves on for characters without a picture too, so they leave a gap.
            end += ch == 'W' || ch == 'M' ? 11 : 10;
        }
    } else {
        tarn_font_text_draw(gfx, 2, text, float(x), float(y), 10, 0xFFFFFF, 0);
        end = x + tarn_font_text_width(gfx, 2, text, 10);
    }
    tarn_text_log_edge(text, x, end, tarn_gfx_width(gfx));
}

int tarn_fe_credit_shade(int tick) {
    const int period = ntsc() ? 660 : 550, ramp = ntsc() ? 60 : 50, hold = ntsc() ? 600 : 500;
    // The second remainder brings negative ticks into the period: -10 of 550 gives 540, ten ticks
    // before the end of a fade out, for a shade of 10 x 128 / 50 = 25.
    const int a = ((tick % period) + period) % period;
    if (a < ramp) return a * 128 / ramp;
    if (a < hold) return 128;
    return (period - a) * 128 / ramp;
}

void tarn_fe_draw_credit_picture(const tarn_fe_art *art, tarn_gfx *gfx, int tick) {
    if (!art || !gfx || tick < 0) return;
    // Uses the same period as tarn_fe_credit_shade, so the picture changes where the shade is 0.
    // Tick 1200 with a period of 550 is picture 2, 100 ticks in and fully lit.
    const int k = tick / (ntsc() ? 660 : 550);
    if (k >= TARN_FE_CREDIT_PICTURES || !art->credit_pictures[k]) return;
    const tarn_texture *t = tarn_gfx_texture(gfx, art->credit_pictures[k]);
    if (!t) return;
    const int16_t *at = fe_lay("credits.picture");
    quad(gfx, art->credit_pictures[k], column_x(gfx) + at[0], at[1], at[2], at[3], 0, 0, int(t->width),
         int(t->height), tarn_fe_credit_shade(tick));
}

void tarn_credits_draw(const tarn_credits *c, const tarn_fe_art *art, tarn_gfx *gfx, float fraction) {
    if (!c || !gfx) return;
    tarn_fe_draw_credit_picture(art, gfx, c->scroll);
    const int speed = tarn_credits_speed();
    // Takes the line on by the part of a tick already passed, for smooth motion between ticks; a
    // speed of 0 stays still and avoids the division.
    const float shift = speed > 0 ? fraction / float(speed) : 0.0f;
    const int x0 = column_x(gfx) + 162;
    for (int i = 0; i < c->count; i++) {
        const int y = int(float(tarn_credits_line_y(c, i)) - shift);
        if (y < -11 || y > 256) continue;
        tarn_fe_draw_credit_text(art, gfx, x0 + c->lines[i].x, c->lines[i].text, y);
    }
}
