// The versus grid.
#include "game/fe_versus.h"

#include "game/fe_select.h"
#include "game/records.h"
#include "script/content.h"

namespace {

// Plain grid arithmetic on pages of two rows of 7, without regard to which cells are open. Cell 16
// is page 1, row 0, column 2. The answer can lie past the last cell, so callers test it with
// tarn_fe_vs_cell_open.
int cell_step(int cell, uint32_t buttons, int count) {
    int row = (cell % 14) / 7, col = cell % 7, page = cell / 14;
    // On a single page left and right wrap within the row: left from cell 7 gives 13.
    if (count <= 14) {
        if (buttons & TARN_FE_LEFT) return row * 7 + (col == 0 ? 6 : col - 1);
        if (buttons & TARN_FE_RIGHT) return row * 7 + (col == 6 ? 0 : col + 1);
        if (buttons & (TARN_FE_UP | TARN_FE_DOWN)) return (cell + 7) % 14;
        return cell;
    }
    // With several pages a step over the edge goes to the neighbouring page in the same row: with
    // 20 cells, right from 13 gives 21.
    int pages = (count + 13) / 14;
    if (buttons & TARN_FE_LEFT) {
        if (col == 0) {
            col = 6;
            page = (page + pages - 1) % pages;
        } else {
            col--;
        }
    } else if (buttons & TARN_FE_RIGHT) {
        if (col == 6) {
            col = 0;
            page = (page + 1) % pages;
        } else {
            col++;
        }
    } else if (buttons & (TARN_FE_UP | TARN_FE_DOWN)) {
        row ^= 1;
    }
    return col + page * 14 + row * 7;
}

// Only starts the departure. The tick stops taking input from then on and leaves the screen when
// leave_fade reaches 1024.
void leave(tarn_fe *fe) {
    fe->back_ticks = 0;
    fe->vs_intro.leaving = 1;
    fe->music_fade = 80;
    fe->cue36 = 1;
}

// Steps the stage cursor to the next open stage in the direction, at most one full cycle: with no
// open stage (or no stage at all) the cursor stays.
void stage_step(tarn_fe *fe, int delta) {
    int n = tarn_fe_vs_stage_count();
    int cur = fe->stage;
    for (int i = 0; i < n; i++) {
        cur = ((cur + delta) % n + n) % n;
        if (tarn_fe_vs_stage_open(fe, cur)) {
            // A walk that comes full circle to the same stage gives no cue.
            if (cur != fe->stage) fe->anim_cue = 257;
            fe->stage = cur;
            return;
        }
    }
}

// What a direction moves depends on the side's state: the cell in state 0, the stage in state 1,
// nothing once the side is ready.
void move(tarn_fe *fe, int side, uint32_t w, int pick) {
    if (fe->vs_state[side] == 1) {
        // A direct stage pick counts only while side 0 is the one choosing the stage. A left or
        // right in the same tick then steps on from the picked stage.
        if (side == 0 && pick >= 0 && tarn_fe_vs_stage_open(fe, pick)) {
            if (pick != fe->stage) fe->anim_cue = 257;
            fe->stage = pick;
        }
        if (w & TARN_FE_LEFT) stage_step(fe, -1);
        else if (w & TARN_FE_RIGHT) stage_step(fe, 1);
        return;
    }
    if (fe->vs_state[side] != 0 || !(w & (TARN_FE_LEFT | TARN_FE_RIGHT | TARN_FE_UP | TARN_FE_DOWN))) return;
    // Rounded up to whole pages, since steps also pass over the empty cells of the last page: 20
    // cells give 28.
    int count = tarn_fe_vs_cell_count(), limit = count > 14 ? ((count + 13) / 14) * 14 : 14;
    int start = fe->cell[side], c = cell_step(start, w, count);
    // Left and right run on over closed cells until an open one or the start. Up and down have a
    // single target, and the move is dropped if that is closed.
    if ((w & (TARN_FE_LEFT | TARN_FE_RIGHT)) && !tarn_fe_vs_cell_open(fe, c)) {
        uint32_t dir = w & (TARN_FE_LEFT | TARN_FE_RIGHT);
        if (dir == (TARN_FE_LEFT | TARN_FE_RIGHT)) dir = TARN_FE_LEFT;
        for (int i = 0; i < limit && c != start && !tarn_fe_vs_cell_open(fe, c); i++) c = cell_step(c, dir, count);
    }
    if (!tarn_fe_vs_cell_open(fe, c)) return;
    if (c != fe->cell[side]) fe->anim_cue = 257;
    fe->cell[side] = c;
    // Both sides share one page, so the view follows whichever moved last.
    fe->page = c / 14;
}

int pad_has(const tarn_fe *fe, int side, uint32_t pressed, uint32_t bit) {
    return ((pressed | fe->held[side]) & bit) != 0;
}

// Works through a side's states: 0 picks a dancer, 1 picks the stage, 2 is ready. w holds the
// presses after masking, raw the unmasked ones, which serve only to test for the select button.
void buttons(tarn_fe *fe, int side, uint32_t w, uint32_t raw) {
    int o = side ^ 1;
    if (fe->backed_out[side]) {
        if (w & TARN_FE_BACK) {
            fe->backed_out[side] = 0;
            // Closes the gap so that the first entry stays the earliest side still out: when side
            // 1 returns, {1, 0} becomes {0, -1}.
            if (fe->back_order[0] == side) {
                fe->back_order[0] = fe->back_order[1];
                fe->back_order[1] = -1;
            } else if (fe->back_order[1] == side) {
                fe->back_order[1] = -1;
            }
            fe->cue31 = 1;
        }
        return;
    }
    // Backing out is possible only before a dancer is chosen. In the later states back steps down
    // one choice at the end of this function.
    if ((w & TARN_FE_BACK) && fe->vs_state[side] == 0) {
        fe->backed_out[side] = 1;
        if (fe->back_order[0] < 0) fe->back_order[0] = side;
        else fe->back_order[1] = side;
        fe->cue31 = 1;
        return;
    }
    if (w & (TARN_FE_CONFIRM | TARN_FE_START)) {
        if (fe->vs_state[side] == 1 && tarn_fe_vs_stage_open(fe, fe->stage)) {
            fe->vs_state[side] = 2;
            fe->anim_cue = 256;
        } else if (fe->vs_state[side] == 0 && tarn_fe_vs_cell_open(fe, fe->cell[side])) {
            fe->anim_cue = 256;
            fe->pulse_phase[side] = 0;
            int other_chosen = fe->vs_state[o] != 0;
            // The first side to choose a dancer also gets the stage; the second goes straight to
            // ready.
            if (!other_chosen) {
                fe->stage_chooser = side;
                fe->vs_state[side] = 1;
            } else {
                fe->vs_state[side] = 2;
            }
            if (pad_has(fe, side, raw, TARN_FE_SELECT)) fe->vs_costume[side] = 1;
            if (other_chosen) {
                int a = tarn_fe_vs_cell_dancer(fe->cell[side]), b = tarn_fe_vs_cell_dancer(fe->cell[o]);
                // Runs after the select button's choice and overrides it, so that equal or paired
                // dancers get different costumes: if the other side wears 0, this one gets 1.
                if (a == b || tarn_fe_vs_same_pair(a, b)) fe->vs_costume[side] = fe->vs_costume[o] ^ 1;
            }
        }
        return;
    }
    if (w & TARN_FE_BACK) {
        if (fe->vs_state[side] == 2) {
            // A ready side returns to the stage choice, unless the other side is already making
            // it; then it goes back to its dancer.
            fe->vs_state[side] = fe->vs_state[o] != 1 ? 1 : 0;
            if (fe->vs_state[side] == 1) fe->stage_chooser = side;
            fe->cue31 = 1;
        } else if (fe->vs_state[side] == 1) {
            fe->vs_state[side] = 0;
            // The chooser going back to its dancer hands the stage to a side that was ready, so
            // the stage choice isn't left without an owner.
            if (fe->vs_state[o] == 2) {
                fe->stage_chooser = o;
                fe->vs_state[o] = 1;
            }
            fe->cue31 = 1;
        }
    }
}

// Rests for six calls, then adds 64 per call until the phase reaches 1984, and the call after that
// restarts both counters: 6 + 31 + 1 = 38 calls per cycle.
void pulse(int32_t *ticks, int32_t *phase) {
    (*ticks)++;
    if (*ticks > 6) {
        if (*phase > 1983) {
            *phase = 0;
            *ticks = 0;
        } else {
            *phase += 64;
        }
    }
}

int idle(tarn_fe *fe, uint32_t p0, uint32_t p1, int pick) {
    if ((fe->held[0] & TARN_FE_BACK) || fe->back_held) {
        // The count must be unbroken, as a tick without back clears it. The 100th held tick in a
        // row leaves the screen.
        if (fe->back_ticks >= 99) {
            fe->back_ticks = 0;
            leave(fe);
            return 0;
        }
        fe->back_ticks++;
    } else {
        fe->back_ticks = 0;
    }
    int both_out = fe->backed_out[0] && fe->backed_out[1];
    uint32_t mask = both_out ? 0x10au : 0x2u;
    // A side that has backed out gets only the masked presses, with the wider mask while both are
    // out. The leave test below reads these masked values.
    uint32_t w[2] = {fe->backed_out[0] ? p0 & mask : p0, fe->backed_out[1] ? p1 & mask : p1};
    for (int side = 0; side < 2; side++)
        if (!fe->backed_out[side]) move(fe, side, w[side], side == 0 ? pick : -1);
    // Checked before the buttons, so the press that leaves the screen isn't also taken as a
    // choice.
    if (((p0 & TARN_FE_START) && pad_has(fe, 0, p0, TARN_FE_SELECT)) ||
        (both_out && ((w[0] | w[1]) & (TARN_FE_CONFIRM | TARN_FE_START)))) {
        leave(fe);
        return 0;
    }
    // Side 0 goes first: if both choose a dancer in the same tick, side 0 becomes the stage
    // chooser and side 1 is ready at once.
    buttons(fe, 0, w[0], p0);
    buttons(fe, 1, w[1], p1);
    if (fe->vs_state[0] == 0 && fe->vs_state[1] == 0) fe->stage_chooser = -1;
    // Grid positions are turned into ids here, once both are ready. Moving the intro to state 6
    // starts the outro and stops further input.
    if (fe->vs_state[0] == 2 && fe->vs_state[1] == 2) {
        fe->vs_dancer[0] = tarn_fe_vs_cell_dancer(fe->cell[0]);
        fe->vs_dancer[1] = tarn_fe_vs_cell_dancer(fe->cell[1]);
        fe->vs_stage = tarn_fe_vs_stage_id(fe->stage);
        fe->back_ticks = 0;
        fe->vs_intro.state = 6;
        fe->vs_intro.phase = 0;
    }
    return 0;
}

}  // namespace

int tarn_fe_vs_cell_open(const tarn_fe *fe, int i) {
    // The range test has to come first, because tarn_fe_vs_cell_dancer answers dancer 0 for a
    // position past the end.
    if (i < 0 || i >= tarn_fe_vs_cell_count()) return 0;
    return tarn_records_dancer_open(fe->records, tarn_fe_vs_cell_dancer(i));
}

int tarn_fe_vs_stage_open(const tarn_fe *fe, int i) {
    if (i < 0 || i >= tarn_fe_vs_stage_count()) return 0;
    int id = tarn_fe_vs_stage_id(i);
    const tarn_stage_def *st = tarn_content_stage(id);
    // A stage without a definition is open. With one, a required clear decides if it is set, and
    // otherwise the stage opens along with its dancer.
    if (!st) return 1;
    if (st->needs_clear >= 0) return tarn_records_clear_met(fe->records, st->needs_clear);
    return tarn_records_dancer_open(fe->records, tarn_stage_dancer(id));
}

int tarn_fe_vs_cursor_shade(const tarn_fe *fe, int side) {
    if (side < 0 || side > 1 || fe->vs_state[side] != 0) return 255;
    // Dims a side that is still choosing: a sine value of 4096 gives 255 - 127 = 128.
    return 255 - ((tarn_fe_sin(fe->pulse_phase[side]) * 127) >> 12);
}

int tarn_fe_vs_stage_frame_rgb(const tarn_fe *fe) {
    int c = fe->stage_chooser;
    if (c < 0 || c > 1) return 255;
    int v = fe->vs_state[c] == 2 ? 255 : 255 - ((tarn_fe_sin(fe->stage_pulse_phase) * 127) >> 12);
    // Side 0 lights red and green together, side 1 red alone: at full brightness 0xFFFF00 and
    // 0xFF0000. With no chooser the answer is plain blue.
    return (v << 16) | (c == 0 ? v << 8 : 0);
}

void tarn_fe_open_versus(tarn_fe *fe) {
    fe->mode = 3;
    fe->mode_ticks = 0;
    fe->cell[0] = 1;
    fe->cell[1] = 2;
    fe->page = 0;
    // When cell 1 is closed, side 0 takes the first open cell, and side 1 the next open one after
    // it unless cell 2 is open. With 0, 4 and 5 open the sides start on 0 and 4.
    if (!tarn_fe_vs_cell_open(fe, 1)) {
        int n = tarn_fe_vs_cell_count();
        fe->cell[0] = 0;
        for (int i = 0; i < n; i++)
            if (tarn_fe_vs_cell_open(fe, i)) {
                fe->cell[0] = i;
                break;
            }
        if (!tarn_fe_vs_cell_open(fe, 2)) {
            fe->cell[1] = 0;
            for (int i = fe->cell[0] + 1; i < n; i++)
                if (tarn_fe_vs_cell_open(fe, i)) {
                    fe->cell[1] = i;
                    break;
                }
        }
    }
    for (int s = 0; s < 2; s++) {
        fe->vs_state[s] = 0;
        fe->vs_costume[s] = 0;
        fe->pulse_ticks[s] = fe->pulse_phase[s] = 0;
        fe->backed_out[s] = 0;
        fe->back_order[s] = -1;
    }
    fe->stage = 0;
    fe->stage_pulse_ticks = fe->stage_pulse_phase = 0;
    fe->stage_chooser = -1;
    fe->back_held = 0;
    fe->back_ticks = 0;
    fe->stage_pick = -1;
    fe->intro_serial++;
    tarn_vs_intro_init(&fe->vs_intro, static_cast<uint32_t>(fe->intro_serial));
}

int tarn_fe_versus_tick(tarn_fe *fe, uint32_t p0, uint32_t p1) {
    int pick = fe->stage_pick;
    // Taken and cleared on every tick, so a pick made while input is closed isn't applied later.
    fe->stage_pick = -1;
    tarn_vs_intro *v = &fe->vs_intro;
    int s = v->state;
    // Overwrites the last cue each tick; the input handling further down may replace it again.
    fe->anim_cue = tarn_vs_intro_step(v, 1);
    if (v->prev_state >= 2 && v->prev_state <= 8)
        for (int side = 0; side < 2; side++) pulse(&fe->pulse_ticks[side], &fe->pulse_phase[side]);
    int result = 0;
    if (v->state >= 6) {
        if (v->outro && v->prev_state == 6 && v->state == 7) fe->music_fade = 80;
        // Input needs state 5 both before and after the step, so the tick that arrives there takes
        // none.
        result = v->state >= 13 ? TARN_FE_VERSUS : 0;
    } else if (v->state == 5 && s == 5) {
        if (v->leaving) {
            if (v->leave_fade >= 1024) {
                tarn_fe_leave_screen(fe);
            }
        } else {
            idle(fe, p0, p1, pick);
        }
    }
    if (fe->stage_chooser >= 0 && v->prev_state >= 3 && v->prev_state <= 8)
        pulse(&fe->stage_pulse_ticks, &fe->stage_pulse_phase);
    return result;
}
