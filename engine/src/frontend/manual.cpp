// The manual's reader: parsing "manual.bdat" once, the queries over the parsed blocks, the block
// heights and the paging input. The file has a key section "tabs" (key "names": up to 8 tab
// names) and a table "manual" of five columns (tab, kind, argument, text id, text); a "page" row
// starts the next page of its tab (at most 16 pages a tab). A row naming an unknown tab, kind,
// button or figure is left out and logged with its line number, so a mod's mistake costs one row.
#include "frontend/manual.h"

#include "frontend/manual_data.h"
#include "ui/translate.h"
#include "ui/ui_font.h"
#include "format/asset_lang.h"
#include "script/bdat.h"
#include "script/menus.h"
#include "util/core.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

// A key block stores its button as an index into this list, so the order is part of the parsed
// data.
const char *const manual_button_names[MANUAL_BUTTONS] = {
    "up", "down", "left", "right", "circle", "cross", "triangle", "square",
    "start", "select", "l1", "r1", "confirm", "back", "attack", "dodge",
};
const char *const manual_figure_names[MANUAL_FIGURES] = {"prompts", "confirms", "beat_bar", "levels", "attacks", "routes"};
// Parallel to manual_figure_names: the same index picks a figure's name and its height, so both
// lists must change together.
const int manual_figure_heights[MANUAL_FIGURES] = {26, 20, 24, 34, 22, 42};

namespace {

// The place in this list is stored as the block's kind and compared with the TARN_MB_ values, so
// the two orders must agree.
constexpr const char *kind_names[] = {"title", "text", "item", "key", "figure", "dancer"};
constexpr int NOTES = 512;

tarn_manual_data g_data;

int find(const char *const *names, int count, const char *word) {
    for (int i = 0; i < count; i++)
        if (strcmp(names[i], word) == 0) return i;
    return -1;
}

// The tab of a name; a name listed twice answers its last place.
int tab_of(const tarn_manual_data &d, const char *name) {
    int found = -1;
    for (int i = 0; i < d.tab_count; i++)
        if (strcmp(d.tabs[i], name) == 0) found = i;
    return found;
}

void left_out(int line, const char *what, const char *word) {
    tarn_log_at(TARN_LOG_WARN, "manual.bdat:%d: no %s %s; the row is left out\n", line, what, word);
}

void parse(tarn_manual_data &d) {
    memset(&d, 0, sizeof d);
    // Set before the file is looked up, so a missing or unusable file is not tried again until
    // tarn_manual_reset clears the record.
    d.parsed = 1;
    const tarn_bdat *f = tarn_data_file("manual");
    if (!f) return;
    const int ts = bdat_section(f, "tabs");
    const int names = std::min(bdat_count(f, ts, "names"), int(TARN_MANUAL_TABS));
    for (int i = 0; i < names; i++)
        if (bdat_text_at(f, ts, "names", i, d.tabs[d.tab_count], sizeof d.tabs[0])) d.tab_count++;
    const int s = bdat_section(f, "manual");
    if (d.tab_count == 0 || bdat_columns(f, s) < 5) return;
    // Each tab keeps its own current page, so rows of different tabs may be interleaved in the
    // table.
    int counter[TARN_MANUAL_TABS] = {};
    bool filled[TARN_MANUAL_TABS] = {};
    for (int r = 0; r < bdat_rows(f, s) && d.count < TARN_MANUAL_BLOCKS; r++) {
        char tab[25] = "", kind[17] = "", arg[25] = "", id[25] = "";
        // This is the next free slot, claimed only by the count at the end of the loop. A row left
        // out by continue leaves it to be cleared and reused by the next row.
        tarn_manual_blk &b = d.blocks[d.count];
        memset(&b, 0, sizeof b);
        bdat_row_text(f, s, r, 0, tab, sizeof tab);
        bdat_row_text(f, s, r, 1, kind, sizeof kind);
        bdat_row_text(f, s, r, 2, arg, sizeof arg);
        bdat_row_text(f, s, r, 3, id, sizeof id);
        const int line = bdat_row_line(f, s, r);
        const int t = tab_of(d, tab);
        if (t < 0) {
            left_out(line, "section", tab);
            continue;
        }
        if (strcmp(kind, "page") == 0) {
            // Page rows beyond the limit keep the counter on the last page, so the blocks after
            // them gather there.
            counter[t] = std::min(counter[t] + 1, TARN_MANUAL_PAGES - 1);
            continue;
        }
        const int k = find(kind_names, 6, kind);
        if (k < 0) {
            left_out(line, "kind", kind);
            continue;
        }
        if (k == TARN_MB_KEY || k == TARN_MB_FIGURE) {
            const int sub = k == TARN_MB_KEY ? find(manual_button_names, MANUAL_BUTTONS, arg)
                                             : find(manual_figure_names, MANUAL_FIGURES, arg);
            if (sub < 0) {
                left_out(line, k == TARN_MB_KEY ? "button" : "figure", arg);
                continue;
            }
            b.sub = uint8_t(sub);
        }
        b.kind = uint8_t(k);
        b.tab = uint8_t(t);
        b.page = uint8_t(counter[t]);
        snprintf(b.dancer, sizeof b.dancer, "%.7s", arg);
        snprintf(b.id, sizeof b.id, "manual.%s", id);
        // A figure has no text of its own; its text stays empty from the clearing above.
        if (k != TARN_MB_FIGURE) bdat_row_text(f, s, r, 4, b.text, sizeof b.text);
        filled[t] = true;
        d.count++;
    }
    // Two page rows in a tab make counter 2 and so 3 pages. A tab without a single block gets 0,
    // which is how the paging functions know to pass over it.
    for (int t = 0; t < d.tab_count; t++) d.pages[t] = filled[t] ? counter[t] + 1 : 0;
    d.usable = d.count > 0;
}

bool valid_tab(const tarn_manual_data &d, int tab) { return tab >= 0 && tab < d.tab_count && d.pages[tab] > 0; }

// The next (step 1) or previous (-1) tab with pages, without wrapping; -1 when none.
int neighbour(const tarn_manual_data &d, int tab, int step) {
    for (int t = tab + step; t >= 0 && t < d.tab_count; t += step)
        if (d.pages[t] > 0) return t;
    return -1;
}

// The same, wrapping around (the tab itself when it is the only one with pages).
int around(const tarn_manual_data &d, int tab, int step) {
    for (int k = 1; k <= d.tab_count; k++) {
        // The second modulo brings a negative remainder back into range: from tab 0 of 5 with step
        // -1, -1 + 5 gives tab 4. At k equal to the tab count the search is back at the starting
        // tab.
        const int t = ((tab + step * k) % d.tab_count + d.tab_count) % d.tab_count;
        if (d.pages[t] > 0) return t;
    }
    return -1;
}

// A target of -1 (no neighbour found) or the page already shown changes nothing, so neither the
// turn nor the cue starts. Otherwise the page being left is kept in prev_tab and prev_page.
bool turn_to(tarn_manual *m, int tab, int page, int direction) {
    if (tab < 0 || (tab == m->tab && page == m->page)) return false;
    m->prev_tab = m->tab;
    m->prev_page = m->page;
    m->tab = tab;
    m->page = page;
    m->turn = TARN_MANUAL_TURN;
    m->direction = direction;
    m->cue = 257;
    return true;
}

const tarn_manual_blk *block_at(const tarn_manual_data &d, int tab, int page, int n) {
    if (n < 0) return nullptr;
    for (int i = 0; i < d.count; i++) {
        const tarn_manual_blk &b = d.blocks[i];
        // The countdown runs only for blocks that match both tab and page, because it is tested
        // last; n = 2 thus gives the third block of that page.
        if (b.tab == tab && b.page == page && n-- == 0) return &b;
    }
    return nullptr;
}

}  // namespace

const tarn_manual_data *manual_data(void) {
    if (!g_data.parsed) parse(g_data);
    return &g_data;
}

// Clearing the parsed flag makes the next query read the file again. Block pointers obtained
// earlier then point at cleared or refilled slots.
void tarn_manual_reset(void) { memset(&g_data, 0, sizeof g_data); }

int tarn_manual_tabs(void) { return manual_data()->tab_count; }

int tarn_manual_pages(int tab) {
    const tarn_manual_data &d = *manual_data();
    return tab >= 0 && tab < d.tab_count ? d.pages[tab] : 0;
}

// Copies the text as read from the table, without the translation manual_block_text applies. Every
// output may be null, and kind receives a pointer to a constant string.
int tarn_manual_block(int tab, int page, int n, const char **kind, char *text, size_t text_size, char *id,
                      size_t id_size) {
    const tarn_manual_blk *b = block_at(*manual_data(), tab, page, n);
    if (!b) return 0;
    if (kind) *kind = kind_names[b->kind];
    if (text && text_size) snprintf(text, text_size, "%s", b->text);
    if (id && id_size) snprintf(id, id_size, "%s", b->id);
    return 1;
}

int tarn_manual_dancer_notes(const char *code, char *out, size_t size) {
    if (out && size) out[0] = 0;
    if (!code || !*code || !out || !size) return 0;
    const tarn_bdat *f = tarn_asset_file("lore/dancers");
    // The text language's section is searched first, then section "E". The first row with the code
    // ends the search, even when its notes cannot be read.
    const char letters[2] = {tarn_lang_text_letter(), 'E'};
    for (char letter : letters) {
        const char name[2] = {letter, 0};
        const int s = bdat_section(f, name);
        if (bdat_columns(f, s) < 2) continue;
        char cell[8];
        for (int r = 0; r < bdat_rows(f, s); r++)
            if (bdat_row_text(f, s, r, 0, cell, sizeof cell) && strcmp(cell, code) == 0)
                return bdat_row_text(f, s, r, 1, out, size) ? 1 : 0;
    }
    return 0;
}

int manual_wrap_width(int kind) {
    switch (kind) {
    case TARN_MB_KEY: return 390;
    case TARN_MB_ITEM: return 432;
    case TARN_MB_DANCER: return 348;
    default: return 440;
    }
}

// For a dancer the result is the caller's notes buffer, so that buffer must outlive the use of the
// result. It is empty when no notes are found.
const char *manual_block_text(const tarn_manual_blk *b, char *notes, int size) {
    if (b->kind == TARN_MB_DANCER) {
        tarn_manual_dancer_notes(b->dancer, notes, size_t(size));
        return notes;
    }
    return tarn_tr_id(b->id, b->text);
}

// Only ever lowers fits to 0, so the caller sets it to 1 once and a single oversized block marks
// the whole page.
int manual_block_height(const tarn_manual_blk *b, int *fits) {
    if (b->kind == TARN_MB_TITLE) return 18;
    if (b->kind == TARN_MB_FIGURE) return manual_figure_heights[b->sub % MANUAL_FIGURES];
    char notes[NOTES];
    char lines[12][TARN_UI_LINE];
    int cut = 0;
    const int n = tarn_ui_text_wrap(manual_block_text(b, notes, NOTES), manual_wrap_width(b->kind), lines[0], 12, &cut);
    if (b->kind == TARN_MB_DANCER) {
        if ((n > 5 || cut) && fits) *fits = 0;
        // A dancer block has a fixed height with room for 5 lines of notes; longer notes clear
        // fits instead of making it taller.
        return 51;
    }
    // A one-line key row takes 13 rather than 9; from two lines on, the usual 9 a line applies,
    // giving 18.
    if (b->kind == TARN_MB_KEY && n == 1) return 13;
    return 9 * n;
}

int tarn_manual_page_height(int tab, int page) {
    const tarn_manual_data &d = *manual_data();
    int height = 0, fits = 1, n = 0;
    // The gap of 4 goes before every block but the first: a title of 18 and a three-line text of
    // 27 make 18 + 4 + 27 = 49.
    for (const tarn_manual_blk *b; (b = block_at(d, tab, page, n)) != nullptr; n++)
        height += (n ? 4 : 0) + manual_block_height(b, &fits);
    return fits ? height : TARN_MANUAL_NO_FIT;
}

int tarn_manual_open(tarn_manual *m) {
    if (!m) return 0;
    const tarn_manual_data &d = *manual_data();
    if (!d.usable) return 0;
    memset(m, 0, sizeof *m);
    // Searching forward from -1 finds the first tab with pages. There is one, since usable means
    // at least one block was stored.
    m->tab = neighbour(d, -1, 1);
    m->direction = 1;
    m->open = 1;
    return 1;
}

void tarn_manual_tick(tarn_manual *m, int ticks) {
    if (m && ticks > 0) m->turn = std::max(0, m->turn - ticks);
}

int tarn_manual_tab(tarn_manual *m, int tab) {
    if (!m || !m->open) return 0;
    const tarn_manual_data &d = *manual_data();
    if (!valid_tab(d, tab)) return 0;
    // Choosing the current tab from a later page goes back to its first page, with direction -1.
    return turn_to(m, tab, 0, tab > m->tab ? 1 : -1) ? 1 : 0;
}

int tarn_manual_input(tarn_manual *m, uint32_t b) {
    if (!m) return 0;
    // The cue lasts only until the next call, so it has to be read after each one.
    m->cue = 0;
    if (!m->open) return 0;
    enum : uint32_t { CIRCLE = 0x2, START = 0x8, UP = 0x10, DOWN = 0x20, LEFT = 0x40, RIGHT = 0x80, CROSS = 0x100,
                      L1 = 0x2000, R1 = 0x4000 };
    if (b & CIRCLE) {
        m->open = 0;
        m->cue = 31;
        return 1;
    }
    const tarn_manual_data &d = *manual_data();
    // One action is taken per call, in the order circle, r1, l1, right, left. With a single usable
    // tab, r1 and l1 lead back to its first page.
    if (b & R1) {
        turn_to(m, around(d, m->tab, 1), 0, 1);
    } else if (b & L1) {
        turn_to(m, around(d, m->tab, -1), 0, -1);
    } else if (b & RIGHT) {
        if (m->page + 1 < tarn_manual_pages(m->tab))
            turn_to(m, m->tab, m->page + 1, 1);
        else
            turn_to(m, neighbour(d, m->tab, 1), 0, 1);
    } else if (b & LEFT) {
        if (m->page > 0) {
            turn_to(m, m->tab, m->page - 1, -1);
        } else {
            const int t = neighbour(d, m->tab, -1);
            // Going back across a tab border lands on the previous tab's last page. The test keeps
            // -1 from being used as an index; turn_to then refuses it.
            turn_to(m, t, t >= 0 ? d.pages[t] - 1 : 0, -1);
        }
    }
    // These buttons count as used even when no page turned, start, up, down and cross included.
    return (b & (START | UP | DOWN | LEFT | RIGHT | CROSS | L1 | R1)) ? 1 : 0;
}
