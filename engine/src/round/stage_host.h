// Stage scripts: the Lua modules a stage names become up to 64 instances of the script host when a
// round is staged, and their hooks run once a tick ("tick"), once a frame step of two ticks
// ("frame", "before_lights", "after_lights"), inside the scene render ("draw"), after the attack
// figures ("late_draw") and when the battle places the camera ("camera"). Every entry point sets
// the binding below for the time it runs and clears it on the way out, so a stage API function
// called between entry points sees no round and does nothing. Scripts also publish panorama quads
// per band layer and half key, which the scene render reads back through the panorama-content
// callback. Instances, binding and panorama entries are file-level state: main thread only, and a
// hook must not re-enter the host.
#pragma once
#include <cstdint>

#include "model/pano.h"  // tarn_pano_quad, the record the scene's panorama drawing consumes

struct lua_State;
struct tarn_setup;
struct tarn_battle;
struct tarn_gfx;
struct tarn_frame_view;
struct tarn_camera_params;
struct tarn_light_anim;

enum {
    TARN_STAGE_INSTANCES = 64,  // instances of one round
    TARN_STAGE_ENTRIES = 8,     // script entries a disc stage records
    TARN_PANO_ENTRIES = 16,     // panorama entries of all instances together
    TARN_PANO_QUADS = 48,       // quads of one entry
};

// What every stage API function reads: the round of the running entry point. Outside entry points
// every field is zero and instance is -1.
struct tarn_stage_binding {
    tarn_setup *setup;             // the round-staging record, null when no round is bound
    tarn_battle *battle;           // the round's battle, or null
    tarn_gfx *gfx;                 // the renderer front during tick-side and draw hooks, else null
    const tarn_frame_view *views;  // the scene's view during frame and draw hooks, else null
    int32_t instance;              // the instance whose hook runs; -1 outside hooks
};

// The binding of the current call; never null.
const tarn_stage_binding *tarn_stage_bound(void);
// 1 while a draw or late_draw hook runs: immediate drawing works only then.
int tarn_stage_in_draw(void);

// One hook call's own state, handed to the script host as the descriptor's user data.
struct tarn_stage_call {
    tarn_gfx *gfx;
    const tarn_frame_view *views;
    int32_t instance;
    float sub;  // the fraction of a tick the drawn frame lies past the last tick (draw hooks only)
};

// The quads one instance wrote for one band layer and half key, with the write before for
// interpolation; kept until written again.
struct tarn_pano_entry {
    int32_t instance;
    int32_t layer;
    int32_t key;
    int32_t count, previous_count;  // 0..48
    int32_t tick, previous_tick;    // battle ticks of the last two writes (0 without a battle)
    tarn_pano_quad quads[TARN_PANO_QUADS];
    tarn_pano_quad previous[TARN_PANO_QUADS];
    int16_t scroll[TARN_PANO_QUADS];  // per quad scroll divisor, 0 still
};

// Makes the round's instances from the stage's script entries and runs their "init" hooks; the
// previous round's instances, panorama entries and script objects go first.
void tarn_stage_scripts_init(tarn_setup *setup, tarn_battle *battle);
// Runs one tick-side hook on every instance: 0 "tick", 1 "frame", 2 "before_lights",
// 3 "after_lights". "frame" first empties the scene's node pose overrides.
void tarn_stage_scripts_run(tarn_setup *setup, tarn_battle *battle, tarn_gfx *gfx, int tier, int hook);
// The late pass, after the attack figures: objects of phase 2 and the "late_draw" hooks.
void tarn_stage_scripts_draw_late(tarn_setup *setup, tarn_gfx *gfx);
// 1 with out filled when an instance's "camera" hook answered (the first one wins), else 0.
int tarn_stage_scripts_camera(tarn_setup *setup, tarn_battle *battle, int tier, tarn_camera_params *out);
// Evaluates a Lua expression with the instance's `self`: an integer result, a boolean as 1 or 0,
// anything else (or an expression that does not fit, fails or has no instance) the fallback.
int tarn_stage_script_eval(int instance, const char *expression, int fallback);
// tarn.stage.pano(layer, key, list): the calling instance's quads for a band layer and half key.
int tarn_stage_lua_pano(lua_State *L);
// Instances of the current round, and its panorama entries.
int tarn_stage_script_count(void);
int tarn_stage_pano_count(void);

// Fallbacks a few API functions use when no round is bound: a stage code and a light animation.
void tarn_stage_script_bind_code(const char *code);
void tarn_stage_script_bind_lights(tarn_light_anim *anim);
const char *tarn_stage_script_code(void);  // "" when none
tarn_light_anim *tarn_stage_script_lights(void);
