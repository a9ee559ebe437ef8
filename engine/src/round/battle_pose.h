// Posing the dancers: once a frame, after the frame's ticks, the battle's dancer states become
// poses of the scene's actors (clip, frames and weight, placement with the root corrected onto the
// dancer's position, the attack companion), the attack records are stepped once every second tick
// (at most 64 steps a frame), the clips' cues are played, the dancers blink by rewriting sheet
// pixels, and, when the scene draws between ticks, the attack records are run one and two ticks
// ahead so that their figures can be slid between steps. Every table is fixed: a frame allocates
// nothing here. The state is the round-staging record's (round/round_setup.h), which also lends the
// scene and the drawing context; the scene's frozen and interpolate flags, which the frame driver
// sets, say whether anything steps and whether the scene draws between ticks. Main thread only.
#pragma once
#include <cstdint>

#include "script/attack.h"

struct tarn_battle;
struct tarn_setup;
struct tarn_setup_blink;
struct tarn_setup_companion;

enum {
    TARN_POSE_CATCH_UP = 64,  // two-tick steps caught up in one frame at most
};

// Starts a round's posing afresh: steps from the battle's current tick, no companion placed, no
// blink running, an empty point cache. The attack records are left to the staging.
void tarn_setup_pose_reset(tarn_setup *setup);

// The frame's posing (after the frame's ticks).
void tarn_setup_pose_dancers(tarn_setup *setup, tarn_battle *battle);

// 1 with the rounded world position of the point (0, 8192, 0) local to the side's head node; 0
// when the side has no actor or its actor is hidden.
int tarn_setup_head_point(tarn_setup *setup, int side, int32_t *x, int32_t *y, int32_t *z);

// A dancer's or companion's body as the attack records query it. `frame` 0 keeps the point cache
// out of it; `ahead` answers extrapolated points unless `no_extrapolate`.
struct tarn_body_ref {
    tarn_setup *setup;
    int32_t side;
    uint8_t companion;
    uint8_t ahead, no_extrapolate;
    int32_t frame;
};
int attack_body_point(void *body, int32_t node, const int16_t local[3], int32_t out[3]);
int32_t attack_body_hand(void *body, int32_t index);
int attack_body_to_view(void *body, const int32_t world[3], int32_t out[3]);

// One blink part's step: 1 with the frame (0 open, 1 half, 2 closed) in *frame when it runs or
// just ended, 0 when no blink runs.
int tarn_pose_blink_step(tarn_setup_blink *blink, int part, int start, int32_t *frame);

// The companion's placement step of one pose: given the new raw position, the shown position and
// the start of its interpolation; `fresh` when it restarted. Positions within 2000 units of the
// last raw one are shown halfway, farther ones at once.
void tarn_pose_companion_show(tarn_setup_companion *c, const int32_t position[3], int fresh);
