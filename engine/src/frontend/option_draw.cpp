// Option page drawing: the open page's rows (or its question) as list rows with widgets and value
// texts, drawn through the list look with the page's look, tabs and measured widths; and a plain
// text version in the HUD's 5 x 7 letters for frames in which the list look could not draw. The
// drawing buffers are file-level: one page is drawn at a time. Main thread only.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "ui/action_bar.h"
#include "battle/hud.h"
#include "settings/input_map.h"
#include "ui/list_look.h"
#include "frontend/option_page.h"
#include "frontend/options.h"
#include "ui/pad_icons.h"
#include "frontend/page_values.h"
#include "settings/settings.h"
#include "ui/ui_font.h"
#include "gfx/gfx.h"
#include "script/frontend.h"
#include "script/layout.h"
#include "script/mod_settings.h"
#include "script/pages.h"

namespace {

// The size of a value text with its terminator, so 47 characters at most.
enum { VALUE = 48 };

// The list rows hold pointers into these arrays, and building another page or question overwrites
// them. Rows handed out by tarn_option_page_shown are good only until its next call.
struct draw_buffers {
    tarn_list_row rows[TARN_PAGE_ROWS];
    tarn_list_widget widgets[TARN_PAGE_ROWS];
    char values[TARN_PAGE_ROWS][VALUE];
    char keys[TARN_PAGE_ROWS][2][16];
    tarn_list_piece pieces[TARN_PAGE_ROWS][2];
    tarn_option_ask_row ask[TARN_ASK_ROWS + 8];
    char title[128];
};
draw_buffers g_buf;

// A slider's place: 0 below low, 1000 above high, else its share of the range; a range whose high
// is not above its low has no share to give and shows 0.
int permille_of(int m, int low, int high) {
    if (m < low) return 0;
    if (m > high) return 1000;
    if (high <= low) return 0;
    // Widened before subtracting, so extreme bounds cannot overflow. The share is rounded down: 3
    // in 0 to 7 gives 428.
    return static_cast<int>((static_cast<int64_t>(m) - low) * 1000 / (static_cast<int64_t>(high) - low));
}

// Compares what the staged and the saved settings read as, not their raw values: a change that
// shows the same text is not marked.
bool staged_change(tarn_option_page *page, const tarn_page_row &r) {
    if (!r.listed || !page->settings_list || r.option_index < 0 || !tarn_option_stages(r.option_index)) return false;
    if (!page->staging.staged || !page->staging.saved) return false;
    tarn_option_ctx a = tarn_option_page_ctx(page), b = a;
    // The two contexts differ only in the settings they read, so any difference in the texts comes
    // from the staged change.
    a.settings = page->staging.staged;
    b.settings = page->staging.saved;
    char ta[64], tb[64];
    tarn_option_text(&a, r.option_index, -1, ta, sizeof ta);
    tarn_option_text(&b, r.option_index, -1, tb, sizeof tb);
    return strcmp(ta, tb) != 0;
}

const char *key_text(const tarn_input_map *map, int action, int slot) {
    const int key = map ? tarn_input_map_key(map, action, slot) : 0;
    const char *name = key > 0 ? tarn_key_name(key) : nullptr;
    // No map, no key in the slot and a key without a name all show as "--".
    return name && *name ? name : "--";
}

// Fills the buffers' entry i from the page's row i: first the fields common to all kinds, then the
// widget and value by kind. out may be null when the caller reads the buffer itself.
void page_row(tarn_option_page *page, int i, const tarn_list_row **out) {
    const tarn_page_row &r = page->rows[i];
    tarn_list_widget &w = g_buf.widgets[i];
    char *value = g_buf.values[i];
    value[0] = 0;
    // The buffer still holds the last page drawn, so the widget is cleared before its kind is
    // chosen.
    w = {};
    w.kind = TARN_LW_PLAIN;
    w.gap = r.gap;
    w.badge = r.badge[0] ? r.badge : nullptr;
    w.text = r.text[0] ? r.text : nullptr;
    // Badge art counts only when both its width and height are above zero.
    w.badge_art = (r.badge_art[2] > 0 && r.badge_art[3] > 0) ? r.badge_art : nullptr;
    w.colour = static_cast<int32_t>(r.colour);
    w.current = -1;
    const tarn_option_ctx ctx = tarn_option_page_ctx(page);
    // Stays -1 for rows without an option index; an action of 0 or more makes the row a key row
    // with two slots.
    const int action = r.option_index >= 0 ? tarn_option_action(r.option_index) : -1;
    bool has_value = false;
    if (r.kind == TARN_PAGE_OPTION && r.listed && action >= 0) {
        for (int s = 0; s < 2; s++) {
            // While a key is being captured only the slot waiting for it shows "..."; the action's
            // other slot keeps its name.
            const bool captured = page->capture_action == action && page->key_slot == s;
            snprintf(g_buf.keys[i][s], 16, "%s", captured ? "..." : key_text(&page->input, action, s));
        }
        w.kind = TARN_LW_KEYS;
        w.choices = g_buf.keys[i];
        w.count = 2;
        // The selected slot is marked on the cursor's row only; other key rows have none current.
        w.current = i == page->cursor ? page->key_slot : -1;
        char k0[16], k1[16];
        memcpy(k0, g_buf.keys[i][0], sizeof k0);
        memcpy(k1, g_buf.keys[i][1], sizeof k1);
        snprintf(value, VALUE, "%.15s | %.15s", k0, k1);
        has_value = true;
    } else if (r.kind == TARN_PAGE_OPTION && r.listed) {
        tarn_option_text(&ctx, r.option_index, -1, value, VALUE);
        has_value = true;
    } else if (r.kind == TARN_PAGE_OPTION) {
        // Options that are not in the settings list get their number from the page, and the
        // branches below turn it into a slider, a picked item or a choice.
        const int m = tarn_option_page_value(page, &r);
        char script_text[VALUE] = {};
        // A script's text replaces the number or choice name shown; the slider's place and the
        // current choice still follow m.
        const bool scripted = r.script[0] && tarn_page_script_text(r.script, m, script_text, sizeof script_text);
        if (r.has_range) {
            w.kind = TARN_LW_SLIDER;
            w.permille = permille_of(m, r.range_low, r.range_high);
            if (scripted)
                snprintf(value, VALUE, "%s", script_text);
            else if (r.unit[0] || !tarn_look_opt(&page->look, "plates", nullptr))
                snprintf(value, VALUE, "%d%s%s", m, r.unit[0] && r.unit[0] != '%' ? " " : "", r.unit);
        } else if (r.confirm) {
            tarn_option_sprite sprites[2];
            // Limited to 0 to 2, the room in both the sprite array and the row's pieces.
            const int n = std::clamp(tarn_page_value_art(r.option, m, sprites), 0, 2);
            for (int k = 0; k < n; k++)
                g_buf.pieces[i][k] = {sprites[k].x, sprites[k].y, sprites[k].w, sprites[k].h,
                                      static_cast<uint16_t>(sprites[k].u0), static_cast<uint16_t>(sprites[k].v0),
                                      sprites[k].row};
            w.kind = TARN_LW_PICK;
            w.pieces = g_buf.pieces[i];
            w.piece_count = n;
            const char *t = tarn_page_value_text(r.option, m);
            snprintf(value, VALUE, "%s", t ? t : "?");
        } else {
            w.kind = TARN_LW_CHOICES;
            w.choices = r.choices;
            // At most 8 choices are passed on. A value outside the count shows "?" while the
            // widget still gets the value itself as current.
            w.count = std::clamp(r.choice_count, 0, 8);
            w.current = m;
            if (scripted)
                snprintf(value, VALUE, "%s", script_text);
            else
                snprintf(value, VALUE, "%s", m >= 0 && m < w.count ? r.choices[m] : "?");
        }
        has_value = true;
    } else if (r.kind == TARN_PAGE_LEGEND) {
        w.kind = TARN_LW_LEGEND;
        w.play = r.play;
        w.stop = r.stop;
        w.playing = static_cast<uint8_t>(tarn_option_page_playing(page));
    }
    tarn_list_row &row = g_buf.rows[i];
    row.label = r.label;
    // Null means a row without a value, as headings and legends are. An option whose text was left
    // out still passes an empty string.
    row.value = has_value ? value : nullptr;
    row.enabled = r.available;
    row.heading = r.kind == TARN_PAGE_HEADING;
    // Marked by the page itself or because a staged setting reads differently from the saved one.
    row.marked = static_cast<uint8_t>(r.marked || staged_change(page, r));
    row.widget = &w;
    if (out) *out = &row;
}

}  // namespace

int tarn_option_page_permille(int m, int low, int high) { return permille_of(m, low, high); }

// Builds the rows shown now, either the page or its open question, for both drawing paths. Each
// out pointer may be null; a closed page gives 0 and leaves them untouched.
int tarn_option_page_shown(tarn_option_page *page, tarn_list_row **rows, const char **title, int *cursor) {
    if (!page || !page->open) return 0;
    int n = 0;
    if (page->asking) {
        int lines = 0;
        n = tarn_option_page_asking_rows(page, g_buf.ask, g_buf.title, sizeof g_buf.title, &lines);
        n = std::clamp(n, 0, static_cast<int>(TARN_ASK_ROWS + 8));
        for (int i = 0; i < n; i++) {
            tarn_list_widget &w = g_buf.widgets[i];
            w = {};
            // The question's text lines come first and its answers follow, so the index alone
            // tells them apart.
            w.kind = i < lines ? TARN_LW_LINE : TARN_LW_ANSWER;
            w.current = -1;
            g_buf.rows[i] = {g_buf.ask[i].text, nullptr, g_buf.ask[i].enabled, 0, 0, &w};
        }
        if (title) *title = g_buf.title;
        // The answer cursor counts from the first answer: with 3 text lines, answer 1 is row 4.
        if (cursor) *cursor = lines + page->answer_cursor;
    } else {
        n = std::clamp(page->count, 0, static_cast<int>(TARN_PAGE_ROWS));
        for (int i = 0; i < n; i++) page_row(page, i, nullptr);
        if (title) *title = page->title;
        if (cursor) *cursor = page->cursor;
    }
    if (rows) *rows = g_buf.rows;
    return n;
}

int tarn_option_page_draw_art(tarn_option_page *page, tarn_gfx *gfx, const tarn_fe_art *art, int tick) {
    if (!page || !page->open) return 0;
    // Cleared before the attempt and set from its result below. tarn_option_page_draw reads it to
    // decide whether the plain version is needed.
    page->drawn = 0;
    tarn_option_page_follow(page);
    tarn_list_row *rows = nullptr;
    const char *title = nullptr;
    int cursor = -1;
    const int n = tarn_option_page_shown(page, &rows, &title, &cursor);
    int flags = 0;
    const tarn_menu_look *look = nullptr;
    const char *tabs[TARN_PAGE_TABS];
    for (int t = 0; t < TARN_PAGE_TABS; t++) tabs[t] = page->tab_names[t];
    if (!page->asking) {
        if (tarn_option_page_pending(page)) flags = TARN_LIST_APPLY;
        if (page->cursor >= 0 && page->cursor < page->count) {
            const tarn_page_row &r = page->rows[page->cursor];
            // The cursor is on an option that must be confirmed, so the action bar's confirm is
            // set to 0x80.
            if (r.kind == TARN_PAGE_OPTION && r.confirm && !r.listed) tarn_fe_set_bar_confirm(0x80);
        }
        tarn_fe_set_list_tabs(tabs, std::min<int>(page->tab_count, TARN_PAGE_TABS), page->tab);
        tarn_fe_set_list_widths(&page->widths[0], &page->widths[2], &page->widths[4]);
        look = &page->look;
    } else {
        // A question shows no tabs: the count is 0 although the names are passed.
        tarn_fe_set_list_tabs(tabs, 0, page->tab);
    }
    page->drawn = static_cast<uint8_t>(tarn_fe_draw_list_look(art, gfx, tick, title, look, rows, n, cursor, flags));
    // Tabs and widths are shared with other lists, so both are cleared after the draw.
    tarn_fe_set_list_tabs(nullptr, 0, 0);
    tarn_fe_set_list_widths(nullptr, nullptr, nullptr);
    return page->drawn;
}

void tarn_option_page_layout(int width, int height, tarn_option_layout *out) {
    if (!out) return;
    const int16_t *line = tarn_layv("settings.line"), *margin = tarn_layv("settings.margin");
    tarn_option_layout l{};
    // Below the layout's height or width limit the second, compact value is taken for the line
    // step and the margin.
    l.line = height < line[2] ? line[1] : line[0];
    l.margin = width < margin[2] ? margin[1] : margin[0];
    const int cell = std::max(1, tarn_lay_i("settings.cell", 0));
    int longest = 0;
    // Measures the labels of all options, not just the open page's, so the value column does not
    // move from page to page.
    for (int id = 0; id < TARN_OPTIONS; id++) longest = std::max(longest, static_cast<int>(strlen(tarn_option_label(id))));
    l.mark_x = l.margin + tarn_lay_i("settings.mark", 0);
    // Two cells separate the longest label from the values. With cells of 6 and a longest label of
    // 20 characters the column starts 132 pixels after mark_x.
    l.value_x = l.mark_x + cell * (longest + 2);
    l.value_cells = (width - l.margin - l.value_x) / cell;
    // Three cells or fewer are too little for a value, so it goes on a line of its own, two cells
    // in from the label, and each row takes two lines.
    if (l.value_cells <= 3) {
        l.two_line = 1;
        l.value_x = l.mark_x + 2 * cell;
        l.value_cells = (width - (l.margin + l.mark_x + 2 * cell)) / cell;
    }
    l.title_y = l.margin;
    l.first_row_y = l.margin + 2 * l.line;
    l.footer_y = height - (tarn_lay_i("settings.footer", 0) + l.margin);
    l.row_step = l.two_line ? 2 * l.line : l.line;
    // One line is kept free above the footer. With the footer at 200, lines of 10 and the first
    // row at 30, (200 - 10 - 30) / 10 gives 16 rows. At least one row is kept, and a step of 0 is
    // not divided by.
    l.rows_per_page = std::max(1, l.row_step > 0 ? (l.footer_y - l.line - l.first_row_y) / l.row_step : 1);
    *out = l;
}

void tarn_option_page_draw(tarn_option_page *page, tarn_gfx *gfx) {
    if (!page || !page->open) return;
    // The list look drew this frame already. The flag is used up here, so each successful art draw
    // holds back one plain draw.
    if (page->drawn) {
        page->drawn = 0;
        return;
    }
    tarn_option_page_follow(page);
    const int W = tarn_gfx_width(gfx), top = tarn_gfx_view_top(gfx), H = tarn_gfx_view_bottom(gfx) - top;
    tarn_gfx_draw_rect(gfx, 0, top, W, H, 0x101010);
    tarn_option_layout l;
    tarn_option_page_layout(W, H, &l);
    tarn_list_row *rows = nullptr;
    const char *title = nullptr;
    int cursor = -1;
    const int n = tarn_option_page_shown(page, &rows, &title, &cursor);
    char text[160];
    if (page->tab_count >= 2 && !page->asking)
        snprintf(text, sizeof text, "%s < %s >", title ? title : "", page->tab_names[std::clamp(page->tab, 0, TARN_PAGE_TABS - 1)]);
    else
        snprintf(text, sizeof text, "%s", title ? title : "");
    tarn_hud_text(gfx, l.mark_x, top + l.title_y, text, 0xFFFF00);
    // A reference into the page, so the scroll position lasts from frame to frame and moves only
    // as far as the cursor forces it.
    int &scroll = page->scroll;
    if (cursor >= 0 && cursor < scroll) scroll = cursor;
    // Brings the cursor to the last visible row: cursor 12 with 10 rows a page scrolls to 3.
    if (cursor >= scroll + l.rows_per_page) scroll = cursor - l.rows_per_page + 1;
    // The outer max comes last because a page shorter than the screen makes n - rows_per_page
    // negative; it then stays at 0.
    scroll = std::max(0, std::min(scroll, n - l.rows_per_page));
    const int mark = tarn_lay_i("settings.mark", 0);
    const int first_y = top + l.first_row_y;
    if (scroll > 0) tarn_hud_text(gfx, l.mark_x - mark, first_y - l.line, "^", 0x606060);
    int y = first_y;
    for (int i = scroll; i < n && i < scroll + l.rows_per_page; i++, y += l.row_step) {
        const tarn_list_row &r = rows[i];
        if (r.heading) {
            tarn_hud_text(gfx, l.mark_x + tarn_lay_i("settings.heading_dx", 0), y, r.label, 0xFFFF00);
            continue;
        }
        const bool cur = i == cursor;
        const uint32_t ink = cur ? 0xFFFFFF : r.enabled ? 0x808080 : 0x404040;
        if (cur) tarn_hud_text(gfx, l.mark_x - mark, y, ">", 0xFFFFFF);
        tarn_hud_text(gfx, l.mark_x, y, r.label, ink);
        if (r.value && *r.value) {
            char v[VALUE];
            // Works on a copy, since the value is made plain and cut in place while the row's text
            // belongs to the shared buffers.
            snprintf(v, sizeof v, "%s", r.value);
            tarn_option_plain(v, sizeof v);
            // The copy holds at most 47 characters, so a wider column has nothing to cut. What is
            // cut is logged with the full text.
            if (l.value_cells <= 47 && static_cast<int>(strlen(v)) > l.value_cells) {
                char cut[VALUE];
                snprintf(cut, sizeof cut, "%.*s", std::max(l.value_cells, 0), v);
                tarn_text_log_cut(v, cut, l.value_cells);
                snprintf(v, sizeof v, "%s", cut);
            }
            tarn_hud_text(gfx, l.value_x, l.two_line ? y + l.line : y, v, ink);
        }
    }
    // After the loop y is one step past the last row drawn, which puts the mark below it.
    if (scroll + l.rows_per_page < n) tarn_hud_text(gfx, l.mark_x - mark, y, "v", 0x606060);
    const int fy = top + l.footer_y;
    // The footer shows one hint. A running key capture comes before pending changes, which offer
    // cancel, and the back hint is left for the rest, including an open question.
    if (!page->asking && page->capture_action < 0 && tarn_option_page_pending(page)) {
        const tarn_settings *s = tarn_page_values_settings();
        // The cancel button depends on the confirm setting: 0x100 when it is 1, else 0x2, also
        // when there are no settings.
        const uint32_t cancel = s && tarn_settings_menu_confirm(s) == 1 ? 0x100 : 0x2;
        const tarn_icon_scheme *sch = tarn_padicons_scheme();
        const char *name;
        if (!sch || sch->kind == TARN_ICONS_GLYPHS) {
            name = cancel == 0x100 ? "CROSS" : "CIRCLE";
        } else {
            // With a pad or keyboard scheme the name is looked up through the page's own
            // rebinding, so it matches the button the player has set.
            name = tarn_padicons_text(sch->layout, tarn_padicons_button_of(cancel, &page->rebind));
        }
        // When this bit of the scheme is set, the hint is written without a button name.
        if (sch && (sch->text_only & 1))
            snprintf(text, sizeof text, "%s", tarn_text("settings.cancel"));
        else
            snprintf(text, sizeof text, "%s: %s", name ? name : "", tarn_text("settings.cancel"));
        tarn_hud_text(gfx, l.mark_x, fy, text, 0xFFFF00);
    } else if (page->capture_action >= 0) {
        tarn_hud_text(gfx, l.mark_x, fy, tarn_text("settings.press_a_key"), 0xFFFF00);
    } else {
        tarn_hud_text(gfx, l.mark_x, fy, tarn_text("settings.circle_back"), 0x606060);
    }
}
