// The battle's two dancers: clips started by id with the giant swap, the clip transitions of the
// round tick with what an ended clip leads to in each phase, base placement (sides, placement
// markers, Duriv Ivod, the giant rule) and the placement step with its saved copy. The clip and
// placement arithmetic itself is battle_clips.cpp's.
#include <cstring>

#include "battle/battle.h"
#include "game/mods.h"
#include "script/content.h"

namespace {

int32_t now(const tarn_battle *b) { return static_cast<int32_t>(b->beat.tick); }

// Null for an id outside 0..63, an id without content or one whose code is empty, so callers need
// a fallback for a side without a character.
const tarn_character_def *character(const tarn_battle *b, int side) {
    int id = b->ladder.dancers[side & 1];
    const tarn_character_def *c = id >= 0 && id < 64 ? tarn_content_character_id(id) : nullptr;
    return c && c->code[0] ? c : nullptr;
}

bool giant_stage(const tarn_battle *b) {
    const tarn_stage_def *s = b->stage >= 0 ? tarn_content_stage(b->stage) : nullptr;
    return s && s->giant_stage;
}

// The modes in which a giant stage decides who plays giant.
bool giant_mode(const tarn_battle *b) {
    // The stage test comes first, so the giant mod alone does not turn this on at an ordinary
    // stage.
    return giant_stage(b) && (b->versus || b->tutorial || b->dview || tarn_battle_mods()->giant);
}

// A world divisor that is no power of two is taken as the next power of two, as the camera does.
int log2_up(int32_t v) {
    // 4 gives 2, 5 gives 3, and anything up to 1 gives 0; stopping at 30 keeps the shift inside a
    // signed 32-bit value.
    int n = 0;
    while (n < 30 && (int32_t(1) << n) < v) n++;
    return n;
}

tarn_place_env env_of(const tarn_battle *b, int side) {
    const tarn_dancer_anim &d = b->dancers[side];
    const tarn_character_def *c = character(b, side);
    tarn_place_env e{};
    // Uses the same condition as the scale division in tarn_battle_place_dancer, whose giant flag
    // must already be set. With a divisor of 4 a dancer on a marker gets 1 + 2 = 3, a giant gets
    // 1.
    e.plain_shift = 1 + (b->markers_set && !d.giant ? log2_up(tarn_stage_world_div(b->stage)) : 0);
    bool turns = c && c->companion.present && c->companion.pair_clip >= 0;
    e.turn_clip = turns ? c->companion.pair_clip : -1;
    e.turn_angle = turns ? (side == 0 ? -c->companion.pair_turn : c->companion.pair_turn) : 0;
    e.roam_shift = b->dancer_roam;
    return e;
}

// Both sides are placed again even when one value changed, because the giant rule weighs each side
// against a shared target side.
void place_both(tarn_battle *b) {
    tarn_battle_place_dancer(b, 0);
    tarn_battle_place_dancer(b, 1);
}

}  // namespace

void tarn_battle_set_dancer(tarn_battle *b, int side, int id, int ticks, int loop) {
    if (!b) return;
    side &= 1;
    tarn_dancer_anim &d = b->dancers[side];
    const tarn_character_def *c = character(b, side);
    int giant_id = -1, giant_index = -1;
    // The swap needs the exact ready id as well as the giant rule; any other id leaves both values
    // at -1 and goes through the clip map.
    if (c && c->has_special && c->special_ready_clip >= 0 && tarn_battle_giant_rule(b, side) &&
        id == c->special_ready_anim) {
        giant_id = c->special_ready_anim;
        giant_index = c->special_ready_clip;
        // A cleared mark also lets tarn_battle_step_placement run on an odd tick.
        d.place.wrap_set = 0;  // the giant's own clip starts from where the dancer stands
    }
    tarn_dancer_set(&d, b->anims[side], now(b), id, ticks, loop, giant_id, giant_index);
}

void tarn_battle_clip_transitions(tarn_battle *b) {
    if (!b) return;
    for (int s = 0; s < 2; s++) {
        tarn_dancer_anim &d = b->dancers[s];
        // Both dancers advance in every phase; only what follows an ended clip depends on the
        // phase.
        if (!tarn_dancer_advance(&d, b->anims[s], now(b))) continue;
        const tarn_clip *c = tarn_dancer_clip(&d, b->anims[s]);
        // No new clip starts here, so the ended flag stays up for the song end step, which waits
        // on it.
        if (b->phase == TARN_PHASE_SONG_END) {
            tarn_battle_song_end_mark(b, s);
        } else if (b->phase == TARN_PHASE_PLAY || b->phase == TARN_PHASE_DONE) {
            // From finale state 4 on, the human's dancer is not sent back to the ready loop, so it
            // keeps its last clip once the phase is DONE.
            bool mine = b->finale_state < 4 || s != (b->human_side & 1);
            // During play only a clip running at its own length falls back to ready; a timed one
            // stays at its end until another is started. Once the phase is DONE both kinds fall
            // back, except clips marked hold.
            if (mine && !(c && c->hold) && (d.natural || b->phase != TARN_PHASE_PLAY))
                tarn_battle_set_dancer(b, s, TARN_CLIP_READY, 0, 1);
        }
    }
}

int tarn_battle_dancer_pose(const tarn_battle *b, int side, tarn_dancer_pose *out) {
    return b && tarn_dancer_pose_at(&b->dancers[side & 1], b->anims[side & 1], now(b), 0, 0.0f, out);
}

int tarn_battle_dancer_pose_at(const tarn_battle *b, int side, float sub, tarn_dancer_pose *out) {
    return b && tarn_dancer_pose_at(&b->dancers[side & 1], b->anims[side & 1], now(b), 0, sub, out);
}

int tarn_battle_dancer_pose_ahead(const tarn_battle *b, int side, int32_t ahead, tarn_dancer_pose *out,
                                  int32_t *weight_ahead) {
    // Without a battle neither output is written.
    if (!b) return 0;
    const tarn_dancer_anim &d = b->dancers[side & 1];
    // The weight is written even when the pose call then returns 0.
    if (weight_ahead) *weight_ahead = tarn_dancer_weight_ahead(&d, ahead);
    return tarn_dancer_pose_at(&d, b->anims[side & 1], now(b), ahead, 0.0f, out);
}

int tarn_early_cues_step(tarn_early_cues *state, const tarn_battle *b, int side, int32_t lead, int32_t *ids,
                         int capacity, int *scanning) {
    // Clearing *scanning lets the caller tell this 0 from a scan that passed no cues.
    if (!b) {
        if (scanning) *scanning = 0;
        if (state) state->active = 0;
        return 0;
    }
    return tarn_early_cues_scan(state, &b->dancers[side & 1], b->anims[side & 1], now(b), lead, ids, capacity,
                                scanning);
}

int tarn_battle_giant_rule(const tarn_battle *b, int side) {
    if (!b) return 0;
    side &= 1;
    const tarn_character_def *c = character(b, side);
    bool a = c && c->has_special;
    // On a giant stage the target is the lead side in versus, otherwise the human's. The mod makes
    // it giant whatever its character; dview only if the character has a special. Otherwise a
    // target without a special passes the role to the other side, if that one has it.
    if (giant_mode(b)) {
        int target = b->versus ? (b->lead_side & 1) : (b->human_side & 1);
        if (tarn_battle_mods()->giant) return side == target;
        if (b->dview) return side == target && a;
        const tarn_character_def *t = character(b, target);
        if (t && t->has_special) return side == target;
        return a;
    }
    // Away from giant mode only the computer's dancer can be giant, and in versus neither is.
    return a && !b->versus && side != (b->human_side & 1);
}

int tarn_battle_dancer_div(const tarn_battle *b, int side) {
    // Must agree with the divisor tarn_battle_place_dancer applies to the scale and the roam
    // limit.
    if (!b || !b->markers_set || b->dancers[side & 1].giant) return 1;
    return tarn_stage_world_div(b->stage);
}

void tarn_battle_place_dancer(tarn_battle *b, int side) {
    if (!b) return;
    side &= 1;
    tarn_dancer_anim &d = b->dancers[side];
    const tarn_character_def *c = character(b, side);
    d.cpu = uint8_t(!b->versus && side != (b->human_side & 1));
    // Settled before the base is chosen, since a giant ignores the markers and keeps divisor 1.
    d.giant = uint8_t(tarn_battle_giant_rule(b, side));
    d.wide = giant_mode(b) ? d.giant : d.cpu;
    tarn_placement &p = d.place;
    // The count is carried over the reset below, which clears all else in the placement, including
    // z_scale, use_base and the wrap mark.
    int32_t placements = p.placements + 1;
    p = tarn_placement{};
    p.placements = placements;
    int32_t div = 1;
    if (b->markers_set) {
        if (!d.giant) {
            memcpy(p.base, b->markers[side], sizeof p.base);
            if (c && c->has_couple) p.base[0] += c->couple_marker_x;
            div = tarn_stage_world_div(b->stage);
        }
    } else {
        // Without markers the sides mirror each other: with no character, side 0 stands at -784
        // and side 1 at 784.
        int32_t x = c ? c->stand_x : 784;
        p.base[0] = side == 0 ? -x : x;
        p.base[1] = c ? c->stand_y : 0;
    }
    memcpy(p.offset, p.base, sizeof p.base);
    memcpy(p.pos, p.base, sizeof p.base);
    memcpy(p.prev, p.base, sizeof p.base);
    // A divisor of 4 leaves a roam limit of 120, and below it a scale of 32 from a full 128.
    p.roam = p.roam_placed = 480 / div;
    int id = b->ladder.dancers[side];
    p.scale = (id >= 64 ? 128 : tarn_char_scale(c ? c->code : nullptr)) / div;
    // The raise replaces the height in offset and position only; the base keeps its own height.
    if (d.giant && !b->dview && c) p.offset[1] = p.pos[1] = c->special_raise;
}

void tarn_battle_step_placement(tarn_battle *b, int side) {
    if (!b) return;
    side &= 1;
    tarn_dancer_anim &d = b->dancers[side];
    // Placement moves on even ticks; an odd tick is used only while no wrap mark is set.
    if ((now(b) & 1) && d.place.wrap_set) return;
    // Copied before the step so that tarn_battle_set_scale_z can take the step back. The tick is
    // stored one higher, so a stored 0 matches no step from tick 0 onward.
    b->saved_place[side] = d.place;
    b->place_tick[side] = now(b) + 1;
    tarn_place_env e = env_of(b, side);
    tarn_dancer_place_step(&d, b->anims[side], now(b), &e);
}

void tarn_battle_set_scale_z(tarn_battle *b, int side, int32_t z_scale, int redo) {
    // A side out of range is refused here, not masked as elsewhere, and an unchanged value never
    // causes a redo.
    if (!b || side < 0 || side > 1 || b->dancers[side].place.z_scale == z_scale) return;
    tarn_dancer_anim &d = b->dancers[side];
    // If this tick's step has been taken, it is undone and repeated with the new scale; stepping
    // again without the restore would move the dancer twice. The scale is set after the restore
    // because the saved copy holds the old one.
    if (redo && b->place_tick[side] == now(b) + 1) {
        d.place = b->saved_place[side];
        d.place.z_scale = z_scale;
        tarn_place_env e = env_of(b, side);
        tarn_dancer_place_step(&d, b->anims[side], now(b), &e);
    } else {
        d.place.z_scale = z_scale;
    }
}

void tarn_battle_set_dview(tarn_battle *b) {
    if (!b) return;
    // Set before placing, because the giant rule and the giant's raise both read it.
    b->dview = 1;
    place_both(b);
}

void tarn_battle_set_lead(tarn_battle *b, int side) {
    if (!b) return;
    b->lead_side = side & 1;
    place_both(b);
}

void tarn_battle_set_markers(tarn_battle *b, const int32_t markers[2][3]) {
    if (!b || !markers) return;
    // Copied, so the caller's array need not outlive the call.
    memcpy(b->markers, markers, sizeof b->markers);
    b->markers_set = 1;
    place_both(b);
}

void tarn_battle_dview_place(tarn_battle *b) {
    if (!b) return;
    for (int s = 0; s < 2; s++) {
        tarn_battle_place_dancer(b, s);
        tarn_placement &p = b->dancers[s].place;
        const tarn_character_def *c = character(b, s);
        int32_t x = p.base[0];
        // A couple takes its own dance view distance, mirrored for side 0, unless it stands on a
        // marker; a giant never does.
        if (!(b->markers_set && !b->dancers[s].giant) && c && c->has_couple)
            x = s == 0 ? -c->couple_dance_view_x : c->couple_dance_view_x;
        p.offset[0] = p.pos[0] = p.prev[0] = p.base[0] = x;
        // Height and depth return to the base, which drops any raise; prev already holds the base
        // on these two axes.
        p.offset[1] = p.pos[1] = p.base[1];
        p.offset[2] = p.pos[2] = p.base[2];
    }
}

void tarn_battle_dview_move(tarn_battle *b, int side, int id, int32_t ticks, int use_base) {
    if (!b) return;
    // Written on each move, so a 0 cancels an earlier 1, and before the clip starts.
    b->dancers[side & 1].place.use_base = uint8_t(use_base != 0);
    tarn_battle_set_dancer(b, side & 1, id, ticks, 0);
}

void tarn_battle_dview_step(tarn_battle *b, int count) {
    if (!b) return;
    // Ticks are run one at a time, the clock first, because blending and placement depend on even
    // and odd ticks. The end of a clip is ignored, so nothing returns to the ready loop here.
    for (int i = 0; i < count; i++) {
        b->beat.tick++;
        for (int s = 0; s < 2; s++) {
            tarn_dancer_advance(&b->dancers[s], b->anims[s], now(b));
            tarn_battle_step_placement(b, s);
        }
    }
}
