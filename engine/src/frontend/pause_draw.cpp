// The pause and question windows on screen.
#include "frontend/pause_draw.h"

#include <algorithm>

#include "ui/ascii_font.h"
#include "ui/hit_regions.h"
#include "ui/translate.h"
#include "ui/ui_record.h"
#include "ui/ui_tree.h"
#include "format/asset_lang.h"
#include "game/edition.h"
#include "game/pause.h"
#include "gfx/gfx.h"
#include "script/layout.h"

namespace {

// Five messages and the question leave three lines for rows. The boxes are the root, the window,
// the cursor and the list, then a row and its words for each line: 4 + 2 * 9 = 22.
enum { LINES = 9, BOXES = 4 + 2 * LINES };

struct line {
    const char *text;
    int font;  // the ASCII font's size: 1 for messages and the question, 2 for rows
};

// A box of exact size; every field not set here stays zero.
tarn_ui_box fixed(int w, int h, const char *key) {
    tarn_ui_box b{};
    b.w = static_cast<int16_t>(w);
    b.h = static_cast<int16_t>(h);
    b.size = tarn_ui_sizes(TARN_UI_FIXED, TARN_UI_FIXED);
    b.key = key;
    return b;
}

// A fixed box placed by an offset from its parent instead of by the parent's flow. Opened under
// the 512 x 256 root, its x and y are composition coordinates.
tarn_ui_box floating(int x, int y, int w, int h, const char *key) {
    tarn_ui_box b = fixed(w, h, key);
    b.floating = TARN_UI_FLOAT_PARENT;
    b.fx = static_cast<int16_t>(x);
    b.fy = static_cast<int16_t>(y);
    return b;
}

}  // namespace

// Works in three stages: choose the window's geometry and lines, lay them out as a box tree, then
// draw from the solved boxes. The window goes first, the cursor over it and the words last; the
// pointer regions follow.
void tarn_pause_draw(const tarn_pause *p, tarn_gfx *gfx, const tarn_ascifont *font) {
    if (!p || !p->open || !gfx) return;
    // Centres the 512-wide composition in the frame: a width of 640 gives 64, a width of 512 gives
    // 0.
    const int x0 = (tarn_gfx_width(gfx) - 512) / 2;
    const int16_t *rows = tarn_layv("pause.rows");
    const int16_t *cur = tarn_layv("pause.cursor");
    const int pitch = rows[0], first_dy = rows[1];
    const int row_count = tarn_pause_rows(p);
    line lines[LINES];
    int n = 0;
    int wx, wy, ww, wh, px, pw, top;  // the window, the band the lines are centred in, its top
    if (!(p->ask || p->end || p->three_rows)) {
        // The console's window: fixed places, rows as stored.
        const tarn_edition *ed = tarn_edition_get();
        const int16_t *win = tarn_layv("pause.window");
        if (ed && ed->japanese && !p->view) {
            const int16_t *ja = tarn_layv("pause.ja");
            wx = ja[0], wy = ja[1], ww = ja[2], wh = ja[3];
            px = wx + ja[4], pw = ww - 2 * ja[4];
            top = wy;
        } else if (p->no_pad && (tarn_lang() == 0 || tarn_lang() == 3)) {
            // The no-pad window: its fifth value is the y of the notice drawn with it (the HUD art
            // reads it), so the rows sit in the window narrowed as the record's place is widened.
            const int16_t *np = tarn_layv("pause.no_pad");
            wx = np[0], wy = np[1], ww = np[2], wh = np[3];
            px = wx + win[1], pw = ww - 2 * win[1];
            top = wy;
        } else {
            // The record's x and width describe the band of the rows, and the window reaches
            // win[1] past it on both sides. With x 200, width 100 and win[1] 8, the window starts
            // at 192 and is 116 wide.
            wx = p->x - win[1], wy = p->y + win[0], ww = p->width + 2 * win[1], wh = win[2];
            px = p->x, pw = p->width;
            top = p->y;
        }
        for (int r = 0; r < row_count; r++) lines[n++] = {tarn_pause_row_text(p, r), 2};
    } else {
        // A prompt or question: translated words, the window as wide as they need.
        const int messages = p->ask ? std::clamp<int>(p->message_count, 0, 5) : 0;
        for (int k = 0; k < messages; k++) lines[n++] = {tarn_tr(p->message[k]), 1};
        if (p->ask) lines[n++] = {tarn_tr(p->question), 1};
        for (int r = 0; r < row_count; r++) lines[n++] = {tarn_tr(tarn_pause_row_text(p, r)), 2};
        int width = p->width;
        // The record's width is the minimum; the widest line plus 8 can only enlarge it.
        for (int k = 0; k < n; k++) width = std::max(width, tarn_ascifont_width(lines[k].text, lines[k].font) + 8);
        ww = width, wh = pitch * n + tarn_lay_i("pause.prompt", 0);
        // Widening keeps the record's centre: x 200 and width 100 grown to 160 start at 200 + 50 -
        // 80 = 170, 30 further out on each side.
        wx = p->x + p->width / 2 - width / 2, wy = p->y;
        // The cursor spans the window.
        px = wx + cur[2], pw = ww - 2 * cur[2], top = wy;
    }
    const int line_y = top + first_dy;
    const int cursor_line = n - row_count + std::clamp(p->cursor, 0, row_count - 1);

    // The nodes, laid out in the 512 x 256 composition at the frame's origin.
    tarn_ui_box boxes[BOXES];
    tarn_ui_tree tree;
    tarn_ui_tree_begin(&tree, boxes, BOXES);
    tarn_ui_box root = fixed(512, 256, "pause");
    tarn_ui_open(&tree, &root);
    const tarn_ui_box win_box = floating(wx, wy, ww, wh, "pause.window");
    // The leaf's index is kept because its position is known only after the tree has run.
    const int win = tarn_ui_leaf(&tree, &win_box);
    const tarn_ui_box cur_box =
        floating(px - cur[2], line_y + cursor_line * pitch + cur[0], pw + 2 * cur[2], cur[1], "pause.cursor");
    const int cursor = tarn_ui_leaf(&tree, &cur_box);
    tarn_ui_box list = floating(px, line_y, pw, pitch * n, "pause.rows");
    list.dir = TARN_UI_COLUMN;
    tarn_ui_open(&tree, &list);
    int words[LINES];
    for (int k = 0; k < n; k++) {
        tarn_ui_box row = fixed(pw, pitch, "pause.row");
        row.align_x = TARN_UI_CENTRE;
        tarn_ui_open(&tree, &row);
        // The box is exactly as wide as its text, so centring it in the row centres the words.
        const tarn_ui_box w = fixed(tarn_ascifont_width(lines[k].text, lines[k].font),
                                    tarn_ascifont_cell(lines[k].font), "pause.words");
        words[k] = tarn_ui_leaf(&tree, &w);
        tarn_ui_close(&tree);
    }
    tarn_ui_close(&tree);
    tarn_ui_close(&tree);
    // When the layout fails nothing is drawn and no pointer region is added.
    if (!tarn_ui_tree_run(&tree, x0, 0, 512, 256)) return;

    const tarn_ui_box &wb = boxes[win];
    if (tarn_ui_plate("pause.window", -1, wb.px, wb.py, wb.px + wb.pw, wb.py + wb.ph, 0, wb.size))
        tarn_gfx_tile(gfx, wb.px, wb.py, wb.pw, wb.ph, 0xC4C4C4, 0, 2);
    const tarn_ui_box &cb = boxes[cursor];
    // The hidden test comes first, so a hidden cursor is left out of the UI record as well as off
    // the screen.
    if (!tarn_hit_cursor_hidden() &&
        tarn_ui_plate("pause.cursor", -1, cb.px, cb.py, cb.px + cb.pw, cb.py + cb.ph, 0, cb.size))
        tarn_gfx_tile(gfx, cb.px, cb.py, cb.pw, cb.ph, 255, 0, 5);
    // The font's depth is a global shared with other text drawing, so it is put back after the
    // loop.
    const uint16_t saved_depth = tarn_ascifont_depth;
    tarn_ascifont_depth = 0;
    for (int k = 0; k < n; k++) {
        if (words[k] < 0) continue;
        const tarn_ui_box &b = boxes[words[k]];
        // Messages and the question come out negative here and are recorded as -1; the choices are
        // recorded as 0, 1 and so on.
        const int row = k - (n - row_count);
        if (tarn_ui_add(TARN_UI_TEXT, "pause.words", row >= 0 ? row : -1, b.px, b.py, b.px + b.pw, b.py + b.ph,
                        lines[k].font, 0, lines[k].text))
            tarn_ascifont_draw(font, gfx, 0, 0, b.px, b.py, lines[k].text, lines[k].font, 0);
    }
    tarn_ascifont_depth = saved_depth;

    const int16_t *hit = tarn_layv("pause.hit");
    for (int r = 0; r < row_count; r++) {
        // The regions are worked out from the composition and not from solved boxes, so x0 is
        // added by hand. They span the whole window, so a press beside a row's words still counts.
        const int y = line_y + (n - row_count + r) * pitch + hit[1];
        tarn_hit_add(TARN_HIT_PAUSE, r, x0 + wx, y, x0 + wx + ww, y + hit[0]);
    }
}
