// The front-end tables of one language as the front-end overlays' code builds them (the menus'
// fonts, the credits' glyphs, the Duriv Ivod screen's moves, presets, labels and camera, the
// option pages' sprites and texts in every state), and their file "frontend.bdat" in the language
// directory, which the content loader reads back into the content's front-end block.
#pragma once
#include <cstddef>
#include <cstdint>

enum {
    TARN_FE_TABLE_PRIMS = 32768,
    TARN_FE_TABLE_TEXTS = 2048,
    TARN_FE_MOVES = 66,
    TARN_FE_SFX = 37,
    TARN_FE_TRACKS = 12,
};

struct tarn_fe_prim {
    int16_t x, y, w, h;
    uint16_t u0, v0, u1, v1;  // u1 and v1 exclusive
    uint8_t material, row, text_material;
};

struct tarn_fe_text {
    int16_t x, y;
    char text[32];
    uint8_t font, palette;
};

struct tarn_fe_state {
    uint16_t first_prim, prims, first_text, texts;
};

struct tarn_fe_tables {
    uint8_t loaded;
    uint8_t font_cells[4];
    int16_t face_u[4], face_v[4], face_row[4];
    uint8_t font_glyphs[4][160][3];  // u, v, w from code 0x20
    uint8_t credit_glyphs[96][4];    // u, v, w, h from code 0x20
    int8_t credit_emblems[45][2];    // dx, dy of the extra codes 0xb1..0xdd
    char move_names[TARN_FE_MOVES][32];
    uint8_t moves[TARN_FE_MOVES];
    uint8_t beats[TARN_FE_MOVES];
    uint8_t presets[8];
    char view_labels[12][32];
    int16_t x_label, x_display, x_cross, x_onoff, x_onoff_free;
    int16_t camera[10];
    tarn_fe_prim prims[TARN_FE_TABLE_PRIMS];
    tarn_fe_text texts[TARN_FE_TABLE_TEXTS];
    int32_t prim_count, text_count;
    tarn_fe_state page0[4], page1[32], page2[18];
    tarn_fe_prim tests[TARN_FE_TRACKS][2];
    uint8_t test_counts[TARN_FE_TRACKS];
    uint8_t test_xa[TARN_FE_TRACKS];
    tarn_fe_text sfx[TARN_FE_SFX];
    uint8_t options;  // the option pages were extracted
};

// Writes the tables as path ("w", one pass). 1 when the file closed without error; *left_out
// (when given) counts the texts that held a double quote or a byte below 0x20, written with each
// quote as an apostrophe and each such byte as a blank.
int tarn_fe_write(const char *path, const tarn_fe_tables *tables, int *left_out);
