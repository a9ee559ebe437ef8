// The name-entry screen, laid out as a tree "name_entry" of three boxes centred across the screen
// at their layout y: the name places, the grid (a column of rows of cells) and the buttons. Texts
// are drawn in the disc font's big size (button texts in capitals, fitted as list labels are); every piece is drawn at depth 0 over the list look.
#include "frontend/name_entry.h"

#include <algorithm>
#include <cstring>

#include "ui/action_bar.h"
#include "ui/ascii_font.h"
#include "ui/fe_art.h"
#include "ui/hit_regions.h"
#include "ui/list_look.h"
#include "ui/translate.h"
#include "ui/ui_record.h"
#include "ui/ui_tree.h"
#include "script/layout.h"
#include "script/pages.h"

namespace {

// BOXES counts the root and the three groups (4), the places, the rows, the cells and the three
// buttons: 4 + 32 + 8 + 128 + 3 = 175. A box added to the tree must be counted here.
enum { MAX_PLACES = 32, MAX_ROWS = 8, MAX_COLUMNS = 16, BOXES = 4 + MAX_PLACES + MAX_ROWS + MAX_ROWS * MAX_COLUMNS + 3 };

constexpr uint32_t cursor_ink = 0xFFD040, place_ink = 0xC0C0C0;

// Fields not set here stay zero, including the direction with which a grid row lays out its cells.
tarn_ui_box fixed(int w, int h, const char *key) {
    tarn_ui_box b{};
    b.w = static_cast<int16_t>(w);
    b.h = static_cast<int16_t>(h);
    b.size = tarn_ui_sizes(TARN_UI_FIXED, TARN_UI_FIXED);
    b.key = key;
    return b;
}

// A box over the root, centred horizontally at y.
tarn_ui_box centred(int y, int dir, int gap, const char *key) {
    // The box floats over its parent, so the three groups do not push each other down: each keeps
    // its own layout y and is as large as its content.
    tarn_ui_box b{};
    b.floating = TARN_UI_FLOAT_PARENT;
    b.anchor = 1;
    b.fy = static_cast<int16_t>(y);
    b.dir = static_cast<uint8_t>(dir);
    b.gap = static_cast<int16_t>(gap);
    b.size = tarn_ui_sizes(TARN_UI_CONTENT, TARN_UI_CONTENT);
    b.key = key;
    return b;
}

void text_in(const tarn_fe_art *art, tarn_gfx *gfx, const char *role, int row, const char *text, const tarn_ui_box &b,
             int dy, int ink) {
    if (!text || !*text) return;
    // Centres by the measured width. Text wider than the box sticks out equally on both sides.
    const int w = tarn_ascifont_width(text, 2), h = tarn_ascifont_cell(2);
    const int x = b.px + (b.pw - w) / 2, y = b.py + dy;
    // The piece is recorded first and drawn only when tarn_ui_add agrees, so the record and the
    // picture go together.
    if (tarn_ui_add(TARN_UI_TEXT, role, row, x, y, x + w, y + h, 2, ink, text))
        tarn_ascifont_draw(&art->ascii, gfx, 0, 0, x, y, text, 2, ink);
}

void line(tarn_gfx *gfx, const char *role, int x, int y, int w, int h, uint32_t rgb) {
    // A narrow layout can make a size zero or negative: a place 4 wide leaves an underline of
    // place_w - 4 = 0, which is skipped.
    if (w < 1 || h < 1) return;
    if (tarn_ui_add(TARN_UI_MARK, role, -1, x, y, x + w, y + h, 0, 0, nullptr)) fill_blend(gfx, x, y, w, h, rgb, 0);
}

// A setting of 0 or 1 holds the cursor off or on. Any other value blinks with the tick: 0 to 23
// on, 24 to 47 off, and so on.
bool blink_on(int tick) {
    const int b = tarn_fe_name_blink();
    if (b == 0 || b == 1) return b == 1;
    return (tick / 24) % 2 == 0;
}

}  // namespace

int tarn_fe_draw_name_entry(const tarn_fe_art *art, tarn_gfx *gfx, int tick, const char *title, const char *name,
                            int places, int name_cursor, const char *const *grid, int rows, int columns,
                            const char *const *buttons, int grid_column, int grid_row) {
    const int drawn = tarn_fe_draw_list_look(art, gfx, tick, title ? tarn_text(title) : nullptr, nullptr, nullptr, 0, -1, 0);
    if (!drawn) return 0;
    // The limits match the fixed node arrays below. Without a grid there are no rows, and the
    // region indexes are counted from these clamped values.
    places = std::clamp(places, 0, static_cast<int>(MAX_PLACES));
    rows = grid ? std::clamp(rows, 0, static_cast<int>(MAX_ROWS)) : 0;
    columns = std::clamp(columns, 0, static_cast<int>(MAX_COLUMNS));
    if (!name) name = "";
    // Both depths are shared state; each exit below has to restore them.
    const int saved_depth = fe_depth;
    const uint16_t saved_ascii = tarn_ascifont_depth;
    fe_depth = 0;
    tarn_ascifont_depth = 0;

    const int16_t *nv = tarn_layv("name_entry.name"), *gv = tarn_layv("name_entry.grid"), *bv = tarn_layv("name_entry.buttons");
    const int place_w = nv[1], underline = nv[2], cell_w = gv[1], cell_h = gv[2], button_w = bv[1];
    tarn_ui_box boxes[BOXES];
    tarn_ui_tree tree;
    tarn_ui_tree_begin(&tree, boxes, BOXES);
    tarn_ui_box root = fixed(tarn_gfx_width(gfx), 256, "name_entry");
    tarn_ui_open(&tree, &root);
    tarn_ui_box name_box = centred(nv[0], TARN_UI_ROW, 0, "name_entry.name");
    const int name_node = tarn_ui_open(&tree, &name_box);
    // The nodes are indexes into boxes; their px and py are read only after the tree has run.
    int place_node[MAX_PLACES];
    for (int i = 0; i < places; i++) {
        tarn_ui_box p = fixed(place_w, 1, "name_entry.place");
        place_node[i] = tarn_ui_leaf(&tree, &p);
    }
    tarn_ui_close(&tree);
    tarn_ui_box grid_box = centred(gv[0], TARN_UI_COLUMN, 0, "name_entry.grid");
    grid_box.w = static_cast<int16_t>(columns * cell_w);
    tarn_ui_open(&tree, &grid_box);
    int cell_node[MAX_ROWS][MAX_COLUMNS], row_cells[MAX_ROWS];
    for (int r = 0; r < rows; r++) {
        // A row keeps its full width even when its text ends early, so its cells stay in line with
        // the columns of the other rows.
        tarn_ui_box rb = fixed(columns * cell_w, cell_h, "name_entry.row");
        tarn_ui_open(&tree, &rb);
        const char *text = grid[r] ? grid[r] : "";
        // Text past the column count is cut. Just the first row_cells[r] entries of cell_node are
        // filled, so the drawing loop must use the same bound.
        row_cells[r] = static_cast<int>(strnlen(text, static_cast<size_t>(columns)));
        for (int c = 0; c < row_cells[r]; c++) {
            tarn_ui_box cb = fixed(cell_w, cell_h, "name_entry.cell");
            cell_node[r][c] = tarn_ui_leaf(&tree, &cb);
        }
        tarn_ui_close(&tree);
    }
    tarn_ui_close(&tree);
    tarn_ui_box button_box = centred(bv[0], TARN_UI_ROW, bv[2], "name_entry.buttons");
    tarn_ui_open(&tree, &button_box);
    int button_node[3];
    for (int b = 0; b < 3; b++) {
        tarn_ui_box bb = fixed(button_w, cell_h, "name_entry.button");
        button_node[b] = tarn_ui_leaf(&tree, &bb);
    }
    tarn_ui_close(&tree);
    tarn_ui_close(&tree);
    // When the layout fails, the list look already drawn stays as it is and no hit regions are
    // published.
    if (!tarn_ui_tree_run(&tree, 0, 0, tarn_gfx_width(gfx), 256)) {
        fe_depth = saved_depth;
        tarn_ascifont_depth = saved_ascii;
        return drawn;
    }

    const int name_len = static_cast<int>(strlen(name));
    for (int i = 0; i < places; i++) {
        const tarn_ui_box &p = boxes[place_node[i]];
        // A space draws no character but keeps its underline, so the place still shows as empty.
        if (i < name_len && name[i] != ' ') {
            const char ch[2] = {name[i], 0};
            text_in(art, gfx, "name_entry.place", i, ch, p, 0, 0);
        }
        const bool at_cursor = i == name_cursor;
        // The cursor's underline vanishes in the off phase; the others are steady. Two pixels are
        // left free at each end, which separates neighbouring places.
        if (!at_cursor || blink_on(tick)) line(gfx, "name_entry.place", p.px + 2, p.py + underline, place_w - 4, 2, at_cursor ? cursor_ink : place_ink);
    }
    // Indexes after the cells. With 4 rows of 10 columns, cell (2, 3) is 23, the buttons are 40 to
    // 42 and the name row is 43.
    const int base = rows * columns;
    const tarn_ui_box &nb = boxes[name_node];
    tarn_hit_add(TARN_HIT_LIST, base + 3, nb.px, nb.py - 4, nb.px + nb.pw, nb.py + underline + 4);

    // With the grid off, cells and buttons are neither drawn nor given regions, while the name row
    // above keeps its region and index.
    if (!tarn_fe_name_grid_off()) {
        for (int r = 0; r < rows; r++)
            for (int c = 0; c < row_cells[r]; c++) {
                const tarn_ui_box &cb = boxes[cell_node[r][c]];
                const bool at = r == grid_row && c == grid_column;
                const char ch[2] = {grid[r][c], 0};
                text_in(art, gfx, "name_entry.cell", r * columns + c, ch, cb, 2, at ? 0 : 1);
                if (at) {
                    // Four lines make the cursor frame. It is inset by a pixel at the left and
                    // right and ends one row above the cell's bottom, so it does not touch the
                    // next cell's frame.
                    line(gfx, "name_entry.cursor", cb.px + 1, cb.py, cell_w - 2, 1, cursor_ink);
                    line(gfx, "name_entry.cursor", cb.px + 1, cb.py + cell_h - 2, cell_w - 2, 1, cursor_ink);
                    line(gfx, "name_entry.cursor", cb.px + 1, cb.py, 1, cell_h - 1, cursor_ink);
                    line(gfx, "name_entry.cursor", cb.px + cell_w - 2, cb.py, 1, cell_h - 1, cursor_ink);
                }
                tarn_hit_add(TARN_HIT_LIST, r * columns + c, cb.px, cb.py, cb.px + cb.pw, cb.py + cb.ph);
            }
        for (int b = 0; b < 3; b++) {
            const tarn_ui_box &bb = boxes[button_node[b]];
            // A grid row equal to the clamped row count means the buttons, and the column then
            // picks one of the three.
            const bool at = grid_row == rows && grid_column == b;
            char label[64];
            // The label is fitted to the button's width first, because text_in centres but does
            // not shorten.
            fit_text(buttons && buttons[b] ? tarn_tr_text(buttons[b]) : "", button_w, 2, label, sizeof label);
            text_in(art, gfx, "name_entry.button", b, label, bb, 2, at ? 0 : 1);
            if (at) {
                line(gfx, "name_entry.cursor", bb.px, bb.py, button_w, 1, cursor_ink);
                line(gfx, "name_entry.cursor", bb.px, bb.py + cell_h - 2, button_w, 1, cursor_ink);
                line(gfx, "name_entry.cursor", bb.px, bb.py, 1, cell_h - 1, cursor_ink);
                line(gfx, "name_entry.cursor", bb.px + button_w - 1, bb.py, 1, cell_h - 1, cursor_ink);
            }
            tarn_hit_add(TARN_HIT_LIST, base + b, bb.px, bb.py, bb.px + bb.pw, bb.py + bb.ph);
        }
    }
    fe_depth = saved_depth;
    tarn_ascifont_depth = saved_ascii;
    return drawn;
}
