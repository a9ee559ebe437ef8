// The battle record's starts, rounds and round tick. A start zeroes the record, takes a fresh
// copy of the content's rules, draws the ladder and begins the first round; a round binds the
// stage's chart to the beat clock and chart stream and fits the intro in front of its first
// beat. The tick runs the rules in the order the console does: clock and chart, intro, the
// turn updates, the tick's events, the clip requests, the HUD prompts and miss marks, and in
// every phase the clips, the round's end, the effects and the placement. The battle-wide
// options (modifiers, records, alternate song, intro timing) are module state of the main thread.
#include "battle/battle.h"

#include <cmath>
#include <cstring>

#include "game/edition.h"
#include "game/exe.h"
#include "game/mods.h"
#include "game/records.h"
#include "game/roster.h"
#include "game/scoring.h"
#include "game/turn.h"
#include "model/anim.h"
#include "script/content.h"
#include "script/content_dir.h"
#include "script/rules.h"
#include "util/core.h"

// Helpers of this file used before their definitions.
static int tarn_battle_intro_ticks(int n);

namespace {

// These options live outside tarn_battle, so the memset in tarn_battle_start does not clear them
// and they carry over from battle to battle.
tarn_mods g_mods;
bool g_mods_set;
tarn_records *g_records;
int g_alt_song;
// -1 follows the running edition, 0 takes the PAL rate and 1 the NTSC rate; intro_rate turns the
// choice into ticks a second.
int g_intro_poses = -1;

// Bits of the pad word after tarn_pad_to_psx, not of the raw buttons held in pad and pad2.
constexpr uint16_t psx_l2 = 0x0001, psx_select = 0x0100;
constexpr int max_fit_seconds = 30;

// Beat times are made signed because callers subtract them and compare the result with times that
// may fall below zero. A negative beat index counts as beat 0.
int32_t btime(const tarn_battle *b, int i) {
    return static_cast<int32_t>(tarn_beat_time(&b->beat, static_cast<uint32_t>(i < 0 ? 0 : i)));
}

int32_t now(const tarn_battle *b) { return static_cast<int32_t>(b->beat.tick); }

double intro_rate() {
    if (g_intro_poses < 0) return tarn_region_vblank_hz();
    return tarn_region_vblank_hz_of(g_intro_poses == 0 ? TARN_REGION_PAL : TARN_REGION_NTSC);
}

// The beats of the round's chart (the clock's span when the song has no chart).
int32_t chart_beats(const tarn_battle *b) {
    tarn_chart_header h;
    if (tarn_chart_header_get(b->song, &h)) return h.beats;
    return static_cast<int32_t>(b->beat.span_beats);
}

// The other side wears the mirror look when its dancer is the human dancer's mirror id, unless the
// human already wears it, so the two stay distinguishable.
void mirror_other(tarn_battle *b) {
    int h = b->human_side & 1;
    b->ladder.mirror[1 - h] =
        b->ladder.dancers[1 - h] == tarn_dancer_mirror_id(b->ladder.dancers[h]) && !b->ladder.mirror[h];
}

// The ladder and the rules context each hold the dancer ids. They must change together:
// begin_round copies the ladder's pair into the context, and the prompts read the context's.
void set_sides(tarn_battle *b, int first, int second) {
    b->ladder.dancers[0] = first;
    b->ladder.dancers[1] = second;
    b->ctx.dancer[0] = first;
    b->ctx.dancer[1] = second;
}

void place_both(tarn_battle *b) {
    tarn_battle_place_dancer(b, 0);
    tarn_battle_place_dancer(b, 1);
}

// The level is also held twice. The tick copies the context's value back into the ladder, so
// setting one alone would not last.
void set_cpu_level(tarn_battle *b, int level) {
    b->ladder.cpu_level = static_cast<uint8_t>(level);
    b->ctx.ai_level = static_cast<uint8_t>(level);
}

// Lesson state 1: the human dances with no attacks and with the meter held under the first level
// threshold. Call it after a start, since the start zeroes these fields.
void tutorial_solo(tarn_battle *b) {
    b->tutorial = 1;
    b->tut_meter_cap = 1;
    b->tut_hold = 0;
    b->tut_release = 0;
    b->tut_no_attack[0] = b->tut_no_attack[1] = 1;
    b->tut_meter_floor = 0;
    memset(b->tut_bytes, 0, sizeof b->tut_bytes);
}

// Picks the song for the stage and restarts clock and stream on it. A stage definition names both
// its charts; without one, the alternate song lies 12 further on for stages below 12, so stage 3
// plays song 15.
void bind_chart(tarn_battle *b) {
    const tarn_stage_def *st = b->stage >= 0 ? tarn_content_stage(b->stage) : nullptr;
    if (st)
        b->song = g_alt_song ? st->alt_chart : st->chart;
    else if (b->stage >= 0)
        b->song = b->stage + (g_alt_song && b->stage < 12 ? 12 : 0);
    else
        b->song = b->stage;
    // A song past the table leaves the old clock running, and intro_fit then keeps its value so
    // that tarn_battle_fit_intro can take the old shift back out.
    if (b->song <= TARN_CHART_SONGS - 1) {
        tarn_beat_start_stage(&b->beat, b->song);
        tarn_chart_stream_start(&b->stream, b->song);
        // A restarted clock carries no fit yet.
        b->intro_fit = 0;
    }
    tarn_battle_fit_intro(b);
    // Read after the clock is bound, because the value is derived from the beat clock.
    b->ctx.look_back = tarn_ctx_match_param(&b->beat);
}

// Resets what belongs to one round and rebuilds the rules context from the ladder, which survives
// from round to round. The lesson fields, the versus, demo and practice modes and the bound clips
// are left alone, so the starts can set them around this call.
void begin_round(tarn_battle *b) {
    // tarn_ctx_init would reset the random state; carrying it over lets the draws continue through
    // the rounds instead of repeating.
    uint32_t random = b->ctx.random_state;
    tarn_ctx_init(&b->ctx, b->loaded ? &b->data : nullptr, &b->beat);
    b->ctx.random_state = random;
    b->ctx.human_side = b->human_side;
    b->ctx.ai_level = b->ladder.cpu_level;
    b->ctx.dancer[0] = b->ladder.dancers[0];
    b->ctx.dancer[1] = b->ladder.dancers[1];

    b->fade_request = 0;
    // Lets the tick apply the modifiers' round start once more.
    b->mods_applied = 0;
    b->continue_state = b->continue_countdown = 0;
    b->continue_chosen = 0;
    b->tie = 0;
    memset(b->decided, 0, sizeof b->decided);
    memset(b->announced, 0, sizeof b->announced);
    b->posed = 0;
    memset(b->fx, 0, sizeof b->fx);
    memset(b->sprites, 0, sizeof b->sprites);
    memset(b->sprite_count, 0, sizeof b->sprite_count);
    memset(b->ahead_sprites, 0, sizeof b->ahead_sprites);
    memset(b->ahead_count, 0, sizeof b->ahead_count);
    memset(b->ring_valid, 0, sizeof b->ring_valid);
    memset(b->rings, 0, sizeof b->rings);
    b->finale_state = b->finale_counter = b->finale_ticks = 0;
    b->finale_offered = b->finale_skipped = b->finale_clip = 0;
    b->music_faded = 0;
    b->practice_points = b->practice_good = b->practice_specials = b->practice_bars = 0;
    b->practice_bar_beat = 4;
    memset(b->miss_on, 0, sizeof b->miss_on);
    memset(b->miss_shown, 0, sizeof b->miss_shown);
    memset(b->miss_countdown, 0, sizeof b->miss_countdown);
    b->markers_set = 0;
    b->intro_state[0] = b->intro_state[1] = 0;
    b->intro_cue = 0;
    b->finale_song = -1;
    b->mark = b->mark_shown = -1;
    tarn_ambience_init(&b->ambience);
    b->ambience_level = -1;
    b->crowd_start = 1;

    place_both(b);
    bind_chart(b);

    // Keeps the level the round began with, while cpu_level goes on changing during play.
    b->ladder.start_level = b->ladder.cpu_level;
    b->announcer_word = TARN_NO_WORD;
    b->chart_cursor = 0;
    b->bar = 0;
    b->phase = TARN_PHASE_PLAY;
    b->result = 1;
    b->running = 1;
    b->prompt_count[0] = b->prompt_count[1] = 0;
    tarn_battle_set_dancer(b, 0, TARN_CLIP_READY, 0, 1);
    tarn_battle_set_dancer(b, 1, TARN_CLIP_READY, 0, 1);
}

// A clip's own length in ticks: 30 frames a second at the running edition's tick rate.
int32_t clip_ticks(const tarn_clip *c) {
    if (!c) return 0;
    // NTSC has two ticks to a frame and PAL five thirds, rounded down: 60 frames last 120 or 100
    // ticks, and 50 frames last 100 or 83.
    return tarn_region_is_ntsc() ? c->frames * 2 : c->frames * 5 / 3;
}

// Answers null when no clips are bound or the index is out of range; clip_ticks then counts the
// clip as 0 ticks long. The pointer belongs to the bound animation.
const tarn_clip *clip_of(const tarn_battle *b, int side, int index) {
    const tarn_anim *a = b->anims[side];
    if (!a || index < 0 || index >= a->clip_count) return nullptr;
    return &a->clips[index];
}

// ---- the round tick ----

uint32_t tick_flags(tarn_battle *b) {
    // Builds the flags that the rules, the prompts and the automatic player read for this tick,
    // and brings the chart stream up to the clock's beat on the way.
    uint32_t f = 0;
    bool advanced = false, section = false;
    // The stream moves one beat at a time, so a tick that crosses several beats advances it once
    // for each and still notices a section change in between.
    while (b->chart_cursor < static_cast<int32_t>(b->beat.beat)) {
        b->chart_cursor++;
        advanced = true;
        if (tarn_chart_stream_advance(&b->stream, b->song)) section = true;
    }
    if (advanced) f |= TARN_TF_ADVANCED;
    if (section) f |= TARN_TF_NEW_SECTION;
    bool confirm = tarn_beat_confirm(&b->beat) != 0;
    if (confirm) f |= TARN_TF_CONFIRM;
    // The owner sits in bits 2 and 3: 0 is nobody, 1 gives 4 for side 0 and 2 gives 8 for side 1.
    // Readers shift it back by two and compare it with side + 1.
    f |= static_cast<uint32_t>(b->stream.owner_copy & 3) << 2;
    b->ctx.beat_index = static_cast<int32_t>(b->beat.beat);
    b->ctx.beats_left = b->stream.beats_left;
    // Passing the last beat is not enough; the end waits for the confirm that falls at or after
    // it.
    if (confirm && static_cast<int32_t>(b->beat.beat) >= chart_beats(b)) f |= TARN_TF_PAST_END;
    if (b->tutorial) {
        bool owned = (f & TARN_TF_OWNER) != 0, fresh = (f & TARN_TF_NEW_SECTION) != 0;
        // A released hold ends at a new section or an unowned beat. Because this comes before the
        // test below, that new section reaches the duel's rules intact.
        if (b->tut_hold && b->tut_release && (fresh || !owned)) b->tut_hold = b->tut_release = 0;
        // The solo lesson hides every turn from the rules, the duel just the turns under a hold.
        // The beats left are pinned at 64 so that the turn does not appear to run out.
        if (b->tutorial == 1 || (b->tutorial == 2 && b->tut_hold && (owned || fresh))) {
            b->ctx.beats_left = 64;
            f &= ~(TARN_TF_OWNER | TARN_TF_NEW_SECTION);
            // The solo lesson runs on a looping chart, so reaching its end must not close the
            // round.
            if (b->tutorial == 1) f &= ~TARN_TF_PAST_END;
        }
    }
    return f;
}

// Walks each side through states 0 to 5: crowd, ready loop, wait, intro clip, ready again, first
// dance. The tick calls it on even ticks while the clock is on beat 0. The lead is one beat before
// the first beat: with beats 0 and 1 at 600 and 630 it is 570.
void intro_step(tarn_battle *b) {
    int32_t lead = 2 * btime(b, 0) - btime(b, 1), t = now(b);
    for (int s = 0; s < 2; s++) {
        tarn_dancer_anim &d = b->dancers[s];
        switch (b->intro_state[s]) {
        case 0:
            tarn_ambience_rise(&b->ambience, 6, 45);
            b->intro_state[s] = 1;
            break;
        case 1:
            // A ready clip that already loops is left running, since setting it again would
            // restart it.
            if (!(d.clip_id == TARN_CLIP_READY && d.loop)) tarn_battle_set_dancer(b, s, TARN_CLIP_READY, 0, 1);
            b->intro_state[s] = 2;
            break;
        case 2: {
            int32_t l = tarn_battle_intro_ticks(475);
            if (s == 0 && t >= lead - l && !b->intro_cue) {
                tarn_cue_send(-1, 0x3000);
                tarn_ambience_fall(&b->ambience, 50, 15);
                b->intro_cue = 1;
            }
            int32_t w = clip_ticks(clip_of(b, s, tarn_anim_clip_in_context(TARN_CLIP_INTRO, d.clip_index)));
            // A clip longer than the intro span starts early enough to end at lead + 5; a shorter
            // one starts with the span. With lead 570 and a span of 475, a clip of 500 starts at
            // 75 and one of 400 at 95.
            int32_t at = l < w ? lead + 5 - w : lead - l;
            if (t >= at) {
                int32_t len = lead + 5 - t;
                // A late start passes the ticks that remain, so that the clip fits before lead +
                // 5: at tick 175 with lead 570, a clip of 500 gets 400. When its full length still
                // fits, or no time is left, 0 is passed.
                tarn_battle_set_dancer(b, s, TARN_CLIP_INTRO, len >= 0 && len <= w - 1 ? len : 0, 0);
                b->intro_state[s] = 3;
            }
            break;
        }
        case 3:
            if (d.clip_id == TARN_CLIP_READY) b->intro_state[s] = 4;
            break;
        case 4:
            if (t >= lead + 5) {
                // The first dance is given the length of four beats, measured on this song's
                // clock.
                tarn_battle_set_dancer(b, s, TARN_CLIP_DANCE, btime(b, 4) - btime(b, 0), 0);
                tarn_ambience_fall(&b->ambience, 50, 7);
                b->intro_state[s] = 5;
            }
            break;
        default: break;
        }
    }
}

void human_update(tarn_battle *b, int side) {
    if (b->autoplay)
        tarn_turn_scripted_update(&b->ctx, side, tarn_battle_autoplay_move(b, side));
    else
        tarn_turn_human_update(&b->ctx, side);
}

// Runs one tick of rules for the mode in force; the first matching branch wins. Tutorial state 2
// falls to the last branch and plays as a normal duel. In the attacking modes the order is
// promotion, both players' updates, then the steal transfer, so the transfer sees what both sides
// did.
void rules_step(tarn_battle *b) {
    tarn_rules_ctx &c = b->ctx;
    int h = b->human_side & 1, o = 1 - h;
    if (b->versus) {
        // The tick pushes just the human side's pad, so the second player's history is fed here,
        // before either update reads it.
        tarn_pad_push(&c.pads[o], tarn_pad_to_psx(b->pad2));
        tarn_attack_promote(&c);
        tarn_turn_human_update(&c, h);
        tarn_turn_human_update(&c, o);
        tarn_steal_transfer(&c);
    } else if (b->practice) {
        tarn_battle_practice_tick(b);
    } else if (b->tutorial == 1) {
        c.players[0].stock = c.players[1].stock = 0;
        // The cap holds the meter one below the level threshold: with a threshold of 2560 it stops
        // at 2559. It is applied before the update and the floor after it, so a loss in this tick
        // cannot go under the floor.
        if (b->tut_meter_cap && c.meter[h] >= b->data.level_thresh[1]) c.meter[h] = b->data.level_thresh[1] - 1;
        human_update(b, h);
        if (c.meter[h] < b->tut_meter_floor) c.meter[h] = b->tut_meter_floor;
        tarn_battle_practice_bar_step(b);
    } else if (b->demo) {
        tarn_attack_promote(&c);
        tarn_turn_cpu_update(&c, 0);
        tarn_turn_cpu_update(&c, 1);
        tarn_steal_transfer(&c);
    } else {
        // The stock is emptied before the promotion, so a barred side has no attack to promote.
        if (b->tutorial)
            for (int s = 0; s < 2; s++)
                if (b->tut_no_attack[s]) c.players[s].stock = 0;
        tarn_attack_promote(&c);
        human_update(b, h);
        tarn_turn_cpu_update(&c, o);
        tarn_steal_transfer(&c);
    }
}

// Turns the events queued by the rules into sounds, effects and crowd changes, then empties the
// queue so that none is handled twice.
void dispatch_events(tarn_battle *b) {
    tarn_rules_ctx &c = b->ctx;
    // The count is held to the array's size, so a larger value cannot read past the events.
    int n = c.event_count < TARN_MAX_EVENTS ? c.event_count : TARN_MAX_EVENTS;
    for (int i = 0; i < n; i++) {
        const tarn_battle_event &e = c.events[i];
        int p = e.player & 1;
        switch (e.kind) {
        case TARN_EV_ANNOUNCER:
            // The word is kept rather than sent, and a later one in the same span replaces it; the
            // tick sends it on the third beat of a bar.
            if (!b->practice) b->announcer_word = e.value;
            break;
        case TARN_EV_LEAD: tarn_ambience_rise(&b->ambience, 20, 20); break;
        case TARN_EV_SPARKS: tarn_battle_fx_start(b, p, e.value); break;
        case TARN_EV_COMBO: tarn_cue_send(-1, 0x0F); break;
        case TARN_EV_VOICE: {
            const tarn_character_def *d = tarn_content_character_id(b->ladder.dancers[p]);
            // The first number is the base cue and the second the number of voices: base 40 with 3
            // voices gives 40 to 42. The count is tested first because it divides. The draw uses
            // the battle's own random state, so it moves the later draws as well.
            if (d && d->special_voice[1] > 0) tarn_cue_send(-1, d->special_voice[0] + tarn_rand(&c.random_state) % d->special_voice[1]);
            break;
        }
        case TARN_EV_SECTION:
            if (e.value == 0)
                tarn_ambience_fall(&b->ambience, 20, 7);
            else if (e.value == 1)
                tarn_ambience_rise(&b->ambience, 20, 20);
            break;
        default: break;
        }
    }
    c.event_count = 0;
}

// Ends the round as a win when Select is pressed with L2 held, once the records show everything
// cleared. Lessons are shut out too, since their start sets free_play.
bool instant_finish(tarn_battle *b) {
    if (!b->loaded || b->versus || b->free_play || b->practice || b->demo) return false;
    if (!g_records || !tarn_records_all_cleared(g_records)) return false;
    const tarn_pad_history &hist = b->ctx.pads[b->human_side & 1];
    const tarn_pad_entry &e = hist.entries[hist.head % TARN_PAD_HISTORY];
    if (!(e.held & psx_l2) || !(e.pressed & psx_select)) return false;
    int h = b->human_side & 1;
    tarn_flags_on(b->ctx.players[h], TARN_PF_WON);
    // The ladder needs the level as the rules left it, and may change it while closing the round,
    // so it is copied out before the call and back after it.
    b->ladder.cpu_level = b->ctx.ai_level;
    b->result = tarn_ladder_round_end(&b->ladder, 1, b->ctx.score[h]);
    b->ctx.ai_level = b->ladder.cpu_level;
    b->phase = TARN_PHASE_DONE;
    return true;
}

// Passes on the clips the rules asked for. The tick calls this on even ticks, so a request made on
// an odd one stays pending until the next.
void take_clip_requests(tarn_battle *b) {
    for (int s = 0; s < 2; s++) {
        tarn_anim_request &r = b->ctx.clips[s];
        if (!r.pending) continue;
        r.pending = 0;
        b->dancers[s].weight_cap = r.weight_cap ? r.weight_cap : 4096;
        if (r.start) {
            int ticks = r.ticks > 0 ? r.ticks : 0;
            // A request loops just for clip 0 or the ready clip, and then only without a length; a
            // weight cap of 0 stands for the full 4096.
            tarn_battle_set_dancer(b, s, r.clip, ticks, (r.clip == 0 || r.clip == TARN_CLIP_READY) && r.ticks < 1);
        }
    }
}

// A judged player's mark is lit with a count of 30, which falls on even ticks. The test comes
// before the decrement, so the 31st even tick clears miss_on, and miss_shown follows on the next
// call, one tick later.
void miss_marks(tarn_battle *b, bool even) {
    for (int s = 0; s < 2; s++) {
        if (b->ctx.players[s].flags & TARN_PF_JUDGED) {
            b->miss_on[s] = b->miss_shown[s] = 1;
            b->miss_countdown[s] = 30;
        } else {
            b->miss_shown[s] = b->miss_on[s];
        }
        if (even && b->miss_shown[s]) {
            if (b->miss_countdown[s] < 1) b->miss_on[s] = 0;
            b->miss_countdown[s]--;
        }
    }
}

// Leaves the play phase, so the tick no longer runs the rules, and clears both players and their
// prompts for the closing part.
void past_end(tarn_battle *b) {
    b->phase = TARN_PHASE_SONG_END;
    tarn_player_reset(&b->ctx, 0);
    tarn_player_reset(&b->ctx, 1);
    b->prompt_count[0] = b->prompt_count[1] = 0;
    int32_t beats = chart_beats(b);
    // The last bar is taken as four times the final beat: beats at 9000 and 9030 give 120 ticks.
    b->bar = 4 * (btime(b, beats) - btime(b, beats - 1));
    memset(b->decided, 0, sizeof b->decided);
    memset(b->announced, 0, sizeof b->announced);
    bool ladderish = !b->versus && !b->practice && !b->demo;
    for (int s = 0; s < 2; s++) {
        const tarn_dancer_anim &d = b->dancers[s];
        // A clip with more than one tick left plays out. Of the finished ones, a ladder or free
        // battle starts another four-beat dance, while the other modes put just looping clips back
        // to ready.
        bool done = d.loop || d.ended || d.start + d.length - now(b) <= 1;
        if (!done) continue;
        if (ladderish)
            tarn_battle_set_dancer(b, s, TARN_CLIP_DANCE, btime(b, 4) - btime(b, 0), 0);
        else if (d.loop)
            tarn_battle_set_dancer(b, s, TARN_CLIP_READY, 0, 1);
    }
}

// ---- HUD prompts and the automatic player ----

const tarn_steps *steps_of(const tarn_battle *b, int side, int code) {
    if (code < 0) return &b->data.dummy_steps;
    if (code < TARN_PLAIN_MOVES) return &b->data.move_steps[code];
    int d = b->ctx.dancer[side];
    // Beyond the plain moves, the tens name the pick group and the units the step: 62 is group 1,
    // step 2, entry 6 of the dancer's table. Codes outside groups 0 to 2 or steps 0 to 3 get the
    // dummy steps.
    int g = code / 10 - 5, k = code % 10;
    if (d < 0 || d >= TARN_DANCERS || g < 0 || g > 2 || k > 3) return &b->data.dummy_steps;
    return &b->data.dancer_steps[d][g * 4 + k];
}

void add_prompt(tarn_battle *b, int side, int code) {
    int32_t &n = b->prompt_count[side];
    // A full list drops further prompts, keeping the count within the array.
    if (n >= TARN_HUD_PROMPTS) return;
    b->prompts[side][n].code = code;
    b->prompts[side][n].steps = *steps_of(b, side, code);
    n++;
}

int needed_level(int code) {
    int info = tarn_move_level_info(code);
    // A move without level data answers 99, which keeps it out of reach; otherwise the low byte is
    // the level.
    return info < 0 ? 99 : info & 0xff;
}

// Rebuilds one side's prompts from its last move and the turn's owner. The order matters: the
// automatic player takes the first or the last entry. During the other side's turn the list stays
// empty.
void refresh_hud(tarn_battle *b, int side) {
    b->prompt_count[side] = 0;
    int d = b->ctx.dancer[side];
    if (!b->loaded || d >= TARN_DANCERS || (b->tutorial == 1 && side != (b->human_side & 1))) return;
    const tarn_rules_player &pl = b->ctx.players[side];
    int move = pl.move;
    int e = tarn_move_row_index(move);
    if (move > 21) e -= 1;
    int owner = static_cast<int>((b->ctx.tick_flags & TARN_TF_OWNER) >> 2);
    if (b->practice) {
        if (side != (b->human_side & 1) || b->practice_select) return;
        if (e < 0) {
            add_prompt(b, side, -1);
            return;
        }
        // Practice shows one prompt: the move of this row when the level reaches it and the last
        // move was 21 or lower, else the next one. A row 4 that needs level 2 gives code 5 at
        // level 1.
        int code = e + ((pl.level < needed_level(e) || move > 21) ? 1 : 0);
        if (code <= 35) add_prompt(b, side, code);
    } else if (owner == side + 1) {
        int next = pl.last_pick + 1;
        // An active pick goes on to its next step, so 61 leads to 62. After 63 the next would be
        // 64, which is no step, and the two group openers are offered again.
        if ((pl.flags & TARN_PF_ACTIVE) && pl.last_pick > 0 && next % 10 <= 3) {
            add_prompt(b, side, next);
        } else {
            add_prompt(b, side, 70);
            add_prompt(b, side, 60);
        }
    } else if (owner == 0) {
        if (e < 0) {
            add_prompt(b, side, -1);
            return;
        }
        // The next row comes first and the current one second, so the last entry is the current
        // row once the level reaches it.
        if (e < 35) add_prompt(b, side, e + 1);
        if (pl.level >= needed_level(e) && move <= 21) add_prompt(b, side, e);
    }
}

// Steps of a pick group that fit in the beats left of a turn.
int fitting_steps(int beats_left) {
    // Each step takes four beats, so 11 beats left hold two. The answer stays between 1 and 4,
    // even when fewer than four beats remain.
    if (beats_left < 8) return 1;
    if (beats_left < 12) return 2;
    if (beats_left < 16) return 3;
    return 4;
}

}  // namespace

// ---- battle-wide options ----

void tarn_battle_set_mods(const tarn_mods *mods) {
    // The modifiers are copied, so the caller's record may go away; null clears them.
    if (mods)
        g_mods = *mods;
    else
        memset(&g_mods, 0, sizeof g_mods);
    g_mods_set = tarn_mods_any(&g_mods) != 0;
}

// The records are borrowed: they must stay alive until they are replaced or cleared with null.
void tarn_battle_set_records(tarn_records *records) { g_records = records; }
const tarn_mods *tarn_battle_mods(void) { return &g_mods; }
void tarn_battle_set_alt_song(int on) { g_alt_song = on ? 1 : 0; }
int tarn_battle_alt_song(void) { return g_alt_song; }
void tarn_battle_set_intro_poses(int value) { g_intro_poses = value < 0 ? -1 : value ? 1 : 0; }

static int tarn_battle_intro_ticks(int n) {
    // Converts a span counted at the chosen intro rate into running ticks: 475 at 50 a second
    // becomes 570 when the clock runs at 60. With no choice made, both rates agree and the span is
    // unchanged.
    return static_cast<int>(std::lround(tarn_region_vblank_hz() * n / intro_rate()));
}

int tarn_battle_intro_pre(const tarn_battle *b) { return b ? 2 * btime(b, 0) - btime(b, 1) : 0; }

int tarn_battle_intro_banner(const tarn_battle *b, int alone) {
    if (!b || b->phase != TARN_PHASE_PLAY || b->intro_state[b->human_side & 1] < 3) return 0;
    int32_t p = tarn_battle_intro_pre(b), t = now(b);
    // The opening banner belongs to ladder battles, the demo included; free play shows it when the
    // low bit of alone is set. Its answer is 1, or 2 in free play.
    bool first = !b->practice && !b->versus && b->tutorial != 1 && (!b->free_play || (alone & 1));
    if (first && t >= p - tarn_battle_intro_ticks(475) && t < p - tarn_battle_intro_ticks(235))
        return b->free_play ? 2 : 1;
    if (t >= p - 475 && t <= p + 4) return 3;
    if (t >= p + 5 && b->beat.beat == 0) return 4;
    return 0;
}

// ---- starts ----

void tarn_battle_start(tarn_battle *b, tarn_assets *disc, uint32_t seed, int dancer, int difficulty, int stage) {
    // The record must be zeroed before its very first start, because loaded is read here to decide
    // whether old rule data has to be freed. That must come before the memset, which would lose
    // the data's pointers.
    if (!b) return;
    if (b->loaded) tarn_data_free(&b->data);
    memset(b, 0, sizeof *b);
    // The content has to be ready before tarn_rules_data can copy its tables.
    tarn_content_ensure_default(disc);
    b->human_side = 0;
    b->stage = -1;
    if (tarn_rules_data(&b->data)) {
        b->loaded = 1;
        tarn_exe exe{};
        bool have_exe = disc && tarn_exe_open(&exe, disc);
        tarn_data_load_lang(&b->data, have_exe ? &exe : nullptr);
    } else {
        tarn_log_at(0, "battle: the content has no rule tables (rules.bdat); the battle runs without rules\n");
        // Clears whatever a failed load may have left, as loaded stays 0 and nothing will free it.
        memset(&b->data, 0, sizeof b->data);
    }
    tarn_ctx_init(&b->ctx, b->loaded ? &b->data : nullptr, &b->beat);
    // Seeds 0 and 1 both become 1. The state is set before the ladder is drawn, since that draw
    // uses it.
    b->ctx.random_state = seed < 2 ? 1 : seed;
    tarn_ladder_init(&b->ladder, &b->ctx.random_state, difficulty, b->human_side, dancer);
    if (b->loaded) {
        int opponent = tarn_ladder_opponent(&b->ladder, &b->data);
        int base = stage >= 0 ? tarn_stage_base(stage) : -1;
        int home = base >= 0 ? tarn_stage_dancer(stage) : -1;
        // A content stage without a dancer of its own takes the ladder's first opponent.
        if (base >= 0 && home < 0 && tarn_content_stage(stage)) home = opponent;
        // The requested stage counts if both its base and its dancer are known; otherwise the
        // ladder chooses one for the opponent.
        if (base >= 0 && home >= 0) {
            b->ladder.stage = base;
            b->ladder.dancers[1] = home;
            mirror_other(b);
            b->stage = stage;
        } else {
            b->stage = tarn_ladder_stage(&b->ladder, opponent);
        }
    } else {
        b->stage = stage < 0 ? 0 : stage;
        b->ladder.dancers[0] = dancer;
        // Without rule tables the stage number also serves as the opponent's id.
        b->ladder.dancers[1] = b->stage;
    }
    begin_round(b);
}

// Starts an ordinary battle first, then replaces what versus play decides for itself. The changes
// must follow the start, which zeroes the record.
void tarn_battle_start_versus(tarn_battle *b, tarn_assets *disc, uint32_t seed, int first, int second,
                              int first_costume, int second_costume, int stage) {
    if (!b) return;
    tarn_battle_start(b, disc, seed, first, 1, stage);
    b->stage = stage;
    // The start may have settled on a ladder stage instead, so the chart is bound again for the
    // stage asked for.
    bind_chart(b);
    b->versus = 1;
    set_sides(b, first, second);
    b->ladder.mirror[0] = first_costume ? 1 : 0;
    // The second side is mirrored by choice, or when both picked the same dancer and the first is
    // not mirrored.
    b->ladder.mirror[1] = second_costume || (first == second && !first_costume) ? 1 : 0;
    place_both(b);
}

void tarn_battle_start_free(tarn_battle *b, tarn_assets *disc, uint32_t seed, int first, int second, int difficulty) {
    if (!b) return;
    // Free play takes place on the second dancer's stage, while the lesson uses the first
    // dancer's.
    tarn_battle_start(b, disc, seed, first, difficulty, tarn_dancer_stage(second));
    b->free_play = 1;
    set_sides(b, first, second);
    b->ladder.mirror[0] = 0;
    b->ladder.mirror[1] = first == second ? 1 : 0;
    place_both(b);
}

void tarn_battle_start_tutorial(tarn_battle *b, tarn_assets *disc, uint32_t seed, int first, int second) {
    if (!b) return;
    tarn_battle_start(b, disc, seed, first, 0, tarn_dancer_stage(first));
    b->free_play = 1;
    set_sides(b, first, second);
    b->ladder.mirror[0] = 0;
    b->ladder.mirror[1] = first == second ? 1 : 0;
    place_both(b);
    tutorial_solo(b);
    // The loop is set after the start because binding the chart restarts the clock.
    tarn_beat_set_loop(&b->beat, 1);
    set_cpu_level(b, 0);
}

// Moves a running lesson on to a fresh round against the opponent. The level is set before
// begin_round, which copies it into the context and start_level; the loop is switched off
// afterwards, on the restarted clock.
void tarn_battle_tutorial_duel(tarn_battle *b) {
    if (!b || !b->tutorial) return;
    set_cpu_level(b, 0);
    begin_round(b);
    b->tutorial = 2;
    b->tut_meter_cap = 0;
    b->tut_no_attack[0] = b->tut_no_attack[1] = 1;
    b->tut_hold = b->tut_release = 0;
    memset(b->tut_bytes, 0, sizeof b->tut_bytes);
    tarn_beat_set_loop(&b->beat, 0);
    set_cpu_level(b, 0);
}

void tarn_battle_start_demo(tarn_battle *b, tarn_assets *disc, uint32_t seed, int order) {
    if (!b) return;
    // This first start serves to load the rule tables, whose ladder rows name the stage's dancer;
    // the real start follows below.
    tarn_battle_start(b, disc, seed, 0, 1, -1);
    int stage_dancer = 0;
    if (b->loaded) {
        int o = order & 3;
        // An empty ladder falls back to ladder 0, and if that is empty too, dancer 0 stands in.
        if (b->data.ladder_len[o] == 0 || b->data.ladder_rows[o][0] < 0) o = 0;
        stage_dancer = b->data.ladder_len[o] > 0 && b->data.ladder_rows[o][0] >= 0 ? b->data.ladder_rows[o][0] : 0;
    }
    // The pick has its own random state made from the seed, so the ladder's draws do not affect
    // it.
    uint32_t random = seed < 2 ? 1 : seed;
    int candidates[TARN_DANCERS], count = 0, others = 0, other = 0;
    for (int id = 0; id < TARN_DANCERS; id++) {
        if (!tarn_content_character_id(id) || !tarn_records_dancer_open(g_records, id)) continue;
        candidates[count++] = id;
        if (id != stage_dancer) {
            others++;
            other = id;
        }
    }
    int chosen = 0;
    // One candidate is taken directly. Redrawing is kept for two or more, where a dancer other
    // than the stage's is sure to exist and the loop can end. With none, dancer 0 is used.
    if (others == 1) {
        chosen = other;
    } else if (others > 1) {
        do chosen = candidates[tarn_rand(&random) % count];
        while (chosen == stage_dancer);
    }
    tarn_battle_free(b);
    tarn_battle_start(b, disc, seed, chosen, 1, tarn_dancer_stage(stage_dancer));
    b->demo = 1;
    set_sides(b, chosen, stage_dancer);
    b->ladder.mirror[0] = b->ladder.mirror[1] = 0;
    place_both(b);
    b->ladder.start_level = 50;
    set_cpu_level(b, 50);
}

// Frees the rule data and nothing else; the clips and assets are not the battle's. Clearing loaded
// makes a second call harmless.
void tarn_battle_free(tarn_battle *b) {
    if (!b || !b->loaded) return;
    tarn_data_free(&b->data);
    memset(&b->data, 0, sizeof b->data);
    b->loaded = 0;
}

// ---- setters ----

void tarn_battle_set_order(tarn_battle *b, const int32_t *opponents, const int32_t *stages, int count) {
    if (!b) return;
    tarn_ladder_set_order(&b->ladder, opponents, stages, count);
    // In the first round the new order restarts play at once with its opponent. Later on, the
    // current round is left undisturbed.
    if (!b->loaded || b->ladder.round != 0) return;
    int opponent = tarn_ladder_opponent(&b->ladder, &b->data);
    b->stage = tarn_ladder_stage(&b->ladder, opponent);
    begin_round(b);
}

void tarn_battle_set_stage(tarn_battle *b, int stage) {
    if (!b) return;
    b->stage = stage;
    bind_chart(b);
}

int tarn_battle_vs_stage(int dancer) { return tarn_dancer_stage(dancer); }

void tarn_battle_refresh_hud(tarn_battle *b, int side) {
    if (b) refresh_hud(b, side & 1);
}

void tarn_battle_set_human_costume(tarn_battle *b, int costume) {
    if (!b) return;
    int h = b->human_side & 1;
    b->ladder.mirror[h] = costume ? 1 : 0;
    // In versus play the other side's look is the second player's choice and is not touched.
    if (!b->versus && b->ladder.dancers[1 - h] >= 0) mirror_other(b);
}

void tarn_battle_set_ai_level(tarn_battle *b, int level) {
    if (!b) return;
    b->ladder.start_level = static_cast<uint8_t>(level);
    set_cpu_level(b, level);
}

void tarn_battle_set_pad(tarn_battle *b, uint32_t buttons) {
    if (b) b->pad = buttons;
}

void tarn_battle_set_pad2(tarn_battle *b, uint32_t buttons) {
    if (b) b->pad2 = buttons;
}

// The battle keeps these pointers without owning them, so the clips must outlive it or be bound
// anew.
void tarn_battle_bind_anims(tarn_battle *b, const tarn_anim *first, const tarn_anim *second) {
    if (!b) return;
    b->anims[0] = first;
    b->anims[1] = second;
    // Sets the current clips again now that their data is known; the fit comes after, because it
    // measures them.
    for (int s = 0; s < 2; s++) tarn_battle_set_dancer(b, s, b->dancers[s].clip_id, 0, b->dancers[s].loop);
    tarn_battle_fit_intro(b);
}

// Delays the first beat until the longer current clip has room before the lead. The old shift is
// removed first, so repeated calls do not add up, and the early returns leave no shift behind.
void tarn_battle_fit_intro(tarn_battle *b) {
    if (!b) return;
    b->beat.base_tick -= static_cast<uint32_t>(b->intro_fit);
    b->intro_fit = 0;
    if (b->practice || b->stage == -1 || chart_beats(b) <= 0) return;
    int32_t c = 0;
    for (int s = 0; s < 2; s++) {
        int32_t t = clip_ticks(clip_of(b, s, b->dancers[s].clip_index));
        if (t > c) c = t;
    }
    // The wait is the clip less the lead, plus one: a clip of 300 with beats at 120 and 150 has a
    // lead of 90 and needs 211, made even as 212. A lead that already exceeds the clip gives 0 or
    // less and no wait.
    int32_t l = c + btime(b, 1) - 2 * btime(b, 0) + 1;
    if (l <= 0) return;
    int32_t most = static_cast<int32_t>(max_fit_seconds * tarn_region_vblank_hz());
    if (l > most) l = most;
    l = (l + 1) & ~1;
    b->intro_fit = l;
    b->beat.base_tick += static_cast<uint32_t>(l);
    tarn_log_at(1, "battle: the first beat waits %d ticks for a ready clip of %d\n", l, c);
}

// ---- rounds ----

int tarn_battle_next_round(tarn_battle *b) {
    // Only a finished round with result 1 leads on. The answer is the new opponent, or -1, also
    // when the ladder has no more opponents.
    if (!b || b->phase != TARN_PHASE_DONE || b->result != 1) return -1;
    int opponent = tarn_ladder_opponent(&b->ladder, &b->data);
    if (opponent < 0) return -1;
    b->stage = tarn_ladder_stage(&b->ladder, opponent);
    b->round++;
    begin_round(b);
    return opponent;
}

// Replays the round with the ladder as it stands. A lesson goes back to its solo part, even from
// the duel.
void tarn_battle_restart(tarn_battle *b) {
    if (!b) return;
    if (b->tutorial) {
        tutorial_solo(b);
        set_cpu_level(b, 0);
    }
    begin_round(b);
    if (b->tutorial) {
        tarn_beat_set_loop(&b->beat, 1);
        set_cpu_level(b, 0);
    }
}

// ---- the tick ----

int tarn_battle_autoplay_move(const tarn_battle *b, int side) {
    if (!b) return -1;
    side &= 1;
    const tarn_rules_player &pl = b->ctx.players[side];
    int owner = static_cast<int>((b->ctx.tick_flags & TARN_TF_OWNER) >> 2);
    if (pl.flags & TARN_PF_ATTACKED) return 170;
    if (owner != 0 && owner != side + 1) return -1;
    // Outside a fresh turn pick the prompts decide. The rules run before refresh_hud, so these are
    // the previous tick's prompts, read with this tick's flags.
    if (owner == 0 || (pl.flags & TARN_PF_ACTIVE) || !b->loaded) {
        int n = b->prompt_count[side];
        if (n <= 0) return -1;
        int code = b->prompts[side][b->autoplay == 1 ? 0 : n - 1].code;
        // The dummy prompt has no move behind it, so move 1 is danced instead.
        return code < 0 ? 1 : code;
    }
    int d = b->ctx.dancer[side];
    if (d < 0 || d >= TARN_DANCERS) return 70;
    int n = fitting_steps(b->ctx.beats_left);
    int32_t sum[3] = {0, 0, 0};
    // Only the steps that still fit in the turn are added up, so a group whose high scores come
    // too late gains nothing from them.
    for (int g = 0; g < 3; g++)
        for (int k = 0; k < n; k++) sum[g] += b->data.dancer_moves[d][g * 4 + k].score;
    int group;
    // Setting 1 takes the poorer of groups 1 and 2, setting 2 the richer, and other settings the
    // best of all three. Sums of 30, 20 and 25 give 60, 70 and 50; a tie between groups 1 and 2
    // goes to group 1 under settings 1 and 2.
    if (b->autoplay == 1)
        group = sum[2] < sum[1] ? 2 : 1;
    else if (b->autoplay == 2)
        group = sum[2] > sum[1] ? 2 : 1;
    else
        group = sum[1] > sum[0] ? (sum[2] > sum[1] ? 2 : 1) : (sum[2] > sum[0] ? 2 : 0);
    return 50 + 10 * group;
}

void tarn_battle_tick(tarn_battle *b) {
    if (!b || b->running != 1) return;
    if (tarn_beat_tick(&b->beat)) b->bar = static_cast<int32_t>(tarn_beat_bar(&b->beat));
    int level = tarn_ambience_update(&b->ambience);
    if (level >= 0) b->ambience_level = level;

    bool play = b->phase == TARN_PHASE_PLAY, staged = b->stage != -1;
    b->ctx.tick_flags = play && staged ? tick_flags(b) : 0;
    b->ctx.tick = now(b);
    bool even = (b->beat.tick & 1) == 0;

    if (play && staged && even && b->beat.beat == 0) intro_step(b);

    bool finished = false;
    if (play) {
        int h = b->human_side & 1;
        bool moddable = b->loaded && g_mods_set && !b->versus && !b->practice && !b->tutorial && !b->demo;
        // Applied once a round, before the rules first run; begin_round clears the mark.
        if (moddable && !b->mods_applied) {
            tarn_mods_round_start(&b->ctx, &g_mods, h);
            b->mods_applied = 1;
        }
        // The meters are noted before the rules so that tarn_mods_after_rules can compare them
        // with the outcome.
        int32_t meters[2] = {b->ctx.meter[0], b->ctx.meter[1]};
        tarn_pad_push(&b->ctx.pads[h], tarn_pad_to_psx(b->pad));
        if (b->loaded) {
            rules_step(b);
            dispatch_events(b);
            // A waiting word goes out on beats 2, 6, 10 and so on, then is cleared so that it
            // sounds once.
            if (b->announcer_word != TARN_NO_WORD && b->beat.beat % 4 == 2) {
                tarn_cue_send(23, b->announcer_word);
                b->announcer_word = TARN_NO_WORD;
            }
            if (moddable) tarn_mods_after_rules(&b->ctx, &g_mods, h, meters);
            finished = instant_finish(b);
            // The level passes through the ladder's clamp and back, so both copies agree after the
            // rules changed it. The demo is left out and keeps its own level.
            if (!finished && !b->demo) {
                b->ladder.cpu_level = b->ctx.ai_level;
                tarn_ladder_clamp(&b->ladder);
                b->ctx.ai_level = b->ladder.cpu_level;
            }
        }
        if (!finished) {
            if (even) take_clip_requests(b);
            if (!b->practice)
                for (int s = 0; s < 2; s++) {
                    int32_t &m = b->ctx.meter[s];
                    // Holds the meter between 0 and 25600 after the rules and modifiers have had
                    // their say; practice skips this.
                    m = m < 0 ? 0 : m > 25600 ? 25600 : m;
                }
            refresh_hud(b, 0);
            refresh_hud(b, 1);
            if (!b->practice) miss_marks(b, even);
            // Comes after the prompts are refreshed, because past_end empties them and a later
            // refresh would fill them again.
            if (b->ctx.tick_flags & TARN_TF_PAST_END) past_end(b);
        }
    }
    // An instant finish has already closed the round, so the round-end step must not handle it a
    // second time.
    if (!finished) {
        tarn_battle_clip_transitions(b);
        tarn_battle_round_end_step(b);
    }
    if (even) tarn_battle_fx_step(b);
    tarn_battle_step_placement(b, 0);
    tarn_battle_step_placement(b, 1);
}

int tarn_battle_music_behind(const tarn_battle *b, double heard) {
    if (!b || !b->running || b->phase != TARN_PHASE_PLAY || heard <= 0) return 0;
    // The heard seconds become ticks and the intro's wait is added, as the clock includes it: 10
    // seconds at 60 with a wait of 212 at tick 790 give 22. Differences under 6, including a clock
    // that runs behind the music, answer 0.
    int32_t behind = static_cast<int32_t>(heard * tarn_region_vblank_hz()) + b->intro_fit - now(b);
    return behind < 6 ? 0 : behind;
}

int tarn_battle_hud_on(const tarn_battle *b) {
    return b && b->phase == TARN_PHASE_PLAY && b->intro_state[0] > 1 ? 1 : 0;
}
