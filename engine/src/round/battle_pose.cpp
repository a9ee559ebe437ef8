// Posing the dancers once a frame: clip poses with the root carried onto the dancer's position,
// the attack records' two-tick steps (caught up at most 64 a frame) and their look-ahead copies,
// blinks, clip cues, hand commands and the attack companion. The state is the staging record's;
// nothing here allocates: the work areas are fixed statics of one thread.
#include "round/battle_pose.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "battle/battle.h"
#include "round/round_setup.h"
#include "scene/pose.h"
#include "scene/scene.h"
#include "format/sfx.h"
#include "game/cues.h"
#include "game/rand.h"
#include "gfx/gfx.h"
#include "script/content.h"
#include "script/dancers.h"
#include "script/stages.h"
#include "util/core.h"
#include "util/vecmath.h"

namespace {

// The battle clock in signed ticks, so it can be compared with the -1 marks that
// tarn_setup_pose_reset leaves in the record.
int32_t now(const tarn_battle *b) { return static_cast<int32_t>(b->beat.tick); }

// Null when the side's actor has no code, and possibly when the content lookup finds nothing, so
// callers test the result before reading from it. The side is masked to 0 or 1.
const tarn_character_def *def_of(const tarn_scene *sc, int side) {
    const tarn_actor &a = sc->dancers[side & 1];
    return a.code[0] ? tarn_content_character(a.code) : nullptr;
}

// Halves round away from zero: 2.5 gives 3 and -2.5 gives -3. A non-finite value becomes 0 and
// large ones stop at two thousand million, because converting a float outside the int32 range is
// undefined.
int32_t round_i(float v) {
    if (!std::isfinite(v)) return 0;
    if (v > 2.0e9f) return 2000000000;
    if (v < -2.0e9f) return -2000000000;
    return static_cast<int32_t>(std::lround(v));
}

// Used where sums are taken in 64 bits: the result stops at the int32 limits instead of wrapping
// round to the other sign.
int32_t clamp32(int64_t v) { return v > INT32_MAX ? INT32_MAX : (v < INT32_MIN ? INT32_MIN : int32_t(v)); }

// With a battle this is the battle's own random state, so a draw made while posing shifts what the
// battle draws next. The number and order of draws in this file are therefore part of the round's
// behaviour.
uint32_t *rng_of(tarn_setup *setup, tarn_battle *battle) {
    return battle ? &battle->ctx.random_state : &setup->fallback_rng;
}

// The world divisor of a side rounded up to a power of two, at least 1.
int32_t pow2_div(const tarn_battle *battle, int side) {
    // A divisor of 3 gives 4, 4 stays 4, and 0 or less gives 1. The loop stops at 1 << 20, which
    // keeps the shift from overflowing on a huge divisor.
    int32_t d = tarn_battle_dancer_div(battle, side);
    int32_t p = 1;
    while (p < d && p < (1 << 20)) p <<= 1;
    return p;
}

// A negative cue means no sound. Only the low 16 bits of the others name the cue.
void play_cue(tarn_setup *setup, int32_t cue, int32_t slot) {
    if (setup->sfx && cue >= 0) tarn_sfx_play_cue(setup->sfx, cue & 0xffff, -1, slot, -1);
}

// The count is held to the array's size before it is used as a bound. The callback is tested in
// the loop condition, so without one nothing is sent.
void send_voices(tarn_setup *setup, const tarn_effect &e) {
    int n = e.voice_count < 0 ? 0 : (e.voice_count > TARN_EFFECT_REQUESTS ? TARN_EFFECT_REQUESTS : e.voice_count);
    for (int i = 0; i < n && setup->voice; i++) setup->voice(setup->voice_user, e.voices[i][0], e.voices[i][1], e.voices[i][2]);
}

// Each queued cue plays with the slot stored at the same index; the count is bounded as in
// send_voices.
void play_queued(tarn_setup *setup, const tarn_effect &e) {
    int n = e.cue_count < 0 ? 0 : (e.cue_count > TARN_EFFECT_REQUESTS ? TARN_EFFECT_REQUESTS : e.cue_count);
    for (int i = 0; i < n; i++) play_cue(setup, e.cues[i], e.cue_slots[i]);
}

// ---- bodies

// The bodies handed to one call: [ahead][body, target, companion].
tarn_body_ref g_refs[2][3];
// Each body's user pointer leads into g_refs, so both arrays must outlive the call that fills
// them. The next bodies_for with the same ahead flag overwrites its row; the look-ahead has a row
// of its own, so it leaves the current step's bodies intact.
tarn_effect_body g_bodies[2][3];

// A companion counts as a body only while it is let go: one still held by its dancer is not
// offered as a target.
int companion_body_exists(const tarn_scene *sc, int side) {
    const tarn_character_def *d = def_of(sc, side);
    return d && d->companion.present && sc->companions[side].mesh.node_count > 0 && !sc->companion_held[side];
}

// Starts from zeroes and adds what is known: the callbacks and node numbers, then the battle's
// values, then the companion's place, then the definition's tuning. Without a battle the position,
// flags and scale stay zero.
void fill_body(tarn_setup *setup, const tarn_battle *battle, int side, int companion, int32_t frame, int ahead,
               int no_extrapolate, tarn_body_ref *ref, tarn_effect_body *out) {
    memset(out, 0, sizeof *out);
    *ref = {setup, side, uint8_t(companion), uint8_t(ahead), uint8_t(no_extrapolate), frame};
    out->point = attack_body_point;
    out->hand = attack_body_hand;
    out->to_view = attack_body_to_view;
    out->user = ref;
    const tarn_character_def *d = def_of(setup->scene, side);
    // Node 0 in the definition stands for "not given", so it selects the defaults, 12 for the head
    // and 8 for the chest.
    out->head = d && d->head_nodes[0] ? d->head_nodes[0] : 12;
    out->chest = d && d->head_nodes[1] ? d->head_nodes[1] : 8;
    if (battle) {
        const tarn_dancer_anim &st = battle->dancers[side];
        for (int k = 0; k < 3; k++) {
            out->pos[k] = st.place.pos[k];
            out->home[k] = st.place.base[k];
        }
        out->flags = battle->ctx.players[side].flags;
        out->countdown = battle->ctx.players[side].hit_countdown;
        out->dancer = battle->ctx.dancer[side];
        out->scale = st.place.scale;
    }
    // Must follow the battle block, as it replaces the dancer's position with the companion's
    // shown place. Home, flags, countdown and scale remain those of the dancer it belongs to.
    if (companion) {
        const tarn_setup_companion &c = setup->comp[side];
        for (int k = 0; k < 3; k++) out->pos[k] = c.shown[k];
    }
    if (d) {
        out->pair_shift = d->couple_pair_shift;
        out->beam_ground = d->target_beam_ground;
        for (int k = 0; k < 3; k++) out->head_offset[k] = d->target_head_offset[k];
        out->prop_scale_add = d->target_prop_scale_add;
        out->squash_companion = d->target_squash_companion;
        out->squash_floor = d->target_squash_floor;
    }
}

// The acting side's body, its target's and the target's companion (null when it has none).
struct call_bodies {
    // Pointers into g_bodies, valid until bodies_for runs again with the same ahead flag.
    const tarn_effect_body *body, *target, *companion;
};

// Fills one row of the static bodies. frame is the step number under which attack_body_point
// caches points, and 0 keeps the cache out of it; ahead selects the row and marks the bodies as
// look-ahead ones.
call_bodies bodies_for(tarn_setup *setup, const tarn_battle *battle, int side, int target, int32_t frame, int ahead,
                       int no_extrapolate) {
    int a = ahead ? 1 : 0;
    fill_body(setup, battle, side, 0, frame, ahead, no_extrapolate, &g_refs[a][0], &g_bodies[a][0]);
    fill_body(setup, battle, target, 0, frame, ahead, no_extrapolate, &g_refs[a][1], &g_bodies[a][1]);
    call_bodies out{&g_bodies[a][0], &g_bodies[a][1], nullptr};
    if (companion_body_exists(setup->scene, target)) {
        fill_body(setup, battle, target, 1, frame, ahead, no_extrapolate, &g_refs[a][2], &g_bodies[a][2]);
        out.companion = &g_bodies[a][2];
    }
    return out;
}

// The companion body is stored in the effect by value, but its user pointer still leads to the
// static reference, so this is called again after every bodies_for. Without a companion the old
// copy is cleared.
void set_companion(tarn_attack *att, const call_bodies &b) {
    att->effect.companion_present = b.companion ? 1 : 0;
    if (b.companion) att->effect.companion = *b.companion;
    else memset(&att->effect.companion, 0, sizeof att->effect.companion);
}

// A self attack makes the acting side its own target; otherwise, and when there is no battle, the
// target is the other side.
int target_of(const tarn_battle *battle, int side) { return battle && battle->ctx.self_attack ? side : 1 - side; }

const tarn_attack_art *art_of(const tarn_setup *setup, int side) { return &setup->art[side & 1]; }

// ---- the point cache

const void *actor_of(const tarn_body_ref *r) {
    // The address serves as a cache key. It names the slot in the scene, not the character in it,
    // so tarn_setup_pose_reset has to clear the cached points.
    const tarn_scene *sc = r->setup->scene;
    return r->companion ? static_cast<const void *>(&sc->companions[r->side]) : &sc->dancers[r->side];
}

// An entry matches on actor, companion flag, node and local offset. The frame is not part of the
// key: the caller compares it to tell whether the entry is current.
tarn_setup_point *cache_find(tarn_setup *P, const tarn_body_ref *r, int32_t node, const int16_t local[3]) {
    const void *actor = actor_of(r);
    for (tarn_setup_point &e : P->points)
        if (e.used && e.actor == actor && e.companion == r->companion && e.node == node && e.local[0] == local[0] &&
            e.local[1] == local[1] && e.local[2] == local[2])
            return &e;
    return nullptr;
}

// Gives the first unused entry, or else the one with the lowest frame, the earlier one on a tie.
// The entry still holds its old contents, which attack_body_point clears before filling it.
tarn_setup_point *cache_take(tarn_setup *P) {
    tarn_setup_point *oldest = &P->points[0];
    for (tarn_setup_point &e : P->points) {
        if (!e.used) return &e;
        if (e.frame < oldest->frame) oldest = &e;
    }
    return oldest;
}

// ---- blinks

// Shows frame `frame` of a blink set (0 A, 1 B, 2 C) when it is not shown already.
void blink_apply(tarn_setup *setup, int side, int set, int32_t frame) {
    // Skipping a frame already shown avoids applying it again on every call. After a pose reset
    // the stored frames are 0, so frame 0 counts as shown until another one has been applied.
    if (setup->blink[side].frame[set] == frame) return;
    setup->blink[side].frame[set] = frame;
    // Each set owns three commands in a row: A has 101 to 103, B 104 to 106 and C 107 to 109.
    // Frame 2 of set B is thus 101 + 3 + 2 = 106.
    tarn_setup_blink_apply(setup, side, 101 + 3 * set + frame);
}

// Advances the blink before looking at the definition, so its counter runs on even when the
// costume has no blink to show. Part 0 drives sets A and B together, part 1 drives set C.
void blink_tick(tarn_setup *setup, int side, int part, int start) {
    int32_t f = 0;
    if (!tarn_pose_blink_step(&setup->blink[side], part, start, &f)) return;
    const tarn_character_def *d = def_of(setup->scene, side);
    // The second costume blinks only when the definition says it can.
    if (!d || (setup->costume_b[side] && !d->blink_b)) return;
    if (part == 0) {
        blink_apply(setup, side, 0, f);
        blink_apply(setup, side, 1, f);
    } else {
        blink_apply(setup, side, 2, f);
    }
}

// Commands above 106 belong to set C, which part 1 drives. step_once makes its second pair of
// random draws only when this is 1, so the answer also affects the random stream.
int has_part1(const tarn_character_def *d) {
    int n = d ? (d->blink_count < 0 ? 0 : (d->blink_count > 16 ? 16 : d->blink_count)) : 0;
    for (int i = 0; i < n; i++)
        if (d->blinks[i].command > 106) return 1;
    return 0;
}

// ---- cues

void clip_cue(tarn_setup *setup, int side, int32_t cue, uint32_t *rng, int play) {
    const tarn_character_def *d = def_of(setup->scene, side);
    // The stage's cue remap: the first pair whose source is the cue.
    int stage = setup->stage_index >= 0 ? setup->stage_index : (setup->battle ? setup->battle->stage : -1);
    // The remap comes first, so the chance and off lists below are matched against the remapped
    // cue.
    if (const tarn_stage_def *sd = stage >= 0 ? tarn_content_stage(stage) : nullptr) {
        int n = sd->cue_remap_count < 0 ? 0 : (sd->cue_remap_count > 16 ? 16 : sd->cue_remap_count);
        for (int i = 0; i < n; i++)
            if (uint16_t(sd->cue_remap[i][0]) == uint16_t(cue)) {
                cue = uint16_t(sd->cue_remap[i][1]);
                // Stopping here keeps the new cue from being remapped again by a later pair.
                break;
            }
    }
    bool pass = true;
    if (d) {
        int n = d->cue_chance_count < 0 ? 0 : (d->cue_chance_count > 4 ? 4 : d->cue_chance_count);
        for (int i = 0; i < n; i++) {
            const tarn_cue_chance &c = d->cue_chance[i];
            // An entry for another cue draws nothing, and a one_in of 0 is skipped before it could
            // divide by zero. With one_in 4 the cue passes when the draw is a multiple of 4.
            // Several entries for one cue must all pass, and each makes its draw even after an
            // earlier one has failed.
            if (c.cue != uint16_t(cue) || c.one_in == 0) continue;
            // Drawn even when not playing, so the random stream moves the same way.
            if (tarn_rand(rng) % c.one_in != 0) pass = false;
        }
        if (setup->dview) {
            int m = d->cue_dview_off_count < 0 ? 0 : (d->cue_dview_off_count > 4 ? 4 : d->cue_dview_off_count);
            for (int i = 0; i < m; i++)
                if (d->cue_dview_off[i] == cue) pass = false;
        }
    }
    const char *fate = "skipped";
    // play is tested only now, after the draws, and the player's answer decides which text goes to
    // the log.
    if (play && pass) fate = setup->sfx && tarn_sfx_play_cue(setup->sfx, cue, -1, side, -1) ? "played" : "no bank has it";
    if (tarn_cue_debug())
        tarn_log_at(TARN_LOG_INFO, "clip cue 0x%x side %d clip %d: %s\n", unsigned(cue), side,
                    setup->scene->dancers[side].clip_now, fate);
}

// ---- companion

void companion_release(tarn_setup *setup, tarn_battle *battle, int side, int32_t command) {
    tarn_scene *sc = setup->scene;
    const tarn_character_def *d = def_of(sc, side);
    // A release command of 0 means the companion is never let go by command.
    if (!d || !d->companion.present || !d->companion.release || command != d->companion.release) return;
    if (!sc->companion_held[side] || setup->dview || !battle) return;
    // The loop does not stop at a match, so the last row with this command wins. Without a row the
    // threshold is 0, the node is 0 and no cue plays.
    const tarn_companion_row *row = nullptr;
    for (int i = 0; i < d->companion.row_count && i < 16; i++)
        if (d->companion.rows[i].cmd == command) row = &d->companion.rows[i];
    int32_t threshold = row ? row->combo : 0;
    // Too low a combo leaves the companion held, so the same command can release it later.
    if (battle->ctx.players[side].combo < threshold) return;
    sc->companion_held[side] = 0;
    tarn_actor_rig_command(&sc->dancers[side], command);
    tarn_setup_companion &c = setup->comp[side];
    // The row's node on the dancer gives the companion's new base. If the point can't be had, the
    // old base is kept.
    float w[3];
    if (tarn_scene_node_point(sc, side, row ? row->node : 0, w, 0, 0, 0))
        for (int k = 0; k < 3; k++) c.base[k] = round_i(w[k]);
    // Clearing placed makes the next pose_companion start its place afresh from the anchor;
    // dropping with fall at 0 starts the descent that runs there on even ticks.
    c.placed = 0;
    c.dropping = 1;
    c.fall = 0;
    if (row && row->cue > 0) play_cue(setup, row->cue, side);
}

// Has two ways of working. In mode 2 the companion takes over the dancer's matrices and returns
// early. Otherwise it plays the dancer's clip number from its own clip set, and its place is
// worked out once per tick from the anchor, the clip's root, drift and fall, then smoothed for
// display.
void pose_companion(tarn_setup *setup, tarn_battle *battle, int side, const tarn_dancer_pose &p, float frac) {
    tarn_scene *sc = setup->scene;
    const tarn_character_def *d = def_of(sc, side);
    tarn_actor &c = sc->companions[side];
    tarn_actor &a = sc->dancers[side];
    if (!d || !d->companion.present || c.mesh.node_count < 1) return;
    const tarn_companion &cd = d->companion;
    if (cd.mode == 2) {
        // Riding on the dancer: the dancer's pose, shifted along x and turned while it plays the
        // definition's clip.
        int n = c.mesh.node_count < TARN_ACTOR_NODES ? c.mesh.node_count : TARN_ACTOR_NODES;
        // The copy is held to the actor's node capacity, as the mesh may name more nodes than the
        // matrix array holds.
        memcpy(c.world, a.world, sizeof(tarn_mat4) * size_t(n));
        c.float_posed = 1;
        // The offset shrinks with the world divisor rounded up to a power of two: an offset of 300
        // with divisor 3 shifts by 300 / 4 = 75. Side 0 shifts towards negative x and the other
        // side towards positive x.
        float shift = float(cd.offset) / float(pow2_div(battle, side));
        for (int k = 0; k < 3; k++) sc->companion_pos[side][k] = sc->dancer_pos[side][k];
        sc->companion_pos[side][0] += side == 0 ? -shift : shift;
        float yaw = sc->dancer_yaw[side];
        // Turns are counted in 4096ths of a circle, so a pair_turn of 1024 adds 90 degrees.
        if (battle && battle->dancers[side].clip_index == cd.pair_clip) yaw += float(cd.pair_turn) * 360.0f / 4096.0f;
        sc->companion_yaw[side] = yaw;
        c.placement = tarn_scene_companion_placement(sc, side);
        c.placed = 1;
        return;
    }
    // A held companion, or a clip number outside the companion's own set, leaves its pose and
    // place as they were.
    if (sc->companion_held[side] || p.clip < 0 || p.clip >= c.clips.clip_count) return;
    // Taking over the dancer's clock and tween values keeps both bodies at the same moment of the
    // clip, also between ticks.
    c.tick = a.tick;
    c.half_tick = a.half_tick;
    c.smoothing = a.smoothing;
    c.tween_frac = a.tween_frac;
    c.tween_a = a.tween_a;
    c.tween_b = a.tween_b;
    c.tween_t = a.tween_t;
    tarn_actor_apply_pose(&c, p.clip, p.key_a, p.key_b, p.weight, p.fraction);

    tarn_setup_companion &s = setup->comp[side];
    int32_t tick = battle ? now(battle) : 0;
    // The place is worked out once per tick. A frame can pose the actors twice on one tick, and a
    // repeat here would apply the drift, the fall and the smoothing twice.
    if (!(s.placed && s.placed_tick == tick)) {
        const tarn_dancer_anim *st = battle ? &battle->dancers[side] : nullptr;
        // A changed placement count means the battle has placed the dancer anew. The count is
        // taken over even in practice and Duriv Ivod, where the anchor stays put, so the change is
        // not acted on later.
        bool moved = st && s.place_count != st->place.placements;
        if (moved) s.place_count = st->place.placements;
        if (moved && !setup->dview && !(battle && battle->practice)) {
            s.anchor[0] = clamp32(int64_t(s.base[0]) + st->place.base[0] - st->place.offset[0]);
            s.anchor[1] = s.base[1];
            s.anchor[2] = clamp32(int64_t(s.base[2]) + st->place.base[2] - st->place.offset[2]);
            s.placed = 0;
        }
        const tarn_clip *clip = &c.clips.clips[p.clip];
        int32_t step = clip->rate ? clip->rate : 1;
        int32_t frame = (p.key_a * step + step - 1) / step;
        int32_t r[3];
        tarn_anim_root(clip, frame, r);
        int32_t scale = tarn_char_scale(c.code);
        // The scale is in 256ths: 128 halves the root's motion and 256 leaves it alone.
        for (int k = 0; k < 3; k++) r[k] = clamp32(int64_t(r[k]) * scale / 256);
        bool wrapped = s.placed_clip == p.clip && tarn_clip_wrapped(clip, s.placed_frame, frame);
        // A first placement, another clip or a loop back to the clip's start all break the root's
        // motion, so the place has to be based on the anchor again.
        bool fresh = !s.placed || s.placed_clip != p.clip || wrapped;
        if (fresh) {
            // Taking off the root's present offset makes the clip begin exactly at the anchor.
            // With anchor x 1000 and root 40, pos is 960 and the shown x 1000; when the root
            // reaches 70, x is 1030. Height is not corrected, so the root's y adds to the
            // anchor's.
            s.pos[0] = clamp32(int64_t(s.anchor[0]) - r[0]);
            s.pos[1] = s.anchor[1];
            s.pos[2] = clamp32(int64_t(s.anchor[2]) - r[2]);
            s.placed_prev = 0;
        }
        s.placed = 1;
        s.placed_clip = p.clip;
        s.placed_frame = frame;
        int32_t div = battle ? tarn_battle_dancer_div(battle, side) : 1;
        if (!setup->drift_hold[side]) {
            int64_t dx = int64_t(s.anchor[0]) - s.base[0], dz = int64_t(s.anchor[2]) - s.base[2];
            // Once the anchor lies more than 480 / div from the base in the ground plane, the
            // place moves towards the base by a 32nd of the gap on each tick worked out here. With
            // divisor 1 and a gap of 640 along x that is 20. Comparing squares in 64 bits avoids
            // both a square root and an overflow.
            int64_t lim = div > 0 ? 480 / div : 0;
            if (dx * dx + dz * dz > lim * lim) {
                s.pos[0] = clamp32(int64_t(s.pos[0]) - (dx >> 5));
                s.pos[2] = clamp32(int64_t(s.pos[2]) - (dz >> 5));
            }
        }
        // The fall moves on even ticks only and its counter grows by 2 each time, so it keeps the
        // pace of the two-tick steps. A divisor of 0 is kept out because the steps below divide by
        // it.
        if ((tick & 1) == 0 && s.dropping && div > 0) {
            const tarn_companion_row *row = nullptr;
            for (int i = 0; i < cd.row_count && i < 16; i++)
                if (cd.rows[i].cmd == cd.release) row = &cd.rows[i];
            int32_t start = row ? row->lift : 0, sideways = row ? row->slide_x : 0;
            if (s.pos[1] > s.base[1]) {
                // The row's lift makes the first steps rise. With lift 10 and divisor 1 the first
                // step changes the height by -(0 - 10) * 2 = +20; when fall has reached 12 the
                // step is -4, and it grows from there.
                s.pos[1] = clamp32(int64_t(s.pos[1]) - (int64_t(s.fall) - start) * 2 / div);
                // The last step may overshoot, so the height stops at the base, and reaching it
                // ends the drop below.
                if (s.pos[1] < s.base[1]) s.pos[1] = s.base[1];
                int64_t step = (side == 0 ? -int64_t(sideways) : int64_t(sideways)) * 2 / div;
                s.pos[0] = clamp32(int64_t(s.pos[0]) + step);
                s.fall += 2;
            }
            if (s.pos[1] <= s.base[1]) s.dropping = 0;
        }
        // Content values are a mod's to choose: the sums are taken wide and kept in range.
        int32_t at[3];
        for (int k = 0; k < 3; k++) at[k] = clamp32(int64_t(s.pos[k]) + r[k]);
        tarn_pose_companion_show(&s, at, fresh);
        // Marks this tick as done, so a second pass on it goes straight to the interpolation.
        s.placed_tick = tick;
    }
    // Between ticks the shown place is slid into from the previous one; on the tick it is shown.
    for (int k = 0; k < 3; k++)
        sc->companion_pos[side][k] = frac > 0 ? float(s.prev_shown[k]) + float(s.shown[k] - s.prev_shown[k]) * frac
                                              : float(s.shown[k]);
    sc->companion_yaw[side] = sc->dancer_yaw[side];
    c.placement = tarn_scene_companion_placement(sc, side);
    c.placed = 1;
}

// ---- posing

// The root's world position moved onto `base` (y less the actor's vertical offset).
void root_correct(tarn_scene *sc, int side, const float base[3]) {
    // Where the root really lands is known only once the clip is posed. The difference from the
    // wanted place is added to the dancer's position: with base x 500 and the root at 530, the
    // position moves by -30. The placement is then built again, as the one used for measuring is
    // out of date.
    tarn_actor &a = sc->dancers[side];
    tarn_mat4 m = mat_mul(tarn_scene_placement(sc, side), a.world[0]);
    sc->dancer_pos[side][0] += base[0] - m.m[3];
    sc->dancer_pos[side][1] += base[1] - a.ground - m.m[7];
    sc->dancer_pos[side][2] += base[2] - m.m[11];
    a.placement = tarn_scene_placement(sc, side);
    a.placed = 1;
}

// The offset slides from its previous value only if it was set on this very tick: from 0 to 8 at
// fraction 0.5 gives 4. An older offset counts in full, so it does not slide again on every tick.
void place_dancer(tarn_setup *setup, const tarn_battle *battle, int side, float frac, float out[3]) {
    const tarn_dancer_anim &st = battle->dancers[side];
    int32_t tick = now(battle);
    for (int k = 0; k < 3; k++) {
        float off = setup->offset[side][k];
        if (frac > 0 && setup->offset_tick[side] == tick)
            off = setup->prev_offset[side][k] + (off - setup->prev_offset[side][k]) * frac;
        out[k] = float(st.place.pos[k]) + off;
    }
}

// Poses one dancer at a pose with its placement; 1 when it was posed.
void pose_one(tarn_setup *setup, const tarn_battle *battle, int side, const tarn_dancer_pose &p,
              const tarn_dancer_pose *tween, float frac, const float base[3]) {
    // Sets the actor's clock, wind and tween fields, places it at base, applies the clip and then
    // corrects the root. root_correct has to come last, since it reads the root matrix and the
    // placement.
    tarn_scene *sc = setup->scene;
    tarn_actor &a = sc->dancers[side];
    int32_t tick = now(battle);
    a.wind_on = setup->wind;
    a.wind_phase = sc->wind;
    a.tick = uint32_t(tick);
    a.half_tick = tick / 2;
    a.ease = sc->smooth_props;
    a.smoothing = tween ? 1 : 0;
    // Without a tween these fields fall back to the pose's own keys and a zero fraction, so
    // nothing remains of an earlier frame's tween.
    a.tween_frac = tween ? frac : 0.0f;
    a.tween_a = tween ? tween->key_a : p.key_a;
    a.tween_b = tween ? tween->key_b : p.key_b;
    a.tween_t = tween ? tween->fraction : 0.0f;
    for (int k = 0; k < 3; k++) {
        sc->dancer_pos[side][k] = base[k];
        sc->dancer_aux[side][k] = float(battle->dancers[side].place.base[k]);
    }
    a.placement = tarn_scene_placement(sc, side);
    a.placed = 1;
    tarn_actor_apply_pose(&a, p.clip, p.key_a, p.key_b, p.weight, p.fraction);
    root_correct(sc, side, base);
}

// What a side poses now: the battle's pose, or WAIT when its slot is not in the actor's clip set.
tarn_dancer_pose pose_of(const tarn_battle *battle, const tarn_actor &a, int side) {
    // The range test guards the actor's clip array, as the battle may ask for a slot that this
    // actor doesn't have.
    tarn_dancer_pose p{};
    if (!tarn_battle_dancer_pose(battle, side, &p) || p.clip < 0 || p.clip >= a.clips.clip_count)
        p = {TARN_CLIP_FALLBACK, 0, 0, 0.0f, 0};
    return p;
}

// For each dancer in turn: pose, play the cues, pass attack events and hand commands to the attack
// record, then pose the companion. The actor's queues are emptied after use even when muted or
// frozen, so a skipped cue is dropped and not played later.
void pose_actors(tarn_setup *setup, tarn_battle *battle, float frac) {
    tarn_scene *sc = setup->scene;
    int count = sc->dancer_count < 0 ? 0 : (sc->dancer_count > 2 ? 2 : sc->dancer_count);
    uint32_t *rng = rng_of(setup, battle);
    for (int s = 0; s < count; s++) {
        tarn_actor &a = sc->dancers[s];
        tarn_dancer_pose p = pose_of(battle, a, s), t{};
        const tarn_dancer_pose *tween = nullptr;
        // A tween is used only within one clip: key numbers of two different clips can't be
        // blended, so at a clip change the whole-tick pose is shown.
        if (frac > 0 && tarn_battle_dancer_pose_at(battle, s, frac, &t) && t.clip == p.clip) tween = &t;
        float base[3];
        place_dancer(setup, battle, s, frac, base);
        pose_one(setup, battle, s, p, tween, frac, base);

        // Sound: the early cues first, then the clip's own (only drawn, not played, while the
        // early cues scan this side: they have played them already).
        int32_t early[16];
        int scanning = 0;
        int n = tarn_early_cues_step(&setup->early[s], battle, s, 0, early, 16, &scanning);
        // A dancer in the miss pose makes no clip sounds, except in Duriv Ivod.
        bool miss = battle->ctx.players[s].flags & TARN_PF_MISS_POSE;
        if (setup->sfx && !setup->scene->frozen && (!miss || setup->dview)) {
            // The early cues draw from a random state of their own, so scanning ahead does not
            // move the battle's stream.
            for (int i = 0; i < n; i++) clip_cue(setup, s, early[i], &setup->early_rng, 1);
            int m = a.sound_count < 0 ? 0 : (a.sound_count > TARN_SOUND_CUES ? TARN_SOUND_CUES : a.sound_count);
            for (int i = 0; i < m; i++) clip_cue(setup, s, a.sound_cues[i], rng, scanning ? 0 : 1);
        }
        a.sound_count = 0;

        // The clip's attack events and hand commands go to the side's attack record.
        tarn_attack *att = &setup->attack[s];
        int target = target_of(battle, s);
        int events = a.mark_count < 0 ? 0 : (a.mark_count > TARN_MARK_CUES ? TARN_MARK_CUES : a.mark_count);
        if (events && !battle->practice && !setup->dview && !setup->scene->frozen) {
            const tarn_dancer_anim &st = battle->dancers[s];
            // The ticks left in the clip, counted from the clock rounded up to even: start 100,
            // length 40 and tick 121 give 140 - 122 = 18. It is at least 1, also when the clip is
            // already over.
            int32_t left = st.start + st.length - ((now(battle) + 1) & ~1);
            if (left < 1) left = 1;
            const tarn_dancer_anim &ts = battle->dancers[target];
            // The target's scale is the reach, or 132 when an effect has switched that off through
            // its pins or the scale is not positive.
            int32_t reach = setup->reach_off[target] || ts.place.scale <= 0 ? 132 : ts.place.scale;
            for (int i = 0; i < events; i++) {
                // Step number 0 makes the point lookups bypass the cache, so events and commands
                // don't disturb the history that the two-tick steps build up.
                call_bodies b = bodies_for(setup, battle, s, target, 0, 0, 0);
                set_companion(att, b);
                // Emptied before each event, or send_voices would send the previous event's
                // requests once more.
                att->effect.voice_count = 0;
                int r = tarn_attack_event(att, art_of(setup, s), a.mark_cues[i], left, st.place.base, ts.place.pos, reach,
                                          tarn_battle_dancer_div(battle, s) > 1, b.body, b.target, rng);
                if (r >= 0) play_cue(setup, r, s);
                send_voices(setup, att->effect);
            }
        }
        a.mark_count = 0;
        const tarn_character_def *d = def_of(sc, s);
        int commands = a.command_count < 0 ? 0 : (a.command_count > TARN_COMMAND_CUES ? TARN_COMMAND_CUES : a.command_count);
        for (int i = 0; i < commands; i++) {
            int32_t cmd = a.command_cues[i];
            call_bodies b = bodies_for(setup, battle, s, target, 0, 0, 0);
            tarn_attack_hand_command(att, art_of(setup, s), cmd, b.body, rng);
            companion_release(setup, battle, s, cmd);
            int rows = d ? (d->palette_swap_count < 0 ? 0 : (d->palette_swap_count > 8 ? 8 : d->palette_swap_count)) : 0;
            for (int k = 0; k < rows; k++) {
                const tarn_palette_swap &ps = d->palette_swap[k];
                uint16_t colours[TARN_PALETTE_COLOURS];
                // The target row of the first texture is written only when the source row could be
                // read, so colours is never used unfilled.
                if (ps.cmd == cmd && ps.source >= 0 && ps.target >= 0 &&
                    tarn_gfx_texture_clut_row(setup->gfx, a.textures[0], uint32_t(ps.source), colours, TARN_PALETTE_COLOURS))
                    tarn_gfx_texture_set_clut_row(setup->gfx, a.textures[0], uint32_t(ps.target), colours, TARN_PALETTE_COLOURS);
            }
        }
        a.command_count = 0;

        // Comes after the commands, so a companion released by one of them is posed in the same
        // pass.
        pose_companion(setup, battle, s, p, frac);
    }
}

// ---- attack records

void copy_props(tarn_actor &a, const tarn_effect &x, const tarn_effect *y, float w) {
    // Blends from x towards y by w, so 100 and 200 at 0.25 give 125. A null y shows x unchanged.
    auto mix = [w](int32_t p, int32_t q) { return round_i(float(p) + float(q - p) * w); };
    a.prop_on = x.prop_shown;
    a.prop_copy_on = x.prop2_shown;
    for (int k = 0; k < 3; k++) {
        // Values are blended only when the prop is shown in both records. Otherwise x's stand as
        // they are, so a prop that is about to appear or vanish does not slide to or from a stale
        // place.
        bool one = y && x.prop_shown && y->prop_shown, two = y && x.prop2_shown && y->prop2_shown;
        a.prop_pos[k] = one ? mix(x.prop_pos[k], y->prop_pos[k]) : x.prop_pos[k];
        a.prop_scale[k] = one ? mix(x.prop_scale[k], y->prop_scale[k]) : x.prop_scale[k];
        // Angles the shortest way round.
        int32_t turn = one ? (((int32_t(y->prop_rot[k]) - x.prop_rot[k]) + 2048) & 4095) - 2048 : 0;
        // Angles have 4096 units to the turn. From 4000 to 100 the turn is +196, not -3900, so
        // halfway is 4098; the sum is not brought back below 4096.
        a.prop_rot[k] = int16_t(x.prop_rot[k] + round_i(float(turn) * w));
        a.prop_copy_pos[k] = two ? mix(x.prop2_pos[k], y->prop2_pos[k]) : x.prop2_pos[k];
        a.prop_copy_scale[k] = two ? mix(x.prop2_scale[k], y->prop2_scale[k]) : x.prop2_scale[k];
    }
}

// Moves the props between the last two-tick step and its look-ahead copies, so they keep moving on
// frames where no step runs.
void blend_props(tarn_setup *setup, const tarn_battle *battle) {
    tarn_scene *sc = setup->scene;
    float w = 0;
    float frac = battle->frame_fraction;
    if (frac > 0 || setup->scene->interpolate) {
        // How far the frame has come from the last step to the end of its look-ahead. A step at
        // tick 100 over 2 ticks, seen at tick 101 with fraction 0.5, gives 1.5 / 2 = 0.75. The
        // limits hold it at the last look-ahead when the next step is late.
        w = (frac + float(now(battle) - setup->attack_tick)) / float(setup->attack_steps < 1 ? 2 : setup->attack_steps);
        w = w < 0 ? 0 : (w > 1 ? 1 : w);
    }
    int count = sc->dancer_count < 0 ? 0 : (sc->dancer_count > 2 ? 2 : sc->dancer_count);
    for (int s = 0; s < count; s++) {
        const tarn_effect &cur = setup->attack[s].effect;
        if (!setup->attack_was_active[s]) {
            copy_props(sc->dancers[s], cur, nullptr, 0);
            continue;
        }
        const tarn_effect &one = setup->ahead1[s].effect, &full = setup->ahead[s].effect;
        // The one-tick copy serves as a midpoint only if it was made for this step and shows the
        // same props as the current record. Then w 0.75 lies halfway between it and the full copy;
        // otherwise the blend runs straight from current to full.
        bool agree = setup->ahead_valid[s] && one.prop_shown == cur.prop_shown && one.prop2_shown == cur.prop2_shown;
        if (!agree) copy_props(sc->dancers[s], cur, &full, w);
        else if (w < 0.5f) copy_props(sc->dancers[s], cur, &one, 2 * w);
        else copy_props(sc->dancers[s], one, &full, 2 * w - 1);
    }
}

// Carries a stepped record's results over to the scene and the battle: queued cues, the acting
// side's props, the target's stretch, the pins and the voice requests.
void apply_outputs(tarn_setup *setup, tarn_battle *battle, int side, int target) {
    tarn_scene *sc = setup->scene;
    tarn_attack &att = setup->attack[side];
    const tarn_effect &e = att.effect;
    play_queued(setup, e);
    copy_props(sc->dancers[side], e, nullptr, 0);
    tarn_actor &t = sc->dancers[target];
    if (e.deform[0].on) {
        t.stretch = 1;
        t.stretch_z = e.deform[0].z;
        t.stretch_y = e.deform[0].squash;
        tarn_battle_set_scale_z(battle, target, e.deform[0].z, 1);
    } else if (t.stretch) {
        t.stretch = 0;
        tarn_battle_set_scale_z(battle, target, 0, 1);
    }
    tarn_actor &tc = sc->companions[target];
    tc.stretch = e.deform[1].on;
    tc.stretch_z = e.deform[1].z;
    tc.stretch_y = e.deform[1].squash;
    // A pin of 1 switches the target's flag on, 2 switches it off and other values leave it, so
    // the flag outlasts the step that set it. reach_off affects the attack events in pose_actors,
    // drift_hold the companion's drift.
    att.reach = e.pins[0];
    att.drift_hold = e.pins[1];
    if (e.pins[0] == 1) setup->reach_off[target] = 1;
    else if (e.pins[0] == 2) setup->reach_off[target] = 0;
    if (e.pins[1] == 1) setup->drift_hold[target] = 1;
    else if (e.pins[1] == 2) setup->drift_hold[target] = 0;
    send_voices(setup, e);
}

// A deep copy of a record (its effect instance included) advanced `ticks` on a copy of the
// random state, with look-ahead bodies.
void attack_ahead(tarn_setup *setup, tarn_battle *battle, tarn_attack *dst, const tarn_attack *src, int side,
                  int32_t ticks, int no_extrapolate, int32_t frame) {
    // The plain copy overwrites the destination's active mark with the source's. Its own is put
    // back first, so that tarn_effect_copy sees the destination's state when it copies the
    // instance.
    uint8_t bound = dst->effect.active;
    memcpy(static_cast<void *>(dst), src, sizeof *dst);
    dst->effect.active = bound;
    tarn_effect_copy(&dst->effect, &src->effect);
    // Draws made ahead come from this local copy, so the real stream is where it was when the step
    // itself arrives.
    uint32_t r = *rng_of(setup, battle);
    int target = target_of(battle, side);
    call_bodies b = bodies_for(setup, battle, side, target, frame, 1, no_extrapolate);
    set_companion(dst, b);
    dst->effect.gate = int32_t(setup->acc_flags);
    tarn_attack_frame(dst, ticks, &r, tarn_battle_dancer_div(battle, side) > 1, b.body, b.target);
}

// The actors' pose state and the scene's placements of them while the look-ahead poses ahead.
tarn_actor g_saved[2];
float g_saved_pos[2][3], g_saved_aux[2][3];

// Poses the dancer `ahead` ticks on but at its present place, as the fraction is 0. If the battle
// has no such pose, the actor keeps its current one. The caller saves and restores the actors
// around this.
void pose_ahead(tarn_setup *setup, const tarn_battle *battle, int side, int32_t ahead) {
    tarn_scene *sc = setup->scene;
    tarn_actor &a = sc->dancers[side];
    tarn_dancer_pose p{};
    int32_t weight = 0;
    if (!tarn_battle_dancer_pose_ahead(battle, side, ahead, &p, &weight) || p.clip < 0 || p.clip >= a.clips.clip_count)
        return;
    p.weight = weight;
    float base[3];
    place_dancer(setup, battle, side, 0, base);
    pose_one(setup, battle, side, p, nullptr, 0, base);
}

// One two-tick step: blinks and their draws, both attack records, then the look-ahead copies. The
// draws come first and in a fixed order, because the attack records draw from the same stream.
void step_once(tarn_setup *setup, tarn_battle *battle, int32_t tick) {
    tarn_scene *sc = setup->scene;
    uint32_t *rng = rng_of(setup, battle);
    int count = sc->dancer_count < 0 ? 0 : (sc->dancer_count > 2 ? 2 : sc->dancer_count);
    for (int s = 0; s < count; s++) {
        const tarn_character_def *d = def_of(sc, s);
        // One draw for each of the step's two ticks, with a 1 in 256 chance to start a blink. The
        // draw is made even while a blink is running and its start is ignored.
        for (int k = 0; k < 2; k++) blink_tick(setup, s, 0, (tarn_rand(rng) & 0xff) == 0);
        if (has_part1(d))
            for (int k = 0; k < 2; k++) blink_tick(setup, s, 1, (tarn_rand(rng) & 0xff) == 0);
        // The results are thrown away: these draws only move the random stream on by the number
        // the character's definition gives.
        for (int k = 0; d && k < d->frame_rands; k++) tarn_rand(rng);
    }
    // Successive steps get successive numbers, which is how the point cache recognises
    // neighbouring samples: tick 100 gives 51 and tick 102 gives 52. The added 1 keeps tick 0 from
    // giving 0, which means "no caching".
    int32_t frame = tick / 2 + 1;
    for (int s = 0; s < 2; s++) {
        int target = target_of(battle, s);
        tarn_attack *att = &setup->attack[s];
        call_bodies b = bodies_for(setup, battle, s, target, frame, 0, 0);
        set_companion(att, b);
        att->effect.gate = int32_t(setup->acc_flags);
        tarn_attack_frame(att, 2, rng, tarn_battle_dancer_div(battle, s) > 1, b.body, b.target);
        // Side 0's results are applied before side 1 builds its bodies and advances, so the order
        // of the sides matters.
        apply_outputs(setup, battle, s, target);
    }
    for (int s = 0; s < 2; s++) {
        setup->attack_was_active[s] = tarn_attack_active(&setup->attack[s]) ? 1 : 0;
        // The one-tick copies belong to the previous step now, and blend_props must not use them
        // unless they are made again below.
        setup->ahead_valid[s] = 0;
    }
    setup->attack_tick = tick;
    // The look-ahead covers a single tick when the scene interpolates but the battle has no frame
    // fraction, otherwise two. With a single tick there is no midpoint copy.
    setup->attack_steps = setup->scene->interpolate && !(battle->frame_fraction > 0) ? 1 : 2;
    if (setup->attack_was_active[0] || setup->attack_was_active[1]) {
        bool ahead = setup->scene->interpolate && count == 2;
        if (ahead) {
            // Posing ahead overwrites the actors and their positions, queues included. Whole
            // copies are kept so that the drawn pose and the pending cues come back unchanged
            // afterwards.
            memcpy(static_cast<void *>(g_saved), sc->dancers, sizeof g_saved);
            memcpy(g_saved_pos, sc->dancer_pos, sizeof g_saved_pos);
            memcpy(g_saved_aux, sc->dancer_aux, sizeof g_saved_aux);
        }
        for (int i = 1; i <= setup->attack_steps; i++) {
            // For each tick ahead both dancers are posed before either record is advanced, since a
            // record may read points on both bodies. A dancer whose posed clip is no longer the
            // battle's is left as it is.
            if (ahead)
                for (int s = 0; s < 2; s++)
                    if (sc->dancers[s].clip_now == battle->dancers[s].clip_index) pose_ahead(setup, battle, s, i);
            for (int s = 0; s < 2; s++) {
                if (!setup->attack_was_active[s]) continue;
                if (i == setup->attack_steps) {
                    // Starts again from the current record and advances the full distance, not
                    // from the one-tick copy. When the dancers are truly posed ahead,
                    // extrapolating points is turned off, as it would add the motion a second
                    // time.
                    attack_ahead(setup, battle, &setup->ahead[s], &setup->attack[s], s, setup->attack_steps, ahead, frame);
                } else if (ahead) {
                    attack_ahead(setup, battle, &setup->ahead1[s], &setup->attack[s], s, 1, ahead, frame);
                    setup->ahead_valid[s] = 1;
                }
            }
        }
        if (ahead) {
            memcpy(static_cast<void *>(sc->dancers), g_saved, sizeof g_saved);
            memcpy(sc->dancer_pos, g_saved_pos, sizeof g_saved_pos);
            memcpy(sc->dancer_aux, g_saved_aux, sizeof g_saved_aux);
        }
    }
    // Cleared only after the look-ahead, which uses the flags as its gate too. When several steps
    // are caught up in one frame, the first one takes the flags and the rest see 0.
    setup->acc_flags = 0;
}

}  // namespace

// ---- body operations

int attack_body_point(void *body, int32_t node, const int16_t local[3], int32_t out[3]) {
    // Gives a node's world point, rounded. Bodies of the current step also record it in the cache;
    // look-ahead bodies only read the cache, to guess where the point will be next. Returns 0 with
    // out untouched when the point can't be had.
    auto *r = static_cast<const tarn_body_ref *>(body);
    if (!r || !r->setup || !r->setup->scene || !local || !out || r->side < 0 || r->side > 1) return 0;
    const tarn_scene *sc = r->setup->scene;
    float w[3];
    int ok = r->companion ? tarn_scene_companion_point(sc, r->side, node, w, local[0], local[1], local[2])
                          : tarn_scene_node_point(sc, r->side, node, w, local[0], local[1], local[2]);
    if (!ok) return 0;
    int32_t plain[3] = {round_i(w[0]), round_i(w[1]), round_i(w[2])};
    memcpy(out, plain, sizeof plain);
    if (!r->frame) return 1;
    tarn_setup *P = r->setup;
    tarn_setup_point *e = cache_find(P, r, node, local);
    if (r->ahead) {
        // Continues the last step's motion in a straight line: 100 and then 110 gives 120. It
        // needs samples from two successive steps, the newer one from this step; otherwise the
        // point as posed is returned.
        if (e && e->consecutive && e->frame == r->frame && !r->no_extrapolate)
            for (int k = 0; k < 3; k++) out[k] = int32_t(2 * int64_t(e->pos[k]) - e->prev[k]);
        return 1;
    }
    if (!e) {
        e = cache_take(P);
        memset(e, 0, sizeof *e);
        e->used = 1;
        e->actor = actor_of(r);
        e->companion = r->companion;
        e->node = node;
        memcpy(e->local, local, sizeof e->local);
    }
    // The old position becomes the previous one only when the last sample was exactly one step
    // ago, and a gap cancels the pair. A second request within the same step changes neither, so
    // prev still holds the earlier step's point.
    if (e->frame + 1 == r->frame) {
        memcpy(e->prev, e->pos, sizeof e->prev);
        e->consecutive = 1;
    } else if (e->frame != r->frame) {
        e->consecutive = 0;
    }
    memcpy(e->pos, plain, sizeof plain);
    e->frame = r->frame;
    return 1;
}

// The answer 0 also stands for a companion, a null body or an index out of range, so a caller
// can't tell these from node 0.
int32_t attack_body_hand(void *body, int32_t index) {
    auto *r = static_cast<const tarn_body_ref *>(body);
    if (!r || r->companion || index < 0 || index >= TARN_ACTOR_NODES) return 0;
    // A disc body's hands are its own nodes; a glTF body's joints keep the disc numbering.
    return index;
}

// Uses the view matrix the scene holds at the time of the call, so the result follows the camera
// last built into it.
int attack_body_to_view(void *body, const int32_t world[3], int32_t out[3]) {
    auto *r = static_cast<const tarn_body_ref *>(body);
    if (!r || !r->setup || !r->setup->scene || !world || !out) return 0;
    tarn_vec3 v = mat_transform_point(r->setup->scene->view.matrix, float(world[0]), float(world[1]), float(world[2]));
    out[0] = round_i(v.x);
    out[1] = round_i(v.y);
    out[2] = round_i(v.z);
    return 1;
}

// ---- small steps

int tarn_pose_blink_step(tarn_setup_blink *b, int part, int start, int32_t *frame) {
    // Returns 0 while the part is idle and not started, and then leaves *frame alone; otherwise 1,
    // with the frame to show.
    if (!b || part < 0 || part > 1) return 0;
    if (!b->active[part]) {
        if (!start) return 0;
        b->active[part] = 1;
        b->counter[part] = 0;
    }
    int32_t c = b->counter[part];
    // The counter rises by 2 a call, so a blink gives 1, 1, 1, 2, 2, 2, 1, 1, 1 and then 0. That
    // last 0 is still returned as a frame, which lets the caller put the resting image back as the
    // blink ends.
    int32_t f = c < 6 ? 1 : (c < 12 ? 2 : (c < 18 ? 1 : 0));
    if (f == 0) {
        b->active[part] = 0;
        b->counter[part] = 0;
    } else {
        b->counter[part] = c + 2;
    }
    if (frame) *frame = f;
    return 1;
}

// Shows the mean of the last two raw places, which softens the motion at the cost of half a step's
// delay: raw 100 then 120 shows 110. prev_shown keeps the place before, for pose_companion to
// slide from.
void tarn_pose_companion_show(tarn_setup_companion *c, const int32_t p[3], int fresh) {
    if (!c || !p) return;
    int64_t d2 = 0;
    for (int k = 0; k < 3; k++) {
        int64_t d = int64_t(p[k]) - c->last_raw[k];
        d2 += d * d;
    }
    // 4000000 is the square of 2000: a longer jump is taken as a new place and not smoothed, as is
    // a fresh start or one without an earlier sample.
    if (!fresh && c->placed_prev && d2 <= 4000000) {
        for (int k = 0; k < 3; k++) {
            c->prev_shown[k] = c->shown[k];
            c->shown[k] = int32_t((int64_t(c->last_raw[k]) + p[k]) / 2);
            c->last_raw[k] = p[k];
        }
    } else {
        // With all three places equal, interpolating between ticks shows no movement from the old
        // spot.
        for (int k = 0; k < 3; k++) c->last_raw[k] = c->shown[k] = c->prev_shown[k] = p[k];
    }
    c->placed_prev = 1;
}

// ---- the frame

void tarn_setup_pose_reset(tarn_setup *setup) {
    // Begins at the current tick rounded down to even, so time that has already passed is not
    // caught up. The -1 marks make the next tick count as new.
    if (!setup) return;
    int32_t tick = setup->battle ? now(setup->battle) : 0;
    setup->posed_tick = tick & ~1;
    setup->seen_tick = -1;
    setup->flag_tick = -1;
    setup->acc_flags = 0;
    // Only the progress of placing and falling is reset; the companions' base and anchor are kept.
    for (tarn_setup_companion &c : setup->comp) {
        c.placed = c.placed_prev = 0;
        c.placed_clip = -1;
        c.placed_tick = -1;
        c.dropping = 0;
        c.fall = 0;
    }
    memset(setup->blink, 0, sizeof setup->blink);
    memset(setup->early, 0, sizeof setup->early);
    memset(setup->points, 0, sizeof setup->points);
    memset(setup->reach_off, 0, sizeof setup->reach_off);
    memset(setup->drift_hold, 0, sizeof setup->drift_hold);
    setup->attack_tick = tick;
    setup->attack_steps = 2;
}

// The frame's order matters: props are blended from the last step's copies, actors are posed, tick
// flags are gathered, and then the due two-tick steps run on those poses.
void tarn_setup_pose_dancers(tarn_setup *setup, tarn_battle *battle) {
    if (!setup || !battle || !setup->scene) return;
    int32_t tick = now(battle);
    // A fraction counts only strictly between 0 and 1 and only when the scene interpolates;
    // otherwise the whole-tick pose is shown.
    float frac = battle->frame_fraction > 0 && battle->frame_fraction < 1 && setup->scene->interpolate ? battle->frame_fraction : 0;

    blend_props(setup, battle);

    bool fresh_tick = tick != setup->seen_tick;
    bool second_pass = false;
    // On a new tick the actors are first posed at the whole tick, so that cues and attack steps
    // work from that pose and not from one in between. The drawn, interpolated pose follows at the
    // end.
    if (frac > 0 && fresh_tick) {
        pose_actors(setup, battle, 0);
        second_pass = true;
    } else {
        pose_actors(setup, battle, frac);
    }
    setup->seen_tick = tick;

    // The flags of each tick seen are collected once and held until a step uses them, so those of
    // an odd tick, which has no step of its own, are not lost.
    if (setup->flag_tick != tick) {
        setup->acc_flags |= battle->ctx.tick_flags;
        setup->flag_tick = tick;
    }

    int32_t even = tick & ~1;
    // While frozen, or when the clock has gone back, the mark follows the clock and no step runs,
    // so the time spent frozen is not caught up afterwards.
    if (setup->scene->frozen || even < setup->posed_tick) {
        setup->posed_tick = even;
    } else {
        // From a mark of 100 at tick 105 the steps for 102 and 104 run. Steps beyond the cap stay
        // due for the next frame, as the mark moves only with the steps done. All the steps of one
        // frame read the same posed actors.
        for (int n = 0; setup->posed_tick < even && n < TARN_POSE_CATCH_UP; n++) {
            setup->posed_tick += 2;
            step_once(setup, battle, setup->posed_tick);
        }
    }

    if (second_pass) pose_actors(setup, battle, frac);
}

// Returns 0 and writes nothing for a side that is absent, hidden or without a mesh. Each output
// may be null. The point is taken at 8192 along the head node's own y axis, so it turns with the
// head.
int tarn_setup_head_point(tarn_setup *setup, int side, int32_t *x, int32_t *y, int32_t *z) {
    if (!setup || !setup->scene || side < 0 || side > 1) return 0;
    const tarn_scene *sc = setup->scene;
    if (side >= sc->dancer_count || sc->dancer_hidden[side] || sc->dancers[side].mesh.node_count < 1) return 0;
    const tarn_character_def *d = def_of(sc, side);
    int node = d && d->head_nodes[0] ? d->head_nodes[0] : 12;
    float w[3];
    if (!tarn_scene_node_point(sc, side, node, w, 0, 8192, 0)) return 0;
    if (x) *x = round_i(w[0]);
    if (y) *y = round_i(w[1]);
    if (z) *z = round_i(w[2]);
    return 1;
}
