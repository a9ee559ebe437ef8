// The art font as the front end uses it: the description and picture pair the content extraction
// wrote (or a user's "-custom" pair) is read back into an atlas, or, when no pair loads, the font is
// cut from the disc by extract/art_font_cut.h; either atlas is uploaded and the width queries read
// the record.
//
// Description files and pictures are the user's to edit: every number is read with strtol and
// checked, and nothing read from them indexes a table unchecked.
#include "ui/art_font.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "pack/png.h"
#include "util/core.h"
#include "util/dirs.h"

namespace {

// Turns a font's description text and its picture into an indexed atlas plus a glyph record, and
// answers width and coverage questions from that record. Loading picks one base path, parses the
// text line by line, then maps each opaque pixel to the nearest of four palette colours. Building
// takes the atlas from the cutter instead. Both ways end in the same upload, which frees the
// memory copy and leaves just a texture id in the record. The queries read the record alone, so
// they work without a texture.
const char *const NAMES[3] = {"header", "row", "font"};

void clear_font(tarn_art_font *font) { memset(font, 0, sizeof *font); }

const tarn_art_glyph *glyph_of(const tarn_art_font *font, unsigned char c) {
    const tarn_art_glyph *g = &font->glyphs[c & 0x7F];
    return g->present ? g : nullptr;
}

// A word of the statement at the line's start, followed by a blank or the end.
bool keyword(const char *&p, const char *word) {
    // The character after the word must end it, so "heights" is not taken for "height". The cursor
    // moves on a match alone, which lets the chain in parse_line try each word from the same
    // place.
    size_t n = strlen(word);
    if (strncmp(p, word, n) != 0 || (p[n] && p[n] != ' ' && p[n] != '\t')) return false;
    p += n;
    return true;
}

// Reads one number in lo..hi, both ends included, and moves the cursor past it so that calls can
// be chained along a line. On failure the cursor and the output stay as they were. strtol itself
// skips the blanks in front.
bool number(const char *&p, int base, long lo, long hi, long *out) {
    char *end;
    // strtol sets errno on overflow but does not clear it on success, so an old ERANGE would
    // otherwise reject a good number.
    errno = 0;
    long v = strtol(p, &end, base);
    if (end == p || errno == ERANGE || v < lo || v > hi) return false;
    p = end;
    *out = v;
    return true;
}

// What the text file gives beyond the glyphs. The zero defaults matter: load_pair refuses a height
// or row count still at 0, so a file without those lines does not load.
struct description {
    long height = 0, overlap = 0, space = 0, png_row;
    int rows = 0;
    uint16_t palette[16][5] = {};
};

// Applies one line to the description or the glyph table. An unknown word or a bad number leaves
// the earlier values alone, and when a line is repeated the last good one wins.
void parse_line(const char *line, description *d, tarn_art_font *font) {
    const char *p = line;
    long v[6];
    if (keyword(p, "height")) {
        if (number(p, 10, INT_MIN, INT_MAX, v)) d->height = v[0];
    } else if (keyword(p, "overlap")) {
        if (number(p, 10, INT_MIN, INT_MAX, v)) d->overlap = v[0];
    } else if (keyword(p, "space")) {
        if (number(p, 10, INT_MIN, INT_MAX, v)) d->space = v[0];
    } else if (keyword(p, "png_row")) {
        if (number(p, 10, INT_MIN, INT_MAX, v)) d->png_row = v[0];
    } else if (keyword(p, "palette")) {
        // A row outside 0..15 is ignored, a negative one included: it would index before the rows.
        if (!number(p, 10, INT_MIN, INT_MAX, v) || v[0] < 0 || v[0] > 15) return;
        // All five colours are parsed before the first is stored, so a broken line cannot leave a
        // half-written row.
        for (int e = 0; e < 5; e++)
            if (!number(p, 16, 0, 0xFFFF, &v[1 + e])) return;
        for (int e = 0; e < 5; e++) d->palette[v[0]][e] = (uint16_t)v[1 + e];
        // The count is the highest row seen plus one, not the number of lines: a lone row 3 gives
        // 4 rows, with rows 0 to 2 all zero.
        d->rows = std::max(d->rows, (int)v[0] + 1);
    } else if (keyword(p, "glyph")) {
        while (*p == ' ' || *p == '\t') p++;
        // The character is taken raw before any number is read, so a digit can be described too:
        // "glyph 5 10 20 8 12" sets the glyph of '5'. A space cannot, since blanks are skipped;
        // load_pair adds it.
        int c = (unsigned char)*p;
        if (c < 33 || c > 126) return;
        p++;
        for (int k = 0; k < 4; k++)
            if (!number(p, 10, 0, 0xFFFF, &v[k])) return;
        font->glyphs[c] = {(uint16_t)v[0], (uint16_t)v[1], (uint16_t)v[2], (uint16_t)v[3], 1, TARN_ART_MADE, 0, 0};
    }
}

bool readable(const std::string &path) {
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) return false;
    fclose(f);
    return true;
}

// Fills the record and a texture in memory; the caller uploads or frees the texture. Both outputs
// are zeroed before the first return, so the caller may free the texture after any failure.
bool load_pair(tarn_art_font *font, tarn_texture *out, const char *content_dir, int type) {
    clear_font(font);
    memset(out, 0, sizeof *out);
    if (type < TARN_ART_HEADER || type > TARN_ART_FONT) return false;
    const char *name = NAMES[type];
    std::string dir = content_dir ? content_dir : ".";
    std::string custom = std::string(tarn_config_dir()) + "fonts/" + name + "-custom";
    std::string base;
    // The description alone decides which pair is used. A custom text without its picture makes
    // the load fail; it does not fall back to the standard pair.
    if (readable(custom + ".txt"))
        base = custom;
    else if (readable(dir + "/fonts/" + name + "-custom.txt"))
        base = dir + "/fonts/" + name + "-custom";
    else
        base = dir + "/fonts/" + name;

    tarn_blob text{};
    if (!blob_read_file(&text, (base + ".txt").c_str())) return false;
    description d;
    // The palette row the picture was painted with, unless the text names another. A row font that
    // keeps the default 7 needs at least 8 palette rows to pass the check below.
    d.png_row = type == TARN_ART_ROW ? 7 : 1;
    // Lines as a 256-byte line buffer reads them: a longer line goes on as the next one.
    for (uint64_t at = 0; at < text.length;) {
        char line[256];
        size_t n = 0;
        while (at < text.length && n < sizeof line - 1) {
            char c = text.data[at++];
            if (c == '\n') break;
            line[n++] = c;
        }
        while (n && (line[n - 1] == '\r')) n--;
        line[n] = 0;
        parse_line(line, &d, font);
    }
    blob_free(&text);
    if (d.rows == 0 || d.png_row < 0 || d.png_row >= d.rows || d.height <= 0) return false;

    tarn_blob png{};
    if (!blob_read_file(&png, (base + ".png").c_str())) return false;
    tarn_image img{};
    int ok = tarn_png_decode((const uint8_t *)png.data, (size_t)png.length, &img);
    blob_free(&png);
    if (!ok) return false;
    // The pixel loop steps by 4 bytes and reads alpha from the fourth, so other layouts are
    // refused.
    if (img.channels != 4 || !img.width || !img.height) {
        tarn_free(img.pixels);
        return false;
    }
    size_t count = (size_t)img.width * img.height;
    out->width = img.width;
    out->height = img.height;
    out->kind = TARN_TEXTURE_INDEXED;
    // Zeroed memory is needed here: the loop below skips transparent pixels and relies on their
    // index already being 0.
    out->indices = (uint8_t *)tarn_calloc(count, 1);
    out->palettes = (uint16_t *)tarn_calloc((size_t)d.rows * TARN_PALETTE_COLOURS, 2);
    if (!out->indices || !out->palettes) {
        tarn_free(img.pixels);
        tarn_texture_free(out);
        return false;
    }
    out->palette_count = (uint32_t)d.rows;
    // Rows lie TARN_PALETTE_COLOURS entries apart, but just the first five of each are filled; the
    // rest stay 0.
    for (int r = 0; r < d.rows; r++) memcpy(out->palettes + r * TARN_PALETTE_COLOURS, d.palette[r], sizeof d.palette[r]);
    int ref[5][3];
    // Entry 0 is left out because index 0 is kept for transparent pixels.
    for (int e = 1; e <= 4; e++) tarn_art_font_rgb(d.palette[d.png_row][e], ref[e]);
    for (size_t i = 0; i < count; i++) {
        const uint8_t *px = img.pixels + i * 4;
        if (px[3] < 128) continue;
        int best = 1, best_d = INT_MAX;
        for (int e = 1; e <= 4; e++) {
            int dr = px[0] - ref[e][0], dg = px[1] - ref[e][1], db = px[2] - ref[e][2];
            int dist = dr * dr + dg * dg + db * db;
            // The strict comparison gives a tie to the lower entry, so equal colours in the
            // palette map the same way each time.
            if (dist < best_d) best = e, best_d = dist;
        }
        out->indices[i] = (uint8_t)best;
    }
    tarn_free(img.pixels);
    font->height = (int32_t)d.height;
    font->overlap = (int32_t)d.overlap;
    font->space = (int32_t)d.space;
    // Gives the space a present glyph so that tarn_art_font_covers accepts texts of several words.
    // Its width of 0 is not used: the width query takes font->space.
    font->glyphs[(unsigned char)' '] = {0, 0, 0, 0, 1, TARN_ART_MADE, 0, 0};
    font->words_cut = -1;
    return true;
}

// Consumes the atlas: its memory is freed whether or not there is a gfx to upload to. Without one
// the id is 0.
tarn_texture_id upload(tarn_gfx *gfx, tarn_texture *atlas) {
    tarn_texture_id id = gfx ? tarn_gfx_upload_texture(gfx, atlas) : 0;
    tarn_texture_free(atlas);
    return id;
}

}  // namespace

int tarn_art_font_build(tarn_art_font *font, tarn_assets *assets, tarn_gfx *gfx, int type) {
    if (!font) return 0;
    tarn_texture atlas;
    bool ok = tarn_art_font_cut(font, &atlas, assets, type) != 0;
    if (!ok) {
        tarn_texture_free(&atlas);
        return 0;
    }
    font->tex = upload(gfx, &atlas);
    return 1;
}

int tarn_art_font_load(tarn_art_font *font, tarn_gfx *gfx, const char *content_dir, int type) {
    if (!font) return 0;
    tarn_texture picture;
    if (!load_pair(font, &picture, content_dir, type)) {
        tarn_texture_free(&picture);
        return 0;
    }
    font->tex = upload(gfx, &picture);
    return 1;
}

void tarn_art_font_free(tarn_art_font *font, tarn_gfx *gfx) {
    if (!font) return;
    if (gfx && font->tex) tarn_gfx_free_texture(gfx, font->tex);
    // The glyph record is kept, so widths can still be asked after the texture is gone.
    font->tex = 0;
}

int tarn_art_font_covers(const tarn_art_font *font, const char *text) {
    if (!font || !text || !*text) return 0;
    // The range test must stay in front of the lookup, as it keeps the index below 128.
    for (const unsigned char *s = (const unsigned char *)text; *s; s++)
        if (*s >= 128 || !font->glyphs[*s].present) return 0;
    return 1;
}

// The overlap is taken off when something follows a letter, not after a space. With overlap 2,
// space 6 and letters 10 and 12 wide, "AB" gives 10 + 12 - 2 = 20 and "A B" gives 10 + (6 - 2) +
// 12 = 26.
int tarn_art_font_width(const tarn_art_font *font, const char *text) {
    if (!font || !text) return 0;
    int w = 0;
    bool letter = false;
    for (const unsigned char *s = (const unsigned char *)text; *s; s++) {
        if (*s == ' ') {
            w += font->space - (letter ? font->overlap : 0);
            letter = false;
        } else if (const tarn_art_glyph *g = glyph_of(font, *s)) {
            w += g->w - (letter ? font->overlap : 0);
            letter = true;
        }
    }
    return w;
}
