// The manual's parsed data, shared by its reader (frontend/manual.cpp) and its drawing
// (frontend/manual_draw.cpp): the tab names, the blocks in file order with the tab and page each
// belongs to, and every tab's page count. Filled once by manual_data(); main thread only.
#pragma once
#include <cstdint>

#include "frontend/manual.h"

struct tarn_manual_blk {
    uint8_t kind;  // TARN_MB_*
    uint8_t sub;   // a key's button, a figure's index
    uint8_t tab, page;
    char dancer[8];
    char id[TARN_MANUAL_ID];
    char text[TARN_MANUAL_TEXT];
};

struct tarn_manual_data {
    uint8_t parsed, usable;
    int32_t tab_count;
    char tabs[TARN_MANUAL_TABS][25];
    int32_t pages[TARN_MANUAL_TABS];
    int32_t count;
    tarn_manual_blk blocks[TARN_MANUAL_BLOCKS];
};

// The data, parsed on first use.
const tarn_manual_data *manual_data(void);

// Buttons of key rows and the figures.
enum { MANUAL_BUTTONS = 16, MANUAL_FIGURES = 6 };
extern const char *const manual_button_names[MANUAL_BUTTONS];
extern const char *const manual_figure_names[MANUAL_FIGURES];
extern const int manual_figure_heights[MANUAL_FIGURES];

// A block's height on the page; *fits is cleared when a dancer card's notes do not fit it.
int manual_block_height(const tarn_manual_blk *b, int *fits);
// The block's text as shown: the translation of its id, else the file's text; a dancer's notes.
const char *manual_block_text(const tarn_manual_blk *b, char *notes, int size);
// The wrap width of a block kind's lines.
int manual_wrap_width(int kind);
