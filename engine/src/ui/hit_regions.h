// Pointer hit regions: the rectangles that answer to the pointer, declared by the drawers while a
// frame is drawn and read by the input of the next frame. Two fixed lists of 64 swap once a frame;
// adding copies one record (and records a target node in the UI record), finding walks at most 64
// records from the newest. Also the drag and wheel accumulators and three pointer flags that the
// input loop sets and the drawers read. Main thread only; nothing is allocated.
#pragma once
#include <cstdint>

enum tarn_hit_kind : uint8_t {
    TARN_HIT_NONE = 0,
    TARN_HIT_MENU = 1,
    TARN_HIT_SELECT = 2,
    TARN_HIT_VERSUS = 3,
    TARN_HIT_LIST = 4,
    TARN_HIT_OPTION = 5,
    TARN_HIT_PAUSE = 6,
    TARN_HIT_PAD = 7,
    TARN_HIT_CHOICE = 8,
    TARN_HIT_DVIEW = 9,
    TARN_HIT_SLIDER = 10,
    TARN_HIT_STAGE = 11,
    TARN_HIT_SWIPE = 12,
    TARN_HIT_SCROLL = 13,
    TARN_HIT_TAB = 14,
    TARN_HIT_COSTUME = 15,
};

enum { TARN_HIT_MAX = 64 };

struct tarn_hit_region {
    uint8_t kind;  // tarn_hit_kind
    uint8_t bar;   // 1 for a button of the bottom bar
    int16_t index;
    int16_t x0, y0, x1, y1;  // covers x0 <= x < x1, y0 <= y < y1
};

// Once a frame, after it is ended and presented: the list just drawn becomes the one input reads.
void tarn_hit_begin(void);
void tarn_hit_set_clip_y(int y0, int y1);
void tarn_hit_drop(void);
void tarn_hit_add(int kind, int index, int x0, int y0, int x1, int y1);
void tarn_hit_add_bar(int index, int x0, int y0, int x1, int y1);
int tarn_hit_mark(void);
void tarn_hit_insert(int position, int kind, int index, int x0, int y0, int x1, int y1);
// 1 with the kind and index of the previous frame's region under the point, else 0 (outputs kept).
int tarn_hit_find(int x, int y, int *kind, int *index);
// The previous frame's regions (the ones the input reads), oldest first; their count.
int tarn_hit_regions(tarn_hit_region *out, int capacity);

void tarn_hit_set_cursor_hidden(int flag);
int tarn_hit_cursor_hidden(void);
void tarn_hit_set_pointer_owns(int flag);
int tarn_hit_pointer_owns(void);
void tarn_hit_set_under_prompt(int flag);
int tarn_hit_under_prompt(void);

void tarn_hit_add_drag(int dy);
int tarn_hit_take_drag(void);
void tarn_hit_add_wheel(int steps);
int tarn_hit_take_wheel(void);
// Wheel steps plus whole rows of drag at the pitch; the part of a row left over carries in *rest.
int tarn_hit_take_rows(int pitch, int *rest);
// Whether the region under the pointer moves the selection to its entry.
int tarn_hit_points(int kind, int down, int tap);
