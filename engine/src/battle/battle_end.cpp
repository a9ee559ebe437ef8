// The end of a round: after the chart has run out the dancers finish their last clips, the
// winner is decided and announced, both take their poses, a lost ladder round offers a continue,
// a great round earns the finale, and the round reaches its result. Also the answers the front
// end gives: the continue question, the finale skip, a forced end and the next round. Runs inside
// the round tick on the main thread; every draw comes from the round's one random state.
#include "battle/battle.h"

#include <cmath>
#include <cstring>

#include "game/edition.h"

namespace {

// The skip mask contains both other buttons: 0x10F includes 0x100 and 0x8.
constexpr uint32_t pad_cross = 0x100, pad_start = 0x8, pad_skip = 0x10F;

int32_t now(const tarn_battle *b) { return static_cast<int32_t>(b->beat.tick); }

int human(const tarn_battle *b) { return b->human_side & 1; }

// Reads the flag set when the round was decided, not the scores, so a later score change does not
// alter it.
bool won(const tarn_battle *b, int side) { return (b->ctx.players[side].flags & TARN_PF_WON) != 0; }

// The side that wins on the scores: the higher score, on equal scores the side that is not the
// human's.
int winner(const tarn_battle *b) {
    int32_t a = b->ctx.score[0], c = b->ctx.score[1];
    if (a != c) return a > c ? 0 : 1;
    return 1 - human(b);
}

void pose(tarn_battle *b, int side, bool winning) {
    // Each call draws exactly one random number, for one of three winning or two losing clips, so
    // the number and order of calls shape the later draws of the round.
    int id = winning ? TARN_CLIP_WIN + tarn_rand(&b->ctx.random_state) % 3
                     : TARN_CLIP_LOSE + (tarn_rand(&b->ctx.random_state) & 1);
    tarn_battle_set_dancer(b, side, id, 0, 0);
}

// A looping clip never has to end, so it counts as done; waiting for its ended flag could hold the
// round up.
bool clip_done(const tarn_battle *b, int side) { return b->dancers[side].ended || b->dancers[side].loop; }

bool ladder_like(const tarn_battle *b) { return !b->versus && !b->practice && !b->demo; }

// The tick is stamped again here because result_step measures its wait for a won round from it.
void to_result(tarn_battle *b) {
    b->phase = TARN_PHASE_RESULT;
    b->song_end_tick = now(b);
    b->fade_request = 50;
}

void song_end_ladder(tarn_battle *b) {
    int h = human(b);
    for (int s = 0; s < 2; s++) {
        // Each side is handled once, when its last clip ends. The ready clip started below is not
        // an ended one, so decided has to remember it.
        if (!b->dancers[s].ended || b->decided[s]) continue;
        int w = winner(b);
        tarn_flags_on(b->ctx.players[w], TARN_PF_WON);
        // Only the human's dancer triggers the announcement, so it is made once.
        if (s == h) {
            tarn_cue_send(23, w == h ? 17 : 18);
            b->announcer_busy = 1;
            b->announce_tick = now(b);
            b->announced[s] = 1;
        }
        tarn_battle_set_dancer(b, s, TARN_CLIP_READY, 0, 1);
        b->decided[s] = 1;
    }
    // The poses wait for more than 75 ticks after the announcement: announced at tick 1000, they
    // come at 1076.
    if (!b->decided[h] || !b->announced[h] || now(b) - b->announce_tick <= 75) return;
    bool w = won(b, h);
    pose(b, h, w);
    if (w)
        tarn_ambience_swell(&b->ambience, 100, 85, 20);
    else
        tarn_ambience_fall(&b->ambience, 50, 7);
    to_result(b);
    // A dancer still in its last clip is not posed; result_step then waits for that clip before it
    // settles. The human's pose draws its random number first.
    if (b->decided[1 - h]) pose(b, 1 - h, won(b, 1 - h));
    b->posed = 1;
}

void song_end_plain(tarn_battle *b) {
    // A dancer still looping its ready pose has nothing left to finish.
    if (!clip_done(b, 0) || !clip_done(b, 1)) return;
    // Practice skips the result phase, so it has no poses, continue question or finale.
    if (b->practice) {
        b->phase = TARN_PHASE_DONE;
        return;
    }
    to_result(b);
    if (b->loaded && b->ctx.score[0] == b->ctx.score[1]) {
        b->tie = 1;
        // Replaces the 50 that to_result has just requested, so it must follow that call.
        b->fade_request = 70;
        tarn_ambience_fall(&b->ambience, 50, 0);
        pose(b, 0, false);
        pose(b, 1, false);
    } else if (b->ctx.score[0] != b->ctx.score[1]) {
        tarn_ambience_swell(&b->ambience, 100, 85, 20);
        if (b->loaded) {
            int w = b->ctx.score[0] > b->ctx.score[1] ? 0 : 1;
            int d = b->ladder.dancers[w];
            // The range test guards the index into the reaction table; the winner's pose follows
            // even without a reaction.
            if (d >= 0 && d < TARN_DANCERS) tarn_cue_send(23, b->data.win_reaction[d]);
            pose(b, w, true);
            pose(b, 1 - w, false);
        }
    }
    b->posed = 1;
}

// The tutorial can be lost even under free play, while versus, demo and a round that is not loaded
// never count as lost.
bool round_lost(const tarn_battle *b) {
    bool ladder_or_tutorial = !b->versus && !b->demo && (b->tutorial || !b->free_play);
    return b->loaded && ladder_or_tutorial && !won(b, human(b));
}

// Needs at least 50000 points and level 6 exactly; 49999 does not qualify.
bool finale_eligible(const tarn_battle *b, bool lost) {
    int h = human(b);
    return b->loaded && !lost && !b->versus && b->ctx.score[h] >= 50000 && b->ctx.players[h].level == 6 &&
           !b->fever_skip;
}

void skip(tarn_battle *b) {
    b->finale_offered = 0;
    b->finale_song = -1;
    int fade;
    // These modes go straight to state 6, which gives the result. A ladder round passes through
    // state 7 first, giving tarn_battle_skip_fade its 25 ticks.
    if (b->free_play || b->versus || b->practice || b->demo) {
        b->finale_state = 6;
        fade = 8;
    } else {
        b->finale_state = 7;
        b->finale_skipped = 1;
        fade = 12;
    }
    b->fade_request = fade;
    b->finale_counter = 0;
    tarn_ambience_fall(&b->ambience, fade, 0);
}

// States 6 and 7 are left out, so a second press cannot restart the skip's count.
bool skippable(const tarn_battle *b) {
    return (b->finale_state >= 1 && b->finale_state <= 5) || (b->finale_offered && b->phase == TARN_PHASE_RESULT);
}

void give_result(tarn_battle *b, bool lost) {
    int h = human(b);
    if (b->versus || b->free_play) {
        // 1 means side 0 scored higher; equal scores give 0.
        b->result = b->ctx.score[0] > b->ctx.score[1] ? 1 : 0;
    } else if (lost && b->continue_chosen) {
        // A chosen continue returns before the ladder is told, so the loss is not entered there.
        b->result = 3;
    } else {
        // The level goes into the ladder and is read back after the call, so a change made there
        // reaches the next round's context.
        b->ladder.cpu_level = b->ctx.ai_level;
        b->result = tarn_ladder_round_end(&b->ladder, won(b, h), b->ctx.score[h]);
        b->ctx.ai_level = b->ladder.cpu_level;
    }
    b->phase = TARN_PHASE_DONE;
}

void continue_step(tarn_battle *b, bool even) {
    if (b->continue_state == 1) {
        // Presses are gathered on every tick but handled on even ones, so one made on an odd tick
        // is not lost.
        b->continue_new |= b->pad & ~b->continue_prev_pad;
        if (!even) return;
        b->continue_countdown--;
        // From 499 the first cue falls at 450. A cross press then takes off 50 more, so 430
        // becomes 380.
        if (b->continue_countdown % 50 == 0) tarn_cue_send(-1, 0x0E);
        if (b->continue_new & pad_cross) b->continue_countdown -= 50;
        if (b->continue_new & pad_start) {
            b->continue_chosen = 1;
            b->continue_state = 3;
        }
        // A start press on the very tick the count runs out still wins.
        if (!b->continue_chosen && b->continue_countdown < 0) {
            b->continue_state = 2;
            b->continue_countdown = 100;
        }
        b->continue_new = 0;
    } else if (b->continue_state == 2 && even) {
        // From 100 this takes 50 even ticks, about 100 ticks in all.
        b->continue_countdown -= 2;
        if (b->continue_countdown <= 0) b->continue_state = 3;
    }
}

void result_step(tarn_battle *b) {
    bool even = (b->beat.tick & 1) == 0;
    bool settled = clip_done(b, 0) && clip_done(b, 1);
    bool lost = round_lost(b);
    // Asked once, after both dancers are done; state 4 waits for tarn_battle_loss_answer, state 1
    // runs the countdown here.
    if (lost && b->continue_state == 0 && settled) {
        if (b->ask_on_loss) {
            b->continue_state = 4;
        } else {
            b->continue_state = 1;
            b->continue_countdown = 499;
            // Buttons already down when the question opens do not count as an answer, nor as a
            // skip on this tick.
            b->continue_prev_pad = b->pad;
            b->continue_new = 0;
        }
        tarn_ambience_fall(&b->ambience, 50, 0);
    }
    continue_step(b, even);
    // A lost round settles on the answer instead of the clips. State 3 follows both a yes and a
    // no; continue_chosen tells them apart.
    if (lost) settled = b->continue_state == 3;

    bool eligible = finale_eligible(b, lost);
    // Must be updated before the skip test, which reads it while the finale has not begun.
    b->finale_offered = eligible && b->finale_state == 0;
    uint32_t pressed = b->pad & ~b->continue_prev_pad;
    bool skipped_now = (pressed & pad_skip) && skippable(b);
    if (skipped_now) skip(b);

    int h = human(b);
    bool ntsc = tarn_region_is_ntsc() != 0;
    switch (b->finale_state) {
    case 0:
        if (eligible && settled) {
            b->finale_song = 14;
            tarn_ambience_fall(&b->ambience, 50, 20);
            // Cleared now because state 5 waits for it to be set again.
            b->music_faded = 0;
            b->finale_state = 2;
            b->finale_counter = 0;
        } else if (settled) {
            // A win holds for 60 ticks after the result phase began; a loss or a tie gives its
            // result at once.
            if (lost || b->tie || now(b) - b->song_end_tick > 59) give_result(b, lost);
        }
        break;
    case 2:
        if (++b->finale_counter >= 3) {
            b->finale_ticks = 0;
            b->finale_state = 3;
            b->finale_counter = 0;
        }
        break;
    case 3:
        if (++b->finale_counter >= (ntsc ? 113 : 93)) {
            int id = TARN_CLIP_FINALE + (tarn_rand(&b->ctx.random_state) & 1);
            // 895 ticks at 60 Hz and 745 at 50 Hz both last about 14.9 seconds, as the two waits
            // above both last just under 1.9.
            tarn_battle_set_dancer(b, h, id, ntsc ? 895 : 745, 0);
            b->dancers[h].weight_cap = 4096;
            b->finale_clip = 1;
            b->finale_state = 4;
            b->finale_counter = 0;
        }
        break;
    case 4:
        // The ended flag survives until it is read here because the clip transitions start nothing
        // new in the result phase.
        if (b->dancers[h].ended) {
            b->fade_request = 80;
            tarn_ambience_swell(&b->ambience, 80, 85, 7);
            b->finale_state = 5;
        }
        break;
    case 5:
        if (b->music_faded) b->finale_state = 6;
        break;
    case 6: give_result(b, lost); break;
    case 7:
        // The fade's count starts on the tick after the skip.
        if (!skipped_now && ++b->finale_counter >= 25) b->finale_state = 6;
        break;
    default: break;
    }
    // Counted after the switch, so the tick that enters state 3 already counts as 1.
    if (b->finale_state >= 3 && b->finale_state <= 5) b->finale_ticks++;
}

}  // namespace

void tarn_battle_round_end_step(tarn_battle *b) {
    if (!b) return;
    if (b->phase == TARN_PHASE_SONG_END) {
        if (b->loaded && ladder_like(b))
            song_end_ladder(b);
        else
            song_end_plain(b);
    } else if (b->phase == TARN_PHASE_RESULT) {
        result_step(b);
    }
    // Updated in every phase, so a button held since the dance is not taken for a new press in the
    // result.
    b->continue_prev_pad = b->pad;
}

void tarn_battle_song_end_mark(tarn_battle *b, int side) {
    // Ladder rounds are left out because song_end_ladder marks their winner itself.
    if (!b || b->phase != TARN_PHASE_SONG_END || !(b->versus || b->practice || b->demo)) return;
    side &= 1;
    int32_t mine = b->ctx.score[side], theirs = b->ctx.score[1 - side];
    // Called for each side as its clip ends; on equal scores only the side that is not the human's
    // passes, so there is still one winner.
    if (mine > theirs || (mine == theirs && side != human(b))) tarn_flags_on(b->ctx.players[side], TARN_PF_WON);
}

void tarn_battle_loss_answer(tarn_battle *b, int yes) {
    if (!b || b->continue_state != 4) return;
    if (yes) {
        b->continue_chosen = 1;
        b->continue_state = 3;
    } else {
        // A no still runs the 100 countdown of state 2 before the round settles, while a yes
        // settles at once.
        b->continue_state = 2;
        b->continue_countdown = 100;
    }
}

int tarn_battle_in_finale(const tarn_battle *b) { return b && skippable(b) ? 1 : 0; }

void tarn_battle_skip_finale(tarn_battle *b) {
    if (b && skippable(b)) skip(b);
}

int tarn_battle_skip_fade(const tarn_battle *b) {
    if (!b || !b->finale_skipped) return 0;
    if (b->finale_state != 7) return 255;
    // The cube keeps the fade faint at first: count 12 gives 0.52 and 36 of 255, count 24 gives
    // the full 255, which then holds after state 7.
    double x = (b->finale_counter + 1) / 25.0;
    int a = static_cast<int>(std::floor(255.0 * x * x * x + 0.5));
    return a > 255 ? 255 : a;
}

void tarn_battle_force_end(tarn_battle *b, int win) {
    if (!b || !b->running || b->phase == TARN_PHASE_DONE || b->practice) return;
    int h = human(b);
    // The scores are replaced even after play has ended, but only a round still in play is cut
    // short below.
    b->ctx.score[h] = win ? 999999 : 0;
    b->ctx.score[1 - h] = win ? 0 : 999999;
    if (b->phase != TARN_PHASE_PLAY) return;
    b->phase = TARN_PHASE_SONG_END;
    tarn_player_reset(&b->ctx, 0);
    tarn_player_reset(&b->ctx, 1);
    b->prompt_count[0] = b->prompt_count[1] = 0;
    for (auto &d : b->dancers) {
        // Makes the clip end on the next tick: started at 1000 and cut at 1040, it gets length 41.
        // Natural must be cleared, since such a clip ends by its frames, and the pending clip
        // dropped, or the second of a pair would still start.
        d.length = now(b) - d.start + 1;
        if (d.length < 1) d.length = 1;
        d.loop = 0;
        d.natural = 0;
        d.ended = 0;
        d.pending_clip = -1;
    }
}
