// The built-in UI font and the shared text-cut bookkeeping. The texture's owner is kept as the
// front's serial, so a texture id is never used on a front it was not uploaded to.
#include "ui/ui_font.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ui/font_text.h"
#include "ui/shapes.h"
#include "util/core.h"

namespace {

// Measures, draws, shortens and wraps UI text, and reports what was shortened or ran off the
// frame. The pixel font is unpacked from GLYPHS and MARK_ROWS into one texture of 16 cells by 7
// rows, 8 pixels a cell: six rows of characters, then one of accent marks and the dotless i.
// Measuring and drawing both pass through utf8_at, map_cp and glyph_extent, so a measured width
// equals the drawn one; CJK text leaves for the TrueType drawer before that. Texture, cut counters
// and log memory are globals without a lock.
constexpr int TEX_W = 128, TEX_H = 56;

// Two pixel rows per mark, '#' lit. The position in this table is the mark number used in
// ACCENTED, and it also picks the mark's cell in the texture, so the order must match both.
const char *const MARK_ROWS[6][2] = {
    {"...#.", "..#.."},  // acute
    {".#...", "..#.."},  // grave
    {"..#..", ".#.#."},  // circumflex
    {".#.#.", "....."},  // diaeresis
    {".##.#", "#..#."},  // tilde
    {"..#..", ".##.."},  // cedilla
};

struct accent_row {
    const char *letters;
    int mark;
};
// Vowel rows must list their letters in the order a, e, i, o, u, y, because map_cp turns the
// position in the string into the base letter. The strings must be stored as UTF-8, since utf8_at
// decodes them.
const accent_row ACCENTED[12] = {
    {"àèìòù", 1}, {"áéíóúý", 0}, {"âêîôû", 2}, {"äëïöüÿ", 3}, {"ãñõ", 4}, {"ç", 5},
    {"ÀÈÌÒÙ", 1}, {"ÁÉÍÓÚÝ", 0}, {"ÂÊÎÔÛ", 2}, {"ÄËÏÖÜ", 3}, {"ÃÑÕ", 4}, {"Ç", 5},
};

tarn_texture_id g_tex;
uint64_t g_owner;

// Counts cuts whether or not logging is on; g_cut_last keeps the latest uncut text, clipped to 95
// bytes.
int g_cuts;
char g_cut_last[96];

struct {
    // -1 means the environment has not been read yet, 0 off, 1 on.
    int on = -1;
    int n = 0;
    // Hashes of the texts already logged, so the set holds no pointers to callers' strings.
    uint32_t seen[512];
} g_once;

// What one code point is drawn as: up to three font characters plus a terminator. The mark (-1 for
// none) and the dotless form apply to the first character, while upside applies to the whole base.
struct mapped {
    char base[4];
    int mark;
    bool upside, dotless;
};

struct extent {
    int first, width;  // width 0: empty
};

// Finds the outermost lit columns; blank columns between them still count. The 'i' is lit in
// columns 1 to 3, which gives first 1 and width 3.
extent glyph_extent(int c) {
    const uint8_t *g = tarn_hud_glyph5x7(c);
    int first = -1, last = -1;
    for (int i = 0; i < 5; i++)
        if (g[i] & 0x7F) {
            if (first < 0) first = i;
            last = i;
        }
    return first < 0 ? extent{0, 0} : extent{first, last - first + 1};
}

// One pixel of gap follows a glyph, so 'i' advances 4. A glyph without lit columns, such as the
// space, advances 3.
int advance(int c) {
    extent e = glyph_extent(c);
    return e.width ? e.width + 1 : 3;
}

// Decodes two- and three-byte sequences. The tests run left to right and a zero byte fails them,
// so nothing past the terminator is read. The length is at least 1, which keeps the callers' loops
// moving.
uint32_t utf8_at(const char *s, int *len) {
    const unsigned char *u = (const unsigned char *)s;
    uint32_t c = u[0];
    if (c >= 0xC0 && c <= 0xDF && (u[1] & 0xC0) == 0x80) {
        *len = 2;
        // Bytes C3 A9 give 3 << 6 | 0x29 = 0xE9, the code point of é.
        return (c & 0x1F) << 6 | (u[1] & 0x3F);
    }
    if (c >= 0xE0 && c <= 0xEF && (u[1] & 0xC0) == 0x80 && (u[2] & 0xC0) == 0x80) {
        *len = 3;
        return ((c & 0x0F) << 12 | (u[1] & 0x3Fu) << 6 | (u[2] & 0x3F)) & 0xFFFF;
    }
    *len = 1;
    // A byte that starts no complete two- or three-byte sequence stands for itself, so a lone 0xE9
    // also reads as é.
    return c;
}

// Plain ASCII is answered first, then the accent rows are searched, then the special cases; what
// none of them knows becomes '?'.
mapped map_cp(uint32_t cp) {
    mapped m{};
    m.mark = -1;
    if (cp >= 32 && cp <= 126) {  // printable ASCII stands for itself: no accent row holds it
        m.base[0] = static_cast<char>(cp);
        return m;
    }
    for (const accent_row &row : ACCENTED) {
        int pos = 0;
        for (const char *s = row.letters; *s; pos++) {
            int len;
            uint32_t c = utf8_at(s, &len);
            s += len;
            if (c != cp) continue;
            // Capitals with accents lie below 224 and small ones from 224 up. For ô (0xF4) the
            // position is 3 and the code is above 224, so the base is 'o'.
            char b = (cp < 224 ? "AEIOUY" : "aeiouy")[pos];
            // The tilde and cedilla rows are not in vowel order, so the position gives the wrong
            // letter there: ñ stands at 1 and would become 'e'. These cases put the right one in.
            switch (cp) {
            case 0xC3: case 0xE3: b = cp < 224 ? 'A' : 'a'; break;
            case 0xC7: case 0xE7: b = cp < 224 ? 'C' : 'c'; break;
            case 0xD1: case 0xF1: b = cp < 224 ? 'N' : 'n'; break;
            case 0xD5: case 0xF5: b = cp < 224 ? 'O' : 'o'; break;
            default: break;
            }
            m.base[0] = b;
            m.mark = row.mark;
            // The dot of a small i would collide with the mark drawn in the same rows.
            m.dotless = b == 'i';
            return m;
        }
    }
    const char *base = "?";
    char one[2] = {0, 0};
    if (cp >= 32 && cp <= 126) {
        one[0] = (char)cp;
        base = one;
    } else {
        // Ligatures and the ellipsis spread over several characters, and typographic quotes and
        // dashes fall back to their ASCII forms.
        switch (cp) {
        case 0xA0: base = " "; break;
        case 0xA1: base = "!"; m.upside = true; break;
        case 0xBF: base = "?"; m.upside = true; break;
        case 0xAB: case 0xBB: case 0x201C: case 0x201D: base = "\""; break;
        case 0xDF: base = "ss"; break;
        case 0x152: base = "OE"; break;
        case 0x153: base = "oe"; break;
        case 0x2013: case 0x2014: base = "-"; break;
        case 0x2018: case 0x2019: base = "'"; break;
        case 0x2026: base = "..."; break;
        default: break;
        }
    }
    snprintf(m.base, sizeof m.base, "%s", base);
    return m;
}

// Adds up the advances and takes off the gap after the last glyph. "Hi" gives 6 + 4 - 1 = 9.
int latin_width(const char *text) {
    int sum = 0;
    for (const char *s = text; *s;) {
        int len;
        mapped m = map_cp(utf8_at(s, &len));
        s += len;
        for (const char *b = m.base; *b; b++) sum += advance((unsigned char)*b);
    }
    return sum < 2 ? 0 : sum - 1;
}

bool log_on() {
    // The variable is read on first use and the answer kept; unset, empty or starting with '0'
    // means off.
    if (g_once.on < 0) {
        const char *v = getenv("TARN_TEXT_LOG");
        g_once.on = v && v[0] && v[0] != '0';
    }
    return g_once.on == 1;
}

// True the first time a text is seen (and every time once the set is full).
bool log_first(const char *text) {
    // Testing the switch first spares the hashing when logging is off.
    if (!log_on() || !text[0]) return false;
    uint32_t h = tarn_fnv(TARN_FNV_BASIS, text, strlen(text));
    for (int i = 0; i < g_once.n; i++)
        if (g_once.seen[i] == h) return false;
    if (g_once.n < 512) g_once.seen[g_once.n++] = h;
    return true;
}

// Submits one textured rectangle, corners running from the top left through the top right to the
// bottom left. Swapping v0 and v1 turns the picture upside down without changing the order of the
// corners.
void quad(tarn_gfx *gfx, tarn_texture_id tex, float x0, float y0, float x1, float y1, float u0, float v0,
          float u1, float v1, uint32_t colour) {
    tarn_poly p{};
    p.n = 4;
    const float xs[4] = {x0, x1, x1, x0}, ys[4] = {y0, y0, y1, y1};
    const float us[4] = {u0, u1, u1, u0}, vs[4] = {v0, v0, v1, v1};
    // Brings each channel from 0..255 down to 0..128: 255 becomes 128 and 128 becomes 64.
    uint8_t r = (uint8_t)(((colour >> 16) & 255) * 128 / 255), g = (uint8_t)(((colour >> 8) & 255) * 128 / 255),
            b = (uint8_t)((colour & 255) * 128 / 255);
    for (int i = 0; i < 4; i++) {
        p.x[i] = xs[i];
        p.y[i] = ys[i];
        p.u[i] = us[i];
        p.v[i] = vs[i];
        p.r[i] = r;
        p.g[i] = g;
        p.b[i] = b;
    }
    p.tex = tex;
    p.double_sided = 1;
    tarn_gfx_submit(gfx, &p);
}

// The span of set columns of a mark over both rows.
void mark_span(int mark, int *first, int *last) {
    *first = 5;
    *last = -1;
    // The acute has '#' in columns 3 and 2, so its span is 2..3 and its width 2. The starting
    // values 5 and -1 would describe a mark with no lit column.
    for (int c = 0; c < 5; c++)
        if (MARK_ROWS[mark][0][c] == '#' || MARK_ROWS[mark][1][c] == '#') {
            if (*first > c) *first = c;
            *last = c;
        }
}

void copy_clipped(char *out, int size, const char *text) {
    snprintf(out, (size_t)size, "%s", text);
}

}  // namespace

tarn_texture_id tarn_ui_font_texture(tarn_gfx *gfx) {
    uint64_t serial = tarn_gfx_serial(gfx);
    if (g_tex && g_owner == serial) return g_tex;
    // The old id belongs to another front, so it is forgotten and not freed through this one.
    // Clearing it before the build also means that a failed build leaves no stale id behind.
    g_tex = 0;
    g_owner = 0;
    tarn_texture t{};
    t.width = TEX_W;
    t.height = TEX_H;
    t.kind = TARN_TEXTURE_INDEXED;
    // Zeroed memory makes index 0 the background; lit pixels are written as index 1, whose colour
    // is set below.
    t.indices = (uint8_t *)tarn_calloc(TEX_W * TEX_H, 1);
    t.palettes = (uint16_t *)tarn_calloc(TARN_PALETTE_COLOURS, sizeof(uint16_t));
    if (!t.indices || !t.palettes) {
        tarn_texture_free(&t);
        return 0;
    }
    t.palette_count = 1;
    t.palettes[1] = 0x7FFF;
    for (int c = 32; c <= 127; c++) {
        extent e = glyph_extent(c);
        const uint8_t *g = tarn_hud_glyph5x7(c);
        // 'A' is 65 - 32 = 33, so column 1 and row 2 of the grid: its cell starts at (8, 16).
        int cx = ((c - 32) % 16) * 8, cy = ((c - 32) / 16) * 8;
        // Glyphs are moved to the left edge of their cell by starting at e.first. The drawer
        // relies on this and takes e.width columns from the cell's left edge.
        for (int i = 0; i < e.width; i++)
            for (int k = 0; k < 7; k++)
                if (g[e.first + i] >> k & 1) t.indices[(cy + k) * TEX_W + cx + i] = 1;
    }
    // Marks go into the row below the characters, at y 48, also pushed to the left edge of their
    // cells.
    for (int m = 0; m < 6; m++) {
        int first, last;
        mark_span(m, &first, &last);
        for (int c = first; c <= last; c++)
            for (int r = 0; r < 2; r++)
                if (MARK_ROWS[m][r][c] == '#') t.indices[(48 + r) * TEX_W + m * 8 + c - first] = 1;
    }
    // The dotless i takes the seventh cell of that row, at x 48. Starting at k = 1 leaves out the
    // top row, which holds the dot.
    extent ie = glyph_extent('i');
    const uint8_t *ig = tarn_hud_glyph5x7('i');
    for (int i = 0; i < ie.width; i++)
        for (int k = 1; k < 7; k++)
            if (ig[ie.first + i] >> k & 1) t.indices[(48 + k) * TEX_W + 48 + i] = 1;
    g_tex = tarn_gfx_upload_texture(gfx, &t);
    tarn_texture_free(&t);
    // After a failed upload the owner stays 0 and the id 0, so the next call tries again.
    g_owner = g_tex ? serial : 0;
    return g_tex;
}

void tarn_ui_font_free(tarn_gfx *gfx) {
    // The texture is released only through the front that owns it; with another front or a null
    // one the id is merely forgotten.
    if (g_tex && gfx && g_owner == tarn_gfx_serial(gfx)) tarn_gfx_free_texture(gfx, g_tex);
    g_tex = 0;
    g_owner = 0;
}

int tarn_ui_text_width(const char *text) {
    if (!text || !text[0]) return 0;
    // The size 9 must stay the same as in tarn_ui_text, or CJK text would be measured differently
    // from how it is drawn.
    if (tarn_text_is_cjk(text)) return tarn_font_text_width(nullptr, TARN_FACE_JAPANESE, text, 9);
    return latin_width(text);
}

int tarn_ui_text(tarn_gfx *gfx, int x, int y, const char *text, uint32_t colour) {
    // A null text draws nothing but still builds the texture, so a caller can prepare the font
    // ahead of the first real text.
    if (!text) {
        tarn_ui_font_texture(gfx);
        return 0;
    }
    if (tarn_text_is_cjk(text)) {
        int w = tarn_ui_text_width(text);
        tarn_text_log_edge(text, x, x + w, tarn_gfx_width(gfx));
        tarn_font_text_draw(gfx, TARN_FACE_JAPANESE, text, (float)x, (float)(y - 1), 9, colour, TARN_NO_OUTLINE);
        return w;
    }
    tarn_texture_id tex = tarn_ui_font_texture(gfx);
    // Without a texture nothing is drawn and the width is reported as 0.
    if (!tex) return 0;
    tarn_text_log_edge(text, x, x + tarn_ui_text_width(text), tarn_gfx_width(gfx));
    int px = x;
    for (const char *s = text; *s;) {
        int len;
        mapped m = map_cp(utf8_at(s, &len));
        s += len;
        for (int i = 0; m.base[i]; i++) {
            int b = (unsigned char)m.base[i];
            extent e = glyph_extent(b);
            if (e.width) {
                // Cell 102 is column 6 of row 6, the pixel position (48, 48) where the dotless i
                // was stored.
                int cell = (i == 0 && m.dotless) ? 102 : b - 32;
                float u = (float)((cell % 16) * 8), v = (float)((cell / 16) * 8), w = (float)e.width;
                float v0 = m.upside ? v + 7 : v, v1 = m.upside ? v : v + 7;
                quad(gfx, tex, (float)px, (float)y, (float)px + w, (float)(y + 7), u, v0, u + w, v1, colour);
                if (i == 0 && m.mark >= 0) {
                    int first, last;
                    mark_span(m.mark, &first, &last);
                    // Centres the mark over the letter, rounding to the right: an acute of width 2
                    // over a letter of width 5 is moved by (5 - 2 + 1) / 2 = 2.
                    int mw = last - first + 1, t = (e.width - mw + 1) / 2;
                    // The cedilla hangs below the glyph. Over a capital the mark sits in the two
                    // rows above y, so such text reaches 2 pixels higher than y; small letters
                    // have those two rows free inside their own box.
                    int top = m.mark == 5 ? y + 7 : (b >= 'A' && b <= 'Z') ? y - 2 : y;
                    float mu = (float)(m.mark * 8);
                    quad(gfx, tex, (float)(px + t), (float)top, (float)(px + t + mw), (float)(top + 2), mu, 48,
                         mu + (float)mw, 50, colour);
                }
            }
            // The advance is added for blank glyphs too, otherwise spaces would vanish.
            px += advance(b);
        }
    }
    return px > x ? px - x - 1 : 0;
}

// Writes the text, or its shortened form, into out. A null text counts as empty, and with no
// usable buffer the answer is 0.
int tarn_ui_text_fit(const char *text, int room, char *out, int size) {
    if (!out || size <= 0) return 0;
    if (!text) text = "";
    copy_clipped(out, size, text);
    if (tarn_ui_text_width(out) <= room) return 0;
    char scratch[512];
    // Takes one character off the end per turn and measures again with the dots. With room 20, "Hi
    // Hi" is 22 wide; "Hi H..." is 27, and "Hi..." is 18 and is taken.
    for (;;) {
        size_t n = strlen(out);
        // Nothing is left to shorten, so the dots are written even if they are wider than the
        // room.
        if (n == 0) {
            copy_clipped(out, size, "...");
            tarn_text_log_cut(text, out, room);
            return 1;
        }
        while (n > 0 && ((unsigned char)out[n - 1] & 0xC0) == 0x80) n--;
        // The continuation bytes are gone by now, so this removes the lead byte and the character
        // goes as a whole. Spaces before the cut go next, to put the dots right after a word.
        if (n > 0) n--;
        while (n > 0 && out[n - 1] == ' ') n--;
        out[n] = 0;
        snprintf(scratch, sizeof scratch, "%s...", out);
        if (tarn_ui_text_width(scratch) <= room) break;
    }
    copy_clipped(out, size, scratch);
    tarn_text_log_cut(text, out, room);
    return 1;
}

static int fits(const char *p, size_t len, int room) {
    char buf[96];
    // The limit is also a storage rule for tarn_ui_text_wrap: a line accepted here, with its
    // terminator, fits a TARN_UI_LINE slot whatever the room.
    if (len > 94) return 0;
    memcpy(buf, p, len);
    buf[len] = 0;
    return tarn_ui_text_width(buf) <= room;
}

// Fills lines greedily word by word; a newline ends a line early. The caller's lines must hold
// count slots of TARN_UI_LINE bytes, and cut may be null.
int tarn_ui_text_wrap(const char *text, int room, char *lines, int count, int *cut) {
    if (cut) *cut = 0;
    if (!text || !lines) return 0;
    const char *p = text;
    while (*p == ' ') p++;
    if (!*p || count <= 0) return 0;
    int n = 0;
    while (*p && n < count) {
        // Bytes from p that are accepted for this line so far; it moves forward by whole words.
        size_t best = 0;
        const char *q = p;
        for (;;) {
            const char *r = q;
            while (*r == ' ') r++;
            const char *w = r;
            while (*w && *w != ' ' && *w != '\n') w++;
            // The whole stretch from p is measured, inner spaces included. An empty word means
            // that just a newline or the end follows.
            if (w == r || !fits(p, (size_t)(w - p), room)) break;
            best = (size_t)(w - p);
            q = w;
            if (*w == '\n' || !*w) break;
        }
        if (best == 0) {  // not even the first word fits: whole characters, at least one
            // A line that begins at a newline skips this loop with best at 0 and becomes an empty
            // slot, so blank lines are kept.
            while (p[best] && p[best] != '\n') {
                size_t e = best + 1;
                while (p[e] && ((unsigned char)p[e] & 0xC0) == 0x80) e++;
                // The first character is taken without a test; otherwise a room narrower than one
                // character would make no progress.
                if (best > 0 && !fits(p, e, room)) break;
                best = e;
            }
        }
        char *slot = lines + (size_t)n * TARN_UI_LINE;
        memcpy(slot, p, best);
        slot[best] = 0;
        n++;
        p += best;
        // One newline is consumed per line, so a second one in a row starts a blank line.
        if (*p == '\n') p++;
        while (*p == ' ') p++;
    }
    if (*p) {
        // The last slot is both part of the input and the place for the result, so the two are
        // joined in a separate buffer before fitting.
        char join[192];
        snprintf(join, sizeof join, "%s %s", lines + (size_t)(n - 1) * TARN_UI_LINE, p);
        tarn_ui_text_fit(join, room, lines + (size_t)(n - 1) * TARN_UI_LINE, TARN_UI_LINE);
        if (cut) *cut = 1;
    }
    return n;
}

void tarn_text_log_cut(const char *text, const char *shown, int room) {
    if (!text || !shown || strcmp(text, shown) == 0) return;
    // Counting comes before the log filter: repeated cuts of one text raise the count but are
    // logged once while the set has room.
    g_cuts++;
    snprintf(g_cut_last, sizeof g_cut_last, "%s", text);
    if (log_first(text)) tarn_log_at(TARN_LOG_INFO, "text: cut \"%s\" to \"%s\" (room %d px)\n", text, shown, room);
}

void tarn_text_log_edge(const char *text, int x0, int x1, int frame_width) {
    // Ending exactly at the frame width still counts as inside.
    if (!text || (x0 >= 0 && x1 <= frame_width)) return;
    // Cuts and edge reports share one set of seen texts, so a text already logged as cut is not
    // logged again here.
    if (log_first(text))
        tarn_log_at(TARN_LOG_INFO, "text: \"%s\" at x %d..%d, the frame 0..%d\n", text, x0, x1, frame_width);
}

int tarn_text_cuts(char *out, int size) {
    if (out && size > 0) snprintf(out, (size_t)size, "%s", g_cut_last);
    return g_cuts;
}

void tarn_text_cuts_reset(void) {
    // Clears the counters but leaves the memory of logged texts alone.
    g_cuts = 0;
    g_cut_last[0] = 0;
}

void tarn_text_log_reset(void) {
    g_once.on = -1;
    g_once.n = 0;
}

// Indexed by character - 32. The slot for '~' holds a right arrow, so a tilde in a text is drawn
// as that arrow.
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

// The substitution keeps the index within 0..95. The pointer leads into a static table and stays
// valid.
const uint8_t *tarn_hud_glyph5x7(int character) {
    if (character < 32 || character > 127) character = '?';
    return GLYPHS[character - 32];
}

namespace {

// The glyphs at a whole scale (below 1 as 1), 6 x scale units a character, each lit run of a
// column one flat quad.
void text_scaled(tarn_gfx *gfx, int x, int y, const char *text, int scale, uint32_t colour) {
    if (!gfx || !text) return;
    if (scale < 1) scale = 1;
    int x0 = x;
    // Works on bytes, not code points, so a two-byte accented letter is drawn as two '?'. The
    // pitch is fixed, unlike the proportional spacing of tarn_ui_text.
    for (const unsigned char *s = (const unsigned char *)text; *s; s++, x += 6 * scale) {
        const uint8_t *g = tarn_hud_glyph5x7(*s);
        // One quad per vertical run of lit rows in each column.
        for (int c = 0; c < 5; c++)
            for (int row = 0; row < 7;) {
                if (!((g[c] >> row) & 1)) {
                    row++;
                    continue;
                }
                int top = row;
                while (row < 7 && ((g[c] >> row) & 1)) row++;
                // Merging a run saves quads. At scale 2, rows 2 to 4 become one rectangle at y +
                // 4, 2 wide and 6 high.
                tarn_shape_rect(gfx, (float)(x + scale * c), (float)(y + scale * top), (float)scale,
                                (float)(scale * (row - top)), colour, 0);
            }
    }
    tarn_text_log_edge(text, x0, x - 1, tarn_gfx_width(gfx));
}

}  // namespace

void tarn_hud_text(tarn_gfx *gfx, int x, int y, const char *text, uint32_t colour) {
    if (!gfx || !text) return;
    if (tarn_text_is_cjk(text)) {
        tarn_font_text_draw(gfx, TARN_FACE_JAPANESE, text, (float)x, (float)(y - 1), 8, colour, 0x000000);
        return;
    }
    // This path draws flat rectangles and does not touch the font texture, so it does not depend
    // on an upload.
    text_scaled(gfx, x, y, text, 1, colour);
}

