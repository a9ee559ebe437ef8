// The row a style is drawing, shared by the row styles and the tarn.ui functions: the row handed
// to the style, its kind name, the buffer its operations are recorded into and its layout tree.
// An operation is a header word (type in bits 0..7, integer count in bits 8..15, text words in
// bits 16..31), its integers, then its text NUL-padded to whole words. Main thread only.
#pragma once
#include <cstdint>

#include "ui/ui_tree.h"

struct tarn_list_draw_row;

enum { STYLE_OP_WORDS = 1024, STYLE_BOXES = 64, STYLE_TEXT_MAX = 4096 };

// Operation types: 0..6 questions, 7..21 drawings.
enum {
    STYLE_LOOK = 0, STYLE_HAS = 1, STYLE_CELL = 2, STYLE_WIDTH = 3, STYLE_FIT = 4, STYLE_ICON_W = 5, STYLE_TICK = 6,
    STYLE_SPRITE = 7, STYLE_PIECES = 8, STYLE_PICTURE = 9, STYLE_FILL = 10, STYLE_PILL = 11, STYLE_SECTION = 12,
    STYLE_TEXT = 13, STYLE_ICON = 14, STYLE_TAP_CHOICE = 15, STYLE_TAP_BUTTON = 16, STYLE_TAP_SLIDER = 17,
    STYLE_TAP_ROW = 18, STYLE_TAP_SWIPE = 19, STYLE_ROLE = 20, STYLE_CLIP = 21,
};

struct style_ops {
    uint32_t w[STYLE_OP_WORDS];
    int32_t n;
    uint8_t complete;
};

struct style_current {
    const tarn_list_draw_row *row;  // null outside a style's row function
    const char *kind;
    style_ops *ops;
    tarn_ui_tree tree;
    tarn_ui_box boxes[STYLE_BOXES];
    uint8_t laid;
    int32_t open;
};

extern style_current g_style_row;

// Records an operation into the current row's buffer (performing drawings at once when it is full).
void style_note(int type, const int32_t *ints, int n, const char *text);
// Performs one drawing operation with its y arguments moved by dy; questions do nothing.
void style_perform(const uint32_t *op, int dy);
// The words one operation takes.
int style_op_words(uint32_t header);
// Which integers of a drawing type are y arguments: a bit per integer.
uint32_t style_y_args(int type);
