/*
 * Finds a settings row by name, reports or changes it, and gathers the names that completion can
 * offer. Both entry points wrap a settings object in a context, collect the option ids of the page
 * "system" and go through the option functions for text, locks and choices. The command works on
 * the live settings and calls tarn_settings_hold before it changes a row; "changes apply" or
 * "changes revert" later settles what is held. The names function works on a clone, which it
 * destroys before returning.
 */
#include "devtools/settings_console.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "frontend/option_page.h"
#include "frontend/options.h"
#include "frontend/page_values.h"
#include "settings/settings.h"
#include "game/rebind.h"
#include "script/pages.h"

namespace {

constexpr int MAX_ROWS = 40;
constexpr int MAX_STEPS = 64;

// The option ids in page order; rows past the fortieth are dropped.
struct system_rows {
    int ids[MAX_ROWS];
    int count = 0;
};

// The context the command works through: the live settings as both records, no preset base, a
// default three-button binding and the page values' key map.
struct context {
    tarn_rebind rebind;
    tarn_option_ctx ctx;
    // ctx keeps the address of this object's own rebind, so a context must stay where it was
    // built: a copy would still point into the first one.
    explicit context(tarn_settings *s) {
        tarn_rebind_default(&rebind);
        ctx = tarn_option_ctx{s, s, nullptr, &rebind, tarn_page_values_input()};
    }
};

system_rows rows_of(const tarn_option_ctx &ctx) {
    // One static row array serves every call, so this must stay on one thread. The ids are copied
    // out before returning, and a later call cannot disturb them.
    static tarn_page_row rows[TARN_PAGE_ROWS];
    system_rows out;
    char title[64];
    int n = tarn_option_page_rows("system", &ctx, 0, rows, title, sizeof title);
    // Rows with a negative option_index have no option behind them and are skipped.
    for (int i = 0; i < n && out.count < MAX_ROWS; i++)
        if (rows[i].option_index >= 0) out.ids[out.count++] = rows[i].option_index;
    return out;
}

std::string plain_text(const tarn_option_ctx &ctx, int id) {
    char text[128];
    // Position -1 asks for the text of the value now set, which is why the search in
    // tarn_settings_console sees each step it makes.
    tarn_option_text(&ctx, id, -1, text, sizeof text);
    tarn_option_plain(text, sizeof text);
    return text;
}

const char *name_of(int id) {
    const char *n = tarn_option_name(id);
    return n ? n : "";
}

// Lower-cased letters, digits and ':' only, at most 95 characters.
std::string normalised(const std::string &text) {
    std::string out;
    // "Full Screen (2x)" becomes "fullscreen2x", so blanks, case and punctuation in the typed
    // value do not matter. The characters are taken as unsigned because isalnum and tolower are
    // undefined for negative values.
    for (unsigned char c : text)
        if ((std::isalnum(c) || c == ':') && out.size() < 95) out += char(std::tolower(c));
    return out;
}

// A value's name for completion: lower case, blanks as single underscores, no parentheses.
std::string value_name(const std::string &text) {
    // "Full Screen (2x)" becomes "full_screen_2x". normalised drops the underscores again, so a
    // completed name that was not cut still matches its value.
    std::string out;
    for (unsigned char c : text) {
        if (c == '(' || c == ')') continue;
        if (std::isspace(c)) {
            if (!out.empty() && out.back() != '_') out += '_';
            continue;
        }
        out += char(std::tolower(c));
    }
    // Cut before the trailing underscores are trimmed, since the cut itself can leave one at the
    // end.
    if (out.size() > TARN_SYSTEM_NAME - 1) out.resize(TARN_SYSTEM_NAME - 1);
    while (!out.empty() && out.back() == '_') out.pop_back();
    return out;
}

struct reply_buf {
    char *out;
    size_t size;
    size_t used = 0;
    reply_buf(char *o, size_t s) : out(o), size(s) {
        if (out && size) out[0] = 0;
    }
    // Appends to the reply and cuts what does not fit. A null or zero-sized reply is allowed and
    // takes nothing.
    void add(const char *fmt, ...) __attribute__((format(printf, 2, 3))) {
        if (!out || used + 1 >= size) return;
        va_list ap;
        va_start(ap, fmt);
        int n = vsnprintf(out + used, size - used, fmt, ap);
        va_end(ap);
        // vsnprintf returns the full length wanted, so after a cut used is held at size - 1, the
        // place of the terminator.
        if (n > 0) used = used + size_t(n) < size ? used + size_t(n) : size - 1;
    }
};

const char *locked_mark(const tarn_option_ctx &ctx, int id) {
    return tarn_option_lock(&ctx, id) ? " (locked)" : "";
}

}  // namespace

int tarn_settings_console(tarn_settings *settings, const char *row, const char *value, char *reply, size_t size) {
    reply_buf r(reply, size);
    if (!settings) {
        r.add("system: no settings");
        return -1;
    }
    context c(settings);
    system_rows rows = rows_of(c.ctx);
    if (!row || !row[0]) {
        for (int i = 0; i < rows.count; i++)
            r.add("%s%s %s%s", i ? "\n" : "", name_of(rows.ids[i]), plain_text(c.ctx, rows.ids[i]).c_str(),
                  locked_mark(c.ctx, rows.ids[i]));
        return 0;
    }
    if (strcmp(row, "changes") == 0) {
        // Read before apply or revert runs, because the reply tells what was held up to then.
        int held = tarn_settings_held(settings);
        if (!value || !value[0]) {
            r.add("system changes: %s", held ? "for this run (apply or revert)" : "none");
            return 0;
        }
        if (strcmp(value, "apply") == 0) {
            r.add("system changes: %s", held ? "applied (saved with the settings)" : "none to apply");
            tarn_settings_commit_held(settings);
            return 0;
        }
        if (strcmp(value, "revert") == 0) {
            r.add("system changes: %s", held ? "reverted to the saved settings" : "none to revert");
            tarn_settings_revert_held(settings);
            return 0;
        }
        r.add("system changes: apply or revert");
        return -1;
    }
    // An exact name wins over prefixes, so a row whose name begins another row's name can still be
    // reached.
    int found = -1, prefixed = 0;
    for (int i = 0; i < rows.count && found < 0; i++)
        if (strcmp(name_of(rows.ids[i]), row) == 0) found = rows.ids[i];
    if (found < 0) {
        size_t len = strlen(row);
        for (int i = 0; i < rows.count; i++)
            if (strncmp(name_of(rows.ids[i]), row, len) == 0) {
                // found ends as the last row that matched, which is of use just when the count is
                // one; none or several is an error.
                prefixed++;
                found = rows.ids[i];
            }
        if (prefixed != 1) {
            r.add("system: %s row '%s' (system lists them)", prefixed ? "more than one" : "no", row);
            return -1;
        }
    }
    const char *name = name_of(found);
    if (!value || !value[0]) {
        r.add("%s %s%s", name, plain_text(c.ctx, found).c_str(), locked_mark(c.ctx, found));
        return 0;
    }
    if (tarn_option_lock(&c.ctx, found)) {
        r.add("system: %s is locked here", name);
        return -1;
    }
    // The hold must come before the first change, so that a revert has the saved values to go back
    // to.
    tarn_settings_hold(settings);
    // This pair sets the depth directly instead of looking for the word among the row's values.
    if (strcmp(name, "depth") == 0 && strcmp(value, "buffer") == 0) {
        tarn_settings_set_depth(settings, 1);
    } else if (!strcmp(value, "next") || !strcmp(value, "+")) {
        tarn_option_step(&c.ctx, found, 1);
    } else if (!strcmp(value, "prev") || !strcmp(value, "-")) {
        tarn_option_step(&c.ctx, found, -1);
    } else {
        // There is no setting by name: the row is stepped forward until its text matches. If the
        // current value already matches, no step is made.
        std::string want = normalised(value), start = plain_text(c.ctx, found);
        bool matched = normalised(start) == want;
        for (int step = 0; !matched && step < MAX_STEPS; step++) {
            tarn_option_step(&c.ctx, found, 1);
            std::string now = plain_text(c.ctx, found);
            matched = normalised(now) == want;
            // The walk has come round to the first value, so the name does not exist and the row
            // is back where it began. From B in A, B, C the steps give C, A, B and stop. MAX_STEPS
            // ends a walk that does not come round.
            if (!matched && now == start) break;
        }
        if (!matched) {
            r.add("system: %s has no value '%s' (now %s)", name, value, plain_text(c.ctx, found).c_str());
            return -1;
        }
    }
    r.add("%s %s", name, plain_text(c.ctx, found).c_str());
    return 1;
}

int tarn_settings_console_names(tarn_settings *settings, const char *row, char (*names)[TARN_SYSTEM_NAME], int count) {
    if (!settings || !names || count <= 0) return 0;
    // The context wants settings it may write to, so the names are read from a copy and the live
    // ones stay untouched.
    tarn_settings *copy = tarn_settings_clone(settings);
    if (!copy) return 0;
    context c(copy);
    system_rows rows = rows_of(c.ctx);
    int n = 0;
    // Adds a name unless it is already in the list or the list is full. Different values can
    // shorten to the same name, and the current value comes up twice.
    auto add = [&](const std::string &s) {
        for (int i = 0; i < n; i++)
            if (s == names[i]) return;
        if (n < count) snprintf(names[n++], TARN_SYSTEM_NAME, "%s", s.c_str());
    };
    if (!row) {
        for (int i = 0; i < rows.count && n < count; i++) add(name_of(rows.ids[i]));
    } else {
        // Completion wants the exact row name here; a prefix, which the command accepts, gives no
        // names.
        int found = -1;
        for (int i = 0; i < rows.count; i++)
            if (strcmp(name_of(rows.ids[i]), row) == 0) found = rows.ids[i];
        if (found >= 0) {
            add(value_name(plain_text(c.ctx, found)));
            if (!tarn_option_lock(&c.ctx, found)) {
                int choices = tarn_option_count(&c.ctx, found), current = tarn_option_get(&c.ctx, found);
                for (int k = 1; k <= choices && n < count; k++) {
                    // Starts after the current choice and wraps. With 4 choices and current 2 the
                    // order is 3, 0, 1, 2, and add drops the last as a repeat. Without a current
                    // choice it runs from 0. With no choices the loop does not run, so the
                    // remainder has no zero divisor.
                    int pos = current < 0 ? k - 1 : (current + k) % choices;
                    if (!tarn_option_allows(&c.ctx, found, pos)) continue;
                    char text[128];
                    tarn_option_text(&c.ctx, found, pos, text, sizeof text);
                    tarn_option_plain(text, sizeof text);
                    add(value_name(text));
                }
            }
            if (n < count) add("next");
            if (n < count) add("prev");
        }
    }
    tarn_settings_destroy(copy);
    return n;
}
