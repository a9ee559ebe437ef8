// Turn updates.
#include "game/turn.h"

#include "game/cpu.h"
#include "game/rules.h"
#include "game/scoring.h"

namespace {

// Runs one dancer's tick for a human, CPU, scripted or practice side and ends in a scorer call.
// The first three share one update, which refreshes flags and level, then on a confirm tick
// settles a running special or stun before judging a new bar. Judging takes a code from the pad
// history, the CPU, the caller or the queue, and answers a landed attack before it scores. All
// state lives in the rules context, and the random draws come from its shared state, so their
// order matters for replays.
enum class side { human, cpu, scripted };

// The turn field holds 0 for a free section and p + 1 for player p's own: 0x08 in the tick flags
// gives 2, player 1's turn.
int owner_of(const tarn_rules_ctx *ctx) { return static_cast<int>((ctx->tick_flags & TARN_TF_OWNER) >> 2); }
bool own_turn(const tarn_rules_ctx *ctx, int p) { return owner_of(ctx) == p + 1; }
bool others_turn(const tarn_rules_ctx *ctx, int p) { return owner_of(ctx) != 0 && owner_of(ctx) != p + 1; }

// Runs on every tick, also with -1, because the scorers keep the clip's weight cap current between
// confirms.
void score(tarn_rules_ctx *ctx, int p, int code) {
    if (own_turn(ctx, p))
        tarn_score_active_turn(ctx, p, code);
    else
        tarn_score_move_result(ctx, p, code);
}

const tarn_match_set *lists_of(const tarn_rules_ctx *ctx, int p, bool turn_lists) {
    const tarn_match_set *sets = turn_lists ? ctx->data->turn_sets : ctx->data->free_sets;
    if (!sets) return nullptr;
    // A dancer id outside the table borrows the lists of dancer 0.
    int id = ctx->dancer[p] >= 0 && ctx->dancer[p] < TARN_DANCERS ? ctx->dancer[p] : 0;
    return &sets[id];
}

// The judged press: the latest entry with a newly pressed face button among the window's entries
// that end press_early ticks before the newest; its held face buttons open the step-list slots
// and the match searches the look-back plus that shift. -1 when nothing was pressed or matched.
int judge_press(tarn_rules_ctx *ctx, int p, const tarn_match_set *lists) {
    const tarn_pad_history &h = ctx->pads[p];
    int e = ctx->press_early < 0 ? 0 : ctx->press_early > 5 ? 5 : ctx->press_early;
    int w = ctx->window < 0 ? 0 : ctx->window > TARN_PAD_HISTORY ? TARN_PAD_HISTORY : ctx->window;
    int head = h.head >= 0 && h.head < TARN_PAD_HISTORY ? h.head : 0;
    for (int k = 0; k < w; k++) {
        // The remainder of a negative number is negative in C++, so the size is added and the
        // remainder taken again: with head 0, an index of -3 wraps to the third entry from the
        // end.
        int i = ((head - e - k) % TARN_PAD_HISTORY + TARN_PAD_HISTORY) % TARN_PAD_HISTORY;
        if (!(h.entries[i].pressed & 0xf0)) continue;
        tarn_rules_player &pl = ctx->players[p];
        // Raised before the search, so a press that matches no step still counts as pressed and
        // costs the larger miss penalty rules in judge_bar.
        tarn_flags_on(pl, TARN_PF_PRESSED);
        // The error is the distance from the sixth entry searched: k = 5 gives 0, k = 0 gives 5
        // and k = 9 gives 4.
        pl.timing_error = static_cast<int16_t>(k > 5 ? k - 5 : 5 - k);
        int face = (h.entries[i].held >> 4) & 0xf;
        return tarn_matcher_find(&h, lists, ctx->data->slot_mask, face, ctx->look_back + e);
    }
    return -1;
}

// Uses up the queued code, so it plays once. With nothing queued the caller's code stays
// untouched.
bool take_queued(tarn_rules_ctx *ctx, int p, int *code) {
    if (!ctx->queued[p]) return false;
    *code = ctx->queued_move[p];
    ctx->queued[p] = 0;
    tarn_flags_on(ctx->players[p], TARN_PF_PRESSED);
    return true;
}

// The confirm tick of a human or CPU side once the stun and the special are dealt with.
void judge_bar(tarn_rules_ctx *ctx, int p, side who) {
    tarn_rules_player &pl = ctx->players[p];
    int code = -1;
    if (who == side::cpu) {
        bool free = owner_of(ctx) == 0;
        // In the other dancer's turn the test stops before take_queued, so a queued code waits for
        // a later bar.
        if (!((free || own_turn(ctx, p)) && take_queued(ctx, p, &code))) {
            if (free)
                code = tarn_ai_decide_move(ctx, p);
            else if (own_turn(ctx, p))
                code = tarn_ai_continue_move(ctx, p);
            else {
                // Leaves before the attack and penalty steps, so this bar costs no meter and
                // starts no stun.
                score(ctx, p, -1);
                return;
            }
        }
    } else {
        const tarn_match_set *lists = lists_of(ctx, p, own_turn(ctx, p));
        if (others_turn(ctx, p) || !lists) {
            score(ctx, p, -1);
            return;
        }
        code = judge_press(ctx, p, lists);
        // A queued code replaces the pad's result, but the search has already set the timing
        // error.
        take_queued(ctx, p, &code);
    }
    if (pl.flags & TARN_PF_ATTACKED) {
        if (code == 170) {
            // The flag must go before scoring: the scorer would otherwise show the attack clip,
            // and tarn_steal_transfer would take meter from a dancer who dodged.
            tarn_flags_off(pl, TARN_PF_ATTACKED);
            pl.hit_countdown = 0;
            score(ctx, p, code);
            return;
        }
        tarn_flags_on(pl, TARN_PF_HIT);
        // An attack arrives with a countdown of 3. This bar makes it 2, and the next two confirms
        // in update bring it to 0 and end the stun.
        pl.hit_countdown--;
        tarn_ctx_event(ctx, TARN_EV_ANNOUNCER, p, who == side::cpu ? 33 : 22);
        code = -1;
    }
    if (code != -1) {
        score(ctx, p, code);
        return;
    }
    tarn_player_reset(ctx, p);
    if (pl.flags & TARN_PF_PRESSED) {
        // A failed press loses a fifth of the meter, 2560 falling to 2048, while a bar without a
        // press loses a flat 768, three units. The result may drop below 0 until the round tick
        // clamps it.
        ctx->meter[p] -= ctx->meter[p] / 5;
        // The draw comes last in the test, so it steps the random state only for a human who is
        // not stunned. Reordering the conditions would shift every later draw of the round.
        if (who == side::human && !(pl.flags & TARN_PF_HIT) && tarn_rand(&ctx->random_state) % 3 == 0)
            tarn_ctx_event(ctx, TARN_EV_ANNOUNCER, p, 21);
    } else {
        ctx->meter[p] -= 768;
    }
    score(ctx, p, -1);
}

// The scripted side's confirm: the given (or queued) code, no press search, no meter penalty.
void judge_scripted(tarn_rules_ctx *ctx, int p, int code) {
    tarn_rules_player &pl = ctx->players[p];
    if (others_turn(ctx, p) || !lists_of(ctx, p, own_turn(ctx, p))) {
        score(ctx, p, -1);
        return;
    }
    if (ctx->queued[p]) {
        code = ctx->queued_move[p];
        ctx->queued[p] = 0;
    }
    // Without this flag the scorer closes an empty bar with the idle dance instead of a miss.
    if (code != -1) tarn_flags_on(pl, TARN_PF_PRESSED);
    if (pl.flags & TARN_PF_ATTACKED) {
        if (code == 170) {
            tarn_flags_off(pl, TARN_PF_ATTACKED | TARN_PF_MISS_POSE);
            pl.hit_countdown = 0;
            score(ctx, p, code);
            return;
        }
        tarn_flags_on(pl, TARN_PF_HIT);
        pl.hit_countdown--;
        tarn_ctx_event(ctx, TARN_EV_ANNOUNCER, p, 22);
        code = -1;
    }
    if (code == -1) tarn_player_reset(ctx, p);
    score(ctx, p, code);
}

void update(tarn_rules_ctx *ctx, int p, side who, int code) {
    tarn_rules_player &pl = ctx->players[p];
    tarn_beat_housekeeping(ctx, p);
    tarn_refresh_level(ctx, p);
    // A human or scripted dancer's own turn cancels an arriving attack: with the flag gone it
    // neither stuns nor steals meter.
    if (who != side::cpu && own_turn(ctx, p)) tarn_flags_off(pl, TARN_PF_ATTACKED);
    if (!(ctx->tick_flags & TARN_TF_CONFIRM)) {
        score(ctx, p, -1);
    } else {
        // Lowered only on confirm ticks, because the scorers read the miss pose on the ticks
        // between to choose the weight cap.
        tarn_flags_off(pl, TARN_PF_PRESSED | TARN_PF_MISS_POSE);
        pl.timing_error = 0;
        if (pl.flags & TARN_PF_SPECIAL) {
            // Dropping the attacked flag as well means an attack that lands on this bar has no
            // effect on the dancer.
            tarn_flags_off(pl, TARN_PF_SPECIAL | TARN_PF_ATTACKED);
            score(ctx, p, -1);
        } else if (pl.flags & TARN_PF_HIT) {
            // The old value decides for human and scripted sides: 2 leaves the stun running, 1
            // plays the voice cue and ends it. The bar that ends the stun is still scored as
            // empty.
            int was = pl.hit_countdown;
            pl.hit_countdown--;
            if (who == side::cpu) {
                if (pl.hit_countdown <= 0) {
                    pl.hit_countdown = 0;
                    tarn_flags_off(pl, TARN_PF_HIT | TARN_PF_PRESSED | TARN_PF_MISS_POSE);
                }
            } else {
                if (was == 1) tarn_ctx_event(ctx, TARN_EV_VOICE, p, 0);
                if (was < 2) {
                    pl.hit_countdown = 0;
                    tarn_flags_off(pl, TARN_PF_HIT);
                }
            }
            score(ctx, p, -1);
        } else if (who == side::scripted) {
            judge_scripted(ctx, p, code);
        } else {
            judge_bar(ctx, p, who);
        }
    }
    if (who != side::cpu && own_turn(ctx, p) && (ctx->tick_flags & TARN_TF_NEW_SECTION))
        tarn_ctx_event(ctx, TARN_EV_VOICE, p, 0);
}

// The helpers index players and read the data and beat clock unchecked, so each entry point must
// pass this first.
bool usable(const tarn_rules_ctx *ctx, int p) { return ctx && ctx->data && ctx->beat && p >= 0 && p <= 1; }

}  // namespace

void tarn_turn_human_update(tarn_rules_ctx *ctx, int p) {
    if (usable(ctx, p)) update(ctx, p, side::human, -1);
}

void tarn_turn_cpu_update(tarn_rules_ctx *ctx, int p) {
    if (usable(ctx, p)) update(ctx, p, side::cpu, -1);
}

void tarn_turn_scripted_update(tarn_rules_ctx *ctx, int p, int code) {
    if (usable(ctx, p)) update(ctx, p, side::scripted, code);
}

// Goes straight to the move scorer with the free lists, whoever owns the section. It skips the
// level refresh, queued codes, attack handling and meter penalties of the shared update.
void tarn_turn_practice_update(tarn_rules_ctx *ctx, int p) {
    if (!usable(ctx, p)) return;
    tarn_rules_player &pl = ctx->players[p];
    tarn_flags_off(pl, TARN_PF_JUDGED | TARN_PF_SCORED);
    if (!(ctx->tick_flags & TARN_TF_CONFIRM)) {
        tarn_score_move_result(ctx, p, -1);
        return;
    }
    pl.timing_error = 0;
    if (pl.flags & TARN_PF_SPECIAL) {
        // The special flag stays for the scorer to clear.
        tarn_flags_off(pl, TARN_PF_PRESSED | TARN_PF_MISS_POSE | TARN_PF_SCORED | TARN_PF_JUDGED);
        tarn_score_move_result(ctx, p, -1);
        return;
    }
    tarn_flags_off(pl, TARN_PF_PRESSED | TARN_PF_MISS_POSE | TARN_PF_SCORED | TARN_PF_JUDGED | TARN_PF_SPECIAL);
    const tarn_match_set *lists = lists_of(ctx, p, false);
    // Missing lists skip the press search, so the pressed flag stays down and the bar closes as
    // unpressed.
    int code = lists ? judge_press(ctx, p, lists) : -1;
    if (code == -1) tarn_player_reset(ctx, p);
    tarn_score_move_result(ctx, p, code);
}
