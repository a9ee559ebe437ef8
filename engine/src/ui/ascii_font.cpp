// The disc ASCII font. Glyph places come from the live content record, so they follow every
// reload of the content; the texture handle belongs to whoever loaded it.
#include "ui/ascii_font.h"

#include <cstring>

#include "ui/font_text.h"
#include "ui/ui_font.h"
#include "format/assets.h"
#include "script/content.h"
#include "script/pages.h"

// Measures and draws text in four small fonts, choosing among three sources for each call.
// Japanese text goes to a TrueType face, other text to the disc's glyph texture, or to another
// TrueType face when the disc's tables or art are absent. The choice rests on the live content
// tables and on a shared flag that loading and freeing the texture change. Measuring and drawing
// make the same choice, so a caller can place text by its width before drawing it.
uint8_t tarn_ascifont_shade = 128;
uint16_t tarn_ascifont_depth = 0;

namespace {

const int FB_SIZE[4] = {7, 8, 11, 11};
const int FB_CELL[4] = {8, 11, 9, 9};
const uint32_t PAL_RGB[8] = {0xFFFFFF, 0xA8B0C8, 0xFFD040, 0xFFD040, 0x606878, 0xFFFFFF, 0xFFD040, 0xA8B0C8};

// Fetched anew on each use, so a content reload takes effect at once. Do not keep the reference
// across a reload.
const tarn_content_frontend &fe() { return tarn_content_get()->frontend; }

// The cell height of font 2 stands for the whole set of tables: 0 means they are absent.
bool table_present() { return fe().font_cells[2] != 0; }

// Set when the font's art failed to load and cleared by a load that works or a free: the disc's
// font draws only with its tables and its art, and tables without the art (a disc whose front-end
// art is missing) draw with face 1 as if there were no tables.
int g_art_missing = 0;

bool disc_font() { return table_present() && !g_art_missing; }

bool accent(int c) { return c == '^' || c == '~' || c == 0x60 || c == '{' || c == '}' || c == '|'; }

// True when the disc font cannot draw and the TrueType face can. With neither available, callers
// go on with the disc tables as they are.
bool face1_fallback() { return !disc_font() && tarn_font_text_available(TARN_FACE_ASCII); }

// Place of a glyph relative to its font's origin on the texture, and its width; the height is the
// font's cell.
struct glyph {
    int u, v, w;
};

// The glyph of a byte 33..127 in a font, or false when the font lacks it.
bool glyph_of(int ch, int font, glyph *g) {
    if (ch < 33 || ch > 127) return false;
    // Each font owns 160 entries starting at code 32, so 'A' (65) in font 1 is entry 160 + 33 =
    // 193. A u of 255 marks a glyph the font lacks. The font number must already be in 0..3.
    const auto &e = fe().font_glyphs[font * 160 + (ch - 32)];
    if (e.u == 255) return false;
    *g = {e.u, e.v, e.w};
    return true;
}

// The output must hold 256 bytes: at most 255 are copied, then the end mark. Longer text is cut.
void strip_accents(const char *text, char *out) {
    size_t n = 0;
    for (const unsigned char *s = (const unsigned char *)text; *s && n < 255; s++)
        if (!accent(*s)) out[n++] = (char)*s;
    out[n] = 0;
}

// Submits one textured rectangle, corners in order around it. Shade and depth come from the two
// globals, so they apply to each glyph drawn while a caller has them changed.
void quad(const tarn_ascifont *font, tarn_gfx *gfx, float x0, float y0, float x1, float y1, int u0, int v0, int u1,
          int v1, int row) {
    tarn_poly p{};
    p.n = 4;
    const float xs[4] = {x0, x1, x1, x0}, ys[4] = {y0, y0, y1, y1};
    const int us[4] = {u0, u1, u1, u0}, vs[4] = {v0, v0, v1, v1};
    for (int i = 0; i < 4; i++) {
        p.x[i] = xs[i];
        p.y[i] = ys[i];
        p.u[i] = (float)us[i];
        p.v[i] = (float)vs[i];
        p.r[i] = p.g[i] = p.b[i] = tarn_ascifont_shade;
        p.depth[i] = tarn_ascifont_depth;
    }
    p.tex = font->tex;
    p.palette = (uint32_t)(row < 0 ? 0 : row);
    p.double_sided = 1;
    tarn_gfx_submit(gfx, &p);
}

}  // namespace

int tarn_ascifont_load(tarn_ascifont *font, tarn_assets *assets, tarn_gfx *gfx) {
    if (!font) return 0;
    font->tex = 0;
    g_art_missing = 1;
    int32_t number = 0;
    tarn_archive *ar = tarn_art_archive(assets, "ascii_font", 0, &number);
    if (!ar) return 0;
    tarn_texture t;
    if (!tarn_archive_texture(ar, (uint32_t)number, &t)) return 0;
    font->tex = tarn_gfx_upload_texture(gfx, &t);
    tarn_texture_free(&t);
    if (font->tex) g_art_missing = 0;
    return font->tex != 0;
}

void tarn_ascifont_free(tarn_ascifont *font, tarn_gfx *gfx) {
    g_art_missing = 0;
    if (!font || !font->tex) return;
    tarn_gfx_free_texture(gfx, font->tex);
    font->tex = 0;
}

// With tables present and no failed load on record, a missing texture means not ready, even if the
// TrueType face could draw.
int tarn_ascifont_ready(const tarn_ascifont *font) {
    if (font && font->tex) return 1;
    if (disc_font()) return 0;
    return tarn_font_text_available(TARN_FACE_ASCII);
}

int tarn_ascifont_has(int ch, int font) {
    if (face1_fallback()) return ch >= 33 && ch <= 126 && ch != '&';
    glyph g;
    return glyph_of(ch, font & 3, &g);
}

int tarn_ascifont_cell(int font) {
    font &= 3;
    // The disc's value is also the answer when there is no TrueType face, and may then be 0.
    if (disc_font() || !tarn_font_text_available(TARN_FACE_ASCII)) return fe().font_cells[font];
    return FB_CELL[font];
}

// Accents add nothing, as they sit over the letter before them. Other glyphs add their width plus
// 1, and a byte without a glyph, the space included, adds 9: letters 5 and 7 wide give 6 + 8 = 14
// together and 23 with a space between.
int tarn_ascifont_width(const char *text, int font) {
    if (!text) return 0;
    font &= 3;
    if (tarn_text_is_cjk(text))
        return tarn_font_text_width(nullptr, TARN_FACE_JAPANESE, text, tarn_ascifont_cell(font) + 2);
    if (face1_fallback()) {
        char stripped[256];
        strip_accents(text, stripped);
        return tarn_font_text_width(nullptr, TARN_FACE_ASCII, stripped, FB_SIZE[font]);
    }
    int w = 0;
    for (const unsigned char *s = (const unsigned char *)text; *s; s++) {
        glyph g;
        if (accent(*s) && *s >= 33) continue;
        w += glyph_of(*s, font, &g) ? g.w + 1 : 9;
    }
    return w;
}

void tarn_ascifont_draw(const tarn_ascifont *font, tarn_gfx *gfx, int ox, int oy, int x, int y, const char *text,
                        int size, int colour) {
    tarn_ascifont_draw_sx(font, gfx, ox, oy, x, y, text, size, 1.0f, colour);
}

// The stretch sx acts on the disc font's glyphs; the two TrueType paths ignore it. Masking the
// size with 3 keeps the table lookups in range.
void tarn_ascifont_draw_sx(const tarn_ascifont *font, tarn_gfx *gfx, int ox, int oy, int x, int y, const char *text,
                           int size, float sx, int colour) {
    if (!text) return;
    int f = size & 3;
    if (tarn_text_is_cjk(text)) {
        int w = tarn_ascifont_width(text, f);
        tarn_text_log_edge(text, ox + x, ox + x + w, tarn_gfx_width(gfx));
        tarn_font_text_draw(gfx, TARN_FACE_JAPANESE, text, (float)(ox + x), (float)(oy + y - 1),
                            tarn_ascifont_cell(f) + 2, PAL_RGB[colour & 7], 0);
        return;
    }
    if (!font || !font->tex) {
        if (face1_fallback()) {
            char stripped[256];
            strip_accents(text, stripped);
            tarn_font_text_draw(gfx, TARN_FACE_ASCII, stripped, (float)(ox + x), (float)(oy + y + 1), FB_SIZE[f],
                                PAL_RGB[colour & 7], 0);
        }
        return;
    }
    tarn_text_log_edge(text, ox + x, ox + x + (int)(sx * (float)tarn_ascifont_width(text, f)), tarn_gfx_width(gfx));
    const auto &face = fe().font_faces[f];
    const auto &face2 = fe().font_faces[2];
    int c = fe().font_cells[f], c2 = fe().font_cells[2];
    int pen = 0, prev = 0;
    const unsigned char *s = (const unsigned char *)text;
    // Draws at most the first 60 bytes, while the width query counts the whole text.
    for (int i = 0; i < 60 && s[i]; i++) {
        int ch = s[i];
        glyph g;
        if (glyph_of(ch, f, &g)) {
            int t = g.w, left, top;
            if (accent(ch)) {
                // Centres the accent on the previous letter. After a letter 8 wide at the start,
                // pen is 9 and prev 8, so an accent 4 wide lands at 9 - 1 - 8 + (8 - 4) / 2 = 2
                // pixels from x. The pen does not move.
                left = x + pen - 1 - prev + (prev - t) / 2;
                // '|' hangs from the last line of the cell; the other accents sit one cell above
                // the text.
                top = ch == '|' ? y + c - 1 : y - c;
            } else {
                left = x + pen;
                top = y;
                pen += t + 1;
            }
            // Positions are worked out unstretched and scaled here about the text's start: with sx
            // 0.5, a glyph 20 pixels in is drawn 10 pixels in.
            float sx0 = (float)(ox + x) + (float)(left - x) * sx;
            quad(font, gfx, sx0, (float)(oy + top), sx0 + (float)t * sx, (float)(oy + top + c), face.u + g.u,
                 face.v + g.v, face.u + g.u + t, face.v + g.v + c, face.row + colour);
            prev = t;
            continue;
        }
        glyph g2;
        if (accent(ch) && f != 2 && glyph_of(ch, 2, &g2)) {
            // A font without the accent borrows it from font 2 at half size: the full glyph is
            // sampled but drawn at half its width and half the cell height rounded up, so a cell
            // of 11 gives 6.
            int h = g2.w / 2, left = x + pen - 1 - prev + (prev - h) / 2, e = (c2 + 1) / 2;
            int top = ch == '|' ? y + c - 1 : y + 1 - e;
            float sx0 = (float)(ox + x) + (float)(left - x) * sx;
            quad(font, gfx, sx0, (float)(oy + top), sx0 + (float)h * sx, (float)(oy + top + e), face2.u + g2.u,
                 face2.v + g2.v, face2.u + g2.u + g2.w, face2.v + g2.v + c2, face2.row + colour);
            continue;
        }
        pen += 9;
    }
}
