// Texel summaries: what the texels under an element contain, answered without looking at them.
// Each texture a GPU back end holds keeps, per palette row, the sets of transparent and flagged
// entries, and per 4 x 4 cell of texels either the palette indices used (indices below 16), the
// texel classes per palette row (larger indices), or the classes themselves (direct colour). A
// query unions the cells under a texel rectangle with the row it uses; a 256-slot memo in the GPU
// frame answers repeated questions. Every failure answers 7 (all classes), the safe answer.
// Main thread only.
#pragma once
#include <cstdint>

#include "format/texture.h"

// Texel classes: a 3-bit set.
enum : uint8_t {
    TARN_TEXELS_CLEAR = 1,    // transparent (colour 0x0000, alpha 0)
    TARN_TEXELS_OPAQUE = 2,   // any other colour without bit 15 (alpha neither 0 nor 254)
    TARN_TEXELS_FLAGGED = 4,  // colour with bit 15 (0x8000 included; alpha 254)
    TARN_TEXELS_ALL = 7,
};

struct tarn_texels {
    uint8_t mode;          // 0: cells holds sets; 1: row_classes holds classes per palette row
    uint16_t *cells;       // one per 4 x 4 cell, row-major
    uint8_t *row_classes;  // palette rows x cells, by row, then cell row, then cell column
    int32_t row_count;     // rows row_classes was built for
    int32_t mask_rows;     // rows masks covers
    uint64_t *masks;       // per row: 4 words of transparent entries, then 4 words of flagged ones
    uint32_t gen;          // the shared counter's value after the latest change
    int32_t cells_w, cells_h;  // the cell grid the arrays were built for
};

struct tarn_texel_memo {
    int32_t id;
    uint32_t gen;
    int16_t umin, vmin, umax, vmax;
    uint16_t row, width, height, rows;
    uint8_t kind;
    uint8_t classes;
};

enum { TARN_TEXEL_MEMO_SLOTS = 256 };

// Rebuilds the palette masks for `rows` rows; a new gen when they differ from the stored ones.
void tarn_texels_palette(tarn_texels *texels, const tarn_texture *texture, int32_t rows, int32_t *counter);
// 1 when a new palette leaves the summaries valid (see the module's notes on mode 1).
int tarn_texels_palette_keeps(const tarn_texels *texels, const tarn_texture *texture, int32_t rows);
// Brings the cell summaries up to date for the changed rectangle (all of it when none exist).
void tarn_texels_cells(tarn_texels *texels, const tarn_texture *texture, int32_t width, int32_t height, int32_t rows,
                       int32_t x, int32_t y, int32_t w, int32_t h, int32_t *counter);
// The classes under the texel rectangle for palette row `row`. Kind: 0 none, 1 indexed, 2 direct.
uint8_t tarn_texels_of(const tarn_texels *texels, int32_t kind, int32_t width, int32_t height, int32_t rows,
                       int32_t row, int32_t umin, int32_t vmin, int32_t umax, int32_t vmax);
uint8_t tarn_texels_memo_of(tarn_texel_memo *memo, int32_t id, const tarn_texels *texels, int32_t kind, int32_t width,
                            int32_t height, int32_t rows, int32_t row, int32_t umin, int32_t vmin, int32_t umax,
                            int32_t vmax);
// Memo answers since the process began: hits and queries that reached the summaries.
void tarn_texels_memo_counts(uint64_t *hits, uint64_t *misses);
// Frees the arrays and clears every field but gen.
void tarn_texels_free(tarn_texels *texels);
