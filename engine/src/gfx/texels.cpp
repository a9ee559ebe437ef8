// Texel summaries. The cell arrays are sized by the cell grid they were built for; a query or an
// update for another grid is answered 7 or rebuilds from scratch, so a caller's sizes can never
// index past them. The shared counter is the back end's: every change of any summary takes its
// next value, so a remembered answer (the memo) misses once its texture's summaries change.
#include "gfx/texels.h"

#include "util/core.h"

#include <cstring>

namespace {

// Both counters run for the whole process and are never reset here. A query that can't go in the
// memo counts as a miss too, so hits plus misses is the number of calls to tarn_texels_memo_of.
uint64_t g_memo_hits = 0, g_memo_misses = 0;

// Divides by 4 rounding up, so a partial last cell still counts: 4 texels give 1 cell, 5 give 2.
// The sum is made in 64 bits so that a size near the int32_t limit doesn't overflow.
int32_t cells_of(int32_t n) { return (int32_t)(((int64_t)n + 3) / 4); }

uint8_t alpha_class(uint8_t a) {
    if (a == 0) return TARN_TEXELS_CLEAR;
    return a == 254 ? TARN_TEXELS_FLAGGED : TARN_TEXELS_OPAQUE;
}

// The transparent and flagged sets of one palette row (8 words: 4 transparent, 4 flagged).
void row_masks(const uint16_t *colours, uint64_t *out) {
    memset(out, 0, 64);
    for (int e = 0; e < TARN_PALETTE_COLOURS; e++) {
        uint16_t c = colours[e];
        // Entry e lives in word e / 64 at bit e % 64: entry 70 is bit 6 of word 1, and of word 5
        // for the flagged set.
        uint64_t bit = 1ull << (e & 63);
        if (c == 0) out[e >> 6] |= bit;
        // A colour of 0 has no bit 15, so the two sets never share an entry. An entry in neither
        // set is opaque, which is how the callers derive that class without a third set.
        if (c & 0x8000) out[4 + (e >> 6)] |= bit;
    }
}

// Rows whose masks can be made: the asked count, held to the palettes the texture has.
int32_t usable_rows(const tarn_texture *t, int32_t rows) {
    if (!t || t->kind != TARN_TEXTURE_INDEXED || !t->palettes || rows < 1) return 0;
    return rows < (int32_t)t->palette_count ? rows : (int32_t)t->palette_count;
}

// The caller owns the result and frees it with tarn_free. Null means the allocation failed; rows
// must be at least 1, as usable_rows ensures for the callers here.
uint64_t *build_masks(const tarn_texture *t, int32_t rows) {
    uint64_t *m = (uint64_t *)tarn_alloc((size_t)rows * 64);
    if (!m) return nullptr;
    for (int32_t r = 0; r < rows; r++) row_masks(t->palettes + (size_t)r * TARN_PALETTE_COLOURS, m + (size_t)r * 8);
    return m;
}

// Steps the shared counter as unsigned, so it wraps rather than overflowing, and stamps the
// summary with the new value. Without a counter, gen stays as it was.
void take_gen(tarn_texels *x, int32_t *counter) {
    if (!counter) return;
    *counter = (int32_t)((uint32_t)*counter + 1u);
    x->gen = (uint32_t)*counter;
}

// Leaves mode, masks and gen alone. With both arrays null, queries answer 7 and the next
// tarn_texels_cells builds the whole grid again.
void drop_cells(tarn_texels *x) {
    tarn_free(x->cells);
    tarn_free(x->row_classes);
    x->cells = nullptr;
    x->row_classes = nullptr;
    x->row_count = 0;
}

// A cell rectangle [cx0, cx1) x [cy0, cy1) of a texture of w x h texels.
struct cell_rect {
    int32_t cx0, cy0, cx1, cy1;
};

// Tells whether an index of 16 or more occurs in the rectangle, which a 16-bit set can't hold.
// Each row's indices are ORed together and the high four bits tested once: 3 | 12 gives 15 and
// passes, while a single 16 sets bit 4.
bool any_wide_index(const tarn_texture *t, int32_t w, const cell_rect &r, int32_t h) {
    int32_t x0 = r.cx0 * 4, x1 = r.cx1 * 4 < w ? r.cx1 * 4 : w;
    int32_t y0 = r.cy0 * 4, y1 = r.cy1 * 4 < h ? r.cy1 * 4 : h;
    for (int32_t y = y0; y < y1; y++) {
        const uint8_t *row = t->indices + (size_t)y * t->width;
        uint8_t any = 0;
        for (int32_t x = x0; x < x1; x++) any |= row[x];
        if (any & 0xF0) return true;
    }
    return false;
}

// The value of every cell in the rectangle; true when any stored value changed.
bool fill_sets(tarn_texels *tx, const tarn_texture *t, int32_t w, int32_t h, const cell_rect &r) {
    bool direct = t->kind == TARN_TEXTURE_RGBA;
    bool changed = false;
    int32_t cw = tx->cells_w;
    for (int32_t cy = r.cy0; cy < r.cy1; cy++) {
        int32_t y0 = cy * 4, y1 = y0 + 4 < h ? y0 + 4 : h;
        for (int32_t cx = r.cx0; cx < r.cx1; cx++) {
            int32_t x0 = cx * 4, x1 = x0 + 4 < w ? x0 + 4 : w;
            uint32_t v = 0;
            for (int32_t y = y0; y < y1; y++) {
                if (direct) {
                    const uint8_t *row = t->pixels + ((size_t)y * t->width) * 4;
                    for (int32_t x = x0; x < x1; x++) v |= alpha_class(row[(size_t)x * 4 + 3]);
                } else {
                    const uint8_t *row = t->indices + (size_t)y * t->width;
                    // Indexed cells get one bit per index used: indices 0 and 3 give 0x0009.
                    // any_wide_index has already ruled out 16 and above in this rectangle, so the
                    // set fits the 16-bit slot.
                    for (int32_t x = x0; x < x1; x++) v |= 1u << (row[x] & 31);
                }
            }
            uint16_t nv = (uint16_t)v;
            uint16_t &slot = tx->cells[(size_t)cy * cw + cx];
            if (slot != nv) changed = true;
            slot = nv;
        }
    }
    return changed;
}

bool fill_row_classes(tarn_texels *tx, const tarn_texture *t, int32_t w, int32_t h, const cell_rect &r,
                      const uint64_t *masks, int32_t rows) {
    bool changed = false;
    size_t per_row = (size_t)tx->cells_w * tx->cells_h;
    for (int32_t cy = r.cy0; cy < r.cy1; cy++) {
        int32_t y0 = cy * 4, y1 = y0 + 4 < h ? y0 + 4 : h;
        for (int32_t cx = r.cx0; cx < r.cx1; cx++) {
            int32_t x0 = cx * 4, x1 = x0 + 4 < w ? x0 + 4 : w;
            // The cell's indices are gathered once into a 256-bit set and then tested against
            // every palette row, so the texels aren't read again for each row. Index 200 is bit 8
            // of used[3].
            uint64_t used[4] = {0, 0, 0, 0};
            for (int32_t y = y0; y < y1; y++) {
                const uint8_t *row = t->indices + (size_t)y * t->width;
                for (int32_t x = x0; x < x1; x++) used[row[x] >> 6] |= 1ull << (row[x] & 63);
            }
            size_t cell = (size_t)cy * tx->cells_w + cx;
            for (int32_t p = 0; p < rows; p++) {
                const uint64_t *m = masks + (size_t)p * 8;
                uint64_t clear = 0, flagged = 0, other = 0;
                for (int k = 0; k < 4; k++) {
                    clear |= used[k] & m[k];
                    flagged |= used[k] & m[4 + k];
                    // Indices used that are neither transparent nor flagged in this palette row,
                    // hence opaque.
                    other |= used[k] & ~(m[k] | m[4 + k]);
                }
                uint8_t v = (uint8_t)((clear ? TARN_TEXELS_CLEAR : 0) | (other ? TARN_TEXELS_OPAQUE : 0) |
                                      (flagged ? TARN_TEXELS_FLAGGED : 0));
                uint8_t &slot = tx->row_classes[(size_t)p * per_row + cell];
                if (slot != v) changed = true;
                slot = v;
            }
        }
    }
    return changed;
}

}  // namespace

// Replaces the stored masks and leaves the cell arrays untouched. If the new masks can't be
// allocated the old ones still go, since they may describe other colours; mask_rows becomes 0 and
// indexed queries answer 7 until a later call succeeds.
void tarn_texels_palette(tarn_texels *x, const tarn_texture *t, int32_t rows, int32_t *counter) {
    if (!x) return;
    int32_t n = usable_rows(t, rows);
    if (n < 1) return;
    uint64_t *m = build_masks(t, n);
    bool same = m && x->masks && x->mask_rows == n && memcmp(m, x->masks, (size_t)n * 64) == 0;
    tarn_free(x->masks);
    x->masks = m;
    x->mask_rows = m ? n : 0;
    if (!same) take_gen(x, counter);
}

// Compares the texture's palettes with the stored masks, so it must be asked before
// tarn_texels_palette replaces them. In mode 0 the cells hold indices, not colours, and no palette
// change can make them stale; in mode 1 the classes were worked out from the colours.
int tarn_texels_palette_keeps(const tarn_texels *x, const tarn_texture *t, int32_t rows) {
    if (!x || x->mode == 0) return 1;
    int32_t n = usable_rows(t, rows);
    if (!x->masks || n < 1 || x->mask_rows != n) return 1;
    uint64_t *m = build_masks(t, n);
    // A palette that couldn't be compared is treated as changed.
    if (!m) return 0;
    int same = memcmp(m, x->masks, (size_t)n * 64) == 0;
    tarn_free(m);
    return same;
}

// Indexed textures start in mode 0, with index sets. The first index of 16 or more drops those
// sets and falls through to the row classes of mode 1. From there only a build from scratch or
// tarn_texels_free goes back to mode 0. Direct colour uses the cells array whatever the mode.
void tarn_texels_cells(tarn_texels *x, const tarn_texture *t, int32_t width, int32_t height, int32_t rows,
                       int32_t rx, int32_t ry, int32_t rw, int32_t rh, int32_t *counter) {
    if (!x || !t || width < 1 || height < 1) return;
    if ((uint32_t)width > t->width || (uint32_t)height > t->height) return;
    bool direct = t->kind == TARN_TEXTURE_RGBA;
    if (direct ? !t->pixels : !t->indices) return;
    int32_t cw = cells_of(width), ch = cells_of(height);
    if ((x->cells || x->row_classes) && (x->cells_w != cw || x->cells_h != ch)) drop_cells(x);
    bool scratch = !x->cells && !x->row_classes;
    // With no earlier values to keep, the caller's rectangle is widened to the whole texture, and
    // mode 0 is tried afresh.
    if (scratch) {
        rx = ry = 0;
        rw = width;
        rh = height;
        if (!direct) x->mode = 0;
    }
    // The rectangle clipped to the texture and widened to whole cells.
    int64_t x0 = rx > 0 ? rx : 0, y0 = ry > 0 ? ry : 0;
    int64_t x1 = (int64_t)rx + rw < width ? (int64_t)rx + rw : width;
    int64_t y1 = (int64_t)ry + rh < height ? (int64_t)ry + rh : height;
    if (x1 <= x0 || y1 <= y0) return;
    // Start rounds down and end rounds up: texels 3 and 4 (x0 = 3, x1 = 5) touch cells 0 and 1,
    // giving [0, 2).
    cell_rect r = {(int32_t)(x0 / 4), (int32_t)(y0 / 4), (int32_t)((x1 + 3) / 4), (int32_t)((y1 + 3) / 4)};
    cell_rect whole = {0, 0, cw, ch};
    size_t ncells = (size_t)cw * ch;
    x->cells_w = cw;
    x->cells_h = ch;
    bool built = false;

    if (direct || x->mode == 0) {
        // Looking at the changed rectangle is enough, because the sets already stored for the
        // other cells came from indices below 16.
        if (!direct && any_wide_index(t, width, r, height)) {
            drop_cells(x);
            x->mode = 1;
        } else {
            if (!x->cells) {
                x->cells = (uint16_t *)tarn_calloc(ncells, 2);
                if (!x->cells) return;
                built = true;
                // A new array holds only zeros, so every cell must be filled, not just the changed
                // ones.
                r = whole;
            }
            bool changed = fill_sets(x, t, width, height, r);
            if (changed || built) take_gen(x, counter);
            return;
        }
    }
    int32_t n = usable_rows(t, rows);
    if (n < 1) return;
    // The array has one block of cells per palette row, so another row count needs a new array.
    if (x->row_classes && x->row_count != n) drop_cells(x);
    if (!x->row_classes) {
        x->row_classes = (uint8_t *)tarn_calloc(ncells * (size_t)n, 1);
        if (!x->row_classes) return;
        x->row_count = n;
        built = true;
        r = whole;
    }
    uint64_t *masks = build_masks(t, n);
    if (!masks) {
        // The old classes may no longer match the texels, so they are dropped; the new gen keeps
        // the memo from repeating answers drawn from them.
        drop_cells(x);
        take_gen(x, counter);
        return;
    }
    bool changed = fill_row_classes(x, t, width, height, r, masks, n);
    tarn_free(masks);
    if (changed || built) take_gen(x, counter);
}

uint8_t tarn_texels_of(const tarn_texels *x, int32_t kind, int32_t width, int32_t height, int32_t rows, int32_t row,
                       int32_t umin, int32_t vmin, int32_t umax, int32_t vmax) {
    if (!x || kind == 0 || width < 1 || height < 1) return TARN_TEXELS_ALL;
    bool sets = kind == 2 || x->mode == 0;
    if (sets ? !x->cells : !x->row_classes) return TARN_TEXELS_ALL;
    int32_t cw = cells_of(width), ch = cells_of(height);
    if (cw != x->cells_w || ch != x->cells_h) return TARN_TEXELS_ALL;
    // An empty, reversed or out-of-range rectangle is answered for the whole texture, which covers
    // whatever texels it could reach.
    if (umax < umin || vmax < vmin || umin < 0 || vmin < 0 || umax >= width || vmax >= height) {
        umin = vmin = 0;
        umax = width - 1;
        vmax = height - 1;
    }
    // Whole cells are read, so the answer may hold classes from neighbouring texels but doesn't
    // miss one: u from 5 to 6 reads cell 1, texels 4 to 7.
    int32_t cx0 = umin / 4, cx1 = umax / 4, cy0 = vmin / 4, cy1 = vmax / 4;
    if (kind == 2) {
        uint32_t u = 0;
        for (int32_t cy = cy0; cy <= cy1; cy++)
            for (int32_t cx = cx0; cx <= cx1; cx++) u |= x->cells[(size_t)cy * cw + cx];
        return (uint8_t)(u & TARN_TEXELS_ALL);
    }
    // Both indexed modes need the stored masks, so an indexed texture answers 7 until
    // tarn_texels_palette has run for this row.
    if (row < 0 || row >= rows || row >= x->mask_rows || !x->masks) return TARN_TEXELS_ALL;
    if (x->mode == 0) {
        uint32_t u = 0;
        for (int32_t cy = cy0; cy <= cy1; cy++)
            for (int32_t cx = cx0; cx <= cx1; cx++) u |= x->cells[(size_t)cy * cw + cx];
        // Indices here are below 16, so only the first word of each set matters. With u = 0x0009
        // and only entry 0 transparent, bit 0 gives CLEAR and bit 3 gives OPAQUE, together 3.
        uint64_t clear = x->masks[(size_t)row * 8], flagged = x->masks[(size_t)row * 8 + 4];
        uint8_t c = 0;
        if (u & flagged) c |= TARN_TEXELS_FLAGGED;
        if (u & clear) c |= TARN_TEXELS_CLEAR;
        if (u & ~(clear | flagged) & 0xFFFF) c |= TARN_TEXELS_OPAQUE;
        return c;
    }
    if (row >= x->row_count) return TARN_TEXELS_ALL;
    const uint8_t *rc = x->row_classes + (size_t)row * cw * ch;
    uint8_t c = 0;
    for (int32_t cy = cy0; cy <= cy1; cy++)
        for (int32_t cx = cx0; cx <= cx1; cx++) c |= rc[(size_t)cy * cw + cx];
    return c;
}

uint8_t tarn_texels_memo_of(tarn_texel_memo *memo, int32_t id, const tarn_texels *x, int32_t kind, int32_t width,
                            int32_t height, int32_t rows, int32_t row, int32_t umin, int32_t vmin, int32_t umax,
                            int32_t vmax) {
    auto s16 = [](int32_t v) { return v >= -0x8000 && v <= 0x7fff; };
    auto u16 = [](int32_t v) { return v >= 0 && v <= 0xffff; };
    // The slots store these values in 16 and 8 bits. One that doesn't fit would be cut short and
    // could later match a different query, so such a query goes straight to the summaries.
    if (!memo || !x || !s16(umin) || !s16(vmin) || !s16(umax) || !s16(vmax) || !u16(width) || !u16(height) ||
        !u16(rows) || !u16(row) || kind < 0 || kind >= 256) {
        g_memo_misses++;
        return tarn_texels_of(x, kind, width, height, rows, row, umin, vmin, umax, vmax);
    }
    uint32_t lo = (uint32_t)vmin << 16 | ((uint32_t)umin & 0xffff);
    uint32_t hi = (uint32_t)vmax << 16 | ((uint32_t)umax & 0xffff);
    // Bits 16 to 23 of the hash pick the one slot a query may use; a later query landing there
    // overwrites it. The hash leaves out gen, the sizes and kind, so the comparison below checks
    // every field in full.
    uint32_t h = (uint32_t)id * 0x3779B1u ^ (uint32_t)row * 0xEBCA6Bu ^ lo * 0xB2AE35u ^ hi * 0xD4EB2Fu;
    tarn_texel_memo &m = memo[(h >> 16) & 255];
    if (m.id == id && m.gen == x->gen && m.umin == umin && m.vmin == vmin && m.umax == umax && m.vmax == vmax &&
        m.row == row && m.width == width && m.height == height && m.rows == rows && m.kind == kind) {
        g_memo_hits++;
        return m.classes;
    }
    g_memo_misses++;
    uint8_t c = tarn_texels_of(x, kind, width, height, rows, row, umin, vmin, umax, vmax);
    m.id = id;
    m.gen = x->gen;
    m.umin = (int16_t)umin;
    m.vmin = (int16_t)vmin;
    m.umax = (int16_t)umax;
    m.vmax = (int16_t)vmax;
    m.row = (uint16_t)row;
    m.width = (uint16_t)width;
    m.height = (uint16_t)height;
    m.rows = (uint16_t)rows;
    m.kind = (uint8_t)kind;
    m.classes = c;
    return c;
}

void tarn_texels_memo_counts(uint64_t *hits, uint64_t *misses) {
    if (hits) *hits = g_memo_hits;
    if (misses) *misses = g_memo_misses;
}

void tarn_texels_free(tarn_texels *x) {
    if (!x) return;
    tarn_free(x->cells);
    tarn_free(x->row_classes);
    tarn_free(x->masks);
    // gen survives the clearing, so a reused summary doesn't fall back to 0 and match older memo
    // entries. The structure itself stays the caller's.
    uint32_t gen = x->gen;
    memset(x, 0, sizeof *x);
    x->gen = gen;
}
