// The option page's questions, actions, timers and closing: confirming an action, keeping new
// display settings within a ten-second countdown, applying or discarding pending changes on the
// way out, replacing a key another action holds; the back press, the reset to defaults, and the
// one-shot requests left for the screen flow.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "frontend/option_page.h"
#include "frontend/options.h"
#include "frontend/page_values.h"
#include "settings/settings.h"
#include "render/shaders.h"
#include "ui/translate.h"
#include "game/mods.h"
#include "game/records.h"
#include "game/roster.h"
#include "script/mod_settings.h"
#include "util/core.h"

namespace {

// One question at a time lives in the page's own fields: ask fills them,
// tarn_option_page_asking_rows turns them into text and answer rows, and tarn_option_page_answer
// acts on the chosen answer. Leaving with pending changes opens the apply question, and applying
// may lead on to the keep question, whose countdown only tarn_option_page_tick moves. Each way of
// closing the page ends in shut, which releases the staging and writes the rebinds. The row
// actions run by name in tarn_option_page_run either work at once or leave a code in p->request.
constexpr int QUESTION_MS = 10000;
// For this long after a stop, tarn_option_page_back refuses every press, so a quick second press
// cannot also close the page. The tick counts it down.
constexpr int STOP_GUARD_MS = 500;

bool equal(const char *a, const char *b) { return strcmp(a, b) == 0; }

// A text of the data files with one "%s" filled in. The text is never handed to printf as a
// format: only its first "%s" is replaced and "%%" becomes "%", everything else is copied.
void fill(char *out, size_t size, const char *format, const char *arg) {
    // With size 0 there is no room even for the terminator written at the end.
    if (!size) return;
    size_t n = 0;
    bool used = false;
    auto put = [&](char c) {
        // Text that does not fit is dropped, and the last byte stays free for the terminator: a
        // 128-byte line keeps at most 127 characters.
        if (n + 1 < size) out[n++] = c;
    };
    for (const char *f = format; *f; f++) {
        // With arg "F1", the text "%s is 100%%" becomes "F1 is 100%". A second "%s" is copied as
        // it stands, and the extra f++ steps over the second character of the pair.
        if (f[0] == '%' && f[1] == 's' && !used) {
            for (const char *a = arg; *a; a++) put(*a);
            used = true;
            f++;
        } else if (f[0] == '%' && f[1] == '%') {
            put('%');
            f++;
        } else {
            put(*f);
        }
    }
    out[n] = 0;
}

// Must agree with the answer array in tarn_option_page_asking_rows: its third entry is null unless
// the apply question fills it.
int answers_of(const tarn_option_page *p) { return p->question == TARN_ASK_APPLY ? 3 : 2; }

// The cursor starts on the first answer, which is No, Revert or Apply depending on the kind. The
// countdown is set for every kind, but the tick uses it only for the keep question.
void ask(tarn_option_page *p, int kind) {
    p->asking = 1;
    p->question = kind;
    p->answer_cursor = 0;
    p->countdown = QUESTION_MS;
    p->countdown_running = 0;
}

// A page copy that fails the validity check is not written, and the live bindings stay as they
// were.
void write_rebind(const tarn_option_page *p) {
    tarn_rebind *live = tarn_page_values_rebind();
    if (live && tarn_rebind_valid(&p->rebind)) *live = p->rebind;
}

// Edits still in p->input are not written here: a caller that wants them kept calls
// tarn_option_page_keys_apply first. The rebinds, by contrast, go live on every close.
void shut(tarn_option_page *p) {
    tarn_staging_release(&p->staging);
    tarn_modsettings_save();
    write_rebind(p);
    p->asking = 0;
    p->capture_action = -1;
    p->open = 0;
}

bool keys_edited(const tarn_option_page *p) { return memcmp(&p->input, &p->input_ref, sizeof p->input) != 0; }

// With close_after set, answering Keep also closes the page. Revert and the timeout both leave it
// open.
void open_keep(tarn_option_page *p, int close_after) {
    ask(p, TARN_ASK_KEEP);
    p->close_after_keep = static_cast<uint8_t>(close_after);
}

struct settings_deleter {
    void operator()(tarn_settings *s) const { tarn_settings_destroy(s); }
};

// One reset pass over the rows: the preset's pass (only option 0) or every other row's.
void reset_pass(tarn_option_page *p, const tarn_page_row *rows, int count, const tarn_option_ctx *defaults,
                const tarn_mods *default_mods, bool preset) {
    for (int i = 0; i < count; i++) {
        const tarn_page_row &r = rows[i];
        // Rows marked no_reset or confirm keep their present value.
        if (r.kind != TARN_PAGE_OPTION || r.no_reset || r.confirm) continue;
        if ((r.option_index == 0) != preset) continue;
        // The row's own reset value wins over the script setting's default, and that over the mods
        // and the option table.
        if (r.has_reset) {
            tarn_option_page_set_value(p, &r, r.reset_value);
        } else if (const tarn_mod_setting *m = tarn_modsetting(r.option)) {
            tarn_option_page_set_value(p, &r, m->default_value);
        } else if (r.option_index < 0) {
            // A name for which tarn_mods_count gives no values is left alone.
            if (p->mods && tarn_mods_count(r.option) > 0)
                tarn_mods_set(p->mods, r.option, tarn_mods_get(default_mods, r.option));
        } else if (tarn_option_action(r.option_index) < 0) {
            // Rows with a key action get no value here, since reset restores the whole input map
            // at once.
            tarn_option_ctx c = tarn_option_page_ctx(p);
            int want = tarn_option_get(defaults, r.option_index);
            // A negative default is not set, and an option already at its default is skipped, so
            // an unchanged preset does not rewrite its group again.
            if (want >= 0 && tarn_option_get(&c, r.option_index) != want) tarn_option_page_set_value(p, &r, want);
        }
    }
}

// Works on the rows that tarn_option_page_all_rows fills in, not on p->rows. The row buffer is
// static and shared by all calls, so reset must not be entered again while it runs.
void reset(tarn_option_page *p) {
    static tarn_page_row rows[TARN_PAGE_ROWS];
    int n = tarn_option_page_all_rows(p, rows);
    tarn_option_ctx c = tarn_option_page_ctx(p);
    std::unique_ptr<tarn_settings, settings_deleter> base(tarn_settings_defaults(c.settings));
    tarn_rebind rebind;
    tarn_rebind_default(&rebind);
    tarn_mods mods;
    tarn_mods_default(&mods);
    // The defaults are read through a second context: settings and rebinds come from fresh copies,
    // while live and input are those of the page.
    tarn_option_ctx d{};
    d.settings = base.get();
    d.live = c.live;
    d.rebind = &rebind;
    d.input = &p->input;
    // Without a default copy both passes are skipped, but the bindings below can still be reset.
    if (base) {
        // The preset goes last: choosing it rewrites the options of its group.
        reset_pass(p, rows, n, &d, &mods, false);
        reset_pass(p, rows, n, &d, &mods, true);
    }
    if (!tarn_page_values_settings()) return;
    // One key row is enough to restore the whole input map, and a page without such rows leaves it
    // untouched. Only p->input changes, so the restored keys stay pending until they are applied.
    for (int i = 0; i < n; i++) {
        if (rows[i].kind != TARN_PAGE_OPTION) continue;
        if (tarn_option_action(rows[i].option_index) >= 0) tarn_input_map_default(&p->input);
        if (rows[i].option_index == TARN_OPTION_FIRST_FACE) tarn_rebind_default(&p->rebind);
    }
}

}  // namespace

// The text lines come first with enabled 0, then the answers with enabled 1. *lines receives the
// number of text lines, so an answer's index is its row minus that. The replace question is the
// longest with three lines and two answers, so rows must hold at least five.
int tarn_option_page_asking_rows(const tarn_option_page *p, tarn_option_ask_row *rows, char *title,
                                 size_t title_size, int *lines) {
    if (title && title_size) title[0] = 0;
    if (lines) *lines = 0;
    if (!p || !p->asking || !rows) return 0;
    const char *head = "", *answer[3] = {"list.no", "list.yes", nullptr};
    char text[3][128] = {};
    int n = 0;
    switch (p->question) {
    case TARN_ASK_ACTION: {
        const tarn_page_row *r = p->cursor >= 0 && p->cursor < p->count ? &p->rows[p->cursor] : nullptr;
        head = r ? r->confirm_texts[0] : "";
        // Empty texts are left out, so this question has zero to two lines above its answers.
        for (int k = 1; r && k < 3; k++)
            if (r->confirm_texts[k][0]) snprintf(text[n++], sizeof text[0], "%s", r->confirm_texts[k]);
        break;
    }
    case TARN_ASK_KEEP:
        head = tarn_text("settings.keep_settings");
        // Rounds up to whole seconds: 10000 and 9001 both show 10, 9000 shows 9, and the last
        // millisecond still shows 1.
        snprintf(text[n++], sizeof text[0], "%s %d", tarn_text("settings.reverting_in"), (p->countdown + 999) / 1000);
        answer[0] = "settings.revert";
        answer[1] = "settings.keep";
        break;
    case TARN_ASK_APPLY:
        head = tarn_text("settings.apply_changes");
        answer[0] = "bar.apply";
        answer[1] = "settings.discard";
        answer[2] = "settings.cancel";
        break;
    default: {
        head = tarn_text("settings.are_you_sure");
        fill(text[n++], sizeof text[0], tarn_text("settings.key_bound"), tarn_key_name(p->replace_key));
        // The holder is looked up anew on each call, and with none found the line is filled with
        // an empty name.
        int holder = tarn_input_map_holder(&p->input, p->replace_action, p->replace_key);
        const char *name = holder >= 0 ? tarn_action_name(holder) : "";
        fill(text[n++], sizeof text[0], tarn_text("settings.key_bound_to"), tarn_tr(name ? name : ""));
        snprintf(text[n++], sizeof text[0], "%s", tarn_text("settings.key_replace"));
        break;
    }
    }
    if (title && title_size) snprintf(title, title_size, "%s", head);
    int count = 0;
    for (int i = 0; i < n; i++) {
        // Copies as many bytes as the row's text field has, so that field must not be larger than
        // the 128 bytes of a line here.
        memcpy(rows[count].text, text[i], sizeof rows[count].text);
        rows[count++].enabled = 0;
    }
    for (int i = 0; i < answers_of(p); i++) {
        snprintf(rows[count].text, sizeof rows[count].text, "%s", tarn_text(answer[i]));
        rows[count++].enabled = 1;
    }
    if (lines) *lines = n;
    return count;
}

void tarn_option_page_answer(tarn_option_page *p, int choice) {
    if (!p || !p->asking) return;
    // Cleared before the answer is acted on, because applying can open the keep question, which
    // sets it again.
    p->asking = 0;
    switch (p->question) {
    case TARN_ASK_ACTION:
        if (choice == 1) tarn_option_page_run(p, p->cursor);
        break;
    case TARN_ASK_KEEP: {
        // Taken and cleared first, so a later keep question does not inherit the wish to close.
        bool close = p->close_after_keep;
        p->close_after_keep = 0;
        if (choice == 1) {
            tarn_staging_keep(&p->staging);
            if (close) shut(p);
        } else {
            tarn_staging_revert(&p->staging);
        }
        break;
    }
    case TARN_ASK_APPLY:
        // Discard puts the key edits back as well as the staged settings. Cancel, choice 2,
        // matches neither branch and leaves the page open with its changes still pending.
        if (choice == 1) {
            p->input = p->input_ref;
            tarn_staging_discard(&p->staging);
            shut(p);
        } else if (choice == 0) {
            tarn_option_page_keys_apply(p);
            // A nonzero result means the new settings must be confirmed, so the page stays open
            // until the keep question is answered.
            if (tarn_staging_apply(&p->staging))
                open_keep(p, 1);
            else
                shut(p);
        }
        break;
    default:
        if (choice == 1) tarn_input_map_put(&p->input, p->replace_action, p->replace_slot, p->replace_key);
        break;
    }
}

// Does not ask for confirmation itself: a row with confirm texts gets here through its question.
// The rows are reloaded afterwards unless the action closed the page.
void tarn_option_page_run(tarn_option_page *p, int row) {
    if (!p || row < 0 || row >= p->count) return;
    const char *a = p->rows[row].action;
    if (equal(a, "back")) {
        shut(p);
        return;
    }
    if (equal(a, "unlock_all")) {
        if (p->unlocks) {
            for (int i = 0; i < 4; i++) p->unlocks->flags[i] = 1;
            int n = tarn_roster_count();
            // The cleared flags are written for indices below 64 only, and indices the roster does
            // not have are skipped.
            for (int i = 0; i < n && i < 64; i++)
                if (tarn_roster_has(i)) p->unlocks->cleared[i] = 1;
            p->save_needed = 1;
        }
    } else if (equal(a, "reset")) {
        reset(p);
        p->save_needed = 1;
    } else if (equal(a, "play_song")) {
        p->request = TARN_PAGE_REQ_PLAY_SONG;
        p->song_playing = 1;
    } else if (equal(a, "play_sfx")) {
        p->request = TARN_PAGE_REQ_PLAY_SFX;
    } else if (equal(a, "calibrate")) {
        p->request = TARN_PAGE_REQ_CALIBRATE;
    } else if (equal(a, "touch_layout")) {
        p->request = TARN_PAGE_REQ_TOUCH_LAYOUT;
    } else if (equal(a, "import")) {
        p->request = TARN_PAGE_REQ_IMPORT;
    } else if (equal(a, "change_disc")) {
        p->request = TARN_PAGE_REQ_CHANGE_DISC;
    } else if (equal(a, "shader_off")) {
        // Both off names must be tested before the "shader_" prefix, which they match too: atoi
        // reads "off" as 0, so they would choose shader 0.
        tarn_shaders_choose_off(0);
    } else if (equal(a, "shader_soff")) {
        tarn_shaders_choose_off(1);
    } else if (strncmp(a, "shader_", 7) == 0) {
        // The number reads as a C number would: letters read as 0.
        tarn_shaders_choose(atoi(a + 7));
    } else {
        tarn_log_at(TARN_LOG_ERROR, "page: menus.%s: unknown action \"%s\"\n", p->name, a);
    }
    if (p->open) tarn_option_page_reload(p);
}

// Circle stops a sound and goes on to leave in the same press. The other back button spends its
// press on the stop, and a later one leaves. Returns 0 where the press did nothing to the page.
int tarn_option_page_back(tarn_option_page *p, int circle) {
    if (!p || !p->open || p->stop_guard_ms > 0) return 0;
    auto stop = [p](int request) {
        p->request = request;
        p->song_playing = 0;
        p->sound_ms = 0;
        p->stop_guard_ms = STOP_GUARD_MS;
    };
    if (!circle) {
        if (p->song_playing || p->sound_ms > 0) {
            stop(p->song_playing ? TARN_PAGE_REQ_STOP_SONG : TARN_PAGE_REQ_STOP_ALL);
            p->sound = TARN_SOUND_MOVE;
            return 1;
        }
        const tarn_page_row *r = p->cursor >= 0 && p->cursor < p->count ? &p->rows[p->cursor] : nullptr;
        if (r && r->confirm && !r->listed) {
            // The stop press of a row that plays something: nothing to stop now.
            if (p->request) p->sound = TARN_SOUND_MOVE;
            return 0;
        }
    } else if (p->song_playing || p->sound_ms > 0) {
        stop(p->song_playing ? TARN_PAGE_REQ_STOP_SONG : TARN_PAGE_REQ_STOP_ALL);
    }
    // The page stays open under this question, and the answer decides whether it closes.
    if (tarn_option_page_pending(p)) {
        ask(p, TARN_ASK_APPLY);
        p->sound = TARN_SOUND_CONFIRM;
    } else {
        shut(p);
        p->sound = TARN_SOUND_BACK;
    }
    return 1;
}

// Moving the reference along with the live map is what ends the pending state. Returns 0 when
// there was nothing to apply.
int tarn_option_page_keys_apply(tarn_option_page *p) {
    if (!p || !keys_edited(p)) return 0;
    tarn_page_values_put_input(&p->input);
    p->input_ref = p->input;
    p->save_needed = 1;
    return 1;
}

void tarn_option_page_tick(tarn_option_page *p, int ms) {
    if (!p) return;
    // A long frame counts as 100 ms at most, so a stall of 2500 ms cannot use up a quarter of the
    // countdown unseen.
    ms = ms < 0 ? 0 : ms > 100 ? 100 : ms;
    p->sound_ms = p->sound_ms > ms ? p->sound_ms - ms : 0;
    p->stop_guard_ms = p->stop_guard_ms > ms ? p->stop_guard_ms - ms : 0;
    if (!p->asking || p->question != TARN_ASK_KEEP) return;
    if (!p->countdown_running) {
        // The ten seconds count from the moment the chosen renderer is the one drawing.
        const tarn_settings *live = tarn_page_values_settings();
        int active = tarn_settings_active_renderer(live);
        // A negative active renderer starts the countdown at once. The tick that starts it takes
        // no time off.
        if (active < 0 || active == tarn_settings_renderer(live)) p->countdown_running = 1;
        return;
    }
    if (ms < p->countdown) {
        p->countdown -= ms;
        return;
    }
    // Running out works like the answer Revert, and the reload then shows the old values.
    p->countdown = 0;
    p->close_after_keep = 0;
    p->asking = 0;
    tarn_staging_revert(&p->staging);
    tarn_option_page_reload(p);
}

// False while a question is up, so a second one cannot be opened over it from here.
int tarn_option_page_pending(const tarn_option_page *p) {
    return p && p->open && !p->asking && (tarn_staging_pending(&p->staging) || keys_edited(p));
}

int tarn_option_page_playing(const tarn_option_page *p) { return p && (p->song_playing || p->sound_ms > 0); }

// Closes without asking. Key edits are lost too, because shut does not write them.
void tarn_option_page_abandon(tarn_option_page *p) {
    if (!p || !p->open) return;
    tarn_staging_discard(&p->staging);
    shut(p);
}

void tarn_option_page_close(tarn_option_page *p) {
    if (p && p->open) shut(p);
}
