// Practice in the round tick and the battle's HUD queries. A practice bar is judged alone: its
// score is cleared at each confirm and summed into the practice points, the stock is refilled,
// and there is no steal, meter clamp or miss mark; the song loops.
#include "battle/practice.h"

#include "battle/battle.h"
#include "game/cues.h"
#include "game/matcher.h"
#include "game/turn.h"

namespace {

// The bits of the converted pad word whose fresh press records the playhead in
// tarn_battle_practice_bar_step.
constexpr uint16_t psx_face = 0xF0;

int32_t now(const tarn_battle *b) { return static_cast<int32_t>(b->beat.tick); }

// Beats below 0 are taken as beat 0. A bar ending at beat 0 therefore has no length, which the
// playhead functions answer with 0.
int32_t btime(const tarn_battle *b, int i) {
    return static_cast<int32_t>(tarn_beat_time(&b->beat, static_cast<uint32_t>(i < 0 ? 0 : i)));
}

// The level is the low byte of the info. A code without info gives 99, above any level practice
// uses, so it passes the level-up comparison.
int needed_level(int code) {
    int info = tarn_move_level_info(code);
    return info < 0 ? 99 : info & 0xff;
}

void result_mark(tarn_battle *b, const tarn_rules_player &pl) {
    if (pl.flags & TARN_PF_JUDGED) {
        bool pressed = pl.flags & TARN_PF_PRESSED;
        b->mark = pressed ? 2 : 0;
        b->mark_countdown = 30;
        b->mark_shown = b->mark;
        if (pressed) tarn_cue_send(-1, 0x15);
    } else if (pl.flags & TARN_PF_SCORED) {
        b->mark = 1;
        b->mark_countdown = 29;
        b->mark_shown = 1;
    } else {
        // The mark is copied before the countdown runs, so it still shows on the tick that clears
        // it: a countdown of 30 is visible for 31 ticks, one of 29 for 30.
        b->mark_shown = b->mark;
        if (b->mark >= 0 && --b->mark_countdown <= 0) b->mark = -1;
    }
}

}  // namespace

void tarn_battle_start_practice(tarn_battle *b, tarn_assets *disc, uint32_t seed, int dancer, int level) {
    if (!b) return;
    // The ordinary start comes first, and the practice fields are then set over its result. The
    // starting level is held to 0 to 6, the chooser's range; level-ups can go beyond it.
    tarn_battle_start(b, disc, seed, dancer, 1, tarn_battle_vs_stage(dancer));
    b->practice = 1;
    b->practice_select = 1;
    b->practice_chosen = 0;
    b->ctx.players[b->human_side & 1].level = int16_t(level < 0 ? 0 : level > 6 ? 6 : level);
    b->levelup_countdown = -1;
    b->levelup_shown = 0;
    b->mark = -1;
    b->mark_shown = -1;
    tarn_battle_fit_intro(b);  // practice has no intro fit
    tarn_beat_set_loop(&b->beat, 1);
}

void tarn_battle_practice_tick(tarn_battle *b) {
    if (!b) return;
    int h = b->human_side & 1;
    tarn_rules_ctx &c = b->ctx;
    tarn_rules_player &pl = c.players[h];
    // The level choice ends when beat 0 arrives, whether or not the player confirmed one.
    if (b->practice_select && now(b) >= btime(b, 0)) {
        b->practice_select = 0;
        tarn_battle_refresh_hud(b, h);
    }
    pl.level = int16_t(pl.level < 0 ? 0 : pl.level > 8 ? 8 : pl.level);
    if (!(c.tick_flags & TARN_TF_CONFIRM)) {
        tarn_turn_practice_update(&c, h);
    } else {
        // Clearing the score before the update makes the difference taken below this bar's score
        // alone. The special flag is read before the update and the scored flag after it, so the
        // order of these steps matters.
        c.score[h] = 0;
        pl.stock = 2;
        b->practice_bars++;
        if (pl.flags & TARN_PF_SPECIAL) {
            b->practice_good++;
            b->practice_specials++;
            // A combo of 7 or more with a move of at least the current level raises it: level 3
            // with a level 3 move becomes 4. The effect cue is picked from the old level, so it is
            // sent before the increment.
            if (pl.combo > 6 && needed_level(pl.move) >= pl.level) {
                tarn_cue_send(23, b->data.combo_effect[pl.level % 10]);
                tarn_cue_send(-1, 0x20);
                b->levelup_countdown = 60;
                pl.level++;
            }
        }
        int32_t before = c.score[h];
        tarn_turn_practice_update(&c, h);
        b->practice_points += c.score[h] - before;
        if (pl.flags & TARN_PF_SCORED) b->practice_good++;
    }
    // Shown is taken before the decrement, so a countdown of 60 stays up for 61 ticks and then
    // rests at -1.
    b->levelup_shown = uint8_t(b->levelup_countdown >= 0);
    if (b->levelup_countdown >= 0) b->levelup_countdown--;
    result_mark(b, pl);
    tarn_battle_practice_bar_step(b);
}

void tarn_battle_practice_bar_step(tarn_battle *b) {
    if (!b) return;
    if (!b->practice_select)
        for (int guard = 0; guard < 4096 && now(b) >= btime(b, b->practice_bar_beat); guard++) b->practice_bar_beat += 4;
    uint32_t pad = tarn_pad_to_psx(b->pad);
    uint32_t pressed = pad & ~b->practice_prev_pad;
    // The pad is remembered during the level choice too, so a button held from there does not
    // count as a fresh press when the bars begin.
    b->practice_prev_pad = pad;
    if (!b->practice_select && (pressed & psx_face)) b->press_playhead = int16_t(tarn_practice_playhead(b));
}

// Gives 36 on a confirm, 31 when the level changed and 0 otherwise. Pressing up at level 6 changes
// nothing and gives 0.
int tarn_battle_practice_input(tarn_battle *b, uint32_t buttons) {
    if (!tarn_practice_select_shown(b)) return 0;
    int16_t &level = b->ctx.players[b->human_side & 1].level;
    int16_t before = level;
    if (buttons & 0x40) level = int16_t(level > 0 ? level - 1 : 0);
    if (buttons & 0x80) level = int16_t(level < 6 ? level + 1 : 6);
    if (buttons & 0x100) {
        b->practice_chosen = 1;
        return 36;
    }
    return level != before ? 31 : 0;
}

int tarn_practice_select_shown(const tarn_battle *b) {
    return b && b->practice && b->practice_select && !b->practice_chosen;
}

int tarn_practice_playhead(const tarn_battle *b) {
    if (!b) return 0;
    int64_t t0 = btime(b, b->practice_bar_beat - 4), n = btime(b, b->practice_bar_beat) - t0;
    if (n <= 0) return 0;
    // Runs from 0 towards 170 across the bar in 4096ths: 50 ticks into a bar of 200 is 1024, which
    // gives 42.
    return int((int64_t(now(b)) - t0) * 4096 / n * 170 / 4096);
}

int tarn_practice_playhead_at(const tarn_battle *b, float fraction) {
    if (!b) return 0;
    // Without a positive part of a tick the whole-tick result is used. Otherwise the part is added
    // to the elapsed ticks: 50.8 of 200 gives 43 where the whole tick gives 42.
    if (!(fraction > 0.0f)) return tarn_practice_playhead(b);
    int64_t t0 = btime(b, b->practice_bar_beat - 4), n = btime(b, b->practice_bar_beat) - t0;
    if (n <= 0) return 0;
    return int((double(fraction) + double(now(b) - t0)) / double(n) * 170.0);
}

int tarn_practice_rate(const tarn_battle *b) {
    return b && b->practice_bars > 0 ? b->practice_good * 100 / b->practice_bars : 0;
}

int tarn_practice_total(const tarn_battle *b) {
    int total = tarn_practice_rate(b);
    if (b && b->practice_bars >= 9) {
        int e = b->practice_bars / 9;
        // Bonuses are averaged over complete sets of nine bars. With 18 bars, 9 of them good,
        // 48000 points and 1 special, the total is 50 + 100 + 50 = 200.
        total += (b->practice_points / 24000) * 100 / e + b->practice_specials * 100 / e;
    }
    return total;
}

int tarn_battle_steps_entered(const tarn_battle *b, int side, int k) {
    if (!b || k < 0 || k > 1) return 0;
    side &= 1;
    if (k >= b->prompt_count[side]) return 0;
    int32_t w = b->ctx.look_back + b->ctx.press_early;
    // h is the time since the input window opened, w ticks before the next confirm. With w 100 and
    // a confirm at 1000, tick 940 gives 40; before tick 901 nothing counts.
    int32_t h = now(b) + w - int32_t(tarn_beat_next_confirm(&b->beat));
    if (h <= 0) return 0;
    tarn_match_rec rec{};
    rec.steps = b->prompts[side][k].steps;
    rec.code = b->prompts[side][k].code;
    int n = tarn_match_progress(&b->ctx.pads[side], &rec, h < w ? h : w);
    // The last step is never reported as entered: a prompt of five steps shows four at most.
    int most = rec.steps.length - 1;
    if (most < 0) most = 0;
    return n < most ? n : most;
}

uint32_t tarn_battle_code_face(const tarn_battle *b, int side, int code) {
    if (!b || !b->loaded || !b->data.free_sets) return 0;
    int d = b->ladder.dancers[side & 1];
    if (d < 0 || d >= 64) return 0;
    const tarn_match_set &set = b->data.free_sets[d];
    for (int s = 0; s < TARN_MATCH_SLOTS; s++) {
        const tarn_match_list &l = set.lists[s];
        if (!l.used) continue;
        for (int i = 0; i < l.count && i < TARN_MATCH_ENTRIES; i++)
            if (l.recs[i].code == code) {
                uint32_t m = b->data.slot_mask[s];
                // Keeps the lowest set bit of the slot's mask, so 0x60 gives 0x20. The first slot
                // that holds the code decides.
                return m & (~m + 1);
            }
    }
    return 0;
}

int tarn_battle_attack_ready(const tarn_battle *b, int side) {
    if (!b || b->practice) return 0;
    side &= 1;
    if (b->tutorial && b->tut_no_attack[side]) return 0;
    const tarn_rules_player &pl = b->ctx.players[side];
    // An attack needs the owner flag clear, stock in hand, more than 4 beats left and neither a
    // special nor a hit under way on this side.
    return (b->ctx.tick_flags & TARN_TF_OWNER) == 0 && pl.stock > 0 && b->ctx.beats_left > 4 &&
           !(pl.flags & (TARN_PF_SPECIAL | TARN_PF_HIT));
}

int tarn_battle_attack_button_side(const tarn_battle *b, int side) {
    if (!b || b->practice) return 0;
    // The human side has its button in any battle outside practice, the other side only in versus.
    if ((side & 1) == (b->human_side & 1)) return 1;
    return b->versus ? 1 : 0;
}
