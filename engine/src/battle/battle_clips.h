// Dancer clips: which clip of its clip set each dancer plays, since which tick, for how long, how
// strongly it is blended over the previous pose, and where the dancer stands (its placement and
// root motion). Clip ids are the game's vocabulary (moves, picks, states, pairs); the content's
// clip map turns them into clip indices, index 60 standing in for any id the map or the set
// lacks. Clips run at 30 frames a second: half a frame a tick on the 60 Hz editions, 0.6 on the
// 50 Hz one, kept in 4.28 fixed point. The record lives inside the battle; main thread only.
#pragma once
#include <cstdint>

#include "model/anim.h"

enum { TARN_CLIP_FALLBACK = 60 };

// Where a dancer stands: position = offset + root motion.
struct tarn_placement {
    int32_t offset[3];
    int32_t pos[3];
    int32_t prev[3];  // the position before the last step
    int32_t step_tick;
    int32_t base[3];  // the place it is pulled back to
    int32_t roam, roam_placed;
    int32_t scale;    // 128 = 1, divided by the stage's world divisor
    int32_t z_scale;  // 0: the scale
    int32_t wrap_tick, wrap_key;  // the last step's clip start tick and keyframe
    uint8_t wrap_set;
    uint8_t use_base;  // a new clip starts from the base instead of the position
    int32_t placements;  // counts the placements anew (the companion's anchor follows it)
};

struct tarn_dancer_anim {
    int32_t clip_id;
    int32_t clip_index;  // 60 when none
    int32_t start;       // the beat clock's tick when it started
    int32_t length;      // ticks it must fill, at least 1
    uint8_t loop, natural, ended;
    int32_t weight;          // 4.12 over the previous pose
    int32_t restart_weight;  // where a looping clip restarts its blend when it wraps
    int32_t step;            // added on every even tick
    int32_t weight_cap;      // 4096 full
    int32_t pending_clip;    // the second clip of a pair, -1 none
    int32_t pending_countdown;
    tarn_placement place;
    int32_t finale_clips;
    uint8_t cpu, giant, wide;
};

// The clip map of the loaded content; -1 when it is not loaded or gives no clip.
int tarn_anim_clip_for_move(int id);
int tarn_anim_clip_for_state(int id);
int tarn_anim_clip_for_id(int id);
int tarn_anim_clip_in_context(int id, int previous);
int tarn_anim_pair_first(int id);
int tarn_anim_pair_second(int id);

// The clip of the set at `index`, or null.
const tarn_clip *tarn_dancer_clip(const tarn_dancer_anim *d, const tarn_anim *set);

// Starts a clip by index (no clip map, no pair): now, not ended, the given loop flag, natural when
// ticks is 0 (its own length then), weights 512 by 64 when soft, else 1024 by 256.
void tarn_dancer_start(tarn_dancer_anim *d, const tarn_anim *set, int32_t tick, int id, int index, int32_t ticks,
                       int loop, int soft);
// Starts a clip by id as the battle does: a pending pair clip is dropped; a pair id (200..299)
// plays its first clip at its own length with the second pending so that it ends with `ticks`;
// any other id goes through the clip map in the context of the previous clip, `giant_index`
// standing in for `giant_id` when it is not -1. Finale ids 160 and 161 are counted.
void tarn_dancer_set(tarn_dancer_anim *d, const tarn_anim *set, int32_t tick, int id, int32_t ticks, int loop,
                     int giant_id, int giant_index);
// The clip transitions of one tick: a pending pair clip starts, a looping clip that wrapped
// re-blends, the weight grows on even ticks; 1 when the clip ended on this tick (a natural clip by
// its frames, any other by its length).
int tarn_dancer_advance(tarn_dancer_anim *d, const tarn_anim *set, int32_t tick);
// The weight `ahead` ticks on, limited by the cap.
int32_t tarn_dancer_weight_ahead(const tarn_dancer_anim *d, int32_t ahead);

// The frame a clip shows `e` ticks after its start (timed clips through their beat marks), in
// 4.28 fixed point, wrapped or held at the end.
int64_t tarn_dancer_position(const tarn_dancer_anim *d, const tarn_clip *clip, int32_t e);
// The integer frame now and the clip's frame count; 0 without a clip.
int tarn_dancer_keyframe(const tarn_dancer_anim *d, const tarn_anim *set, int32_t tick, int32_t *frames);

struct tarn_dancer_pose {
    int32_t clip;       // the clip index
    int32_t key_a, key_b;  // keyframe numbers (frames / key step)
    float fraction;     // from key a toward key b, below 1
    int32_t weight;     // 4.12
};
// What to pose `ahead` ticks plus a sub-tick fraction (used when 0 < sub < 1) after `tick`; 0
// without a clip.
int tarn_dancer_pose_at(const tarn_dancer_anim *d, const tarn_anim *set, int32_t tick, int32_t ahead, float sub,
                        tarn_dancer_pose *out);
// (key step x key position, key position, key span) at a tick: key position = a + (b - a) x f.
// What placement needs besides the dancer: the plain root's shift (1 + log2 of the world divisor
// for a dancer scaled down by placement markers), the clip whose root the dancer's record turns and
// the turn (4096 a turn, already negated for side 0), and the dancer_roam shift.
struct tarn_place_env {
    int32_t plain_shift;
    int32_t turn_clip;  // -1 none
    int32_t turn_angle;
    int32_t roam_shift;
};
// The root motion now, blended between keyframes and scaled, or plain at the keyframe; 0
// without a clip.
int tarn_dancer_root(const tarn_dancer_anim *d, const tarn_anim *set, int32_t tick, const tarn_place_env *env,
                     int blended, int32_t out[3]);
// One placement step: a new or wrapped clip continues from where the dancer stands (or from its
// base), a dancer beyond its roam limit is pulled back, the new position is blended in by the
// clip's weight.
void tarn_dancer_place_step(tarn_dancer_anim *d, const tarn_anim *set, int32_t tick, const tarn_place_env *env);

float tarn_dancer_clip_frame(const tarn_dancer_anim *d, const tarn_anim *set, int32_t tick, float *key_position,
                             int32_t *key_span);

// The look-ahead over the sound cues stored in a dancer's clips, so that the frame's sound code
// can start them early by the audio latency. One state per side, owned by the caller.
struct tarn_early_cues {
    uint8_t active;
    int32_t clip_index;
    int32_t start;
    int32_t scanned;  // the last tick scanned
    float last_frame;
};
// Scans the dancer's clip from the last scanned tick up to `lead` ticks (at most 60) past `tick`
// and writes the sound ids of the clip cues passed (kind 2) into ids; the number written.
// *scanning is 1 when the scan ran.
int tarn_early_cues_scan(tarn_early_cues *state, const tarn_dancer_anim *d, const tarn_anim *set, int32_t tick,
                         int32_t lead, int32_t *ids, int capacity, int *scanning);

// ---- The battle's dancers (the round tick steps them; the scene and the sound code ask) ----

struct tarn_battle;

int tarn_battle_dancer_pose(const tarn_battle *battle, int side, tarn_dancer_pose *out);
int tarn_battle_dancer_pose_at(const tarn_battle *battle, int side, float sub, tarn_dancer_pose *out);
// As the pose `ahead` ticks on, with the weight as it will be then.
int tarn_battle_dancer_pose_ahead(const tarn_battle *battle, int side, int32_t ahead, tarn_dancer_pose *out,
                                  int32_t *weight_ahead);
int tarn_early_cues_step(tarn_early_cues *state, const tarn_battle *battle, int side, int32_t lead, int32_t *ids,
                         int capacity, int *scanning);

int tarn_battle_giant_rule(const tarn_battle *battle, int side);
int tarn_battle_dancer_div(const tarn_battle *battle, int side);
void tarn_battle_set_dview(tarn_battle *battle);
void tarn_battle_set_lead(tarn_battle *battle, int side);
void tarn_battle_set_markers(tarn_battle *battle, const int32_t markers[2][3]);
void tarn_battle_dview_place(tarn_battle *battle);
void tarn_battle_dview_move(tarn_battle *battle, int side, int id, int32_t ticks, int use_base);
void tarn_battle_dview_step(tarn_battle *battle, int count);
void tarn_battle_set_scale_z(tarn_battle *battle, int side, int32_t z_scale, int redo);
