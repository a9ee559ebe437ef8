// The pause and question windows' records, their words and their tick.
#include "game/pause.h"

#include <algorithm>
#include <cstring>

#include "format/asset_lang.h"
#include "game/edition.h"
#include "game/exe.h"
#include "script/layout.h"
#include "script/pages.h"

namespace {

// Builds the window records and turns button presses into choices. Each variant's initialiser runs
// tarn_pause_init, which clears the record, and then sets its own flags and words over the battle
// ones, so messages or the manual row have to be added afterwards. Once opened, a record is ticked
// until a choice or back closes it. The tick has separate paths for ask windows, end windows and
// the rest, chosen by the flags the initialiser left.
constexpr uint32_t UP = 0x10, DOWN = 0x20, BACK = 0x2, CONFIRM = 0x108;
// Cues of the window.
constexpr int OPENED = 35, MOVED = 31, CONFIRMED = 36;
// Confirm is refused for this many ticks after opening, so that the press that opened the window
// (or a press held through it) cannot pick a row.
constexpr uint32_t GUARD = 30;

// Copies at most N - 1 characters and always terminates; null text gives an empty string.
template <size_t N>
void put(char (&dst)[N], const char *text) {
    const size_t n = text ? strnlen(text, N - 1) : 0;
    if (n) memcpy(dst, text, n);
    dst[n] = 0;
}

template <size_t N>
void put_id(char (&dst)[N], const char *id) {
    put(dst, tarn_text(id));
}

// The executable's place and first row of a window at its tables, per asset language.
void from_exe(tarn_pause *p, const tarn_exe *exe, uint32_t xs, uint32_t ys, uint32_t ws, uint32_t texts) {
    const tarn_edition *ed = tarn_edition_get();
    if (!exe || !ed || !ed->intl_tables) return;
    // The language picks the entry: places are 2 bytes apart and text pointers 4, so language 3
    // reads at xs + 6 and texts + 12.
    const uint32_t L = uint32_t(std::clamp<int>(tarn_lang(), 0, 4));
    // All four entries must be present before anything is written, so a missing table leaves the
    // earlier place and words whole.
    if (!tarn_exe_has(exe, xs + 2 * L, 2) || !tarn_exe_has(exe, ys + 2 * L, 2) || !tarn_exe_has(exe, ws + 2 * L, 2) ||
        !tarn_exe_has(exe, texts + 4 * L, 4))
        return;
    // A table of no width, or an empty text, leaves the window as placed and worded before: a
    // window without width or a row without words could not be read or chosen.
    if (tarn_exe_s16(exe, ws + 2 * L) > 0) {
        p->x = tarn_exe_s16(exe, xs + 2 * L);
        p->y = tarn_exe_s16(exe, ys + 2 * L);
        p->width = tarn_exe_s16(exe, ws + 2 * L);
    }
    const uint32_t at = tarn_exe_ptr(exe, texts + 4 * L);
    char text[sizeof p->first];
    size_t n = 0;
    // Stops at the terminator, at the end of the readable data or after 23 characters, whichever
    // comes first.
    for (; n < sizeof text - 1 && tarn_exe_has(exe, at + uint32_t(n), 1); n++) {
        const uint32_t c = tarn_exe_u8(exe, at + uint32_t(n));
        if (!c) break;
        text[n] = char(c);
    }
    text[n] = 0;
    if (n) memcpy(p->first, text, n + 1);
}

void place(tarn_pause *p, const char *key) {
    const int16_t *v = tarn_layv(key);
    p->x = v[0];
    p->y = v[1];
    p->width = v[2];
}

}  // namespace

void tarn_pause_init(tarn_pause *p, const tarn_exe *exe) {
    if (!p) return;
    *p = tarn_pause{};
    put_id(p->first, "pause.retry");
    put_id(p->second, "pause.quit");
    place(p, "pause_defaults.battle");
    from_exe(p, exe, 0x80054DE0, 0x80054DEC, 0x80054DF8, 0x800555D4);
}

void tarn_pause_init_view(tarn_pause *p, const tarn_exe *exe) {
    if (!p) return;
    // The null skips the battle window's tables; the view's own are read last, over the defaults
    // set here.
    tarn_pause_init(p, nullptr);
    p->view = 1;
    put_id(p->first, "pause.cancel");
    place(p, "pause_defaults.view");
    from_exe(p, exe, 0x80059C08, 0x80059C14, 0x80059C20, 0x80055598);
}

void tarn_pause_init_prompt(tarn_pause *p, const tarn_exe *exe) {
    if (!p) return;
    tarn_pause_init(p, exe);
    p->three_rows = 1;
    put_id(p->middle, "pause.exit_stage");
}

void tarn_pause_init_ask(tarn_pause *p, const tarn_exe *exe) {
    if (!p) return;
    tarn_pause_init(p, exe);
    p->ask = 1;
    // Set after tarn_pause_init, which may have put the executable's retry text in the first row.
    put_id(p->first, "pause.yes");
    put_id(p->second, "pause.no");
    put_id(p->question, "pause.really_quit");
}

void tarn_pause_init_tutorial(tarn_pause *p, const tarn_exe *exe) {
    if (!p) return;
    tarn_pause_init(p, exe);
    // With both flags set the window shows two rows: tarn_pause_rows answers 2 and the tick stops
    // the cursor at row 1.
    p->three_rows = p->two_rows_only = 1;
    put_id(p->first, "pause.restart_tutorial");
}

void tarn_pause_init_versus(tarn_pause *p, const tarn_exe *exe) {
    if (!p) return;
    tarn_pause_init(p, exe);
    p->three_rows = p->two_rows_only = 1;
    put_id(p->first, "pause.rematch");
    put_id(p->second, "pause.exit");
}

void tarn_pause_init_loss(tarn_pause *p, const tarn_exe *exe) {
    if (!p) return;
    tarn_pause_init(p, exe);
    p->three_rows = p->two_rows_only = 1;
}

void tarn_pause_init_end(tarn_pause *p, const tarn_exe *exe, int skip) {
    if (!p) return;
    tarn_pause_init(p, exe);
    p->three_rows = p->end = 1;
    p->skip_allowed = skip ? 1 : 0;
    // Without skip, the middle row must take the retry text, perhaps the executable's, before the
    // first row is overwritten with continue.
    if (skip)
        put_id(p->middle, "pause.skip");
    else
        put(p->middle, p->first);  // the retry row
    put_id(p->first, "pause.continue");
}

void tarn_pause_set_manual(tarn_pause *p, int on) {
    if (!p) return;
    // Turning the manual off also clears three_rows, so the window goes back to two rows.
    p->three_rows = p->manual = on ? 1 : 0;
    if (on)
        put_id(p->middle, "pause.manual");
    else
        p->middle[0] = 0;
}

void tarn_pause_add_message(tarn_pause *p, const char *line) {
    // Opening the window does not reset the count; lines stay until an initialiser clears the
    // record, and a sixth is dropped.
    if (!p || p->message_count >= 5) return;
    put(p->message[p->message_count++], line);
}

void tarn_pause_open(tarn_pause *p) {
    if (!p) return;
    p->open = 1;
    p->cursor = p->ask ? 1 : 0;
    p->open_ticks = 0;
    // The next tick clears this cue, so it has to be read before then.
    p->cue = OPENED;
}

int tarn_pause_rows(const tarn_pause *p) { return p && p->three_rows && !p->two_rows_only ? 3 : 2; }

// The second text is the last row: index 1 of two rows or index 2 of three. Indexes outside the
// rows give an empty string.
const char *tarn_pause_row_text(const tarn_pause *p, int i) {
    if (!p || i < 0) return "";
    const int rows = tarn_pause_rows(p);
    if (i == 0) return p->first;
    if (rows == 3 && i == 1) return p->middle;
    return i == rows - 1 ? p->second : "";
}

static int confirm_close(tarn_pause *p, int choice) {
    p->open = 0;
    p->cue = CONFIRMED;
    return choice;
}

int tarn_pause_tick(tarn_pause *p, uint32_t pressed) {
    if (!p) return TARN_PAUSE_NONE;
    p->cue = 0;
    if (!p->open) return TARN_PAUSE_NONE;
    // Kept to tell a real move from a press against the edge, which gives no cue.
    const int was = p->cursor;
    // CONFIRM holds two button bits, and either one confirms.
    const bool confirm = (pressed & CONFIRM) != 0;
    if (p->ask) {
        if (pressed & UP)
            p->cursor = 0;
        else if (pressed & DOWN)
            p->cursor = 1;
        if (p->cursor != was) p->cue = MOVED;
        // Back is tested before confirm, so it wins when both arrive in one tick, and it answers
        // no wherever the cursor is.
        if (pressed & BACK) {
            p->open = 0;
            p->cue = MOVED;
            return TARN_PAUSE_NO;
        }
        if (confirm) return confirm_close(p, p->cursor == 0 ? TARN_PAUSE_YES : TARN_PAUSE_NO);
        p->open_ticks++;
        return TARN_PAUSE_NONE;
    }
    if (p->end) {
        if ((pressed & UP) && p->cursor > 0)
            p->cursor--;
        else if ((pressed & DOWN) && p->cursor < 2)
            p->cursor++;
        if (p->cursor != was) p->cue = MOVED;
        if (pressed & BACK) {
            p->open = 0;
            p->cue = MOVED;
            return TARN_PAUSE_CONTINUE;
        }
        if (confirm) {
            static constexpr int rows[3] = {TARN_PAUSE_CONTINUE, TARN_PAUSE_FIRST, TARN_PAUSE_LAST};
            const int row = std::clamp(p->cursor, 0, 2);
            // Row 1 answers skip or retry depending on skip_allowed; rows 0 and 2 are the same in
            // both forms.
            return confirm_close(p, row == 1 && p->skip_allowed ? TARN_PAUSE_SKIP : rows[row]);
        }
        p->open_ticks++;
        return TARN_PAUSE_NONE;
    }
    if (p->three_rows) {
        const int last = p->two_rows_only ? 1 : 2;
        if ((pressed & UP) && p->cursor > 0)
            p->cursor--;
        else if ((pressed & DOWN) && p->cursor < last)
            p->cursor++;
    } else if (pressed & UP) {
        p->cursor = 0;
    } else if (pressed & DOWN) {
        p->cursor = 1;
    }
    if (p->cursor != was) p->cue = MOVED;
    p->open_ticks++;
    // The count has already gone up for this tick, so a view confirms from tick 2 and the other
    // windows on this path from tick 31. The cursor can move during the wait, but an early confirm
    // is dropped, not remembered.
    if (!confirm || (p->view ? p->open_ticks < 2 : p->open_ticks <= GUARD)) return TARN_PAUSE_NONE;
    // Cancelling the view also returns NONE, so the caller has to look at open to see that the
    // window closed.
    if (p->view) return confirm_close(p, p->cursor == 0 ? TARN_PAUSE_NONE : TARN_PAUSE_LAST);
    if (p->three_rows && !p->two_rows_only) {
        const int middle = p->manual ? TARN_PAUSE_MANUAL : TARN_PAUSE_MIDDLE;
        return confirm_close(p, p->cursor == 0 ? TARN_PAUSE_FIRST : p->cursor == 1 ? middle : TARN_PAUSE_LAST);
    }
    return confirm_close(p, p->cursor == 0 ? TARN_PAUSE_FIRST : TARN_PAUSE_LAST);
}
