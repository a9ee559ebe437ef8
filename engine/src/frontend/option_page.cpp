// The option page's rows: reading and filtering them, tabs, the cursor kept across reloads, and
// the fingerprints that tell when the rows must be read again. The rows of every tab as last read
// stay in a file-level buffer; the page record holds only the current tab's.
#include "frontend/option_page.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ui/ascii_font.h"
#include "frontend/options.h"
#include "frontend/page_values.h"
#include "settings/settings.h"
#include "render/shaders.h"
#include "ui/translate.h"
#include "format/asset_lang.h"
#include "game/mods.h"
#include "game/records.h"
#include "game/roster.h"
#include "script/content.h"
#include "script/menus.h"
#include "script/mod_settings.h"
#include "util/core.h"

namespace {

// The buffer is shared by whichever page reloaded last, so measure, group_rows and the scan in
// tarn_option_page_open rely on running right after a reload of that same page.
tarn_page_row g_all[TARN_PAGE_ROWS];  // every tab's rows as last read
int g_all_count;
// -1 until the environment has been read, then 0 or 1; tarn_option_page_set_check can put it back
// to -1.
int g_check = -1;
// Set once and not cleared again, so each of the two messages is logged a single time per run.
bool g_said_unknown, g_said_changed;

bool equal(const char *a, const char *b) { return strcmp(a, b) == 0; }

bool is_heading(const tarn_page_row &r) { return r.kind == TARN_PAGE_HEADING; }

// A row copied to another place keeps its lock sentence pointing at its own copy.
void copy_row(tarn_page_row *dst, const tarn_page_row &src) {
    *dst = src;
    // After the plain copy dst still points into src's buffer, which a later drop or read
    // overwrites. A reason kept outside the row, or a null one, passes through unchanged.
    if (src.lock_reason == src.lock_text) dst->lock_reason = dst->lock_text;
}

bool checking() {
    // An unset variable or a value beginning with '0' means off; an empty value counts as on.
    if (g_check < 0) {
        const char *v = getenv("TARN_STRICT_DATA");
        g_check = v && v[0] != '0' ? 1 : 0;
    }
    return g_check == 1;
}

// Drops the row at i by moving the rows after it down.
void drop(tarn_page_row *rows, int *count, int i) {
    // Going upward reads each row before it is overwritten. The slot past the new end keeps its
    // old contents, so the count alone marks the end.
    for (int j = i; j + 1 < *count; j++) copy_row(&rows[j], rows[j + 1]);
    (*count)--;
}

const char *const menu_help[4] = {"MENU UP", "MENU DOWN", "MENU LEFT", "MENU RIGHT"};

// The filters of one option row; false when the row is dropped.
bool keep_option_row(const char *page, const tarn_option_ctx *ctx, tarn_page_row *r, const tarn_page_row *kept,
                     int kept_count) {
    // An unlisted row whose name matches no option stays on the page with a negative index; a
    // listed one is dropped below.
    int id = tarn_option_find(r->option);
    r->option_index = static_cast<int16_t>(id);
    bool twice = false;
    // Comparing against the kept rows alone lets the first of two equal options win. Negative ids
    // are not compared, so several unknown unlisted rows can coexist.
    for (int k = 0; id >= 0 && k < kept_count && !twice; k++)
        twice = kept[k].kind == TARN_PAGE_OPTION && kept[k].option_index == id;
    if ((r->listed && id < 0) || twice) {
        if (!g_said_unknown)
            tarn_log_at(TARN_LOG_ERROR, "menus/%s.bdat: \"%s\" is no setting, or is listed twice\n", page, r->option);
        g_said_unknown = true;
        return false;
    }
    if (id >= 55 && id <= 58) snprintf(r->help, sizeof r->help, "%s", menu_help[id - 55]);
    if (r->listed) {
        // Hiding is judged on the live settings, while the lock below sees the whole context, so a
        // staged change does not make rows vanish before it reaches the live settings.
        const tarn_settings *live = ctx ? (ctx->live ? ctx->live : ctx->settings) : nullptr;
        if (!ctx || !ctx->settings || tarn_option_hidden(live, id)) return false;
        snprintf(r->label, sizeof r->label, "%s", tarn_option_label(id));
        // A locked setting stays in the list: the reason makes it unavailable, yet
        // tarn_option_page_selectable still lets the cursor rest on it.
        r->lock_reason = tarn_option_lock(ctx, id);
        r->available = r->lock_reason == nullptr;
        // These three ids are given an action and marked for confirmation; 37 also gets its own
        // first confirmation text.
        const char *action = id == 37 ? "change_disc" : id == 36 ? "import" : id == 25 ? "touch_layout" : nullptr;
        if (action) {
            snprintf(r->action, sizeof r->action, "%s", action);
            r->confirm = 1;
            if (id == 37) snprintf(r->confirm_texts[0], sizeof r->confirm_texts[0], "%s", tarn_text("settings.change_disc"));
        }
    }
    return true;
}

// The page script's say on a row; false when it drops the row.
bool keep_scripted(tarn_page_row *r) {
    if (!r->script[0]) return true;
    int value = tarn_page_value_get(nullptr, r->option, 0);
    if (!tarn_page_script_listed(r->script, value)) return false;
    char text[sizeof r->lock_text];
    // This runs after keep_option_row, so a script's lock replaces the one from the option table.
    // The reason then points into the row itself, which is why rows must be moved with copy_row.
    if (tarn_page_script_locked(r->script, value, text, sizeof text)) {
        snprintf(r->lock_text, sizeof r->lock_text, "%s", text);
        r->lock_reason = r->lock_text;
        r->available = 0;
    }
    return true;
}

// The context borrows pointers into the page and the settings. Build it afresh for each use,
// because opening or releasing the staging changes which settings it must point to.
tarn_option_ctx ctx_of(tarn_option_page *p) {
    tarn_option_ctx c{};
    tarn_settings *live = tarn_page_values_settings();
    c.settings = p->staging.staged ? p->staging.staged : live;
    c.live = live;
    c.preset_base = p->staging.staged ? p->staging.saved : nullptr;
    c.rebind = &p->rebind;
    c.input = &p->input;
    return c;
}

uint32_t fold(uint32_t h, const void *bytes, size_t n) { return tarn_fnv(h, bytes, n); }

// Folds in what the rows are computed from, without reading them. Anything new that can change a
// row must be added here, or tarn_option_page_follow will keep showing old rows unless the strict
// check is on.
uint32_t page_key(tarn_option_page *p) {
    tarn_option_ctx c = ctx_of(p);
    uint32_t h = TARN_FNV_BASIS;
    h = tarn_settings_fold(c.settings, h);
    h = tarn_settings_fold(c.live, h);
    h = tarn_settings_fold(p->staging.saved, h);
    h = fold(h, &p->rebind, sizeof p->rebind);
    h = fold(h, &p->input, sizeof p->input);
    if (p->mods) h = fold(h, p->mods, sizeof *p->mods);
    h = tarn_modsettings_fold(h);
    h = tarn_shaders_fold(h);
    const tarn_content *content = tarn_content_get();
    // The unlock record counts just as the yes or no that the page script receives, so partial
    // progress does not force a reread.
    int32_t facts[4] = {tarn_option_page_all_unlocked(p->unlocks), tarn_lang_text_letter(), tarn_menu_bluetooth_state(),
                        content->loaded && content->frontend.has_options};
    return fold(h, facts, sizeof facts);
}

// The rows' bytes, with the lock reason taken by its text: the pointer itself differs between two
// reads into different buffers.
uint32_t hash_rows(const tarn_page_row *rows, int n) {
    // Each row is hashed in three pieces: the bytes before the pointer, the sentence it points to,
    // and the bytes after it.
    constexpr size_t at = offsetof(tarn_page_row, lock_reason), after = at + sizeof(const char *);
    uint32_t h = TARN_FNV_BASIS;
    for (int i = 0; i < n; i++) {
        const char *bytes = reinterpret_cast<const char *>(&rows[i]);
        h = fold(h, bytes, at);
        const char *reason = rows[i].lock_reason ? rows[i].lock_reason : "";
        // The terminator is included so that the end of the sentence is marked; a missing reason
        // hashes like an empty one.
        h = fold(h, reason, strlen(reason) + 1);
        h = fold(h, bytes + after, sizeof(tarn_page_row) - after);
    }
    return h;
}

int read_all(tarn_option_page *p, tarn_page_row *rows, uint32_t *hash) {
    tarn_option_ctx c = ctx_of(p);
    // hash_rows also covers the bytes behind the end of each text, so leftovers from an earlier
    // read could make equal rows hash differently.
    memset(static_cast<void *>(rows), 0, sizeof(tarn_page_row) * TARN_PAGE_ROWS);
    int n = tarn_option_page_rows(p->name, &c, tarn_option_page_all_unlocked(p->unlocks), rows, nullptr, 0);
    *hash = hash_rows(rows, n);
    return n;
}

void widest(int32_t *pair, const char *text) {
    // The first entry of the pair is for font 2, the second for font 1. Values can only grow here,
    // so measure zeroes them first.
    for (int f = 0; f < 2; f++) {
        int w = tarn_ascifont_width(text, f == 0 ? 2 : 1);
        if (w > pair[f]) pair[f] = w;
    }
}

// The widest label, choice and range texts of the rows that show their own choices.
void measure(tarn_option_page *p) {
    memset(p->widths, 0, sizeof p->widths);
    for (int i = 0; i < g_all_count; i++) {
        const tarn_page_row &r = g_all[i];
        if (r.kind != TARN_PAGE_OPTION || r.listed || r.confirm) continue;
        widest(p->widths, tarn_tr(r.text[0] ? r.text : r.label));
        char text[64];
        if (!r.has_range) {
            for (int k = 0; k < r.choice_count && k < 8; k++) {
                if (!(r.script[0] && tarn_page_script_text(r.script, k, text, sizeof text)))
                    snprintf(text, sizeof text, "%s", tarn_tr(r.choices[k]));
                widest(p->widths + 2, text);
            }
        } else if (r.range_step > 0) {
            // Long ranges are measured at their ends and a bounded number of steps between.
            int64_t span = (static_cast<int64_t>(r.range_high) - r.range_low) / r.range_step;
            int64_t stride = span > 256 ? span / 256 : 1;
            for (int64_t k = 0; k <= span; k += stride) {
                int64_t v = r.range_low + k * r.range_step;
                if (!(r.script[0] && tarn_page_script_text(r.script, static_cast<int>(v), text, sizeof text)))
                    snprintf(text, sizeof text, "%lld%s%s", static_cast<long long>(v),
                             r.unit[0] && !equal(r.unit, "%") ? " " : "", r.unit);
                widest(p->widths + 4, text);
                // Steps back so that the next round lands exactly on the last step. With span 1000
                // the stride is 3; at k = 999 the next would be 1002, so k becomes 997 and the
                // loop moves on to 1000.
                if (k + stride > span && k != span) k = span - stride;
            }
        }
    }
}

// Which group each row belongs to: -2 no tab, -1 every tab, else a tab; fills the tab names.
void group_rows(tarn_option_page *p, int *group) {
    p->tab_count = 0;
    int current = -2;
    for (int i = 0; i < g_all_count; i++) {
        const tarn_page_row &r = g_all[i];
        if (r.kind != TARN_PAGE_TAB) {
            group[i] = current;
            continue;
        }
        // The tab rows themselves get -3, which no pass of tarn_option_page_reload asks for, so
        // they are not displayed.
        group[i] = -3;
        // A tab row without a label starts the rows shown under every tab. One with no row of its
        // own behind it adds no tab name, so no empty tab appears.
        bool shared = i + 1 >= g_all_count || !r.label[0] || g_all[i + 1].kind == TARN_PAGE_TAB;
        if (shared) {
            current = -1;
            continue;
        }
        // A label seen before returns to its earlier tab. The rows tab "", A, tab "X", B, tab "Y",
        // C, tab "X", D get the groups -3, -1, -3, 0, -3, 1, -3, 0.
        int t = 0;
        while (t < p->tab_count && !equal(p->tab_names[t], r.label)) t++;
        if (t == p->tab_count) {
            // Rows of a tab beyond the limit are shown under every tab instead of being lost.
            if (p->tab_count >= TARN_PAGE_TABS) {
                current = -1;
                continue;
            }
            snprintf(p->tab_names[t], sizeof p->tab_names[t], "%s", r.label);
            p->tab_count++;
        }
        current = t;
    }
}

}  // namespace

tarn_option_ctx tarn_option_page_ctx(tarn_option_page *page) {
    if (!page) return tarn_option_ctx{};
    return ctx_of(page);
}

int tarn_option_page_rows(const char *name, const tarn_option_ctx *ctx, int unlocked, tarn_page_row *rows,
                          char *title, size_t title_size) {
    if (title && title_size) title[0] = 0;
    if (!name || !rows) return 0;
    uint8_t flag = unlocked ? 1 : 0;
    bool shaders = equal(name, "shaders");
    int n = shaders ? tarn_shaders_page_rows(rows, TARN_PAGE_ROWS, title, title_size)
                    : tarn_script_page_rows(name, &flag, rows, title, title_size);
    if (n <= 0) return 0;
    if (n > TARN_PAGE_ROWS) n = TARN_PAGE_ROWS;
    const tarn_settings *live = ctx ? (ctx->live ? ctx->live : ctx->settings) : nullptr;
    // Filtering works in place: kept is at most i, so a write lands on a row that has already been
    // read.
    int kept = 0;
    for (int i = 0; i < n; i++) {
        tarn_page_row r;
        copy_row(&r, rows[i]);
        if (r.option[0] && equal(r.option, "debug_tools")) continue;
        if (r.kind == TARN_PAGE_OPTION && !keep_option_row(name, ctx, &r, rows, kept)) continue;
        if (!keep_scripted(&r)) continue;
        if (is_heading(r) && equal(r.label, "settings.mobile_os"))
            snprintf(r.label, sizeof r.label, "%s",
                     tarn_text(tarn_settings_mobile_os(live) == 2 ? "settings.ios" : "settings.android"));
        // A heading is dropped once the row after it shows that it has nothing under it: another
        // heading, a tab, or an unlisted row after a listed heading. If all settings under heading
        // A are hidden and heading B follows, A goes and B stays.
        if (!shaders && kept > 0 && is_heading(rows[kept - 1]) &&
            (is_heading(r) || r.kind == TARN_PAGE_TAB || (rows[kept - 1].listed && !r.listed)))
            drop(rows, &kept, kept - 1);
        copy_row(&rows[kept++], r);
    }
    // No later row exists to expose an empty heading at the very end, so it is removed here.
    if (!shaders && kept > 0 && is_heading(rows[kept - 1])) kept--;
    return kept;
}

void tarn_option_page_reload(tarn_option_page *p) {
    if (!p) return;
    char label[40] = "", key[24] = "";
    // Label and option name are saved before the rows are overwritten. A count of 0, as
    // tarn_option_page_tab leaves it, turns the remembering off.
    bool remembered = p->cursor >= 0 && p->cursor < p->count;
    if (remembered) {
        snprintf(label, sizeof label, "%s", p->rows[p->cursor].label);
        snprintf(key, sizeof key, "%.23s", p->rows[p->cursor].option);
    }
    g_all_count = read_all(p, g_all, &p->rows_hash);
    p->reloads++;
    measure(p);

    int group[TARN_PAGE_ROWS];
    group_rows(p, group);
    // The number of tabs may have shrunk: tab 3 of a page now left with 3 tabs becomes 2, and with
    // no tabs it becomes 0.
    if (p->tab >= p->tab_count) p->tab = p->tab_count < 2 ? 0 : p->tab_count - 1;
    if (p->tab < 0) p->tab = 0;
    p->count = 0;
    // The passes set the display order, so the rows of every tab come last even where the page
    // lists them first.
    const int passes[3] = {-2, p->tab, -1};  // no tab, the current tab, every tab
    for (int pass : passes)
        for (int i = 0; i < g_all_count; i++)
            if (group[i] == pass) copy_row(&p->rows[p->count++], g_all[i]);

    if (p->cursor >= p->count || p->cursor < 0) p->cursor = 0;
    if (remembered)
        for (int i = 0; i < p->count; i++)
            if (equal(p->rows[i].label, label) && strncmp(p->rows[i].option, key, sizeof key - 1) == 0) {
                p->cursor = i;
                break;
            }
    // Moves on past rows that cannot be selected, wrapping at the end. The step limit ends the
    // search when no row qualifies, with the cursor back where it began.
    for (int steps = 0; steps < p->count && !tarn_option_page_selectable(p, p->cursor); steps++)
        p->cursor = (p->cursor + 1) % p->count;
    p->page_key = page_key(p);
}

int tarn_option_page_open(tarn_option_page *p, const char *name, tarn_mods *mods, tarn_records *unlocks) {
    if (!p) return 0;
    // Must come before the memset, which would wipe the staging's pointers. This is also why a
    // record has to be zeroed before its first open.
    tarn_staging_release(&p->staging);
    memset(static_cast<void *>(p), 0, sizeof *p);
    snprintf(p->name, sizeof p->name, "%s", name ? name : "");
    p->mods = mods;
    p->unlocks = unlocks;
    p->capture_action = -1;
    p->last_slider_sound = -180000;
    tarn_rebind_default(&p->rebind);
    if (const tarn_rebind *rb = tarn_page_values_rebind()) p->rebind = *rb;
    if (const tarn_input_map *map = tarn_page_values_input())
        p->input = *map;
    else
        tarn_input_map_default(&p->input);
    p->input_ref = p->input;
    tarn_look_of_menu(&p->look, p->name);
    tarn_option_page_reload(p);

    bool stages = false;
    // Scans the rows of all tabs, since p->rows holds just the current one and a setting that
    // stages may sit on another tab.
    for (int i = 0; i < g_all_count; i++) {
        if (g_all[i].listed && g_all[i].kind == TARN_PAGE_OPTION) p->settings_list = 1;
        if (g_all[i].kind == TARN_PAGE_OPTION && tarn_option_stages(g_all[i].option_index)) stages = true;
    }
    if (stages && tarn_page_values_settings()) {
        tarn_staging_open(&p->staging, tarn_page_values_settings());
        // Opening the staging changes what page_key folds in, so the key is taken again to spare
        // the next tarn_option_page_follow a needless reread.
        p->page_key = page_key(p);
    }
    p->open = p->count > 0;
    if (!p->open) tarn_staging_release(&p->staging);
    return p->open;
}

int tarn_option_page_tab(tarn_option_page *p, int tab) {
    // Switching is refused while a question is shown or a key is being captured, as the reload
    // would change the rows beneath them.
    if (!p || !p->open || p->asking || p->capture_action >= 0) return 0;
    if (tab < 0 || tab >= p->tab_count || tab == p->tab) return 0;
    p->tab = tab;
    p->scroll = 0;
    p->cursor = 0;
    p->count = 0;  // the cursor starts at the new tab's top, not at a remembered row
    tarn_option_page_reload(p);
    return 1;
}

void tarn_option_page_refresh(tarn_option_page *p) {
    if (p && p->open && !p->asking) tarn_option_page_reload(p);
}

void tarn_option_page_follow(tarn_option_page *p) {
    if (!p || !p->open || p->asking) return;
    // The usual path costs one key comparison, and the rows are read again only if the key
    // differs.
    if (page_key(p) != p->page_key) {
        tarn_option_page_reload(p);
        return;
    }
    if (!checking()) return;
    // A separate buffer keeps the rows in g_all untouched while the strict check compares the
    // hashes. Being static, it relies on the main-thread rule.
    static tarn_page_row again[TARN_PAGE_ROWS];
    uint32_t hash;
    read_all(p, again, &hash);
    if (hash == p->rows_hash) return;
    if (!g_said_changed)
        tarn_log_at(TARN_LOG_ERROR,
                    "page: menus.%s: its rows changed with nothing in its key changed (tarn_option_page_follow)\n",
                    p->name);
    g_said_changed = true;
    tarn_option_page_reload(p);
}

int tarn_option_page_selectable(const tarn_option_page *p, int row) {
    if (!p || row < 0 || row >= p->count) return 0;
    return p->rows[row].available || p->rows[row].lock_reason != nullptr;
}

int tarn_option_page_all_unlocked(const tarn_records *u) {
    // Without a record nothing counts as unlocked. Otherwise all four flags must be set and each
    // present roster entry below 64 cleared; absent entries are skipped.
    if (!u) return 0;
    for (int i = 0; i < 4; i++)
        if (!u->flags[i]) return 0;
    int n = tarn_roster_count();
    for (int i = 0; i < n && i < 64; i++)
        if (tarn_roster_has(i) && !u->cleared[i]) return 0;
    return 1;
}

void tarn_option_page_set_check(int check) { g_check = check < 0 ? -1 : check ? 1 : 0; }

// Used by the reset action: every tab's rows, read afresh.
int tarn_option_page_all_rows(tarn_option_page *p, tarn_page_row *rows) {
    // The hash is thrown away: p->rows_hash must go on describing the rows on display, and neither
    // those nor g_all are replaced here.
    uint32_t hash;
    return read_all(p, rows, &hash);
}
