// The HUD's shared pieces: the 5 x 7 font and its text, HUD words, face glyphs in the side's
// scheme, the attack-button glyph, the FPS notice, and the tutorial's display rule that both
// looks follow. The module's state is the art and font pointers the shell hands in and the
// per-side face overrides.
#include "app/hud.h"

#include <cstdio>
#include <cstring>

#include "app/ascii_font.h"
#include "app/battle.h"
#include "app/button_glyphs.h"
#include "app/font_text.h"
#include "app/hud_art.h"
#include "app/practice.h"
#include "app/shapes.h"
#include "app/ui_font.h"
#include "gfx/gfx.h"
#include "script/layout.h"

// Characters 32..127. 126 is a right arrow, 127 is blank.
static const uint8_t GLYPHS[96][5] = {
    {0x00, 0x00, 0x00, 0x00, 0x00},  // space
    {0x00, 0x00, 0x5f, 0x00, 0x00},  // !
    {0x00, 0x07, 0x00, 0x07, 0x00},  // "
    {0x14, 0x7f, 0x14, 0x7f, 0x14},  // #
    {0x24, 0x2a, 0x7f, 0x2a, 0x12},  // $
    {0x23, 0x13, 0x08, 0x64, 0x62},  // %
    {0x36, 0x49, 0x55, 0x22, 0x50},  // &
    {0x00, 0x04, 0x03, 0x00, 0x00},  // '
    {0x00, 0x1c, 0x22, 0x41, 0x00},  // (
    {0x00, 0x41, 0x22, 0x1c, 0x00},  // )
    {0x14, 0x08, 0x3e, 0x08, 0x14},  // *
    {0x08, 0x08, 0x3e, 0x08, 0x08},  // +
    {0x00, 0x50, 0x30, 0x00, 0x00},  // ,
    {0x08, 0x08, 0x08, 0x08, 0x08},  // -
    {0x00, 0x60, 0x60, 0x00, 0x00},  // .
    {0x20, 0x10, 0x08, 0x04, 0x02},  // /
    {0x3e, 0x51, 0x49, 0x45, 0x3e},  // 0
    {0x00, 0x42, 0x7f, 0x40, 0x00},  // 1
    {0x42, 0x61, 0x51, 0x49, 0x46},  // 2
    {0x21, 0x41, 0x45, 0x4b, 0x31},  // 3
    {0x18, 0x14, 0x12, 0x7f, 0x10},  // 4
    {0x27, 0x45, 0x45, 0x45, 0x39},  // 5
    {0x3c, 0x4a, 0x49, 0x49, 0x30},  // 6
    {0x01, 0x71, 0x09, 0x05, 0x03},  // 7
    {0x36, 0x49, 0x49, 0x49, 0x36},  // 8
    {0x06, 0x49, 0x49, 0x29, 0x1e},  // 9
    {0x00, 0x36, 0x36, 0x00, 0x00},  // :
    {0x00, 0x56, 0x36, 0x00, 0x00},  // ;
    {0x08, 0x14, 0x22, 0x41, 0x00},  // <
    {0x14, 0x14, 0x14, 0x14, 0x14},  // =
    {0x00, 0x41, 0x22, 0x14, 0x08},  // >
    {0x02, 0x01, 0x51, 0x09, 0x06},  // ?
    {0x32, 0x49, 0x79, 0x41, 0x3e},  // @
    {0x7e, 0x11, 0x11, 0x11, 0x7e},  // A
    {0x7f, 0x49, 0x49, 0x49, 0x36},  // B
    {0x3e, 0x41, 0x41, 0x41, 0x22},  // C
    {0x7f, 0x41, 0x41, 0x22, 0x1c},  // D
    {0x7f, 0x49, 0x49, 0x49, 0x41},  // E
    {0x7f, 0x09, 0x09, 0x09, 0x01},  // F
    {0x3e, 0x41, 0x49, 0x49, 0x7a},  // G
    {0x7f, 0x08, 0x08, 0x08, 0x7f},  // H
    {0x00, 0x41, 0x7f, 0x41, 0x00},  // I
    {0x20, 0x40, 0x41, 0x3f, 0x01},  // J
    {0x7f, 0x08, 0x14, 0x22, 0x41},  // K
    {0x7f, 0x40, 0x40, 0x40, 0x40},  // L
    {0x7f, 0x02, 0x0c, 0x02, 0x7f},  // M
    {0x7f, 0x04, 0x08, 0x10, 0x7f},  // N
    {0x3e, 0x41, 0x41, 0x41, 0x3e},  // O
    {0x7f, 0x09, 0x09, 0x09, 0x06},  // P
    {0x3e, 0x41, 0x51, 0x21, 0x5e},  // Q
    {0x7f, 0x09, 0x19, 0x29, 0x46},  // R
    {0x46, 0x49, 0x49, 0x49, 0x31},  // S
    {0x01, 0x01, 0x7f, 0x01, 0x01},  // T
    {0x3f, 0x40, 0x40, 0x40, 0x3f},  // U
    {0x1f, 0x20, 0x40, 0x20, 0x1f},  // V
    {0x3f, 0x40, 0x38, 0x40, 0x3f},  // W
    {0x63, 0x14, 0x08, 0x14, 0x63},  // X
    {0x03, 0x04, 0x78, 0x04, 0x03},  // Y
    {0x61, 0x51, 0x49, 0x45, 0x43},  // Z
    {0x00, 0x7f, 0x41, 0x41, 0x00},  // [
    {0x02, 0x04, 0x08, 0x10, 0x20},  // backslash
    {0x00, 0x41, 0x41, 0x7f, 0x00},  // ]
    {0x04, 0x02, 0x01, 0x02, 0x04},  // ^
    {0x40, 0x40, 0x40, 0x40, 0x40},  // _
    {0x00, 0x01, 0x02, 0x04, 0x00},  // `
    {0x20, 0x54, 0x54, 0x54, 0x78},  // a
    {0x7f, 0x48, 0x44, 0x44, 0x38},  // b
    {0x38, 0x44, 0x44, 0x44, 0x20},  // c
    {0x38, 0x44, 0x44, 0x48, 0x7f},  // d
    {0x38, 0x54, 0x54, 0x54, 0x18},  // e
    {0x08, 0x7e, 0x09, 0x01, 0x02},  // f
    {0x0c, 0x52, 0x52, 0x52, 0x3e},  // g
    {0x7f, 0x08, 0x04, 0x04, 0x78},  // h
    {0x00, 0x44, 0x7d, 0x40, 0x00},  // i
    {0x20, 0x40, 0x44, 0x3d, 0x00},  // j
    {0x7f, 0x10, 0x28, 0x44, 0x00},  // k
    {0x00, 0x41, 0x7f, 0x40, 0x00},  // l
    {0x7c, 0x04, 0x18, 0x04, 0x78},  // m
    {0x7c, 0x08, 0x04, 0x04, 0x78},  // n
    {0x38, 0x44, 0x44, 0x44, 0x38},  // o
    {0x7c, 0x14, 0x14, 0x14, 0x08},  // p
    {0x08, 0x14, 0x14, 0x18, 0x7c},  // q
    {0x7c, 0x08, 0x04, 0x04, 0x08},  // r
    {0x48, 0x54, 0x54, 0x54, 0x20},  // s
    {0x04, 0x3f, 0x44, 0x40, 0x20},  // t
    {0x3c, 0x40, 0x40, 0x20, 0x7c},  // u
    {0x1c, 0x20, 0x40, 0x20, 0x1c},  // v
    {0x3c, 0x40, 0x30, 0x40, 0x3c},  // w
    {0x44, 0x28, 0x10, 0x28, 0x44},  // x
    {0x0c, 0x50, 0x50, 0x50, 0x3c},  // y
    {0x44, 0x64, 0x54, 0x4c, 0x44},  // z
    {0x00, 0x08, 0x36, 0x41, 0x00},  // {
    {0x00, 0x00, 0x7f, 0x00, 0x00},  // |
    {0x00, 0x41, 0x36, 0x08, 0x00},  // }
    {0x08, 0x08, 0x2a, 0x1c, 0x08},  // right arrow
    {0x00, 0x00, 0x00, 0x00, 0x00},  // blank
};

namespace {

// A side's face glyphs: its own scheme when set, and the glyph row each face button shows.
struct face_set {
    // Read only while set is 1; otherwise face() takes the shared scheme from
    // tarn_padicons_scheme() at each draw.
    tarn_icon_scheme scheme;
    uint8_t set;
    // Indexed by face_index, as names is: entry 0 is button bit 1, entry 1 bit 2, entry 2 bit 4,
    // and entry 3 the rest.
    int32_t codes[4];
    // Key-cap labels of at most 15 characters and the closing zero; used only by the key-cap
    // scheme.
    char names[4][16];
};

// The starting codes repeat the plain table in tarn_hud_set_faces, so the two must change
// together.
face_set g_faces[2] = {{{0, -1, 0, 0}, 0, {3, 1, 0, 2}, {}}, {{0, -1, 0, 0}, 0, {3, 1, 0, 2}, {}}};
// Borrowed pointers that the HUD neither copies nor frees; what they point to must live until
// another is set.
const tarn_hud_art *g_art;
const tarn_ascifont *g_font;

// The lowest set bit wins: 6 holds bits 2 and 4 and gives 1. A value with none of the three low
// bits, 0 included, gives 3.
int face_index(int button) {
    if (button & 1) return 0;
    if (button & 2) return 1;
    if (button & 4) return 2;
    return 3;
}

// One face glyph centred in the box at a shade; dimmed key caps get a dark veil.
int face(tarn_gfx *gfx, int side, int x, int y, int w, int h, int button, int shade, bool dimmed) {
    const face_set &f = g_faces[side & 1];
    const tarn_icon_scheme s = f.set ? f.scheme : *tarn_padicons_scheme();
    // 0 tells the caller that nothing was drawn, so it can draw its own button, as
    // tarn_hud_attack_button does.
    if (s.kind == TARN_ICONS_GLYPHS) return 0;
    int i = face_index(button);
    const char *name = "";
    if (s.kind == TARN_ICONS_KEYCAPS) {
        name = f.names[i];
    } else {
        // Fetched for picture schemes as well, because a picture with no width falls through to
        // the key cap below.
        name = tarn_padicons_short(s.layout, f.codes[i]);
        if (s.kind == TARN_ICONS_PICTURES && !(s.text_only & 1)) {
            // The call without a gfx only measures; the second call draws with that width centred
            // in the box.
            int pw = tarn_padicons_draw(nullptr, s.layout, f.codes[i], 1, 0, 0, h, 0, shade, 0);
            if (pw > 0) {
                tarn_padicons_draw(gfx, s.layout, f.codes[i], 1, x + (w - pw) / 2, y, h, 0, shade, 1);
                return 1;
            }
        }
    }
    // A button without a label still gets a visible cap, since the cap's width comes from this
    // text.
    if (!name || !name[0]) name = "?";
    int kw = tarn_fe_keycap_width(name), kh = tarn_lay_i("bar.icon_h", 0);
    int kx = x + (w - kw) / 2, ky = y + (h - kh) / 2;
    tarn_fe_keycap_at(gfx, kx, ky, name, 0);
    // The shade argument reaches pictures only. A cap is drawn without it, so this rectangle over
    // the cap is what shows the dimmed state.
    if (dimmed) tarn_shape_rect(gfx, (float)kx, (float)ky, (float)kw, (float)kh, 0x909090, 2);
    return 1;
}

}  // namespace

const uint8_t *tarn_hud_glyph5x7(int character) {
    // Keeps the index within the 96 rows, which start at character 32: 'A', 65, reads row 33, and
    // 200 reads the row of '?'.
    if (character < 32 || character > 127) character = '?';
    return GLYPHS[character - 32];
}

void tarn_hud_text(tarn_gfx *gfx, int x, int y, const char *text, uint32_t colour) {
    if (!gfx || !text) return;
    // Japanese and similar text has no glyphs in the 5 x 7 table, so it goes to the font drawer
    // before the byte-by-byte path can split its characters.
    if (tarn_text_is_cjk(text)) {
        tarn_font_text_draw(gfx, TARN_FACE_JAPANESE, text, (float)x, (float)(y - 1), 8, colour, 0x000000);
        return;
    }
    tarn_hud_text_scaled(gfx, x, y, text, 1, colour);
}

void tarn_hud_text_scaled(tarn_gfx *gfx, int x, int y, const char *text, int scale, uint32_t colour) {
    if (!gfx || !text) return;
    if (scale < 1) scale = 1;
    int x0 = x;
    // Steps by bytes, not characters: a two-byte UTF-8 letter comes out as two question marks and
    // takes 12 pixels at scale 1.
    for (const unsigned char *s = (const unsigned char *)text; *s; s++, x += 6 * scale) {
        const uint8_t *g = tarn_hud_glyph5x7(*s);
        // One quad per vertical run of lit rows in each column.
        for (int c = 0; c < 5; c++)
            for (int row = 0; row < 7;) {
                // Bit 0 is the top row. A column with rows 0, 1 and 4 lit gives two quads, one two
                // rows high and one a single row.
                if (!((g[c] >> row) & 1)) {
                    row++;
                    continue;
                }
                int top = row;
                while (row < 7 && ((g[c] >> row) & 1)) row++;
                tarn_shape_rect(gfx, (float)(x + scale * c), (float)(y + scale * top), (float)scale,
                                (float)(scale * (row - top)), colour, 0);
            }
    }
    // At scale 1 the - 1 leaves out the blank sixth column: three letters from x 10 advance to 28
    // and end at 27.
    tarn_text_log_edge(text, x0, x - 1, tarn_gfx_width(gfx));
}

void tarn_hud_word(tarn_gfx *gfx, int x, int y, const char *text, uint32_t colour) {
    if (!gfx || !text) return;
    // The small face is used only while g_font is not ready. If that face is not available or its
    // draw returns 0, the text falls to the 5 x 7 path.
    if (!tarn_ascifont_ready(g_font) && tarn_font_text_available(TARN_FACE_SMALL) &&
        tarn_font_text_draw(gfx, TARN_FACE_SMALL, text, (float)x, (float)y, 6, colour, TARN_NO_OUTLINE)) {
        tarn_text_log_edge(text, x, x + tarn_font_text_width(gfx, TARN_FACE_SMALL, text, 6), tarn_gfx_width(gfx));
        return;
    }
    tarn_hud_text(gfx, x, y, text, colour);
}

void tarn_hud_set_art(const tarn_hud_art *art) { g_art = art; }
void tarn_hud_set_font(const tarn_ascifont *font) { g_font = font; }
const tarn_hud_art *tarn_hud_art_in_use(void) { return tarn_hud_art_ready(g_art) ? g_art : nullptr; }
const tarn_ascifont *tarn_hud_font(void) { return tarn_ascifont_ready(g_font) ? g_font : nullptr; }
int tarn_hud_banner_art(void) { return tarn_hud_art_ready(g_art); }
// Readiness is tested first, so icon_page is read only from art that passed it.
int tarn_hud_prompt_art(void) { return tarn_hud_art_ready(g_art) && g_art->icon_page ? 1 : 0; }

// Copies all it is given, so the caller's arrays may go away afterwards. A null scheme returns the
// side to the shared one, null codes restore the plain order, and null names leave empty labels,
// which draw as "?". A side other than 0 or 1 is ignored here, whereas the drawing calls mask it.
void tarn_hud_set_faces(int side, const tarn_icon_scheme *scheme, const int32_t codes[4], const char names[4][16]) {
    if (side < 0 || side > 1) return;
    face_set &f = g_faces[side];
    f.set = scheme ? 1 : 0;
    f.scheme = scheme ? *scheme : tarn_icon_scheme{0, -1, 0, 0};
    static const int32_t plain[4] = {3, 1, 0, 2};
    for (int i = 0; i < 4; i++) {
        f.codes[i] = codes ? codes[i] : plain[i];
        snprintf(f.names[i], sizeof f.names[i], "%s", names ? names[i] : "");
    }
}

int tarn_hud_face(tarn_gfx *gfx, int side, int x, int y, int w, int h, int button, int bright) {
    // Answers 0 without a gfx and also under the glyph scheme, so callers can't tell the two
    // apart.
    return gfx ? face(gfx, side, x, y, w, h, button, bright ? 128 : 80, false) : 0;
}

int tarn_hud_face_dimmed(tarn_gfx *gfx, int side, int x, int y, int w, int h, int button, int bright) {
    return gfx ? face(gfx, side, x, y, w, h, button, bright ? 96 : 48, true) : 0;
}

void tarn_hud_attack_button(tarn_gfx *gfx, const tarn_battle *b, int side, int x, int y, int h) {
    if (!gfx || !b) return;
    side &= 1;
    uint32_t bits = tarn_battle_code_face(b, side, 110);
    // No face button for this code means that nothing is drawn.
    if (!bits) return;
    // The 13-pixel box stands 3 pixels clear of x on either side: side 0 covers x - 16 to x - 3,
    // side 1 starts at x + 3. A height of 21 puts it 4 down.
    int bx = side == 0 ? x - 16 : x + 3, by = y + (h - 13) / 2;
    bool ready = tarn_battle_attack_ready(b, side) != 0;
    int shade = ready ? 128 : 48;
    if (face(gfx, side, bx, by, 13, 13, (int)bits, shade, !ready)) return;
    // For a single bit this gives the same rows as the default codes, 3, 1, 0, 2. It compares the
    // whole value, so a combination such as 3 gives row 2, where face_index would take its lowest
    // bit.
    int row = bits == 1 ? 3 : bits == 2 ? 1 : bits == 4 ? 0 : 2;
    int w = tarn_fe_named_button_shaded(nullptr, 0, 0, row, shade, 0);
    tarn_fe_named_button_shaded(gfx, bx + (13 - w) / 2, by + 1, row, shade, 1);
}

void tarn_hud_fps(tarn_gfx *gfx, int fps) {
    if (!gfx) return;
    char text[24];
    int n = snprintf(text, sizeof text, "%d FPS", fps);
    tarn_lay_frame f = tarn_lay_frame_of(gfx);
    // The layout's x is the right edge: "60 FPS" has six characters and starts 36 pixels to its
    // left.
    tarn_hud_text(gfx, tarn_lay_x("notice.fps", 0, &f) - 6 * n, tarn_lay_y("notice.fps", 1, &f), text, 0x808080);
}

// ---- the tutorial's display rule ----

int tarn_hud_shows(const tarn_battle *b, int side, int element) {
    if (!b || !b->tutorial) return 1;
    // The other side needs bit 8 and then the element's own bit as well: 8 alone still hides its
    // stock, while 12 shows the stock on both sides.
    if ((side & 1) != (b->human_side & 1) && !(b->tut_hud_bits & 8)) return 0;
    if (element == TARN_HUD_STOCK) return b->tut_hud_bits & 4 ? 1 : 0;
    if (element == TARN_HUD_PLATE) return b->tut_hud_bits & 2 ? 1 : 0;
    return 1;
}

int tarn_hud_shade(const tarn_battle *b, int side, int element) {
    if (!b || !b->tutorial) return 128;
    // All elements of the other side share one highlight value; the human side has one each for
    // plate and stock, and the rest stay at 128.
    if ((side & 1) != (b->human_side & 1)) return b->tut_highlight[2];
    if (element == TARN_HUD_PLATE) return b->tut_highlight[0];
    if (element == TARN_HUD_STOCK) return b->tut_highlight[1];
    return 128;
}

int tarn_hud_stock(const tarn_battle *b, int side, int *dimmed) {
    // Written before any return, so the caller gets a defined value even when b is null.
    if (dimmed) *dimmed = 0;
    if (!b) return 0;
    side &= 1;
    int n = b->ctx.players[side].stock;
    if (b->tutorial && b->tut_stock_set[side]) {
        n = b->tut_stock[side];
        // A negative tutorial stock stands for a dimmed display of 2: set to -1 it shows 2 with
        // dimmed 1, while 0 shows as a plain 0.
        if (n < 0) {
            n = 2;
            if (dimmed) *dimmed = 1;
        }
    }
    return n;
}

int tarn_hud_prompts_show(const tarn_battle *b, int side) {
    if (!b) return 0;
    side &= 1;
    // Practice and always_prompt come before the busy test, so prompts stay up through hits,
    // specials and the last beat.
    if (b->practice || b->always_prompt) return 1;
    bool busy = b->special[side] || (b->ctx.players[side].flags & TARN_PF_HIT);
    // Prompts need at least two beats left; at 1 they are already gone.
    return b->ctx.beats_left > 1 && !busy ? 1 : 0;
}
