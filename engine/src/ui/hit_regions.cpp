// Pointer hit regions.
#include "ui/hit_regions.h"

#include <algorithm>
#include <cstring>

#include "ui/ui_record.h"

namespace {

// Keeps two region lists in one static state and flips between them: the adders write to
// lists[drawing], while lookups read lists[drawing ^ 1]. Every region passes through add, which
// applies the vertical clip band and the capacity. A lookup takes the newest match, so drawing
// order is stacking order, and a position from tarn_hit_mark lets tarn_hit_insert put a region
// beneath ones added since. Drag and wheel amounts sum up separately until a take function returns
// and clears them.
struct hit_state {
    tarn_hit_region lists[2][TARN_HIT_MAX];
    int counts[2];
    int drawing;  // the list being drawn; the other one is the previous frame's
    int clip_y0, clip_y1;
    int drag, wheel;
    uint8_t cursor_hidden, pointer_owns, under_prompt;
};

hit_state g_hit;

constexpr const char *role_of[16] = {
    "hit.none",   "hit.menu",   "hit.select", "hit.versus", "hit.list",   "hit.option", "hit.pause", "hit.pad",
    "hit.choice", "hit.dview",  "hit.slider", "hit.stage",  "hit.swipe",  "hit.scroll", "hit.tab",   "hit.costume",
};

int16_t s16(int v) { return static_cast<int16_t>(v); }

// Appends a region, clipped to the band; its position in the list, or -1 when it was not added.
int add(int kind, int index, int x0, int y0, int x1, int y1) {
    // An empty band, such as the 0, 0 left by tarn_hit_begin, means no clipping. With a band of 40
    // to 200, a region 30 to 60 is stored as 40 to 60, and one from 10 to 40 shrinks to nothing
    // and is refused below.
    if (g_hit.clip_y1 > g_hit.clip_y0) {
        y0 = std::max(y0, g_hit.clip_y0);
        y1 = std::min(y1, g_hit.clip_y1);
    }
    int &n = g_hit.counts[g_hit.drawing];
    if (n >= TARN_HIT_MAX || y1 <= y0) return -1;
    tarn_hit_region &r = g_hit.lists[g_hit.drawing][n];
    r = {static_cast<uint8_t>(kind), 0, s16(index), s16(x0), s16(y0), s16(x1), s16(y1)};
    tarn_ui_add(TARN_UI_TARGET, kind >= 0 && kind < 16 ? role_of[kind] : "hit", -1, r.x0, r.y0, r.x1, r.y1,
                r.kind, r.index, nullptr);
    return n++;
}

}  // namespace

void tarn_hit_begin(void) {
    // Flip first, then clear: the list just drawn must survive for input, and the older one is
    // emptied for reuse.
    g_hit.drawing ^= 1;
    g_hit.counts[g_hit.drawing] = 0;
    g_hit.drag = g_hit.wheel = 0;
    g_hit.clip_y0 = g_hit.clip_y1 = 0;
}

void tarn_hit_set_clip_y(int y0, int y1) { g_hit.clip_y0 = y0, g_hit.clip_y1 = y1; }

void tarn_hit_drop(void) { g_hit.counts[g_hit.drawing] = 0; }

void tarn_hit_add(int kind, int index, int x0, int y0, int x1, int y1) { add(kind, index, x0, y0, x1, y1); }

int tarn_hit_regions(tarn_hit_region *out, int capacity) {
    const int read = g_hit.drawing ^ 1;
    const int n = std::min(g_hit.counts[read], std::max(capacity, 0));
    if (out && n > 0) memcpy(out, g_hit.lists[read], sizeof(tarn_hit_region) * size_t(n));
    return out ? n : 0;
}

void tarn_hit_add_bar(int index, int x0, int y0, int x1, int y1) {
    int at = add(TARN_HIT_PAD, index, x0, y0, x1, y1);
    if (at >= 0) g_hit.lists[g_hit.drawing][at].bar = 1;
}

int tarn_hit_mark(void) { return g_hit.counts[g_hit.drawing]; }

void tarn_hit_insert(int position, int kind, int index, int x0, int y0, int x1, int y1) {
    int at = add(kind, index, x0, y0, x1, y1);
    // A position outside the older entries leaves the region appended on top.
    if (at < 0 || position < 0 || position >= at) return;
    tarn_hit_region *list = g_hit.lists[g_hit.drawing];
    tarn_hit_region r = list[at];
    // With five entries and position 2, entries 2 to 4 move to 3 to 5. That overwrites the
    // appended record, hence the copy in r.
    memmove(list + position + 1, list + position, sizeof *list * static_cast<size_t>(at - position));
    list[position] = r;
}

int tarn_hit_find(int x, int y, int *kind, int *index) {
    const int prev = g_hit.drawing ^ 1;
    for (int i = g_hit.counts[prev] - 1; i >= 0; i--) {
        const tarn_hit_region &r = g_hit.lists[prev][i];
        // Skipped regions don't block the search, so a bar button beneath one can still match.
        if (g_hit.under_prompt && r.kind != TARN_HIT_PAUSE && !r.bar) continue;
        if (x < r.x0 || x >= r.x1 || y < r.y0 || y >= r.y1) continue;
        if (kind) *kind = r.kind;
        if (index) *index = r.index;
        return 1;
    }
    return 0;
}

void tarn_hit_set_cursor_hidden(int flag) { g_hit.cursor_hidden = flag ? 1 : 0; }
int tarn_hit_cursor_hidden(void) { return g_hit.cursor_hidden; }
void tarn_hit_set_pointer_owns(int flag) { g_hit.pointer_owns = flag ? 1 : 0; }
int tarn_hit_pointer_owns(void) { return g_hit.pointer_owns; }
void tarn_hit_set_under_prompt(int flag) { g_hit.under_prompt = flag ? 1 : 0; }
int tarn_hit_under_prompt(void) { return g_hit.under_prompt; }

void tarn_hit_add_drag(int dy) {
    if (!g_hit.under_prompt) g_hit.drag += dy;
}

int tarn_hit_take_drag(void) {
    int d = g_hit.drag;
    g_hit.drag = 0;
    return d;
}

void tarn_hit_add_wheel(int steps) {
    if (!g_hit.under_prompt) g_hit.wheel += steps;
}

int tarn_hit_take_wheel(void) {
    int w = g_hit.wheel;
    g_hit.wheel = 0;
    return w;
}

int tarn_hit_take_rows(int pitch, int *rest) {
    int w = tarn_hit_take_wheel(), d = tarn_hit_take_drag();
    int r = rest ? *rest : 0;
    // Drag counts against the rows: pitch 16, rest 5 and drag -40 give v = 45, so 2 rows and a
    // rest of 13. Division truncates toward zero, so the rest keeps the sign of v.
    int v = r - d;
    if (pitch < 1) {
        if (rest) *rest = v;
        return w;
    }
    int q = v / pitch;
    if (rest) *rest = v - q * pitch;
    return w + q;
}

int tarn_hit_points(int kind, int down, int tap) {
    // Select and versus entries ignore a held pointer unless it is a tap.
    if (kind != TARN_HIT_SELECT && kind != TARN_HIT_VERSUS) return 1;
    return tap || !down ? 1 : 0;
}
