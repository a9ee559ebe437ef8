// The slot screen's two looks: the disc-art look through the list drawer (or the name-entry grid
// while typing) and a plain look in the HUD's 5 x 7 letters for frames the art look could not
// draw. A slot file found damaged at load, and kept beside the slot, is told on the slot list.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "battle/hud.h"
#include "ui/list_look.h"
#include "frontend/name_entry.h"
#include "frontend/slot_screen.h"
#include "gfx/gfx.h"
#include "script/layout.h"
#include "script/pages.h"

namespace {

// Turns the screen's state into rows and hands them to one of two painters. Both take their text
// from tarn_slot_screen_rows_v, so they agree on labels, values and cursor and differ only in how
// they paint. Within a frame tarn_slot_screen_draw_art must run first: it records in `drawn`
// whether it painted, and tarn_slot_screen_draw uses that flag up, painting only when it is clear.
// Apart from `drawn`, neither painter changes the screen.
enum { ROWS = 7 };

// A rename counts as a question once rename_state leaves 0. At 0 it belongs to typing(), so the
// two tests never hold together.
bool question(const tarn_slot_screen *s) {
    return s->state == TARN_SLOT_SCREEN_ERASE || s->state == TARN_SLOT_SCREEN_COPY_OVER ||
           s->state == TARN_SLOT_SCREEN_RESTORE || (s->state == TARN_SLOT_SCREEN_RENAME && s->rename_state != 0);
}

bool typing(const tarn_slot_screen *s) { return s->state == TARN_SLOT_SCREEN_RENAME && s->rename_state == 0; }

// The notice of the first slot whose damaged file was kept at load.
bool damaged_notice(const tarn_slot_screen *s, char *out, size_t size) {
    // Stops at the first hit and prints it counting from 1: with indices 1 and 3 damaged, the
    // notice names slot 2. `out` is written only when the result is true.
    for (int i = 0; s->store && i < TARN_SLOTS; i++)
        if (tarn_slots_damaged(s->store, i)) {
            snprintf(out, size, "%s %d", tarn_text("slots.damaged"), i + 1);
            return true;
        }
    return false;
}

}  // namespace

int tarn_slot_screen_draw_art(tarn_slot_screen *s, tarn_gfx *gfx, const tarn_fe_art *art, int tick) {
    if (!s || !s->open) return 0;
    s->drawn = 0;
    if (typing(s)) {
        // Compared with 0 before narrowing, since a nonzero int such as 256 would become 0 in a
        // uint8_t.
        s->drawn = static_cast<uint8_t>(tarn_fe_draw_name_entry(art, gfx, tick, "slots.rename", s->text, TARN_SLOT_NAME,
                                                                s->text_cursor, tarn_slot_grid, TARN_SLOT_GRID_ROWS,
                                                                TARN_SLOT_GRID_COLUMNS, tarn_slot_grid_buttons,
                                                                s->key_column, s->key_row) != 0);
        return s->drawn;
    }
    char labels[ROWS][TARN_SLOT_LABEL], values[ROWS][TARN_SLOT_VALUE], title[64];
    int cursor = -1;
    int n = tarn_slot_screen_rows_v(s, labels, values, ROWS, &cursor, title, sizeof title);
    tarn_list_row rows[ROWS] = {};
    tarn_list_widget widgets[ROWS] = {};
    const bool ask = question(s);
    for (int i = 0; i < n; i++) {
        // The rows only point into labels and values, so these arrays must outlive the draw call
        // below.
        rows[i].label = labels[i];
        rows[i].value = values[i][0] ? values[i] : nullptr;
        rows[i].enabled = 1;
        // Row i of the list stands for slot i; a current of -1 marks no row.
        rows[i].marked = static_cast<uint8_t>(s->state == TARN_SLOT_SCREEN_LIST && s->store && i == s->store->current);
        if (ask) {
            // Row 0 of a question is its text, the rows after it are the answers.
            widgets[i].kind = i == 0 ? TARN_LW_LINE : TARN_LW_ANSWER;
            widgets[i].current = -1;
            rows[i].widget = &widgets[i];
        }
    }
    // The room test must come before damaged_notice, which writes into labels[n]: six slot rows
    // leave index 6 free, while n == 7 would write past the array.
    if (s->state == TARN_SLOT_SCREEN_LIST && n < ROWS && damaged_notice(s, labels[n], sizeof labels[n])) {
        rows[n].label = labels[n];
        rows[n].enabled = 0;
        n++;
    }
    s->drawn = static_cast<uint8_t>(tarn_fe_draw_list(art, gfx, tick, title, rows, n, cursor) != 0);
    return s->drawn;
}

void tarn_slot_screen_draw(tarn_slot_screen *s, tarn_gfx *gfx) {
    if (!s || !s->open) return;
    // Clearing the flag here lets the plain look appear on a later frame where the art look is not
    // tried.
    if (s->drawn) {
        s->drawn = 0;
        return;
    }
    const int W = tarn_gfx_width(gfx), top = tarn_gfx_view_top(gfx), H = tarn_gfx_view_bottom(gfx) - top;
    tarn_gfx_draw_rect(gfx, 0, top, W, H, 0x101010);
    const int16_t *at = tarn_layv("plain_list.slots"), *lv = tarn_layv("plain_list.line");
    // The layout's first pair are divisors, not pixels: a width of 640 with at[0] = 8 puts x at
    // 80. A zero means no offset and avoids dividing by zero.
    const int x = at[0] ? W / at[0] : 0, line = lv[0], mark = lv[1];
    int y = top + (at[1] ? H / at[1] : 0);
    char labels[ROWS][TARN_SLOT_LABEL], values[ROWS][TARN_SLOT_VALUE], title[64];
    int cursor = -1;
    const int n = tarn_slot_screen_rows_v(s, labels, values, ROWS, &cursor, title, sizeof title);
    tarn_hud_text(gfx, x, y, title, 0xFFFF00);
    y += 2 * line;
    for (int i = 0; i < n; i++, y += line) {
        const bool cur = i == cursor;
        const uint32_t ink = cur ? 0xFFFFFF : 0x808080;
        if (cur) tarn_hud_text(gfx, x - mark, y, ">", 0xFFFFFF);
        if (s->state == TARN_SLOT_SCREEN_LIST && s->store && i == s->store->current)
            tarn_hud_text(gfx, x - 2 * mark, y, "*", 0xFFD040);
        tarn_hud_text(gfx, x, y, labels[i], ink);
        const int vlen = static_cast<int>(strlen(values[i]));
        // Right-aligned at 6 pixels a character, with the left margin mirrored: at W = 640 and x =
        // 80, "100%" starts at 536 and ends at 560.
        if (vlen) tarn_hud_text(gfx, W - x - 6 * vlen, y, values[i], ink);
    }
    if (typing(s)) {
        y += line;
        // The extra pass, r == TARN_SLOT_GRID_ROWS, is the button row; it must not index
        // tarn_slot_grid, which ends one row earlier.
        for (int r = 0; r <= TARN_SLOT_GRID_ROWS; r++, y += line) {
            char text[160] = {};
            size_t used = 0;
            const int keys = r < TARN_SLOT_GRID_ROWS ? static_cast<int>(strlen(tarn_slot_grid[r])) : 3;
            for (int k = 0; k < keys && used < sizeof text - 1; k++) {
                char key[48];
                if (r < TARN_SLOT_GRID_ROWS)
                    snprintf(key, sizeof key, "%c", tarn_slot_grid[r][k]);
                else
                    snprintf(key, sizeof key, "%s", tarn_text(tarn_slot_grid_buttons[k]));
                const bool at_key = r == s->key_row && k == s->key_column;
                // Both formats add two characters, so keys keep their columns as the cursor moves.
                const int w = snprintf(text + used, sizeof text - used, at_key ? "[%s]" : " %s ", key);
                // snprintf returns the length it wanted, not what fitted. Capping at 159 ends the
                // loop and keeps `sizeof text - used` from wrapping: 150 used plus 12 wanted gives
                // 159, not 162.
                if (w > 0) used = std::min(sizeof text - 1, used + static_cast<size_t>(w));
            }
            tarn_hud_text(gfx, x, y, text, 0xC0C0C0);
        }
    }
    char notice[TARN_SLOT_LABEL];
    const int bottom = top + H - 2 * line;
    if (s->state == TARN_SLOT_SCREEN_LIST && damaged_notice(s, notice, sizeof notice))
        tarn_hud_text(gfx, x, bottom - line, notice, 0xFF8040);
    tarn_hud_text(gfx, x, bottom, tarn_text("slots.cross_choose_circle_back"), 0x606060);
}
