// The script host: binds script instances to engine objects (any record with a stable address) and
// calls their hooks. An instance is a Lua module (the table its require returned, shared by every
// instance of the module), a private `self` table and the module's name, kept in the runtime state's
// registry under the object's address. A hook is called with `self`, a context table that the host
// refills before every call with the state of the current round, and the caller's arguments; a
// hook that raises is logged and counts as absent for that call, and stays bound for the next;
// one that runs past its frame budget is switched off for the round.
// Everything lives in the runtime script state of the content; a new state starts with no
// instances. Main thread only: the round pointers and the registry tables are not guarded.
#pragma once
#include <cstdint>

struct lua_State;
struct tarn_setup;
struct tarn_battle;

enum { TARN_HOST_CTX_STAGE = 0, TARN_HOST_CTX_EFFECT = 1, TARN_HOST_STAGE_KEYS = 64 };

// What a caller adds to one hook call; every field may be left zero.
struct tarn_host_ctx {
    uint32_t kind;  // 0 the stage context, 1 the effect context; any other value counts as 0
    int32_t tier;   // the context's `tier`; negative asks for the scene's current stage score tier
    // Adds the caller's own fields to the context table on top of the stack.
    void (*fields)(lua_State *L, void *user);
    // Called with 1 just before the hook runs and with 0 just after it returns or fails.
    void (*bind)(void *user, int flag);
    void *user;
};

// What the context fill reads of the current round. The round's own records (the staging record
// with its scene, and the battle) answer it through the reader their owner installs; staging
// fields are read only when a staging record is set, battle fields only when a battle is set.
struct tarn_host_round_view {
    int32_t stage_tier;      // the scene's current stage score tier
    float camera[7];         // eye x, y, z, target x, y, z, roll
    float dancers[2][3];     // the scene's positions of the two dancers
    int32_t roster[2];       // the two dancers' roster indices
    uint8_t costume_b[2];    // 1 when the dancer wears its second costume variant
    int32_t tick, gate, beat;
    int32_t scores[2];
    int32_t human;           // the side (0 or 1) the human player plays
    uint8_t practice;
    uint8_t small;           // the stage's world divisor is above 1
    int32_t section;         // the chart's current section of the song, counted from 1
    char section_name[32];
    int32_t section_beat;
    int32_t ids[2];          // the dancer ids of both sides
};
typedef void (*tarn_host_round_reader)(const tarn_setup *staging, const tarn_battle *battle, tarn_host_round_view *view);
void tarn_host_set_round_reader(tarn_host_round_reader reader);

int tarn_host_make(const void *object, const char *module_name, int params_index);
void tarn_host_free(const void *object);
int tarn_host_copy(const void *target, const void *source);
// The caller has pushed argc arguments; they are always consumed (except without a runtime
// state). On success nresults results stand in their place.
// Every hook but a stage's "init" runs within TARN_SCRIPT_FRAME_BUDGET instructions; one that
// runs past it is switched off for as long as its instance lives (the round), with one log line,
// and counts as absent from then on.
int tarn_host_call(const void *object, const char *hook, int argc, int nresults, const tarn_host_ctx *descriptor);
// How many hooks were switched off on their frame budget since the start (for the notice).
int tarn_host_switched_off(void);
int tarn_host_has(const void *object, const char *hook);
int tarn_host_push_entry(lua_State *L, const void *object);
void tarn_host_push_ctx(lua_State *L, const tarn_host_ctx *descriptor);

void tarn_host_round(const tarn_setup *staging, const tarn_battle *battle);
void tarn_host_round_end(const tarn_setup *staging);

lua_State *tarn_host_state(void);
const void *tarn_host_stage_key(int i);

void tarn_host_set_i(lua_State *L, const char *name, int64_t value);
