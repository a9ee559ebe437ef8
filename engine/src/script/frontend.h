// The front-end block of the content: the menus' fonts, the credits' glyphs, the Duriv Ivod's move
// list, labels and camera, and the option pages' sprites, texts and states, read from a language's
// "frontend.bdat"; and the built-in Duriv Ivod tables for a block without the file. Every table a
// row indexes is checked against the lists it points into, so readers of the block may trust it.
#pragma once
#include <cstddef>
#include <cstdint>

struct tarn_bdat;

struct tarn_option_sprite {
    int16_t x, y, w, h, u0, v0, u1, v1;  // u1 and v1 exclusive
    uint8_t material, row, text_material, zero;
};

struct tarn_fe_option_text {
    int16_t x, y;
    char text[32];
    uint8_t font, palette;
};

struct tarn_option_state {
    uint16_t sprite_start, sprite_count, text_start, text_count;
};

enum {
    TARN_FE_VIEW_MOVES = 66,
    TARN_FE_OPTION_PRIMS = 32768,
    TARN_FE_OPTION_TEXTS = 2048,
    TARN_FE_OPTION_PAGES = 4 + 32 + 18,
    TARN_FE_OPTION_SFX = 37,
};

struct tarn_content_frontend {
    uint8_t present;
    uint8_t font_cells[4];
    struct { int16_t u, v, row; } font_faces[4];
    struct { uint8_t u, v, w; } font_glyphs[640];  // 160 a font from code 0x20
    struct { uint8_t u, v, w, h; } credit_glyphs[96];
    struct { int8_t dx, dy; } credit_emblem_offsets[45];  // codes 0xb1..0xdd
    char view_move_names[TARN_FE_VIEW_MOVES][32];
    uint8_t view_move_numbers[TARN_FE_VIEW_MOVES];
    uint8_t view_move_beats[TARN_FE_VIEW_MOVES];
    int32_t view_move_count;  // rows of the view table (a mod's table may be shorter)
    uint8_t view_presets[8];
    char view_labels[12][32];
    int16_t view_x[5];  // label, display, cross, on/off, on/off free
    int16_t view_camera[10];
    tarn_option_sprite option_prims[TARN_FE_OPTION_PRIMS];
    tarn_fe_option_text option_texts[TARN_FE_OPTION_TEXTS];
    int32_t option_prim_count, option_text_count;
    tarn_option_state option_pages[TARN_FE_OPTION_PAGES];
    tarn_option_sprite option_tests[12][2];
    uint8_t option_test_counts[12];
    uint8_t test_xa[12];
    tarn_fe_option_text option_sfx[TARN_FE_OPTION_SFX];
    uint8_t has_options;
};

// Reads a parsed "frontend.bdat" into a zeroed block: 1 when every section checked out, else 0
// with the first problem in err ("path:line: message", 256 bytes is enough).
int tarn_frontend_read(tarn_content_frontend *block, const tarn_bdat *file, char *err, size_t err_size);
// Completes the block's Duriv Ivod tables: a block read from a file gets the built-in name of its
// move number for every empty move name; any other block gets the built-in tables whole.
void tarn_frontend_view_defaults(tarn_content_frontend *block);
