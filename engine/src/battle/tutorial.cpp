// The tutorial's lessons and its page protocol over the battle record. The lessons look at the
// battle after each tick (flag words, meters, the confirm tick, the turn owner) and steer it
// through the battle's tutorial switches; pages stop the ticks until the player closes them.
#include "battle/tutorial.h"

#include <cstring>

#include "battle/battle.h"
#include "battle/practice.h"

namespace {

// A page takes input from tick 8, before it has fully appeared at 15.
constexpr int SHOWN_AGE = 15, INPUT_AGE = 8;
constexpr int MOVE_ATTACK = 110, MOVE_DODGE = 170;

int human(const tarn_battle *b) { return b->human_side & 1; }

bool confirm_tick(const tarn_battle *b) { return (b->ctx.tick_flags & TARN_TF_CONFIRM) != 0; }

// The answer is a side plus one, which is why callers compare it with h + 1.
int owner(const tarn_battle *b) { return static_cast<int>((b->ctx.tick_flags & TARN_TF_OWNER) >> 2); }

bool busy(const tarn_battle *b, int side) {
    return (b->ctx.players[side].flags & (TARN_PF_SPECIAL | TARN_PF_HIT)) != 0;
}

// The flag rose on this tick.
bool rose(const tarn_tutorial *t, const tarn_battle *b, int side, unsigned bit) {
    // flags_seen is refreshed at the end of tarn_tutorial_tick, so during the lessons it still
    // holds the previous tick's flags.
    return (b->ctx.players[side].flags & bit) && !(t->flags_seen[side] & bit);
}

int32_t thresh(const tarn_battle *b, int i) {
    // The clamp to the seven thresholds lets callers work from a level without checking its range.
    if (i < 0) i = 0;
    if (i > 6) i = 6;
    return b->data.level_thresh[i];
}

// The tick of a beat index; the clock answers for any index.
int32_t beat_tick(const tarn_battle *b, int64_t beat) {
    if (beat < 0) beat = 0;
    return static_cast<int32_t>(tarn_beat_time(&b->beat, static_cast<uint32_t>(beat)));
}

bool reached(const tarn_battle *b, int32_t tick) { return static_cast<int64_t>(b->beat.tick) >= tick; }

// Opening a page stops further lessons through page_shown until tarn_tutorial_frame has closed it.
// Callers set the next state themselves, and a follow-up page is chosen only when this one is
// dismissed.
void show(tarn_tutorial *t, tarn_battle *b, int page, int kind) {
    t->page_shown = 1;
    t->page = page;
    t->age = 0;
    t->phase = 1;
    t->next_page = -1;
    t->press_kind = kind;
    b->tut_page_up = 1;
}

void queue(tarn_battle *b, int side, int move) {
    b->ctx.queued_move[side] = move;
    b->ctx.queued[side] = 1;
}

// The side's stock kept aside while its attacks are blocked; the HUD shows the kept count.
void block(tarn_battle *b, int side) {
    b->tut_stock[side] = static_cast<int8_t>(b->ctx.players[side].stock);
    b->tut_stock_set[side] = 1;
    b->tut_no_attack[side] = 1;
}

// The kept stock is not put back here: a caller that needs a count sets it or reads tut_stock
// itself.
void allow(tarn_battle *b, int side) {
    b->tut_no_attack[side] = 0;
    b->tut_stock_set[side] = 0;
}

// Every side starts blocked with no stock kept: the HUD shows two dimmed icons.
void start_blocked(tarn_battle *b) {
    for (int s = 0; s < 2; s++) {
        // Lesson 15 reads -1 as no count kept and gives that side two attacks.
        b->tut_stock[s] = -1;
        b->tut_stock_set[s] = 1;
    }
}

// Over each own turn of the duel: a turn whose every confirm was an active-turn pick (the scored
// and active flags with a pick of 50..59), at least two of them, is a secret route.
void watch_secret(tarn_tutorial *t, tarn_battle *b) {
    int h = human(b);
    const tarn_rules_player &pl = b->ctx.players[h];
    if (owner(b) == h + 1) {
        // The first tick of an own turn clears the counts of the last one.
        if (!t->in_turn) {
            t->in_turn = 1;
            t->turn_confirms = t->turn_picks = 0;
            t->all_picks = 1;
        }
        if (confirm_tick(b)) {
            t->turn_confirms++;
            bool pick = (pl.flags & (TARN_PF_SCORED | TARN_PF_ACTIVE)) == (TARN_PF_SCORED | TARN_PF_ACTIVE) &&
                        pl.last_pick >= 50 && pl.last_pick <= 59;
            if (pick)
                t->turn_picks++;
            else
                t->all_picks = 0;
        }
        return;
    }
    // The turn is judged once, on the first tick the human no longer owns it.
    if (!t->in_turn) return;
    t->in_turn = 0;
    // Turns are followed in every duel state, but a page may open only in state 16, when the
    // scripted lessons are over.
    if (t->state != 16 || !t->all_picks || t->turn_confirms < 2 || t->turn_picks != t->turn_confirms) return;
    // Exactly two confirms give page 12, three or more page 11. Each is shown once in a duel, with
    // secret_shown[0] standing for page 11.
    int page = t->turn_confirms < 3 ? 12 : 11;
    if (t->secret_shown[page - 11]) return;
    t->secret_shown[page - 11] = 1;
    show(t, b, page, TARN_TUT_PRESS_CONFIRM);
}

void lessons(tarn_tutorial *t, tarn_battle *b) {
    int h = human(b), o = 1 - h;
    tarn_rules_ctx &c = b->ctx;
    tarn_rules_player &me = c.players[h], &partner = c.players[o];
    bool confirm = confirm_tick(b);
    switch (t->state) {
    case 0: {
        // The first page comes one bar ahead of beat 0: with beat 0 at tick 2000 and beat 4 at
        // 3600, the bar is 1600 and the page opens at tick 400.
        int32_t bar = beat_tick(b, 4) - beat_tick(b, 0);
        if (!reached(b, beat_tick(b, 0) - bar)) break;
        t->camera_on = 1;
        show(t, b, 0, TARN_TUT_PRESS_CONFIRM);
        t->state = 1;
        break;
    }
    case 1:
        if (!rose(t, b, h, TARN_PF_SPECIAL)) break;
        b->tut_meter_cap = 0;
        // The meter goes midway between two thresholds, with the floor at the lower: thresholds of
        // 100 and 200 give a meter of 150 and a floor of 100.
        c.meter[h] = (thresh(b, 1) + thresh(b, 2)) / 2;
        b->tut_meter_floor = thresh(b, 1);
        t->state = 2;
        break;
    case 2:
        if (!confirm) break;
        show(t, b, 1, TARN_TUT_PRESS_CONFIRM);
        t->counter = t->confirms = t->moves = 0;
        t->state = 3;
        break;
    case 3:
        // The count goes up only on confirm ticks, and every sixth lifts the meter to the middle
        // of the next level's band. From level 2 that is between thresholds 3 and 4; the cap of 5
        // keeps i + 1 on the last threshold.
        if (confirm && ++t->confirms % 6 == 0) {
            int i = me.level + 1 < 5 ? me.level + 1 : 5;
            c.meter[h] = (thresh(b, i) + thresh(b, i + 1)) / 2;
        }
        // Counts ticks in a row with at least two prompts and the human neither in a special nor
        // hit. One bad tick starts it again, and the twelfth good one opens page 3.
        if (b->prompt_count[h] >= 2 && !busy(b, h))
            t->counter++;
        else
            t->counter = 0;
        if (t->counter > 11) {
            show(t, b, 3, TARN_TUT_PRESS_CONFIRM);
            b->tut_meter_floor = 0;
            t->counter = t->moves = 0;
            t->state = 4;
        }
        break;
    case 4:
        // Two ways lead on: a special goes to state 5, and six or more counted moves with the
        // judged flag up go to state 6. Both end at page 4.
        if (rose(t, b, h, TARN_PF_SPECIAL)) {
            t->state = 5;
            break;
        }
        if (confirm && (me.flags & (TARN_PF_SCORED | TARN_PF_PRESSED))) t->moves++;
        if (t->moves > 5 && (me.flags & TARN_PF_JUDGED)) {
            t->counter = 0;
            t->state = 6;
        }
        break;
    case 5:
    case 6:
        // State 5 waits for the next confirm, state 6 for its 24th tick.
        if (t->state == 5 ? !confirm : ++t->counter < 24) break;
        b->tut_hud_bits |= TARN_TUT_HUD_ATTACKS;
        // A highlight set to 0 climbs by 4 a tick in tarn_tutorial_frame, reaching 128 after 32
        // ticks.
        b->tut_highlight[1] = 0;
        show(t, b, 4, TARN_TUT_PRESS_CONFIRM);
        // State 7 has no case, so the lessons rest while pages 4, 5 and 6 follow each other and
        // until tarn_tutorial_duel sets state 8.
        t->state = 7;
        break;
    case 8:
        if (confirm) t->confirms++;
        // The attack is queued one confirm early so that the next can send it: with duel_attack 5
        // it is queued at the fourth. A busy partner delays it.
        if (t->confirms < t->duel_attack - 1 || busy(b, o)) break;
        allow(b, o);
        partner.stock = 2;
        queue(b, o, MOVE_ATTACK);
        t->state = 9;
        break;
    case 9:
        if (!confirm) break;
        // An attack that was not sent is queued again for the next confirm, so the dodge lesson
        // cannot begin without one.
        if (partner.flags & TARN_PF_ATTACK_SENT) {
            t->target_tick = beat_tick(b, static_cast<int64_t>(b->beat.beat) + 3);
            t->state = 10;
        } else {
            queue(b, o, MOVE_ATTACK);
        }
        break;
    case 10:
        if (!reached(b, t->target_tick)) break;
        show(t, b, 7, TARN_TUT_PRESS_DODGE);
        t->state = 11;
        break;
    case 11:
        if (!confirm) break;
        // The confirm after the dodge page ends the dodge's queue entry. The roles then swap: the
        // partner is blocked and the human gets two attacks.
        c.queued[h] = 0;
        block(b, o);
        allow(b, h);
        me.stock = 2;
        t->target_tick = beat_tick(b, static_cast<int64_t>(b->beat.beat) + 3);
        t->state = 12;
        break;
    case 12:
        if (!reached(b, t->target_tick)) break;
        // The page must not ask for an attack that cannot be made. The stock is raised to at least
        // one and the wait moves to the last beat of the next bar: from beat 18, (4 + 1) * 4 + 3 =
        // 23.
        if (busy(b, h) || me.stock <= 0) {
            if (me.stock < 1) me.stock = 1;
            t->target_tick = beat_tick(b, (static_cast<int64_t>(b->beat.beat) / 4 + 1) * 4 + 3);
            break;
        }
        show(t, b, 8, TARN_TUT_PRESS_ATTACK);
        t->state = 13;
        break;
    case 13:
        if (!confirm) break;
        c.queued[h] = 0;
        // A sent attack fills the partner's queue with -1 until state 14 clears it at the next
        // confirm. Otherwise the lesson goes back to state 12 and asks again three beats later.
        if (me.flags & TARN_PF_ATTACK_SENT) {
            queue(b, o, -1);
            t->state = 14;
        } else {
            t->target_tick = beat_tick(b, static_cast<int64_t>(b->beat.beat) + 3);
            t->state = 12;
        }
        break;
    case 14:
        if (!confirm) break;
        c.queued[o] = 0;
        block(b, h);
        b->tut_release = 1;
        t->counter = 0;
        t->state = 15;
        break;
    case 15:
        // Ticks of the human's own turn add up even when they are not in a row; the tenth opens
        // page 9.
        if (owner(b) == h + 1) t->counter++;
        if (t->counter < 10) break;
        show(t, b, 9, TARN_TUT_PRESS_CONFIRM);
        for (int s = 0; s < 2; s++) {
            b->tut_no_attack[s] = 0;
            // The kept count must be read before the override is cleared below.
            c.players[s].stock = static_cast<int16_t>(b->tut_stock[s] < 0 ? 2 : b->tut_stock[s]);
            b->tut_stock[s] = -1;
            b->tut_stock_set[s] = 0;
        }
        t->state = 16;
        break;
    default: break;
    }
}

}  // namespace

// The remainder 0..2 joined with 4 gives 4..6: seed 87 gives 5 % 3 = 2 and so 6.
int tarn_tutorial_duel_attack(uint32_t seed) { return static_cast<int>((seed / 16) % 3) | 4; }

void tarn_tutorial_start(tarn_tutorial *t, tarn_battle *b, uint32_t seed) {
    if (!t) return;
    memset(t, 0, sizeof *t);
    t->open = 1;
    t->page = t->next_page = -1;
    t->seed = seed;
    if (!b) return;
    // Taking the current flags as seen keeps one that is already up from counting as a rise on the
    // first tick.
    for (int s = 0; s < 2; s++) t->flags_seen[s] = b->ctx.players[s].flags;
    b->tut_hud_bits = TARN_TUT_HUD_BAR;
    memset(b->tut_highlight, 0, sizeof b->tut_highlight);
    b->tut_page_up = 0;
    start_blocked(b);
}

void tarn_tutorial_duel(tarn_tutorial *t, tarn_battle *b) {
    if (!t) return;
    // The seed must survive the clearing, since the attack count is drawn from it.
    uint32_t seed = t->seed;
    memset(t, 0, sizeof *t);
    t->seed = seed;
    t->open = 1;
    t->state = 8;
    t->page = t->next_page = -1;
    t->duel_attack = tarn_tutorial_duel_attack(seed);
    if (!b) return;
    for (int s = 0; s < 2; s++) t->flags_seen[s] = b->ctx.players[s].flags;
    // The duel holds the chart's turns back as free sections until the solo lesson releases them.
    b->tut_hold = 1;
    b->tut_release = 0;
    b->tut_hud_bits = TARN_TUT_HUD_GAUGE | TARN_TUT_HUD_ATTACKS | TARN_TUT_HUD_OPPONENT;
    memset(b->tut_highlight, 128, sizeof b->tut_highlight);
    b->tut_page_up = 0;
    start_blocked(b);
}

void tarn_tutorial_tick(tarn_tutorial *t, tarn_battle *b) {
    if (!t || !b || !t->open || !b->tutorial) return;
    if (b->running && b->phase == TARN_PHASE_PLAY && !t->page_shown) {
        if (b->tutorial == 2) watch_secret(t, b);
        // Tested again because watch_secret may just have opened a page, which a lesson's show
        // would overwrite.
        if (!t->page_shown) lessons(t, b);
    }
    for (int s = 0; s < 2; s++) t->flags_seen[s] = b->ctx.players[s].flags;
}

int tarn_tutorial_frame(tarn_tutorial *t, tarn_battle *b, int ticks, uint32_t presses, int confirm) {
    if (!t || !b || !t->open || !b->tutorial) return TARN_TUT_NOTHING;
    if (ticks < 0) ticks = 0;
    for (uint8_t &level : b->tut_highlight) level = static_cast<uint8_t>(level + 4 * ticks > 128 ? 128 : level + 4 * ticks);
    if (!t->page_shown) return TARN_TUT_NOTHING;

    if (t->phase == -1) {
        // Closing counts age back down from where the press found it, so a page dismissed at age 8
        // leaves sooner than one fully shown.
        if (ticks < t->age) {
            t->age -= ticks;
            return TARN_TUT_NOTHING;
        }
        int was = t->page;
        // With no page to follow, the record is cleared for play. Closing page 6 answers that the
        // duel begins instead of that the page has gone.
        if (t->next_page < 0) {
            t->page = -1;
            t->page_shown = 0;
            t->age = 0;
            b->tut_page_up = 0;
            return was == 6 ? TARN_TUT_DUEL : TARN_TUT_GONE;
        }
        t->page = t->next_page;
        t->age = 0;
        t->phase = 1;
        t->next_page = -1;
        t->press_kind = TARN_TUT_PRESS_CONFIRM;
        if (t->page == 2) {
            b->tut_hud_bits |= TARN_TUT_HUD_GAUGE;
            b->tut_highlight[0] = 0;
        } else if (t->page == 5) {
            b->tut_hud_bits |= TARN_TUT_HUD_OPPONENT;
            b->tut_highlight[2] = 0;
            // A side with no prompts yet gets its HUD refreshed before the opponent's display
            // comes into view.
            for (int s = 0; s < 2; s++)
                if (b->prompt_count[s] == 0) tarn_battle_refresh_hud(b, s);
            t->wide_view = 1;
            return TARN_TUT_OPPONENT;
        }
        return TARN_TUT_NOTHING;
    }
    if (t->phase == 1) {
        t->age += ticks;
        if (t->age > 14) {
            t->age = SHOWN_AGE;
            t->phase = 0;
        }
    }
    if (t->age < INPUT_AGE) return TARN_TUT_NOTHING;

    if (t->press_kind == TARN_TUT_PRESS_CONFIRM) {
        if (!confirm) return TARN_TUT_NOTHING;
    } else {
        int move = t->press_kind == TARN_TUT_PRESS_DODGE ? MOVE_DODGE : MOVE_ATTACK;
        uint32_t pad = tarn_tutorial_face_pad(tarn_tutorial_face(b, move));
        // A dancer without a face button for the move takes the confirm instead, as the press line
        // shows; the move is queued all the same, so the lesson goes on.
        if (pad ? !(presses & pad) : !confirm) return TARN_TUT_NOTHING;
        queue(b, human(b), move);
    }
    // The age is left alone, as the closing branch counts it down. RESUME is answered at the
    // press, while the page still has to close and later answers GONE.
    t->phase = -1;
    switch (t->page) {
    case 1: t->next_page = 2; return TARN_TUT_NOTHING;
    case 4: t->next_page = 5; return TARN_TUT_NOTHING;
    case 5: t->next_page = 6; return TARN_TUT_NOTHING;
    case 9: t->next_page = 10; return TARN_TUT_NOTHING;
    case 6: return TARN_TUT_NOTHING;
    default: return TARN_TUT_RESUME;
    }
}

int tarn_tutorial_waiting(const tarn_tutorial *t) { return t && t->open && (t->page_shown || t->bar_wait) ? 1 : 0; }

int tarn_tutorial_face(const tarn_battle *b, int move) {
    if (!b) return 0;
    return static_cast<int>(tarn_battle_code_face(b, human(b), move) & 0xF);
}

uint32_t tarn_tutorial_face_pad(int face) {
    switch (face) {
    case 1: return 0x4;
    case 2: return 0x2;
    case 4: return 0x100;
    case 8: return 0x1;
    default: return 0;
    }
}
