// Attack effects: each side of a round has one tarn_effect, bound to an instance of the dancer's
// effect module through the script host and called by the battle: made when the round is staged,
// informed of events and hand commands, stepped each frame, asked whether it still runs, and
// drawn as attack quads from its tarn.draw sets. Main thread only; no hook of one effect may run
// inside a hook of another (the current call, the draw-set owner and the art cache are shared).
#pragma once
#include <cstdint>

#include "script/attack.h"

struct lua_State;

enum { TARN_EFFECT_REQUESTS = 4 };

// Owned and zeroed by the battle before tarn_effect_make; its address keys the script instance,
// so it must not move while bound.
struct tarn_effect {
    int32_t character;  // the dancer slot
    int32_t side;       // 0 or 1, shown to the module as self.side
    uint8_t active;     // 1 while an instance is bound
    int32_t cues[TARN_EFFECT_REQUESTS];
    int32_t cue_slots[TARN_EFFECT_REQUESTS];  // -1 the first free voice
    int32_t cue_count;
    int32_t voices[TARN_EFFECT_REQUESTS][3];  // slot, left volume, right volume
    int32_t voice_count;
    int32_t gate;  // the beat-gate bits of the call, ctx.gate
    uint8_t companion_present;
    tarn_effect_body companion;
    uint8_t prop_shown;
    int32_t prop_pos[3], prop_scale[3];
    int16_t prop_rot[3];
    uint8_t pins[2];  // target, companion
    uint8_t prop2_shown;
    int32_t prop2_pos[3], prop2_scale[3];
    struct {
        uint8_t on;
        int32_t z, squash;  // 4096 = 1
    } deform[2];  // target, companion
};

// What the running hook may reach: its effect (null outside hooks and during init), the bodies
// by index (0 body, 1 target, 2 companion) and the random state that tarn.math.rand advances.
struct tarn_effect_call {
    tarn_effect *effect;
    const tarn_effect_body *bodies[3];
    uint32_t *rng;
};
const tarn_effect_call *tarn_effect_current(void);

void tarn_effect_api_install(lua_State *L);

int tarn_effect_make(tarn_effect *effect, const char *module, const char *code);
void tarn_effect_free(tarn_effect *effect);
void tarn_effect_copy(tarn_effect *dst, const tarn_effect *src);
// The event hook's integer answer, -1 when there is none.
int tarn_effect_event(tarn_effect *effect, const tarn_attack_art *art, int32_t a, int32_t b, const int32_t own[3],
                      const int32_t other[3], int32_t other_scale, int small, const tarn_effect_body *body,
                      const tarn_effect_body *target, uint32_t *rng);
void tarn_effect_frame(tarn_effect *effect, int32_t tick, uint32_t *rng, int small, const tarn_effect_body *body,
                       const tarn_effect_body *target);
void tarn_effect_hand(tarn_effect *effect, const tarn_attack_art *art, int32_t command, const tarn_effect_body *body,
                      uint32_t *rng);
int tarn_effect_active(const tarn_effect *effect);
// The number of attack quads written from the effect's draw sets; no hook runs.
int tarn_effect_draw(tarn_effect *effect, tarn_attack_project_fn project, tarn_attack_project_fn project_view,
                     void *attack, tarn_attack_quad *out, int capacity);
// The expression's value against the instance's self: an integer, a boolean as 1 or 0, else
// fallback (also when the expression is too long to evaluate whole).
long tarn_effect_eval(const tarn_effect *effect, const char *expression, long fallback);
// Runs chunk with (self, text) for one result: 1 when it answered nil or true; a string or a number
// answered is copied into out, an error as "error: <message>" with 0.
int tarn_effect_run(const tarn_effect *effect, const char *chunk, const char *chunk_name, const char *text,
                    int text_length, char *out, int out_size);
// The battle's random state that tarn.math.shared_rng advances; null clears it.
void tarn_effect_set_shared_rng(uint32_t *state);
uint32_t *tarn_effect_shared_rng(void);
