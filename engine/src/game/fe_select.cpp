// The dancer select and the three orders it shares with the versus grid.
#include "game/fe_select.h"

#include <cstring>

#include "game/records.h"
#include "game/roster.h"
#include "script/bdat.h"
#include "script/content.h"
#include "script/layout.h"

// Helpers of this file used before their definitions.
static int tarn_fe_tutorial_slots(int *out);

namespace {

// Position is a slot or cell on screen, the value is a dancer or stage id. Only the first count
// entries are meaningful.
struct order {
    int32_t ids[TARN_FE_SLOTS];
    int32_t count;
};

// The built flag tells the zero-initialised cache apart from one really built at generation 0.
struct orders {
    int32_t generation;
    uint8_t built;
    order slots, cells, stages;
};

orders cache;

enum { CODE = 8 };

// Answers the file only when its "select" section exists too, so callers test the pointer alone
// and may then use the section index.
const tarn_bdat *order_file(int *section) {
    const tarn_bdat *f = tarn_data_file("select_order");
    *section = f ? bdat_section(f, "select") : -1;
    return *section >= 0 ? f : nullptr;
}

// Answers nonzero when the entry holds text. buf must have room for CODE bytes, and it stays
// unwritten when there is no order file, so test the result before reading it.
int column_text(const char *column, int index, char *buf) {
    int s;
    const tarn_bdat *f = order_file(&s);
    if (!f) return 0;
    // Cleared first because the return test also looks at buf[0], which would otherwise be
    // whatever the caller's stack held.
    buf[0] = 0;
    return bdat_text_at(f, s, column, index, buf, CODE) > 0 || buf[0];
}

int column_count(const char *column) {
    int s;
    const tarn_bdat *f = order_file(&s);
    return f ? bdat_count(f, s, column) : 0;
}

// The lowest id wins when two stages share a code. Stages with an empty code are passed over, so
// an empty text cannot match one.
int stage_by_code(const char *code) {
    int n = tarn_content_stage_count();
    for (int id = 0; id < n; id++) {
        const char *c = tarn_stage_code(id);
        if (c && c[0] && std::strcmp(c, code) == 0) return id;
    }
    return -1;
}

// Fills the order in two passes: first the ids the column names, in column order, then the
// remaining usable ids in ascending order. With ids 0 to 4 all usable and a column naming 3 and 1,
// the result is 3, 1, 0, 2, 4.
void build_order(order *o, const char *column, int stages, int capacity) {
    uint8_t taken[TARN_FE_SLOTS] = {};
    o->count = 0;
    int range = stages ? tarn_content_stage_count() : tarn_roster_count();
    if (range > TARN_FE_SLOTS) range = TARN_FE_SLOTS;
    int n = column_count(column);
    for (int i = 0; i < n && o->count < capacity; i++) {
        char code[CODE];
        if (!column_text(column, i, code)) continue;
        int id = stages ? stage_by_code(code) : tarn_roster_id(code);
        // Unknown codes, ids outside the taken table and repeats are dropped without leaving a
        // hole, so the first mention of an id fixes its position and no id appears twice.
        if (id < 0 || id >= range || taken[id]) continue;
        taken[id] = 1;
        o->ids[o->count++] = id;
    }
    // Once one of the first 12 stages has a code, the second pass leaves the debug stage out. A
    // column that names it still gets it in, through the first pass.
    int disc_codes = 0;
    if (stages)
        for (int id = 0; id < 12 && id < range; id++)
            if (tarn_stage_code(id)[0]) disc_codes = 1;
    int debug = stages ? tarn_debug_stage_id() : -1;
    for (int id = 0; id < range && o->count < capacity; id++) {
        if (taken[id]) continue;
        if (stages ? (!tarn_stage_code(id)[0] || (disc_codes && id == debug)) : !tarn_roster_has(id)) continue;
        o->ids[o->count++] = id;
    }
}

// The accessors below come through here, so a new content generation rebuilds all three orders
// before the next read. The reference points at the shared cache, whose contents change on a
// rebuild: don't carry indices across one.
const orders &get(void) {
    int32_t g = tarn_content_generation();
    if (!cache.built || cache.generation != g) {
        build_order(&cache.slots, "slots", 0, TARN_FE_SLOTS);
        build_order(&cache.cells, "versus_cells", 0, TARN_FE_SLOTS);
        build_order(&cache.stages, "versus_stages", 1, TARN_FE_STAGES);
        cache.generation = g;
        cache.built = 1;
    }
    return cache;
}

// Out of range answers 0, which is also an ordinary id, so a caller that must tell the two apart
// checks the index against the count first.
int at(const order &o, int i) { return i >= 0 && i < o.count ? o.ids[i] : 0; }

// Answers the entry's index in the column, not in the order. The two drift apart when build_order
// drops an entry: with an unknown code at column 0 and a good one at column 1, position 0 of the
// order has art 1. An id that the column doesn't name gets -1.
int art_of(const order &o, int i, const char *column, int stages) {
    if (i < 0 || i >= o.count) return -1;
    const char *code = stages ? tarn_stage_code(o.ids[i]) : tarn_roster_codes_store()->codes[o.ids[i]];
    if (!code || !code[0]) return -1;
    int n = column_count(column);
    for (int k = 0; k < n; k++) {
        char text[CODE];
        if (column_text(column, k, text) && std::strncmp(text, code, CODE) == 0) return k;
    }
    return -1;
}

// Picks the cursor the list scrolls after: the second one once the first dancer is chosen in free
// play or the tutorial, otherwise the first.
int counted_side(const tarn_fe *fe) {
    return (fe->free_play || fe->tutorial == 1) && fe->side_state >= 1 ? 1 : 0;
}

// Walks by delta with wrapping until it meets an open slot, and leaves the cursor alone if it
// meets none. A larger delta keeps jumping by its own size: with 6 slots, from 0 with delta 2, it
// tries 2, 4 and then 0.
void move_side(tarn_fe *fe, int side, int delta) {
    int n = tarn_fe_slot_count();
    // Set before the early return, so the slide direction is updated even when the cursor can't
    // move.
    fe->slide_back[side] = delta < 0;
    if (n <= 0 || delta == 0) return;
    int32_t *c = side ? &fe->cursor1 : &fe->cursor0;
    int cur = *c;
    for (int i = 0; i < n; i++) {
        // The second modulo keeps negative steps in range: with 5 slots, 0 - 1 gives -1, then 4.
        cur = ((cur + delta) % n + n) % n;
        if (tarn_fe_slot_open(fe, cur)) {
            *c = cur;
            return;
        }
    }
}

void sel_dir(tarn_fe *fe, uint32_t dirs, uint32_t bit, int delta) {
    if (!(dirs & bit)) return;
    move_side(fe, (fe->free_play || fe->tutorial == 1) && fe->side_state > 0 ? 1 : 0, delta);
}

void sel_swipes(tarn_fe *fe) {
    if (fe->swipe[0]) {
        move_side(fe, 0, fe->swipe[0]);
        // Must follow move_side, which has just stored the opposite direction for this swipe.
        fe->slide_back[0] = fe->swipe[0] > 0;
    }
    if (fe->free_play && fe->side_state == 1) {
        // The first cursor can still be swiped while the second dancer is being chosen, so the
        // dancer stored at the first confirm has to be read again.
        fe->dancer0 = tarn_fe_slot_dancer(fe->cursor0);
        if (fe->swipe[1]) {
            move_side(fe, 1, -fe->swipe[1]);
            fe->slide_back[1] = fe->swipe[1] < 0;
        }
    }
    fe->swipe[0] = fe->swipe[1] = 0;
}

// Keeps the followed cursor's row inside the visible window, then eases the pixel scroll towards
// that window.
void fit_list(tarn_fe *fe) {
    int shown = tarn_fe_sel_shown(fe);
    int side = counted_side(fe);
    int r = tarn_fe_sel_row_of(fe, side ? fe->cursor1 : fe->cursor0);
    int rows[TARN_FE_SLOTS];
    int count = tarn_fe_sel_rows(fe, rows);
    int top = fe->top_row + fe->scroll_request;
    fe->scroll_request = 0;
    // Only a changed row pulls the window back. A scroll request can therefore move the list away
    // from a resting cursor without being undone on the next tick.
    if (r != fe->last_cursor_row) {
        if (r >= 0) {
            if (r < top) top = r;
            // With 5 rows shown from row 0 and the cursor on row 7, top becomes 3, so rows 3 to 7
            // are visible.
            if (top + shown <= r) top = r - shown + 1;
        }
        fe->last_cursor_row = r;
    }
    // The upper limit comes first: a list shorter than the window makes count - shown negative,
    // and the next line brings that back to 0.
    if (top > count - shown) top = count - shown;
    if (top < 0) top = 0;
    fe->top_row = top;
    int target = top * tarn_lay_i("select.row_pitch", 0);
    if (top > 0 && top >= count - shown) target -= fe->end_gap;
    int d = target - fe->scroll_px;
    // Moves at most 7 pixels per call, so a long jump of the window takes several ticks to catch
    // up.
    fe->scroll_px += d < -7 ? -7 : d > 7 ? 7 : d;
}

// Settles the result up front: dancer1 is the final opponent, and the spin that follows only walks
// cursor1 towards it.
void start_roulette(tarn_fe *fe) {
    int c[TARN_FE_SLOTS];
    int n = tarn_fe_tutorial_slots(c);
    fe->side_state = 2;
    // Without candidates the dancer is paired with itself, and zero steps make the next
    // step_roulette land at once.
    if (n == 0) {
        fe->cursor1 = fe->cursor0;
        fe->dancer1 = fe->dancer0;
        fe->roulette_left = fe->roulette_steps = fe->roulette_delay = 0;
        return;
    }
    uint32_t h = (fe->mode_ticks * 0x9E37u) ^ (static_cast<uint32_t>(fe->intro_serial) * 0x9E3779B1u) ^
                 static_cast<uint32_t>(fe->cursor0);
    h ^= h >> 15;
    uint32_t un = static_cast<uint32_t>(n);
    int t = n == 1 ? 0 : static_cast<int>(h % un);
    // With a single candidate there is nobody else to land on: the one candidate stays the target.
    if (n > 1 && tarn_fe_slot_dancer(c[t]) == fe->dancer0)
        t = static_cast<int>((static_cast<uint32_t>(t) + (h >> 8) % (un - 1) + 1) % un);
    fe->dancer1 = tarn_fe_slot_dancer(c[t]);
    fe->roulette_steps = fe->roulette_left = static_cast<int>((h >> 16) % un) + 2 * n;
    // Starts as many candidates before the target as there are steps, so one candidate per step
    // ends exactly on it. With n = 4, t = 1 and 9 steps it starts at index 0, and 9 steps on is
    // index 1 again.
    fe->cursor1 = c[((t - fe->roulette_steps) % n + n) % n];
    fe->roulette_delay = 2;
}

// One roulette tick: 1 when it has landed.
int step_roulette(tarn_fe *fe, int skip) {
    int c[TARN_FE_SLOTS];
    int n = tarn_fe_tutorial_slots(c);
    if (!skip && fe->roulette_left > 0 && n > 0) {
        int had = fe->roulette_delay;
        if (had > 0) fe->roulette_delay--;
        // A delay of d moves the cursor on the d-th tick: 2 waits one tick and moves on the
        // second.
        if (had > 0 && fe->roulette_delay > 0) return 0;
        // A cursor that isn't on a candidate restarts from the first one.
        int next = c[0];
        for (int i = n - 1; i >= 0; i--)
            if (c[i] == fe->cursor1) {
                next = c[(i + 1) % n];
                break;
            }
        fe->cursor1 = next;
        int left_before = fe->roulette_left--;
        int64_t done = fe->roulette_steps - fe->roulette_left, all = fe->roulette_steps;
        // The delay grows with the square of the progress, from 2 up to 10 ticks: halfway through
        // 10 steps it is 2 + 8 * 25 / 100 = 4. The divisor can't be zero, since steps left imply a
        // nonzero total.
        fe->roulette_delay = static_cast<int>(2 + 8 * done * done / (all * all));
        // The last step doesn't return here but falls through to the landing in the same tick.
        if (left_before > 1) return 0;
    }
    // Finds the cursor again from dancer1, so a skipped spin ends on the same slot as one that ran
    // out.
    fe->roulette_left = 0;
    int count = tarn_fe_slot_count();
    for (int i = count - 1; i >= 0; i--)
        if (tarn_fe_slot_dancer(i) == fe->dancer1) {
            fe->cursor1 = i;
            break;
        }
    return 1;
}

int held_or_pressed(const tarn_fe *fe, uint32_t pressed, uint32_t bit) { return ((pressed | fe->held[0]) & bit) != 0; }

int select_result(const tarn_fe *fe) {
    switch (fe->select_mode) {
    case 1: return fe->free_play ? TARN_FE_FREE_PLAY : TARN_FE_STORY;
    case 4: return TARN_FE_DANCE_VIEW;
    case 3: return fe->tutorial ? TARN_FE_TUTORIAL : TARN_FE_PRACTICE;
    default: return TARN_FE_STORY;
    }
}

}  // namespace

int tarn_fe_slot_count(void) { return get().slots.count; }
int tarn_fe_vs_cell_count(void) { return get().cells.count; }
int tarn_fe_vs_stage_count(void) { return get().stages.count; }
int tarn_fe_slot_dancer(int i) { return at(get().slots, i); }
int tarn_fe_vs_cell_dancer(int i) { return at(get().cells, i); }
int tarn_fe_vs_stage_id(int i) { return at(get().stages, i); }
int tarn_fe_slot_art(int i) { return art_of(get().slots, i, "slots", 0); }
int tarn_fe_vs_cell_art(int i) { return art_of(get().cells, i, "versus_cells", 0); }
int tarn_fe_vs_stage_art(int i) { return art_of(get().stages, i, "versus_stages", 1); }

int tarn_fe_vs_same_pair(int a, int b) {
    const tarn_roster *r = tarn_roster_codes_store();
    if (a < 0 || a >= 64 || b < 0 || b >= 64 || !r->codes[a][0] || !r->codes[b][0]) return 0;
    int n = column_count("versus_same");
    // Entries pair up as 0 and 1, 2 and 3, and so on; an odd entry at the end is ignored, and a
    // pair with a blank half is skipped. Either order of the two dancers matches.
    for (int k = 0; k + 1 < n; k += 2) {
        char x[CODE], y[CODE];
        if (!column_text("versus_same", k, x) || !column_text("versus_same", k + 1, y)) continue;
        int ia = std::strncmp(x, r->codes[a], CODE) == 0, ib = std::strncmp(y, r->codes[b], CODE) == 0;
        int ja = std::strncmp(y, r->codes[a], CODE) == 0, jb = std::strncmp(x, r->codes[b], CODE) == 0;
        if ((ia && ib) || (ja && jb)) return 1;
    }
    return 0;
}

int tarn_fe_slot_cleared(const tarn_fe *fe, int i) {
    if (i < 0 || i >= tarn_fe_slot_count() || !fe->records) return 0;
    int d = tarn_fe_slot_dancer(i);
    return d >= 0 && d < 64 && fe->records->cleared[d] != 0;
}

// In select mode 4 open means cleared, elsewhere the records decide. Cursor moves, the row list
// and the confirm all ask this, so they agree on which slots can be used.
int tarn_fe_slot_open(const tarn_fe *fe, int i) {
    if (i < 0 || i >= tarn_fe_slot_count()) return 0;
    if (fe->select_mode == 4) return tarn_fe_slot_cleared(fe, i);
    return tarn_records_dancer_open(fe->records, tarn_fe_slot_dancer(i));
}

// Differs from tarn_fe_slot_open in mode 4 alone: there the card follows the plain unlock, so a
// card can be open on a slot the cursor can't stop at.
int tarn_fe_dancer_card_open(const tarn_fe *fe, int i) {
    if (i < 0 || i >= tarn_fe_slot_count()) return 0;
    if (fe->select_mode == 4) return tarn_records_dancer_open(fe->records, tarn_fe_slot_dancer(i));
    return tarn_fe_slot_open(fe, i);
}

// Keeps the dancers whose home stage names them back. When two dancers share a home stage, only
// the one that stage answers is a candidate. out needs room for TARN_FE_SLOTS entries.
static int tarn_fe_tutorial_slots(int *out) {
    int n = 0, count = tarn_fe_slot_count();
    for (int i = 0; i < count; i++) {
        int d = tarn_fe_slot_dancer(i), home = tarn_dancer_stage(d);
        if (home >= 0 && tarn_stage_dancer(home) == d) out[n++] = i;
    }
    return n;
}

// The first rows_shown slots are listed even when closed, later ones only when open: with 3 of
// them and slots 0, 4 and 6 open, the rows are 0, 1, 2, 4, 6. out needs room for TARN_FE_SLOTS
// entries.
int tarn_fe_sel_rows(const tarn_fe *fe, int *out) {
    int n = 0, count = tarn_fe_slot_count(), always = tarn_lay_i("select.rows_shown", 0);
    for (int i = 0; i < count; i++)
        if (i < always || tarn_fe_slot_open(fe, i)) out[n++] = i;
    return n;
}

// Rows and slots differ once closed slots are left out: in a list 0, 1, 2, 4, 6, slot 4 is row 3.
// An unlisted slot gives -1.
int tarn_fe_sel_row_of(const tarn_fe *fe, int slot) {
    int rows[TARN_FE_SLOTS];
    int n = tarn_fe_sel_rows(fe, rows);
    for (int r = 0; r < n; r++)
        if (rows[r] == slot) return r;
    return -1;
}

// The override can only shrink the window; zero, negative or larger values fall back to the
// layout.
int tarn_fe_sel_shown(const tarn_fe *fe) {
    int lay = tarn_lay_i("select.rows_shown", 0);
    return fe->rows_shown > 0 && fe->rows_shown < lay ? fe->rows_shown : lay;
}

void tarn_fe_set_sel_shown(tarn_fe *fe, int n) {
    if (n == fe->rows_shown) return;
    fe->rows_shown = n;
    // Forgetting the row makes the next fit_list bring the cursor into the resized window.
    fe->last_cursor_row = -1;
}

void tarn_fe_enter_select(tarn_fe *fe, int mode) {
    fe->mode = 2;
    fe->mode_ticks = 0;
    // Has to be set before the search for an open slot below, because tarn_fe_slot_open reads it.
    fe->select_mode = mode;
    fe->costume = 0;
    fe->side_state = 0;
    fe->free_play = 0;
    fe->tutorial = 0;
    fe->roulette_delay = fe->roulette_left = fe->roulette_steps = 0;
    // Gives each entry its own intro seed, and the roulette mixes the same number into its draw.
    fe->intro_serial++;
    tarn_sel_intro_init(&fe->sel_intro, static_cast<uint32_t>(fe->intro_serial));
    // Stays at 0 when no slot is open; the confirm checks for that separately.
    fe->cursor0 = 0;
    int count = tarn_fe_slot_count();
    for (int i = 0; i < count; i++)
        if (tarn_fe_slot_open(fe, i)) {
            fe->cursor0 = i;
            break;
        }
    fe->scroll_px = fe->top_row = 0;
    fe->last_cursor_row = -1;
    fe->scroll_request = 0;
    fe->swipe[0] = fe->swipe[1] = 0;
    tarn_sel_slide_init(&fe->slides[0], fe->cursor0);
    tarn_sel_slide_init(&fe->slides[1], fe->cursor0);
    fe->slide_back[0] = fe->slide_back[1] = 0;
}

void tarn_fe_open_free_play(tarn_fe *fe) {
    tarn_fe_enter_select(fe, 1);
    // Set after entering, which clears it.
    fe->free_play = 1;
}

void tarn_fe_open_dance_view(tarn_fe *fe) { tarn_fe_enter_select(fe, 4); }

void tarn_fe_costume_toggle(tarn_fe *fe) {
    // The costume can change only between the end of the intro and the first choice, and not while
    // leaving or confirming.
    if (fe->mode == 2 && fe->sel_intro.state > 3 && !fe->sel_intro.exiting && fe->sel_intro.confirm == 0 &&
        fe->side_state == 0)
        fe->costume ^= 1;
}

// Runs one of four phases per tick: intro, exit, choosing or confirming. It answers 0 until the
// confirm passes 7, then the chosen battle or view.
int tarn_fe_select_tick(tarn_fe *fe, uint32_t pressed) {
    tarn_sel_intro *in = &fe->sel_intro;
    // Read before the step, so the tick in which the intro reaches state 4 still ignores input.
    int s = in->state;
    tarn_sel_intro_step(in, 1);
    fit_list(fe);
    if (s < 4) {
        fe->swipe[0] = fe->swipe[1] = 0;
        return 0;
    }
    if (in->exiting) {
        fe->swipe[0] = fe->swipe[1] = 0;
        if (in->exit_fade >= 1024) tarn_fe_leave_screen(fe);
        return 0;
    }
    if (in->confirm == 0) {
        // The sign follows the variant toggled by the shoulders, -1 for on and 1 for off. Mode 4
        // has no variant and leaves the direction as it is.
        int second = fe->select_mode == 1 ? (fe->free_play ? -1 : 1) : fe->select_mode == 3 ? (fe->tutorial ? -1 : 1) : 0;
        if (second) in->shutter_dir[1] = static_cast<int8_t>(second);
        tarn_sel_confirm_step(in, 1);
        if ((pressed & TARN_FE_SHOULDERS) && fe->side_state == 0) {
            if (fe->select_mode == 3) fe->tutorial ^= 1;
            if (fe->select_mode == 1) fe->free_play ^= 1;
        }
        int go = (pressed & (TARN_FE_CONFIRM | TARN_FE_START)) != 0;
        // While the roulette spins it owns the tick: directions and back are not read, and confirm
        // or start only skips to the landing.
        if (fe->tutorial == 1 && fe->side_state == 2) {
            fe->swipe[0] = fe->swipe[1] = 0;
            if (step_roulette(fe, go)) {
                tarn_sel_confirm(in);
                fe->confirm_cue = 1;
            }
            return 0;
        }
        uint32_t dirs = tarn_dir_repeat_step(&fe->repeat, pressed, fe->held[0]);
        sel_swipes(fe);
        sel_dir(fe, dirs, TARN_FE_UP, -1);
        sel_dir(fe, dirs, TARN_FE_DOWN, 1);
        if (fe->free_play && fe->side_state == 1) {
            // Back undoes the first choice here. The return below keeps the same press from also
            // leaving the screen.
            if (pressed & TARN_FE_BACK) {
                fe->side_state = 0;
                fe->cue31 = 1;
            } else if (go && tarn_fe_slot_open(fe, fe->cursor1)) {
                fe->dancer1 = tarn_fe_slot_dancer(fe->cursor1);
                tarn_sel_confirm(in);
                fe->confirm_cue = 1;
            }
            return 0;
        }
        if (pressed & TARN_FE_BACK) {
            in->exiting = 1;
            fe->select_to_title = 0;
            fe->cue36 = 1;
        } else if ((pressed & TARN_FE_START) && held_or_pressed(fe, pressed, TARN_FE_SELECT)) {
            in->exiting = 1;
            fe->music_fade = 80;
        } else if (go && tarn_fe_slot_open(fe, fe->cursor0)) {
            if (fe->side_state == 0 && held_or_pressed(fe, pressed, TARN_FE_SELECT)) fe->costume ^= 1;
            fe->dancer0 = tarn_fe_slot_dancer(fe->cursor0);
            fe->confirm_cue = 1;
            if (fe->select_mode == 3 && fe->tutorial) {
                start_roulette(fe);
            } else if (fe->select_mode == 1 && fe->free_play) {
                fe->side_state = 1;
                // The second cursor starts on the first one's slot, and the screen waits for
                // another confirm.
                fe->cursor1 = fe->cursor0;
            } else {
                tarn_sel_confirm(in);
            }
        }
        return 0;
    }
    fe->swipe[0] = fe->swipe[1] = 0;
    int before = in->confirm;
    int cue = tarn_sel_confirm_step(in, 1);
    if (cue) fe->anim_cue = cue;
    // Comparing before and after makes the fade start once, on the tick that crosses 3.
    if (before < 3 && in->confirm >= 3) fe->music_fade = 80;
    if (in->confirm > 7) return select_result(fe);
    return 0;
}
