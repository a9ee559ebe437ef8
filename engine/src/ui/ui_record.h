// The UI record: every menu drawer reports each item it draws (a word, a plate, an icon, a mark,
// a pointer target) through tarn_ui_add, which answers whether to draw it and, while recording is
// on, stores it in the caller's node array. The UI probe then links the flat list into a tree of
// page, list, rows and named groups, names every node by a key path and writes the whole record
// as JSON. Recording costs a few comparisons and two bounded copies an item and allocates
// nothing; only linking takes one work block. Roles, texts and key pieces are cut on UTF-8
// character boundaries so the JSON stays valid. Main thread only.
#pragma once
#include <cstdint>
#include <cstdio>

enum tarn_ui_kind : uint8_t {
    TARN_UI_TEXT = 0,
    TARN_UI_PLATE = 1,
    TARN_UI_ICON = 2,
    TARN_UI_MARK = 3,
    TARN_UI_TARGET = 4,
    TARN_UI_GROUP = 5,
};

enum { TARN_UI_CENTRED = 1, TARN_UI_CUT = 2 };
enum { TARN_UI_ROLE = 24, TARN_UI_TEXT_BYTES = 40 };

struct tarn_ui_node {
    int16_t x0, y0, x1, y1;  // drawing coordinates, after clipping
    int16_t row;             // list row, -1 none
    int16_t a, b;            // text: font and palette; target: hit kind and index
    int16_t parent, first, next;
    uint8_t kind;   // tarn_ui_kind
    uint8_t flags;  // TARN_UI_CENTRED, TARN_UI_CUT
    uint8_t size;   // width kind in the low four bits, height kind in the high four
    char role[TARN_UI_ROLE];
    char text[TARN_UI_TEXT_BYTES];
};

// Bit k set: items of kind k are recorded but not drawn.
extern uint32_t tarn_ui_hide;

// Starts recording into the caller's array and sets *count to 0; a null array stops recording.
void tarn_ui_record(tarn_ui_node *nodes, int capacity, int *count);
int tarn_ui_recording(void);
// Clip bands; a band whose end is not above its start is off.
void tarn_ui_set_clip(int y0, int y1);
void tarn_ui_set_clip_x(int x0, int x1);
// The role, centred flag and size byte of items reported without a role: "role.sub", or "row.sub"
// for a null role.
void tarn_ui_set_role(const char *role, const char *sub, int centred, int size);
// Records one item (a null role means the current one); 1 when the caller should draw it.
int tarn_ui_add(int kind, const char *role, int row, int x0, int y0, int x1, int y1, int a, int b,
                const char *text);
int tarn_ui_plate(const char *role, int row, int x0, int y0, int x1, int y1, int flags, int size);

const char *tarn_ui_size_name(int kind);
int tarn_ui_size_of(const char *name);

// Links the recorded items into a tree under a "page" group appended to the array; answers the
// page's number, or -1 (with *count unchanged) when the groups do not fit or no work memory exists.
int tarn_ui_link(tarn_ui_node *nodes, int *count, int capacity);
// The node's key path ("list/row3/text:label[1]"), always terminated and never overrun.
void tarn_ui_key(const tarn_ui_node *nodes, int n, char *buffer, int size);
// Writes the linked record as JSON; ink (may be null) holds one x0, y0, x1, y1 box per node.
// 1 when every byte reached the stream.
int tarn_ui_write_json(FILE *file, const tarn_ui_node *nodes, int count, int root, int w, int h,
                       const int16_t *ink);
