// The UI layout tree: a caller's array of boxes, opened and closed like nested rows and columns,
// then laid out in a rectangle in two passes (sizes from the last box to the first, positions from
// the first to the last). Box numbers rise from parent to child and siblings stay in the order they
// were added; box 0 is the root. Fill children share their parent's free space by levelling
// (growing the smallest first, shrinking the largest first, never below their asked size) and
// shared boxes of one group take the group's widest width. Nothing is allocated.
#pragma once
#include <cstdint>

enum tarn_ui_size : uint8_t { TARN_UI_CONTENT0 = 0, TARN_UI_FIXED = 1, TARN_UI_CONTENT = 2, TARN_UI_SHARED = 3, TARN_UI_FILL = 4 };
enum { TARN_UI_ROW = 0, TARN_UI_COLUMN = 1 };
enum { TARN_UI_START = 0, TARN_UI_CENTRE = 1, TARN_UI_CENTRE_UP = 2, TARN_UI_MIDDLE = 3, TARN_UI_END = 4 };
enum { TARN_UI_FLOW = 0, TARN_UI_FLOAT_PARENT = 1, TARN_UI_FLOAT_ROOT = 2 };

struct tarn_ui_box {
    int16_t px, py, pw, ph;        // the placed rectangle, written by the run
    int16_t w, h;                  // asked size: exact for fixed, a minimum otherwise
    int16_t pad[4];                // left, right, top, bottom
    int16_t gap;                   // between consecutive flowing children
    int16_t fx, fy;                // offset of a floating box from its anchor point
    int16_t dx, dy;                // added to the placed position
    int16_t scroll;                // subtracted from the main-axis start of the children
    int16_t parent, first, next, last;
    uint8_t size;                  // width kind in the low four bits, height kind in the high four
    uint8_t dir;                   // TARN_UI_ROW or TARN_UI_COLUMN
    uint8_t align_x, align_y;
    uint8_t floating;              // TARN_UI_FLOW, TARN_UI_FLOAT_PARENT or TARN_UI_FLOAT_ROOT
    uint8_t anchor;                // ax + 3 * ay (0 left/top, 1 centre, 2 right/bottom)
    uint8_t share;
    uint8_t clip;
    const char *key;               // the caller's name for the box
    void *user;
};

struct tarn_ui_tree {
    tarn_ui_box *boxes;
    int32_t capacity, count;
    int32_t current;
    int32_t overflow_depth;
    uint8_t overflowed;
    uint64_t caller;
};

constexpr uint8_t tarn_ui_sizes(uint8_t width, uint8_t height) { return static_cast<uint8_t>((width & 15) | (height << 4)); }

// A box of fixed width and height with the caller's name, every other field zero.
inline tarn_ui_box tarn_ui_fixed(int w, int h, const char *key) {
    tarn_ui_box b{};
    b.w = static_cast<int16_t>(w);
    b.h = static_cast<int16_t>(h);
    b.size = tarn_ui_sizes(TARN_UI_FIXED, TARN_UI_FIXED);
    b.key = key;
    return b;
}

void tarn_ui_tree_begin(tarn_ui_tree *tree, tarn_ui_box *boxes, int capacity);
int tarn_ui_open(tarn_ui_tree *tree, const tarn_ui_box *box);
void tarn_ui_close(tarn_ui_tree *tree);
int tarn_ui_leaf(tarn_ui_tree *tree, const tarn_ui_box *box);
int tarn_ui_tree_run(tarn_ui_tree *tree, int x, int y, int w, int h);
