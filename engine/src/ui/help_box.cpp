// The help box and the row of dancer icons.
#include "ui/help_box.h"

#include <algorithm>

#include "ui/action_bar.h"
#include "ui/fe_art.h"
#include "ui/ui_font.h"
#include "ui/ui_tree.h"
#include "game/fe_select.h"
#include "game/records.h"
#include "game/roster.h"
#include "script/layout.h"

namespace {

// The versus-cell texture number (1-based) of each versus-cell art index.
constexpr int vs_cell_entry[14] = {11, 1, 2, 3, 4, 5, 12, 13, 6, 7, 8, 9, 10, 14};

tarn_ui_box fixed(int w, int h) {
    tarn_ui_box b{};
    b.w = static_cast<int16_t>(w);
    b.h = static_cast<int16_t>(h);
    b.size = tarn_ui_sizes(TARN_UI_FIXED, TARN_UI_FIXED);
    return b;
}

// Lines of wrapped text laid out as leaves of one box, then drawn at their places.
void draw_lines(tarn_gfx *gfx, tarn_ui_tree *tree, const int *leaf, const char (*lines)[TARN_UI_LINE], int count,
                int x, int y, int w, int h) {
    if (!tarn_ui_tree_run(tree, x, y, w, h)) return;
    for (int i = 0; i < count; i++)
        if (leaf[i] >= 0) tarn_ui_text(gfx, tree->boxes[leaf[i]].px, tree->boxes[leaf[i]].py, lines[i], 0xF0F0F0);
}

}  // namespace

// 18 is two text lines of 9. tarn_fe_draw_help_box reserves the same height even for one line, so
// both formulas have to change together.
int tarn_fe_help_box_height(void) { return 2 * tarn_lay_i("help_box.box", 1) + 18; }

int tarn_fe_draw_help_box(tarn_gfx *gfx, const char *text, int in_bar) {
    if (!text) text = "";
    char lines[4][TARN_UI_LINE];
    int cut = 0, leaf[4] = {-1, -1, -1, -1};
    int mid[4];
    tarn_fe_bar_mid(mid);
    // Five boxes cover both layouts: root and up to four lines in the bar, or root, panel and two
    // lines on its own.
    tarn_ui_box boxes[5];
    tarn_ui_tree tree;
    tarn_ui_tree_begin(&tree, boxes, 5);
    // Without a drawn bar or any width in its middle, the text goes to the free-standing box even
    // when in_bar is set.
    if (in_bar && tarn_fe_bar_drawn() && mid[1] - mid[0] >= 1) {
        const int most = std::clamp(tarn_lay_i("help_box.bar_lines", 0), 1, 4);
        const int count = tarn_ui_text_wrap(text, mid[1] - mid[0], &lines[0][0], most, &cut);
        // Shares the bar's height among the lines, at most 9 each: 20 units and three lines give
        // 19 / 3 = 6. An empty wrap skips the division.
        const int line_h = count >= 1 ? std::min((mid[3] - mid[2] - 1) / count, 9) : 0;
        tarn_ui_box root{};
        root.dir = TARN_UI_COLUMN;
        root.dy = 1;
        root.align_x = TARN_UI_CENTRE;
        root.align_y = TARN_UI_MIDDLE;
        root.key = "bar.help_text";
        tarn_ui_open(&tree, &root);
        for (int i = 0; i < count; i++) {
            tarn_ui_box line = fixed(tarn_ui_text_width(lines[i]), line_h);
            line.key = "bar.help_text";
            leaf[i] = tarn_ui_leaf(&tree, &line);
        }
        tarn_ui_close(&tree);
        draw_lines(gfx, &tree, leaf, lines, count, mid[0], mid[2], mid[1] - mid[0], mid[3] - mid[2]);
        return cut ? 1 : 0;
    }
    const int16_t *box = tarn_layv("help_box.box");
    const int W = box[0], P = box[1];
    const int count = tarn_ui_text_wrap(text, W - 2 * P, &lines[0][0], 2, &cut);
    const int H = 2 * P + 18;
    const int bar = in_bar ? tarn_lay_i("bar.h", 0) : 0;
    const int y = tarn_gfx_view_bottom(gfx) - bar - box[2] - H + tarn_fe_help_slide();
    tarn_ui_box root{};
    root.dir = TARN_UI_ROW;
    root.align_x = TARN_UI_CENTRE;
    root.key = "help";
    tarn_ui_open(&tree, &root);
    tarn_ui_box panel = fixed(W, H);
    panel.dir = TARN_UI_COLUMN;
    panel.pad[0] = panel.pad[1] = static_cast<int16_t>(P);
    panel.pad[2] = static_cast<int16_t>(P + 1);
    panel.key = "help.box";
    const int panel_node = tarn_ui_open(&tree, &panel);
    for (int i = 0; i < count; i++) {
        tarn_ui_box line = fixed(tarn_ui_text_width(lines[i]), 9);
        line.key = "help.box";
        leaf[i] = tarn_ui_leaf(&tree, &line);
    }
    tarn_ui_close(&tree);
    tarn_ui_close(&tree);
    // This run finds where the panel lands, so that it can be submitted before the text;
    // draw_lines lays the tree out again in the same rectangle.
    if (!tarn_ui_tree_run(&tree, 0, y, tarn_gfx_width(gfx), H)) return cut ? 1 : 0;
    // P > -9 is H > 0 written out, as H is 2 * P + 18.
    if (W > 0 && P > -9) {
        const int x0 = std::max<int>(boxes[panel_node].px, fe_clip_x0);
        const int x1 = std::min<int>(boxes[panel_node].px + W, fe_clip_x1);
        if (x1 > x0) {
            // fe_depth is shared with other drawing code, so it is put back after the panel.
            const int saved = fe_depth;
            fe_depth = 0;
            tarn_poly p{};
            p.blend = 5;
            fe_rect_submit(gfx, &p, float(x0), float(boxes[panel_node].py), float(x1), float(boxes[panel_node].py + H), fe_depth);
            fe_depth = saved;
        }
    }
    draw_lines(gfx, &tree, leaf, lines, count, 0, y, tarn_gfx_width(gfx), H);
    return cut ? 1 : 0;
}

void tarn_fe_draw_dancer_icons(const tarn_fe_art *art, tarn_gfx *gfx, const tarn_records *records) {
    int mid[4];
    tarn_fe_bar_mid(mid);
    const int x0 = mid[0], x1 = mid[1], y0 = mid[2], y1 = mid[3];
    if (!tarn_fe_bar_drawn() || x1 - x0 < 1) return;
    const int count = tarn_fe_vs_cell_count();
    if (count <= 0 || y1 - y0 - 4 < 8) return;
    // Two rows, the first taking the odd one: 13 cells stand as 7 and 6.
    const int per = (count + 1) / 2;
    const int16_t *cell = tarn_layv("versus.cell");
    int n = (y1 - y0 - 4) / 2, o = 0;
    // Looks for the tallest icon whose row fits, keeping the cell's proportions. For a 40 x 20
    // cell, n 10 gives o 20, and seven in a row need 22 * 7 - 2 = 152 units, the last having no
    // gap after it.
    for (; n >= 4; n--) {
        o = cell[1] ? n * cell[0] / cell[1] : 0;
        if ((o + 2) * per - 2 <= x1 - x0) break;
    }
    if (n < 4) return;
    const int saved = fe_depth;
    const uint16_t saved_ascii = tarn_ascifont_depth;
    fe_depth = 0;
    tarn_ascifont_depth = 0;
    const int left = x0 + ((x1 - x0) - (o + 2) * per + 2) / 2;
    const tarn_roster *roster = tarn_roster_codes_store();
    for (int i = 0; i < count; i++) {
        const int d = tarn_fe_vs_cell_dancer(i);
        const bool cleared = records && d >= 0 && d < 64 && records->cleared[d];
        // A dancer neither cleared nor open leaves a gap; the others keep their places, since x
        // and y come from i.
        if (!cleared && !tarn_records_dancer_open(records, d)) continue;
        // Puts the two-unit gap between the rows on the middle line: with n 10 and a middle of 20
        // the rows cover 9..19 and 21..31.
        const int x = left + (i % per) * (o + 2), y = (y0 + y1) / 2 - n - 1 + (i / per) * (n + 2);
        const int a = tarn_fe_vs_cell_art(i);
        // The table's numbers count from 1, so art index 0 reads texture number 11 at
        // vs_cells[10].
        const tarn_texture_id tex = art && a >= 0 && a < 14 ? art->vs_cells[vs_cell_entry[a] - 1] : 0;
        if (tex) {
            tarn_poly p{};
            p.tex = tex;
            const float us[4] = {0, float(cell[0]), float(cell[0]), 0}, vs[4] = {0, 0, float(cell[1]), float(cell[1])};
            for (int k = 0; k < 4; k++) {
                p.u[k] = us[k];
                p.v[k] = vs[k];
                p.r[k] = p.g[k] = p.b[k] = cleared ? 128 : 64;
            }
            fe_rect_submit(gfx, &p, float(x), float(y), float(x + o), float(y + n), fe_depth);
            continue;
        }
        fill_blend(gfx, x, y, o, n, cleared ? 0x283048 : 0x141824, 0);
        const char *code = d >= 0 && d < 64 && roster ? roster->codes[d] : "";
        char text[9];
        // The precision caps the code at eight characters, which with the terminator fill the nine
        // bytes.
        snprintf(text, sizeof text, "%.8s", code);
        const int w = tarn_ui_text_width(text);
        // Text takes seven units of height; where the icon is lower or the code wider, the plate
        // stays blank.
        if (n >= 7 && text[0] && w <= o)
            tarn_ui_text(gfx, x + (o - w) / 2, y + (n - 7) / 2, text, cleared ? 0xF0F0F0 : 0x787878);
    }
    fe_depth = saved;
    tarn_ascifont_depth = saved_ascii;
}
