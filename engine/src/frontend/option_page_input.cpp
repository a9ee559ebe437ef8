// The option page's input: pad buttons and newly pressed keys each tick, pointer hovers, clicks,
// taps, choice cells and slider drags, and the capture of a key for an input binding. Settings go
// through the option table, everything else through the page values; a row's script hears of every
// change of its value. Each handled input leaves its sound in the page.
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "settings/input_map.h"
#include "frontend/option_page.h"
#include "frontend/options.h"
#include "frontend/page_values.h"
#include "settings/settings.h"
#include "game/mods.h"
#include "script/mod_settings.h"

namespace {

// Turns one tick of input into changes of the page: tarn_option_page_input gives a running key
// capture the whole tick, and otherwise page_input picks the first matching use, with an open
// question ahead of the rows. The pointer calls share the cursor, the key slot and the value
// setters with the buttons, so both routes change a row alike. Values pass through
// tarn_option_page_set_value or the option table's own step, and spread then carries unstaged
// options to the live and saved settings. Key edits stay in p->input until they are applied.
constexpr int KEY_ESCAPE = 27;
constexpr int KEY_DELETE = 127;
// Has to match the constant of the same name in option_page_ask.cpp: questions opened here fill
// the same fields by hand.
constexpr int QUESTION_MS = 10000;

// The keys are a bit set, eight to a byte: key 13 is bit 5 of byte 1. The count is in keys, not
// bytes, and a null set or a code out of range reads as not pressed.
bool pressed(const uint8_t *keys, int count, int key) {
    return keys && key >= 0 && key < count && key < TARN_KEY_CODES && (keys[key / 8] >> (key % 8) & 1);
}

// Null for a row out of range, such as the cursor of an empty page. input_action and selectable
// both accept that null.
const tarn_page_row *row_at(const tarn_option_page *p, int row) {
    return row >= 0 && row < p->count ? &p->rows[row] : nullptr;
}

// Zero or more marks a key binding row, and -1 stands for everything else.
int input_action(const tarn_page_row *r) {
    return r && r->kind == TARN_PAGE_OPTION ? tarn_option_action(r->option_index) : -1;
}

// A locked row that has a reason can hold the cursor, so code that changes a value must check
// available as well.
bool selectable(const tarn_page_row *r) { return r && (r->available || r->lock_reason); }

// A range step of 0 or less counts as 1.
int64_t step_of(const tarn_page_row *r) { return r->range_step > 0 ? r->range_step : 1; }

int64_t clamp64(int64_t v, int64_t lo, int64_t hi) { return v < lo ? lo : v > hi ? hi : v; }

// The number of values a row's side steps through.
int value_count(tarn_option_page *p, const tarn_page_row *r) {
    if (r->listed && r->option_index >= 0) {
        tarn_option_ctx c = tarn_option_page_ctx(p);
        return tarn_option_count(&c, r->option_index);
    }
    // The smaller of the two counts applies: 3 choices over 5 named values give 3. A confirm row
    // ignores its choices and uses the named count.
    int named = tarn_page_value_count(r->option);
    return r->confirm || r->choice_count >= named ? named : r->choice_count;
}

// A setting that is not staged takes effect at once: the staged value goes to the live settings
// and the reference copy too.
void spread(tarn_option_page *p, int id) {
    // A staged option stops here and waits for the apply, as does any call made when there is no
    // staged copy.
    if (!p->staging.staged || id < 0 || tarn_option_stages(id)) return;
    if (id >= TARN_OPTION_FIRST_ACTION && id < TARN_OPTION_FIRST_FACE + 3) return;  // bindings, not settings
    tarn_option_ctx c = tarn_option_page_ctx(p);
    int v = tarn_option_get(&c, id);
    // A negative value counts as no value, except for number options, where it is a real one.
    if (v < 0 && !tarn_option_is_number(id)) return;
    for (tarn_settings *s : {p->staging.live, p->staging.saved}) {
        if (!s) continue;
        tarn_option_ctx t = c;
        t.settings = s;
        t.preset_base = nullptr;
        tarn_option_set(&t, id, v);
    }
}

// With skip set, the first capture tick is swallowed unread. A slot of -1, left by a pointer
// outside both cells, becomes the first slot.
void start_capture(tarn_option_page *p, int action, int skip) {
    if (p->key_slot < 0) p->key_slot = 0;
    p->capture_action = action;
    p->capture_skip = static_cast<uint8_t>(skip);
    p->capture_ended = 0;
}

// capture_ended stays set until tarn_option_page_pointer_shut sees the pointer released.
void end_capture(tarn_option_page *p) {
    p->capture_action = -1;
    p->capture_ended = 1;
}

// Returns 1 in every case, so nothing else on the page reacts while a key is awaited.
int capture_tick(tarn_option_page *p, const uint8_t *keys, int key_count) {
    if (p->capture_skip) {
        p->capture_skip = 0;
        return 1;
    }
    int action = p->capture_action;
    // Both keys are taken before the scan below, so neither can be bound here. Delete empties the
    // slot and Escape leaves it as it was.
    bool escape = pressed(keys, key_count, KEY_ESCAPE), del = pressed(keys, key_count, KEY_DELETE);
    if (escape || del) {
        if (del) tarn_input_map_put(&p->input, action, p->key_slot, -1);
        end_capture(p);
        p->sound = escape ? TARN_SOUND_BACK : TARN_SOUND_MOVE;
        tarn_option_page_reload(p);
        return 1;
    }
    int limit = key_count < TARN_KEY_CODES ? key_count : TARN_KEY_CODES;
    // The lowest code wins when several keys go down in one tick. Keys the action does not take
    // are passed over, and the capture goes on.
    for (int k = 0; k < limit; k++) {
        if (!pressed(keys, key_count, k) || !tarn_action_takes(action, k)) continue;
        end_capture(p);
        p->sound = TARN_SOUND_CONFIRM;
        // A key this action already has ends the capture without a change.
        if (!tarn_input_map_has(&p->input, action, k)) {
            if (tarn_input_map_holder(&p->input, action, k) < 0) {
                tarn_input_map_put(&p->input, action, p->key_slot, k);
            } else {
                // Nothing is bound yet: the action, slot and key wait here for
                // tarn_option_page_answer, which binds them only on Yes.
                p->replace_action = action;
                p->replace_slot = p->key_slot;
                p->replace_key = k;
                p->asking = 1;
                p->question = TARN_ASK_REPLACE;
                p->answer_cursor = 0;
                p->countdown = QUESTION_MS;
                p->countdown_running = 0;
            }
        }
        if (!p->asking) tarn_option_page_reload(p);
        return 1;
    }
    return 1;
}

int question_input(tarn_option_page *p, uint32_t b, bool confirm) {
    int answers = p->question == TARN_ASK_APPLY ? 3 : 2;
    if (confirm) {
        // Read before answering, because the answer to the apply question can turn p->question
        // into the keep question. p->open is read afterwards to tell whether the answer closed the
        // page.
        bool keep = p->question == TARN_ASK_KEEP;
        tarn_option_page_answer(p, p->answer_cursor);
        p->sound = keep ? TARN_SOUND_MENU : p->open ? TARN_SOUND_CONFIRM : TARN_SOUND_BACK;
    } else if (b & (TARN_PAGE_CIRCLE | TARN_PAGE_TRIANGLE)) {
        // Backing out means Cancel, index 2, for the apply question and the first answer, No or
        // Revert, for the others.
        tarn_option_page_answer(p, p->question == TARN_ASK_APPLY ? 2 : 0);
        p->sound = TARN_SOUND_BACK;
    } else if (b & (TARN_PAGE_RIGHT | TARN_PAGE_DOWN | TARN_PAGE_LEFT | TARN_PAGE_UP)) {
        int d = b & (TARN_PAGE_RIGHT | TARN_PAGE_DOWN) ? 1 : -1;
        // The added count keeps the result from going negative: from 0 with a step of -1 and three
        // answers, -1 becomes 2.
        p->answer_cursor = ((p->answer_cursor + d) % answers + answers) % answers;
        p->sound = TARN_SOUND_MOVE;
        return 1;
    } else {
        return 0;
    }
    return 1;
}

// In the "plates" look a row stops at its ends unless it has more choices than the fourth
// plate_gap value. Confirm rows and other looks always wrap.
bool plates_wrap(const tarn_option_page *p, const tarn_page_row *r) {
    if (strcmp(p->look.look, "plates") != 0 || r->confirm) return true;
    return r->choice_count > tarn_look_v(&p->look, "plate_gap")[3];
}

int side(tarn_option_page *p, const tarn_page_row *r, int dir) {
    if (input_action(r) >= 0) {
        // With no slot chosen, right picks slot 1 and left slot 0. A step past either slot is
        // refused rather than wrapped.
        int slot = p->key_slot < 0 ? (dir > 0 ? 1 : 0) : p->key_slot + dir;
        if (slot != 0 && slot != 1) return 0;
        p->key_slot = slot;
        p->sound = TARN_SOUND_MOVE;
        return 1;
    }
    if (r->kind != TARN_PAGE_OPTION || !r->available) return 0;
    if (!tarn_option_page_step(p, r, dir, plates_wrap(p, r))) return 0;
    p->sound = TARN_SOUND_MOVE;
    return 1;
}

// A row is tried as a key binding first, then as an action, then as a plain value.
int confirm_row(tarn_option_page *p, int row) {
    const tarn_page_row *r = row_at(p, row);
    if (!r || !r->available) return 0;
    int action = input_action(r);
    if (action >= 0) {
        start_capture(p, action, 0);
        p->sound = TARN_SOUND_MOVE;
        return 1;
    }
    if (r->action[0]) {
        p->sound = (r->confirm && !r->listed) || r->radio ? TARN_SOUND_MOVE
                   : p->settings_list                     ? TARN_SOUND_CONFIRM_MENU
                                                          : TARN_SOUND_CONFIRM;
        // Only the first confirm text decides whether to ask. Without it the action runs at once.
        if (!r->confirm_texts[0][0]) {
            tarn_option_page_run(p, row);
        } else {
            p->asking = 1;
            p->question = TARN_ASK_ACTION;
            p->answer_cursor = 0;
            p->countdown = QUESTION_MS;
            p->countdown_running = 0;
        }
        return 1;
    }
    // Confirm steps a value forward and wraps at the end. Range rows are left out and change by
    // left, right or a drag.
    if (r->kind == TARN_PAGE_OPTION && !r->has_range && tarn_option_page_step(p, r, 1, 1)) {
        p->sound = TARN_SOUND_MOVE;
        return 1;
    }
    return 0;
}

// Key edits go live outright and are not part of the staging that the countdown can revert. The
// question opens only when tarn_staging_apply asks for it, and the page stays open whatever the
// answer.
int apply(tarn_option_page *p) {
    if (!tarn_option_page_pending(p)) return 0;
    p->sound = TARN_SOUND_CONFIRM;
    tarn_option_page_keys_apply(p);
    if (tarn_staging_apply(&p->staging)) {
        p->asking = 1;
        p->question = TARN_ASK_KEEP;
        p->answer_cursor = 0;
        p->countdown = QUESTION_MS;
        p->countdown_running = 0;
        p->close_after_keep = 0;
    }
    return 1;
}

// The order of the tests is the priority when several buttons arrive in one tick, since the first
// match returns.
int page_input(tarn_option_page *p, uint32_t b, const uint8_t *keys, int key_count) {
    // Start confirms inside a question or off the settings list. On the list itself it applies the
    // pending changes, and Square confirms there instead.
    bool confirm = (b & TARN_PAGE_CROSS) || ((b & TARN_PAGE_SQUARE) && p->settings_list) ||
                   ((b & TARN_PAGE_START) && (p->asking || !p->settings_list));
    const tarn_page_row *cur = row_at(p, p->cursor);
    // Delete outside a capture empties the chosen slot of the row under the cursor. With key_slot
    // at -1 no slot is meant, and nothing is cleared.
    if (key_count >= 128 && !p->asking && pressed(keys, key_count, KEY_DELETE) && input_action(cur) >= 0 &&
        selectable(cur) && (p->key_slot == 0 || p->key_slot == 1)) {
        tarn_input_map_put(&p->input, input_action(cur), p->key_slot, -1);
        p->sound = TARN_SOUND_MOVE;
        return 1;
    }
    if (p->asking) return question_input(p, b, confirm);
    if ((b & TARN_PAGE_START) && p->settings_list) return apply(p);
    if ((b & (TARN_PAGE_L1 | TARN_PAGE_R1)) && p->tab_count >= 2) {
        int d = b & TARN_PAGE_R1 ? 1 : -1;
        // Wraps both ways: L1 on tab 0 of 4 gives (-1 % 4 + 4) % 4 = 3.
        tarn_option_page_tab(p, ((p->tab + d) % p->tab_count + p->tab_count) % p->tab_count);
        p->sound = TARN_SOUND_MOVE;
        return 1;
    }
    if (b & (TARN_PAGE_UP | TARN_PAGE_DOWN)) {
        int d = b & TARN_PAGE_DOWN ? 1 : -1, at = p->cursor;
        // Passes over rows that cannot be selected and gives up after one full round. On an empty
        // page the body never runs, so there is no division by zero.
        for (int tries = 0; tries < p->count; tries++) {
            at = ((at + d) % p->count + p->count) % p->count;
            if (tarn_option_page_selectable(p, at)) break;
        }
        // The loop can also end without a hit, so the row it stopped on is tested again.
        bool moved = tarn_option_page_selectable(p, at) && at != p->cursor;
        if (moved) {
            p->cursor = at;
            p->sound = TARN_SOUND_MOVE;
        }
        if (p->key_slot < 0) p->key_slot = 0;
        return moved;
    }
    if (b & (TARN_PAGE_CIRCLE | TARN_PAGE_TRIANGLE)) return tarn_option_page_back(p, (b & TARN_PAGE_CIRCLE) != 0);
    if (!selectable(cur)) return 0;
    int handled = 0;
    // Left or right wins over confirm when both arrive together.
    if (b & (TARN_PAGE_RIGHT | TARN_PAGE_LEFT))
        handled = side(p, cur, b & TARN_PAGE_RIGHT ? 1 : -1);
    else if (confirm)
        handled = confirm_row(p, p->cursor);
    return handled;
}

}  // namespace

// Without settings, even an option row is read by name. The fallback for a name lookup is the low
// end of the range, or 0.
int tarn_option_page_value(tarn_option_page *p, const tarn_page_row *r) {
    if (!p || !r) return 0;
    int fallback = r->has_range ? r->range_low : 0;
    if (r->option_index >= 0 && tarn_page_values_settings()) {
        tarn_option_ctx c = tarn_option_page_ctx(p);
        return tarn_option_get(&c, r->option_index);
    }
    return tarn_page_value_get(p->mods, r->option, fallback);
}

void tarn_option_page_set_value(tarn_option_page *p, const tarn_page_row *r, int value) {
    if (!p || !r) return;
    // The old value is read only when there is a script to tell.
    int before = r->script[0] ? tarn_option_page_value(p, r) : 0;
    if (r->option_index >= 0 && tarn_page_values_settings()) {
        tarn_option_ctx c = tarn_option_page_ctx(p);
        tarn_option_set(&c, r->option_index, value);
        spread(p, r->option_index);
    } else {
        tarn_page_value_set(p->mods, r->option, value);
    }
    if (r->script[0]) {
        // Read back rather than taken from the argument, so the script hears the value that really
        // holds, and nothing if the set changed nothing.
        int after = tarn_option_page_value(p, r);
        if (after != before) tarn_page_script_changed(r->script, after);
    }
}

// Returns nonzero only if the value changed, which the callers use to decide on the sound.
int tarn_option_page_step(tarn_option_page *p, const tarn_page_row *r, int dir, int wrap) {
    if (!p || !r) return 0;
    if (r->listed) {
        if (r->option_index < 0) return 0;
        tarn_option_ctx c = tarn_option_page_ctx(p);
        int changed = tarn_option_step(&c, r->option_index, dir);
        spread(p, r->option_index);
        return changed;
    }
    int64_t cur = tarn_option_page_value(p, r);
    int64_t value;
    if (r->has_range) {
        int64_t step = step_of(r), low = r->range_low;
        // Moves by one step and rounds to the grid that starts at low: with low 0 and step 5, a
        // value of 7 steps right to (7 + 5 + 2) / 5 = 2, which is 10. Below low it stays at low,
        // and a high end off the grid can still be reached through the cap.
        int64_t n = (cur + dir * step + step / 2 - low) / step;
        value = low + (n > 0 ? n : 0) * step;
        if (value > r->range_high) value = r->range_high;
    } else {
        int64_t n = value_count(p, r);
        if (n <= 0) return 0;
        // A negative current value counts as 0: right gives 1, and left gives the last value when
        // wrapping or 0 when not.
        int64_t h = cur < 0 ? dir : cur + dir;
        value = wrap ? ((h % n) + n) % n : clamp64(h, 0, n - 1);
        p->save_needed = !r->confirm;
    }
    if (value == cur) return 0;
    tarn_option_page_set_value(p, r, static_cast<int>(value));
    // Compares what is stored now, so a set that did not take reports no change.
    return tarn_option_page_value(p, r) != cur;
}

int tarn_option_page_input(tarn_option_page *p, uint32_t buttons, const uint8_t *keys, int key_count) {
    if (!p || !p->open) return 0;
    // Cleared each tick, so a sound from an earlier input is not heard again.
    p->sound = 0;
    if (p->capture_action >= 0) return capture_tick(p, keys, key_count);
    int handled = page_input(p, buttons, keys, key_count);
    // Skipped when the input closed the page or opened a question.
    if (p->open && !p->asking) tarn_option_page_reload(p);
    return handled;
}

int tarn_option_page_point(tarn_option_page *p, int row) {
    if (!p || !p->open || p->capture_action >= 0) return 0;
    if (p->asking) {
        tarn_option_ask_row rows[TARN_ASK_ROWS];
        int lines = 0, n = tarn_option_page_asking_rows(p, rows, nullptr, 0, &lines);
        // Text lines cannot be pointed at: the keep question has one line, so row 1 is answer 0
        // and row 2 is answer 1.
        int answer = row - lines;
        if (row < lines || row >= n || answer == p->answer_cursor) return 0;
        p->answer_cursor = answer;
        return 1;
    }
    if (!tarn_option_page_selectable(p, row) || row == p->cursor) return 0;
    p->cursor = row;
    return 1;
}

int tarn_option_page_point_place(tarn_option_page *p, int row, int slot) {
    int moved = tarn_option_page_point(p, row);
    if (p && p->open && !p->asking && p->capture_action < 0 && row == p->cursor && input_action(row_at(p, row)) >= 0)
        p->key_slot = slot == 0 || slot == 1 ? slot : -1;
    return moved;
}

// Moves the cursor and returns 1 when the tap goes beyond selecting. Inside a question it only
// places the answer cursor and does not give the answer.
int tarn_option_page_tap(tarn_option_page *p, int row, int touch) {
    if (!p || !p->open || p->capture_action >= 0) return 0;
    if (p->asking) {
        tarn_option_ask_row rows[TARN_ASK_ROWS];
        int lines = 0, n = tarn_option_page_asking_rows(p, rows, nullptr, 0, &lines);
        if (row < lines || row >= n) return 0;
        p->answer_cursor = row - lines;
        return 1;
    }
    if (!tarn_option_page_selectable(p, row)) return 0;
    bool again = row == p->cursor;
    p->cursor = row;
    const tarn_page_row *r = &p->rows[row];
    // A second tap on such a row steps its value instead of running its action, so it returns 0.
    if (r->confirm && !r->listed && again && r->available) {
        if (tarn_option_page_step(p, r, 1, 1)) p->sound = TARN_SOUND_MOVE;
        tarn_option_page_reload(p);
        return 0;
    }
    // Without touch, the first click already returns 1. A touch needs a second tap on the same
    // row, and on a row with an action even that returns only its radio flag.
    if (!touch) return 1;
    if (!again) return 0;
    return r->action[0] ? r->radio : 1;
}

int tarn_option_page_choose(tarn_option_page *p, int row, int choice) {
    if (!p || !p->open || p->asking) return 0;
    const tarn_page_row *r = row_at(p, row);
    if (!r || !r->available) return 0;
    int action = input_action(r);
    if (action >= 0) {
        // On a binding row the choice is the key slot, and a running capture is not replaced.
        if ((choice != 0 && choice != 1) || p->capture_action >= 0) return 0;
        p->cursor = row;
        p->key_slot = choice;
        // The skip leaves the next tick's keys unread, unlike a capture started from confirm_row.
        start_capture(p, action, 1);
        p->sound = TARN_SOUND_MOVE;
        return 1;
    }
    // The index must fit the row's own count: it is refused when out of range, not wrapped or
    // clamped.
    if (choice < 0 || choice >= value_count(p, r)) return 0;
    p->cursor = row;
    int before = tarn_option_page_value(p, r);
    tarn_option_page_set_value(p, r, choice);
    p->save_needed = 1;
    if (tarn_option_page_value(p, r) != before) p->sound = TARN_SOUND_MOVE;
    tarn_option_page_reload(p);
    return 1;
}

int tarn_option_page_slide(tarn_option_page *p, int row, int permille) {
    if (!p || !p->open || p->asking) return 0;
    const tarn_page_row *r = row_at(p, row);
    if (!r || !r->available || !r->has_range) return 0;
    p->cursor = row;
    int64_t step = step_of(r), low = r->range_low, span = static_cast<int64_t>(r->range_high) - low;
    // Rounds to the nearest step: with a range of 0 to 100, step 5 and permille 333, the offset is
    // 33 and (33 + 2) / 5 = 7, which gives 35. A drag past either end counts as 0 or 1000, and
    // 64-bit sums keep a wide range from overflowing.
    int64_t n = (span * clamp64(permille, 0, 1000) / 1000 + step / 2) / step;
    int64_t value = low + (n > 0 ? n : 0) * step;
    if (value > r->range_high) value = r->range_high;
    tarn_option_page_set_value(p, r, static_cast<int>(value));
    tarn_option_page_reload(p);
    return 1;
}

// tarn_option_page_slide sets no sound of its own. This lets one through only when now is more
// than 179999 past the last, so a steady drag does not sound on every move.
int tarn_option_page_slide_sound(tarn_option_page *p, int64_t now) {
    if (!p || now - p->last_slider_sound <= 179999) return 0;
    p->last_slider_sound = now;
    p->sound = TARN_SOUND_MOVE;
    return 1;
}

int tarn_option_page_key_row(const tarn_option_page *p, int row) {
    return p && p->open && !p->asking && input_action(row_at(p, row)) >= 0;
}

// Leaves the bindings as they were. As capture_ended is set, a pointer still held stays shut out
// until it is released.
void tarn_option_page_cancel_capture(tarn_option_page *p) {
    if (!p) return;
    end_capture(p);
    p->sound = TARN_SOUND_BACK;
}

// Returns 1 during a capture and after it until the pointer is up, so the press that was down when
// the capture ended does not act on the page. The first call with held 0 clears the flag and
// already returns 0.
int tarn_option_page_pointer_shut(tarn_option_page *p, int held) {
    if (!p) return 0;
    if (p->capture_action >= 0) return 1;
    if (!p->capture_ended) return 0;
    if (held) return 1;
    p->capture_ended = 0;
    return 0;
}
