// Button glyphs and key caps.
#include "ui/button_glyphs.h"

#include <cstdio>
#include <cstring>

#include "ui/fe_art.h"
#include "ui/pad_icons.h"
#include "ui/shapes.h"
#include "ui/ui_font.h"
#include "script/layout.h"
#include "util/core.h"

namespace {

// Draws or measures button prompts in whichever icon scheme is current: built-in symbols, pad
// pictures or key caps. The input mapping stores a key name and a button row for each action slot,
// and the bar functions turn a slot into a cap or a glyph from them. The named functions add a
// last resort, the button's name on a cap, so a known row does not come out blank. The battle
// sides may override the scheme, and the face functions at the end consult that override first.
// Depth travels through the shared fe_depth, which functions that change it put back.
constexpr const char *plain_name[14] = {"CROSS",  "CIRCLE", "SQUARE", "TRIANGLE", "START", "SELECT", "L1",
                                        "R1",     "L2",     "R2",     "UP",       "DOWN",  "LEFT",   "RIGHT"};
// Layout keys of the sheet sprites by button row. A null row has no sprite and takes the ordinary
// glyph path; the four directions share one sprite.
constexpr const char *sheet_key[14] = {"dview.win_cross", "dview.win_circle", "dview.win_square",
                                       "dview.win_triangle", nullptr, nullptr, nullptr, nullptr, nullptr,
                                       nullptr, "dview.win_dpad", "dview.win_dpad", "dview.win_dpad",
                                       "dview.win_dpad"};

// The four face symbols, 7 rows of 7 bits, bit 6 the leftmost column.
constexpr uint8_t pad_glyph[4][7] = {
    {0x41, 0x22, 0x14, 0x08, 0x14, 0x22, 0x41},
    {0x1C, 0x22, 0x41, 0x41, 0x41, 0x22, 0x1C},
    {0x7F, 0x41, 0x41, 0x41, 0x41, 0x41, 0x7F},
    {0x08, 0x14, 0x14, 0x22, 0x22, 0x41, 0x7F},
};
constexpr uint32_t pad_glyph_rgb[4] = {0x7FB0FF, 0xFF6060, 0xFF90D0, 0x40E0A0};

tarn_bar_slot g_icon[TARN_BAR_SLOTS];
int g_icon_pictures = 0;
tarn_texture_id g_button_sheet = 0;
// One bit per button row, so each missing picture is logged once per scheme kind and not on every
// frame.
uint32_t warned[3];  // per scheme kind, the rows already reported without a picture

int icon_h() { return tarn_lay_i("bar.icon_h", 0); }
bool valid_slot(int slot) { return slot >= 0 && slot < TARN_BAR_SLOTS; }
bool glyphs_hidden() { return (tarn_padicons_scheme()->hide & 1) != 0; }

// Returns the full width in both modes, so measuring and drawing agree. The 7 extra pixels hold
// the border and the margins around the text, which starts 4 pixels in.
int keycap(tarn_gfx *gfx, int x, int y, const char *name, bool draw) {
    int width = tarn_ui_text_width(name) + 7;
    if (!draw || !gfx) return width;
    int h = icon_h();
    fill_blend(gfx, x, y, width, h, 0xA0A0A0, 0);
    // The second, smaller plate leaves one pixel of the first showing all round, which forms the
    // cap's border.
    fill_blend(gfx, x + 1, y + 1, width - 2, h - 2, 0x202020, 0);
    // Turns the shared shade, where 128 is normal, into a grey level: 128 gives 255 and 64 gives
    // 127. The multiplication below copies it into red, green and blue.
    uint32_t grey = static_cast<uint32_t>((fe_shade * 255) >> 7) & 0xFF;
    tarn_ui_text(gfx, x + 4, y + 2, name, grey * 0x010101u);
    return width;
}

// A built-in face glyph: a dark plate with cut corners and the symbol's 7 columns stretched to 10.
void face_glyph(tarn_gfx *gfx, int x, int y, int row) {
    int h = icon_h();
    // Three overlapping plates, each wider and shorter than the last or the reverse, make a 16
    // pixel wide shape whose corners stay empty.
    fill_blend(gfx, x + 3, y, 10, h, 0x202020, 0);
    fill_blend(gfx, x, y + 2, 16, h - 4, 0x202020, 0);
    fill_blend(gfx, x + 1, y + 1, 14, h - 2, 0x202020, 0);
    for (int r = 0; r < 7; r++)
        for (int k = 0; k < 7; k++) {
            if (!((pad_glyph[row][r] >> (6 - k)) & 1)) continue;
            // Integer halves spread 7 columns over 10 pixels without gaps: column 0 covers 0 to 1,
            // column 1 covers 1 to 3, and column 6 ends at 10. Each column's right edge is the
            // next one's left edge.
            int left = 3 * k / 2, right = 3 * (k + 1) / 2;
            fill_blend(gfx, x + 3 + left, y + 2 + r, right - left, 1, pad_glyph_rgb[row], 0);
        }
}

}  // namespace

// The plain name of a button row ("CROSS" .. "RIGHT"), "?" outside 0..13.
static const char *tarn_fe_button_name(int row) { return row >= 0 && row < 14 ? plain_name[row] : "?"; }

// A null key is stored as an empty name, which the bar shows as nothing under the key cap scheme.
// The row is stored unchecked; the drawing functions test its range.
void tarn_fe_set_icon(int slot, const char *key, int row) {
    if (!valid_slot(slot)) return;
    if (!key) key = "";
    if (strcmp(key, "BACKSPACE") == 0) key = "BKSP";
    if (strcmp(key, "ESCAPE") == 0) key = "ESC";
    snprintf(g_icon[slot].key, sizeof g_icon[slot].key, "%s", key);
    g_icon[slot].row = row;
}

const tarn_bar_slot *tarn_fe_icon_slot(int slot) { return valid_slot(slot) ? &g_icon[slot] : nullptr; }

int tarn_fe_keycap_width(const char *name) { return tarn_ui_text_width(name ? name : "") + 7; }

// Draws at a given depth by swapping fe_depth for the length of the call. A null name gives an
// empty cap.
int tarn_fe_keycap_at(tarn_gfx *gfx, int x, int y, const char *name, int depth) {
    int saved = fe_depth;
    fe_depth = depth;
    int w = keycap(gfx, x, y, name ? name : "", true);
    fe_depth = saved;
    return w;
}

void tarn_fe_set_icon_pictures(int flag) { g_icon_pictures = flag ? 1 : 0; }
void tarn_fe_set_button_sheet(tarn_texture_id sheet) { g_button_sheet = sheet; }

int tarn_fe_button_icon(tarn_gfx *gfx, int x, int y, int row, int draw) {
    const tarn_icon_scheme *s = tarn_padicons_scheme();
    // From here on draw implies a valid gfx, so the code below need not test both.
    draw = draw && gfx;
    if (s->kind == TARN_ICONS_GLYPHS) {
        // START and SELECT have no symbol and use a cap with their name. Other rows above 3 give 0
        // in this scheme, which sends tarn_fe_named_button to its own cap.
        if (row == 4 || row == 5) return keycap(gfx, x, y, plain_name[row], draw);
        if (row < 0 || row > 3) return 0;
        if (draw) face_glyph(gfx, x, y, row);
        return 16;
    }
    const bool text_only = (s->text_only & 1) != 0;
    // The first picture set is tried when the flag allows it, the second for the four face buttons
    // alone. A width of 0 means no picture, and the row's short text on a cap comes last.
    if (row >= 0 && !text_only && g_icon_pictures) {
        int w = tarn_padicons_draw(gfx, s->layout, row, 0, x, y, icon_h(), fe_depth, fe_shade, draw);
        if (w > 0) return w;
    }
    if (row >= 0 && row <= 3 && !text_only) {
        int w = tarn_padicons_draw(gfx, s->layout, row, 1, x, y, icon_h(), fe_depth, fe_shade, draw);
        if (w > 0) return w;
    }
    const char *text = tarn_padicons_short(s->layout, row);
    return *text ? keycap(gfx, x, y, text, draw) : 0;
}

int tarn_fe_icon_width(int slot) {
    if (!valid_slot(slot) || glyphs_hidden()) return 0;
    if (tarn_padicons_scheme()->kind == TARN_ICONS_KEYCAPS) return g_icon[slot].key[0] ? tarn_fe_keycap_width(g_icon[slot].key) : 0;
    // Measures through the drawing function with no gfx, so the width matches what
    // tarn_fe_draw_icon will take up.
    return tarn_fe_button_icon(nullptr, 0, 0, g_icon[slot].row, 0);
}

int tarn_fe_named_button(tarn_gfx *gfx, int x, int y, int row, int draw) {
    return tarn_fe_named_button_shaded(gfx, x, y, row, 128, draw);
}

// Tries the sheet sprite, then the scheme's glyph, then a cap with the name. The sprite is tinted
// by the shade directly; the other two are drawn first and darkened afterwards.
int tarn_fe_named_button_shaded(tarn_gfx *gfx, int x, int y, int row, int shade, int draw) {
    const tarn_icon_scheme *s = tarn_padicons_scheme();
    draw = draw && gfx;
    if (g_button_sheet && s->kind == TARN_ICONS_GLYPHS && row >= 0 && row < 14 && sheet_key[row]) {
        const int16_t *sp = tarn_layv(sheet_key[row]);
        const int w = sp[1], h = sp[2], u = sp[0];
        // A sprite whose layout width is below 1 counts as absent and falls through to the
        // ordinary glyph.
        if (w >= 1) {
            if (!draw) return w;
            tarn_poly p{};
            const float us[4] = {float(u), float(u + w), float(u + w), float(u)};
            const float vs[4] = {0, 0, float(h), float(h)};
            const uint32_t c = static_cast<uint32_t>(shade < 0 ? 0 : shade > 255 ? 255 : shade);
            fe_poly_rgb(&p, c * 0x010101u);
            for (int k = 0; k < 4; k++) p.u[k] = us[k], p.v[k] = vs[k];
            p.tex = g_button_sheet;
            // The sprite is placed one pixel higher than the glyphs and caps are.
            fe_rect_submit(gfx, &p, float(x), float(y - 1), float(x + w), float(y - 1 + h), 0);
            return w;
        }
    }
    const int saved = fe_depth;
    // Named buttons are drawn at depth 0 whatever the caller had set; the old value returns at the
    // end.
    fe_depth = 0;
    int width = tarn_fe_button_icon(gfx, x, y, row, draw);
    if (width <= 0) {
        const bool named_row = row >= 0 && row < 14;
        const char *short_text = s->kind == TARN_ICONS_PICTURES ? tarn_padicons_short(s->layout, row) : "";
        // Measuring does not log, so the message appears once a cap is really drawn. The kind test
        // keeps the index inside the three entries of warned.
        if (draw && named_row && s->kind <= 2 && !((warned[s->kind] >> row) & 1)) {
            const char *set = s->kind == TARN_ICONS_GLYPHS   ? "original"
                              : s->kind == TARN_ICONS_KEYCAPS ? "keyboard"
                                                              : tarn_padicons_layout_key(s->layout);
            tarn_log_at(1, "icons: no picture for the %s button in this icon set (%s); its name is drawn on a cap\n",
                        *short_text ? short_text : plain_name[row], set);
            warned[s->kind] |= 1u << row;
        }
        // Pad schemes prefer their short label; an empty one gives way to the plain name, or "?"
        // for a row outside the table.
        width = keycap(gfx, x, y, *short_text ? short_text : tarn_fe_button_name(row), draw);
    }
    if (draw && shade <= 127) {
        tarn_poly p{};
        // The veil's level grows as the shade falls: 127 gives 2 and 64 gives 128. A shade of 128
        // or more draws no veil.
        fe_poly_rgb(&p, static_cast<uint32_t>((-2 * shade) & 0xFE) * 0x010101u);
        p.blend = 2;
        fe_rect_submit(gfx, &p, float(x), float(y), float(x + width), float(y + icon_h()), fe_depth);
    }
    fe_depth = saved;
    return width;
}

// Under the key cap scheme the slot's key name is shown. With no key set, or while glyphs are
// hidden, the button row is drawn instead, so unlike the bar functions this one still shows
// something.
int tarn_fe_named_action(tarn_gfx *gfx, int x, int y, int slot, int draw) {
    if (!valid_slot(slot)) return 0;
    const tarn_bar_slot &s = g_icon[slot];
    if (tarn_padicons_scheme()->kind == TARN_ICONS_KEYCAPS && !glyphs_hidden() && s.key[0]) {
        if (!draw || !gfx) return tarn_fe_keycap_width(s.key);
        return tarn_fe_keycap_at(gfx, x, y, s.key, 0);
    }
    return tarn_fe_named_button_shaded(gfx, x, y, s.row, 128, draw);
}

int tarn_fe_draw_icon(tarn_gfx *gfx, int x, int y, int slot) {
    if (!valid_slot(slot) || glyphs_hidden()) return 0;
    const tarn_bar_slot &s = g_icon[slot];
    if (tarn_padicons_scheme()->kind == TARN_ICONS_KEYCAPS) return s.key[0] ? keycap(gfx, x, y, s.key, true) : 0;
    return tarn_fe_button_icon(gfx, x, y, s.row, 1);
}

namespace {

// A side's face glyphs: its own scheme when set, and the glyph row each face button shows.
struct face_set {
    tarn_icon_scheme scheme;
    uint8_t set;
    int32_t codes[4];
    char names[4][16];
};

// Both sides start without an override and with the same button rows tarn_hud_set_faces restores
// when it is given no codes.
face_set g_faces[2] = {{{0, -1, 0, 0}, 0, {3, 1, 0, 2}, {}}, {{0, -1, 0, 0}, 0, {3, 1, 0, 2}, {}}};

// The lowest set bit wins, so a mask of 6 gives 1. No match gives 3, which keeps the result a
// valid index for the four entries.
int face_index(int button) {
    if (button & 1) return 0;
    if (button & 2) return 1;
    if (button & 4) return 2;
    return 3;
}

// One face glyph centred in the box at a shade; dimmed key caps get a dark veil.
int face(tarn_gfx *gfx, int side, int x, int y, int w, int h, int button, int shade, bool dimmed) {
    const face_set &f = g_faces[side & 1];
    // Without an override the shared scheme is read on each call, so a side follows a change of
    // input device at once.
    const tarn_icon_scheme s = f.set ? f.scheme : *tarn_padicons_scheme();
    // Nothing is drawn for the built-in symbols; the 0 tells the caller to draw its own.
    if (s.kind == TARN_ICONS_GLYPHS) return 0;
    int i = face_index(button);
    const char *name = "";
    if (s.kind == TARN_ICONS_KEYCAPS) {
        name = f.names[i];
    } else {
        name = tarn_padicons_short(s.layout, f.codes[i]);
        if (s.kind == TARN_ICONS_PICTURES && !(s.text_only & 1)) {
            // Measured first without a gfx, because centring needs the width: a picture 16 wide in
            // a box of 40 starts 12 pixels in. A width of 0 falls through to the cap.
            int pw = tarn_padicons_draw(nullptr, s.layout, f.codes[i], 1, 0, 0, h, 0, shade, 0);
            if (pw > 0) {
                tarn_padicons_draw(gfx, s.layout, f.codes[i], 1, x + (w - pw) / 2, y, h, 0, shade, 1);
                return 1;
            }
        }
    }
    if (!name || !name[0]) name = "?";
    int kw = tarn_fe_keycap_width(name), kh = tarn_lay_i("bar.icon_h", 0);
    int kx = x + (w - kw) / 2, ky = y + (h - kh) / 2;
    tarn_fe_keycap_at(gfx, kx, ky, name, 0);
    // The cap function takes no shade, so dimming is laid over it afterwards. Pictures need no
    // veil, since their shade is passed in.
    if (dimmed) tarn_shape_rect(gfx, (float)kx, (float)ky, (float)kw, (float)kh, 0x909090, 2);
    return 1;
}

}  // namespace

// Replaces the side's whole setup on each call. Codes and names are stored even when the scheme is
// null; the codes then still choose the glyph under the shared scheme. Names are copied, so the
// caller's arrays need not outlive the call.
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
    return gfx ? face(gfx, side, x, y, w, h, button, bright ? 128 : 80, false) : 0;
}

int tarn_hud_face_dimmed(tarn_gfx *gfx, int side, int x, int y, int w, int h, int button, int bright) {
    return gfx ? face(gfx, side, x, y, w, h, button, bright ? 96 : 48, true) : 0;
}
