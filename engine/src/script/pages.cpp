// Page rows, texts, art entries, story order and help, read from the cached data files.
#include "script/pages.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "format/assets.h"
#include "game/edition.h"
#include "game/roster.h"
#include "script/bdat.h"
#include "script/menus.h"
#include "script/mod_settings.h"
#include "util/core.h"

namespace {

// Turns parsed data files into what the screens use: page rows, translated texts, art numbers,
// story weights and help lines. tarn_script_page_rows builds a page by running read_rows over the
// page's own file and then over the extensions, all appending to the caller's array through
// page_build. Labels pass through label_text to tarn_text, whose slots in texts are the state kept
// between calls. A used slot is not cleared or moved, so pointers to its text stay valid. The art
// functions find their file through art_file.
struct text_slot {
    char id[48];
    char text[64];
    uint8_t used;
};

text_slot texts[TARN_TEXT_SLOTS];

constexpr const char *row_help =
    "a label, and choices, a range = LO HI STEP or an action (a setting), or an action";

bool equal(const char *a, const char *b) { return strcmp(a, b) == 0; }

bool starts(const char *text, const char *prefix) { return strncmp(text, prefix, strlen(prefix)) == 0; }

// A label's text: ids of the settings and menu texts are replaced by their text.
void label_text(char *dst, size_t size, const char *label) {
    // A zero size must leave first: size - 1 would wrap to a huge length and the closing zero
    // would land outside dst.
    if (!size) return;
    const char *text = starts(label, "settings.") || starts(label, "menu.") ? tarn_text(label) : label;
    size_t n = strnlen(text, size - 1);  // a text longer than the field is cut
    memcpy(dst, text, n);
    dst[n] = 0;
}

// Reads the key's text and translates it like a label; 0 when the key is missing.
int read_label(const tarn_bdat *f, int s, const char *key, int index, char *dst, size_t size) {
    char raw[64];
    if (!bdat_text_at(f, s, key, index, raw, sizeof raw)) return 0;
    label_text(dst, size, raw);
    return 1;
}

void log_full(const char *page) { tarn_log_at(TARN_LOG_WARN, "page: %s: more than %d rows\n", page, TARN_PAGE_ROWS); }

// The value initialisation empties the texts and clears the flags; read_rows relies on that when
// it tests label[0], action[0] or choice_count to see what the file gave.
tarn_page_row fresh_row() {
    tarn_page_row r{};
    r.option_index = -1;
    r.colour = 0xffff00;
    return r;
}

// Fills a "row" section's own keys.
void read_row_keys(const tarn_bdat *f, int s, tarn_page_row *r) {
    bdat_text(f, s, "option", r->option, sizeof r->option);
    bdat_text(f, s, "action", r->action, sizeof r->action);
    bdat_text(f, s, "script", r->script, sizeof r->script);
    int choices = bdat_count(f, s, "choices");
    for (int i = 0; i < choices && i < 8; i++) bdat_text_at(f, s, "choices", i, r->choices[i], sizeof r->choices[i]);
    r->choice_count = choices < 0 ? 0 : choices > 8 ? 8 : choices;
    int64_t v[4];
    // A range counts with three integers, a positive step and low below high: 0 100 5 is taken,
    // while 5 5 1 leaves has_range at 0, and the row then needs choices, an action or a mod
    // setting.
    if (bdat_ints(f, s, "range", v, 3) == 3 && v[2] > 0 && v[0] < v[1]) {
        r->has_range = 1;
        r->range_low = static_cast<int32_t>(v[0]);
        r->range_high = static_cast<int32_t>(v[1]);
        r->range_step = static_cast<int32_t>(v[2]);
    }
    bdat_text(f, s, "unit", r->unit, sizeof r->unit);
    bdat_text(f, s, "badge", r->badge, sizeof r->badge);
    bdat_text(f, s, "text", r->text, sizeof r->text);
    if (bdat_count(f, s, "badge_art") >= 4 && bdat_ints(f, s, "badge_art", v, 4) == 4)
        for (int i = 0; i < 4; i++) r->badge_art[i] = static_cast<int16_t>(v[i]);
    if (bdat_count(f, s, "colour") >= 3 && bdat_ints(f, s, "colour", v, 3) == 3)
        r->colour = static_cast<uint32_t>(((v[0] & 255) << 16) | ((v[1] & 255) << 8) | (v[2] & 255));
    for (int i = 0; i < 3; i++) read_label(f, s, "confirm", i, r->confirm_texts[i], sizeof r->confirm_texts[i]);
    // An option together with an action stays an option row, with confirm set. A row without an
    // option becomes an action row even when its action is empty, which read_rows then rejects.
    r->confirm = r->option[0] && r->action[0];
    r->kind = r->option[0] ? TARN_PAGE_OPTION : TARN_PAGE_ACTION;
}

// A mod setting named by the row's option fills what the row leaves out.
void take_mod_setting(tarn_page_row *r) {
    // Runs after read_row_keys, so the row's own label, choices or range win over those of the
    // setting.
    const tarn_mod_setting *m = tarn_modsetting(r->option);
    if (!m) return;
    if (!r->label[0]) snprintf(r->label, sizeof r->label, "%s", m->label);
    if (r->choice_count || r->has_range) return;
    if (m->choice_count) {
        memcpy(r->choices, m->choices, sizeof r->choices);
        r->choice_count = m->choice_count;
    } else {
        r->has_range = 1;
        r->range_low = m->low;
        r->range_high = m->high;
        r->range_step = m->step;
    }
}

// The state read_rows carries from file to file. count is both the number of filled rows and the
// next place to write, so lowering it takes back appended rows.
struct page_build {
    const char *name;
    uint8_t unlocked;
    tarn_page_row *rows;
    int count;
};

// Appends the rows of one file; 0 on an error in it (rows appended before the error stay, the
// caller drops them).
int read_rows(const tarn_bdat *f, page_build *b) {
    char section[16];
    for (int s = 0; s < bdat_sections(f); s++) {
        if (!bdat_section_name(f, s, section, sizeof section)) continue;
        uint8_t ok = 1;
        if (equal(section, "rows")) {
            // ok is tested before the answer is used: a broken condition fails the whole file
            // instead of hiding the section.
            int visible = tarn_menu_condition(f, s, "visible", nullptr, b->unlocked, &ok);
            if (!ok) return 0;
            if (!visible) continue;
            char heading[64];
            bool full = false;
            if (bdat_text(f, s, "heading", heading, sizeof heading)) {
                if (b->count >= TARN_PAGE_ROWS) {
                    full = true;
                } else {
                    tarn_page_row r = fresh_row();
                    r.kind = TARN_PAGE_HEADING;
                    r.listed = 1;
                    if (equal(heading, "settings.mobile_os"))
                        snprintf(r.label, sizeof r.label, "%.39s", heading);
                    else
                        label_text(r.label, sizeof r.label, heading);
                    b->rows[b->count++] = r;
                }
            }
            int values = bdat_count(f, s, "rows");
            for (int i = 0; i < values && !full; i++) {
                if (b->count >= TARN_PAGE_ROWS) {
                    full = true;
                    break;
                }
                tarn_page_row r = fresh_row();
                r.kind = TARN_PAGE_OPTION;
                r.listed = 1;
                r.available = 1;
                bdat_text_at(f, s, "rows", i, r.option, sizeof r.option);
                b->rows[b->count++] = r;
            }
            if (full) log_full(b->name);
            continue;
        }
        // 0, 3 and 4 equal the heading, legend and tab kinds; 1 just means a row section, whose
        // real kind read_row_keys decides. Sections with other names are passed over.
        int kind = equal(section, "row") ? 1 : equal(section, "header") ? 0 : equal(section, "legend") ? 3
                 : equal(section, "tab")   ? 4
                                           : -1;
        if (kind < 0) continue;
        // A full page is no error: the answer 1 lets the caller keep its rows. This comes before
        // the visible condition, so a section that would be hidden also ends the reading here.
        if (b->count >= TARN_PAGE_ROWS) {
            log_full(b->name);
            return 1;
        }
        tarn_page_row r = fresh_row();
        read_label(f, s, "label", 0, r.label, sizeof r.label);
        if (kind == TARN_PAGE_TAB) {
            r.kind = TARN_PAGE_TAB;
            b->rows[b->count++] = r;
            continue;
        }
        char reset[16];
        if (bdat_text(f, s, "reset", reset, sizeof reset)) {
            int64_t v;
            if (equal(reset, "false")) {
                r.no_reset = 1;
            } else if (tarn_data_number(reset, &v)) {
                r.has_reset = 1;
                r.reset_value = static_cast<int32_t>(v);
            }
        }
        r.gap = static_cast<int32_t>(bdat_int(f, s, "gap", 0));
        if (kind == 0) {
            r.kind = TARN_PAGE_HEADING;
        } else if (kind == 3) {
            r.kind = TARN_PAGE_LEGEND;
            bdat_text(f, s, "play", r.play, sizeof r.play);
            bdat_text(f, s, "stop", r.stop, sizeof r.stop);
        } else {
            read_row_keys(f, s, &r);
            take_mod_setting(&r);
        }
        // Checked before visible, so a mistake in a hidden row still fails the file. A labelled
        // option without choices, range or action is bad unless take_mod_setting filled it; a
        // legend passes without a label.
        bool bad = (r.kind != TARN_PAGE_LEGEND && !r.label[0]) || (r.kind == TARN_PAGE_ACTION && !r.action[0]) ||
                   (r.kind == TARN_PAGE_OPTION && !r.choice_count && !r.has_range && !r.action[0]);
        if (bad) {
            char err[400] = "";
            bdat_fail(f, bdat_item_line(f, s, 0), err, sizeof err, row_help);
            tarn_log_at(TARN_LOG_ERROR, "page: %s\n", err);
            return 0;
        }
        int visible = tarn_menu_condition(f, s, "visible", nullptr, b->unlocked, &ok);
        if (!ok) return 0;
        if (!visible) continue;
        if (r.kind == TARN_PAGE_OPTION || r.kind == TARN_PAGE_ACTION) {
            r.available = static_cast<uint8_t>(tarn_menu_condition(f, s, "available", nullptr, b->unlocked, &ok));
            if (!ok) return 0;
        }
        b->rows[b->count++] = r;
    }
    return 1;
}

// The art key's section and the file it is in: the Japanese list first on that edition.
const tarn_bdat *art_file(const char *name, int *section) {
    *section = -1;
    if (!name) return nullptr;
    // A key missing from art/ja falls through to art/intl, so the Japanese list need hold just the
    // entries that differ.
    if (tarn_region_get() == TARN_REGION_JA) {
        const tarn_bdat *ja = tarn_asset_file("art/ja");
        int s = bdat_section(ja, "art");
        if (bdat_has(ja, s, name)) {
            *section = s;
            return ja;
        }
    }
    const tarn_bdat *intl = tarn_asset_file("art/intl");
    int s = bdat_section(intl, "art");
    if (!bdat_has(intl, s, name)) return nullptr;
    *section = s;
    return intl;
}

}  // namespace

// Answers -1 when name or rows is null or the page has no file, 0 when its own file has an error,
// otherwise the number of rows. The title is filled before the rows are read, so it can be set
// even when the answer is 0.
int tarn_script_page_rows(const char *name, const uint8_t *all_unlocked, tarn_page_row *rows, char *title,
                          size_t title_size) {
    if (title && title_size) title[0] = 0;
    if (!name || !rows) return -1;
    tarn_menu_file_entry list[TARN_MENU_FILE_LIST];
    int files = tarn_menu_files(name, list);
    if (files <= 0) return -1;
    const tarn_bdat *own = list[0].file;
    int menu = bdat_section(own, "menu");
    if (title && title_size) {
        char raw[40] = "";
        bdat_text(own, menu, "title", raw, sizeof raw);
        label_text(title, title_size < 40 ? title_size : 40, raw);
    }
    page_build b{name, static_cast<uint8_t>(all_unlocked && *all_unlocked), rows, 0};
    if (!read_rows(own, &b)) return 0;
    bool tabs = false;
    // Found before the extensions are added, so a tab section in a mod's file does not make the
    // page a tabbed one.
    for (int i = 0; i < b.count; i++) tabs = tabs || rows[i].kind == TARN_PAGE_TAB;
    for (int e = 1; e < files; e++) {
        // Taken before the mod's tab row, so a failed file loses its tab too: with 10 rows, then a
        // tab and 3 rows appended, an error sets count back to 10. Later files are still read.
        int before = b.count;
        if (tabs && list[e].mod && b.count < TARN_PAGE_ROWS) {
            tarn_page_row r = fresh_row();
            r.kind = TARN_PAGE_TAB;
            snprintf(r.label, sizeof r.label, "%s", list[e].mod);
            rows[b.count++] = r;
        }
        if (!read_rows(list[e].file, &b)) b.count = before;
    }
    bool has_back = false;
    for (int i = 0; i < b.count; i++)
        has_back = has_back || (rows[i].kind == TARN_PAGE_ACTION && equal(rows[i].action, "back"));
    char back[40] = "";
    bdat_text(own, menu, "back", back, sizeof back);
    if (!has_back && back[0] && !equal(back, "false") && b.count < TARN_PAGE_ROWS) {
        tarn_page_row r = fresh_row();
        r.kind = TARN_PAGE_ACTION;
        r.available = 1;
        snprintf(r.action, sizeof r.action, "back");
        label_text(r.label, sizeof r.label, back);  // the menu file's back text, an id of the texts
        rows[b.count++] = r;
    }
    return b.count;
}

const char *tarn_text(const char *id) {
    if (!id) return "";
    // Ids are cut to 47 bytes for hashing, comparing and storing, so ids that agree in those bytes
    // share one text.
    size_t len = strnlen(id, sizeof texts[0].id - 1);
    uint32_t h = tarn_fnv(TARN_FNV_BASIS, id, len);
    for (uint32_t i = 0; i < TARN_TEXT_SLOTS; i++) {
        // Probes slot by slot and wraps: a hash of 1023 modulo 1024 tries slot 1023, then 0. The
        // slot count divides 2^32, so an overflow of h + i does not disturb the order.
        text_slot &s = texts[(h + i) % TARN_TEXT_SLOTS];
        if (s.used) {
            if (strncmp(s.id, id, len) == 0 && s.id[len] == 0) return s.text;
            continue;
        }
        // The slot is claimed and given the id as its text before the file is searched. A missing
        // id thus shows as itself, and later calls find the slot without searching or logging
        // again.
        s.used = 1;
        memcpy(s.id, id, len);
        s.id[len] = 0;
        memcpy(s.text, id, len);
        s.text[len] = 0;
        const tarn_bdat *f = tarn_data_file("text");
        int t = bdat_section(f, "text");
        char cell[48];
        bool found = false;
        if (bdat_columns(f, t) >= 2)
            for (int r = 0; r < bdat_rows(f, t) && !found; r++)
                if (bdat_row_text(f, t, r, 0, cell, sizeof cell) && equal(cell, s.id))
                    found = bdat_row_text(f, t, r, 1, s.text, sizeof s.text);
        if (!found) tarn_log_at(TARN_LOG_WARN, "text: no %s in scripts/data/text.bdat\n", s.id);
        return s.text;
    }
    // Reached when all slots hold other ids. The answer is then the caller's own pointer, valid
    // just as long as the caller's string.
    return id;
}

int tarn_art_entries(const char *name, char *archive, size_t archive_size, int32_t *numbers, int capacity) {
    int s;
    const tarn_bdat *f = art_file(name, &s);
    if (!f) return 0;
    char first[96];
    if (!bdat_text(f, s, name, first, sizeof first) || equal(first, "none")) return 0;
    if (archive && archive_size) snprintf(archive, archive_size, "%s", first);
    int values = bdat_count(f, s, name), n = 0;
    // Value 0 was the archive. The list ends at the first value that is no number from 0 to
    // INT32_MAX, so disc 4 7 -1 9 stores 4 and 7 and answers 2. With numbers null the entries are
    // just counted.
    for (int i = 1; i < values && n < capacity; i++) {
        char text[32];
        int64_t v;
        if (!bdat_text_at(f, s, name, i, text, sizeof text) || !tarn_data_number(text, &v) || v < 0 || v > INT32_MAX) break;
        if (numbers) numbers[n] = static_cast<int32_t>(v);
        n++;
    }
    return n;
}

int tarn_art_entry(const char *name, int index, char *archive, size_t archive_size, int32_t *number) {
    int32_t numbers[TARN_ART_NUMBERS];
    // archive is filled before index is checked, so it can hold a name even when the answer is 0.
    int n = tarn_art_entries(name, archive, archive_size, numbers, TARN_ART_NUMBERS);
    if (index < 0 || index >= n) return 0;
    if (number) *number = numbers[index];
    return 1;
}

tarn_archive *tarn_art_archive(tarn_assets *assets, const char *name, int index, int32_t *number) {
    char archive[96];
    int32_t n;
    if (!assets || !tarn_art_entry(name, index, archive, sizeof archive, &n)) return nullptr;
    if (number) *number = n;
    return tarn_assets_archive(assets, archive);
}

int tarn_art_ints(const char *name, int32_t *values, int capacity) {
    int s;
    const tarn_bdat *f = art_file(name, &s);
    if (!f || !values) return 0;
    int count = bdat_count(f, s, name);
    if (count > 16) count = 16;
    if (count > capacity) count = capacity;
    for (int i = 0; i < count; i++) {
        char text[32];
        // Unlike in tarn_art_entries, a value that is no number becomes 0 instead of ending the
        // list, so later values keep their places: 5 x 7 gives 5, 0, 7.
        int64_t v = 0;
        if (!bdat_text_at(f, s, name, i, text, sizeof text) || !tarn_data_number(text, &v)) v = 0;
        values[i] = static_cast<int32_t>(v);
    }
    return count < 0 ? 0 : count;
}

// Outputs the file does not give, or gives badly, keep the caller's values, so defaults must be
// set before the call. The answer 1 means that the file was there, not that a value was taken.
int tarn_script_story_order(double *weights, double *spread, double *custom_weight) {
    const tarn_bdat *f = tarn_data_file("story_order");
    if (!f) return 0;
    int order = bdat_section(f, "order");
    char text[48], *end;
    if (spread && bdat_text(f, order, "spread", text, sizeof text)) {
        double v = strtod(text, &end);
        if (end != text && !*end) *spread = v;
    }
    if (custom_weight && bdat_text(f, order, "custom_weight", text, sizeof text)) {
        double v = strtod(text, &end);
        if (end != text && !*end) *custom_weight = v;
    }
    int place = bdat_section(f, "place");
    for (int r = 0; weights && r < bdat_rows(f, place); r++) {
        char code[16];
        if (!bdat_row_text(f, place, r, 0, code, sizeof code) || !bdat_row_text(f, place, r, 1, text, sizeof text)) continue;
        int id = tarn_roster_id(code);
        double v = strtod(text, &end);
        // The id indexes the 64 weights, so others are skipped. When two rows give the same id,
        // the later valid one wins.
        if (id >= 0 && id < 64 && end != text && !*end) weights[id] = v;
    }
    return 1;
}

int tarn_script_help(const char *name, const char *context, char *text, size_t size) {
    if (!name || !context) return 0;
    const tarn_bdat *f = tarn_menu_file("help");
    int s = bdat_section(f, "help");
    // The best row so far. An exact context ends the search and wins over a * row before or after
    // it; among * rows the last one is kept.
    int star = -1;
    char cell[64];
    for (int r = 0; r < bdat_rows(f, s); r++) {
        if (!bdat_row_text(f, s, r, 0, cell, sizeof cell) || !equal(cell, name)) continue;
        if (!bdat_row_text(f, s, r, 1, cell, sizeof cell)) continue;
        if (equal(cell, context)) {
            star = r;
            break;
        }
        if (equal(cell, "*")) star = r;
    }
    if (star < 0 || !text || !size) return 0;
    bdat_row_text(f, s, star, 2, text, size);
    return 1;
}
