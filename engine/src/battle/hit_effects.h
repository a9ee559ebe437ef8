// The battle's three small effect machines: the hit effects (one `tarn_fx` per side, started by a
// spark event or the console and stepped every second tick into at most 18 sprites and one ring),
// the attack records that bind a dancer's attack-effect script instance to the battle, and the
// stage score effects (the human side's score tier and the clear colour that brightens with it).
// Everything is plain records stepped on the main thread; the random state is the battle's, and
// the order of its draws is part of what an effect does.
#pragma once
#include <cstdint>

#include "script/effect.h"

struct tarn_fx_spark {
    int32_t brightness, radius, angle, jitter, fading, size, delay;
};

struct tarn_fx_puff {
    int32_t x, y, z, brightness, radius, age, sub, index, size, blend, cell, angle;
};

struct tarn_fx {
    int32_t red, green, blue;  // the ring's colour; red is also the flash's brightness
    int32_t radius;
    int32_t sub_counter;
    int32_t flash_size;
    int32_t phase;  // 0 rising, 1 falling
    tarn_fx_spark sparks[8];
    int32_t appear_timer;
    int32_t stage_timer[2];
    int32_t centre_flash[3];  // brightness, size, falling
    int32_t kind;             // 0 idle; 1..8 or 102
    int32_t stage;
    int32_t shown;  // visible sparks + 1
    int32_t anchor[3];
    tarn_fx_puff puffs[8];
    int32_t first_live;
    int32_t puffs_shown;
    int32_t age;
    int32_t palette;
    int32_t companion;  // 0 none, 1 centre left of the anchor, 2 right
    uint8_t wide;
    int32_t scale;
    uint8_t head_flag;
    int32_t head[3];
    int32_t pending_sound;
    int32_t sound_countdown;
};

struct tarn_fx_sprite {
    int32_t x, y, z;
    int32_t brightness;
    int32_t size;
    uint8_t u, v, w, h;
    uint8_t palette;
    uint8_t blend;  // 0 none, 2 or 3
    int16_t trail[3];  // previous position minus new
    uint8_t effect_page;  // 1 the effect page, 0 the icon page
    uint8_t zero[3];
};
static_assert(sizeof(tarn_fx_sprite) == 36, "the sprite record is 36 bytes");

struct tarn_fx_ring {
    int32_t x, y, z, radius, red, green, blue;
};
static_assert(sizeof(tarn_fx_ring) == 28, "the ring record is 28 bytes");

enum { TARN_FX_SPRITES = 18 };

// A kind outside 1..8 and 102 sets the kind to 0, ending any running effect.
void tarn_fx_start(tarn_fx *fx, int kind, const int32_t position[3], int32_t scale, int companion, int wide,
                   uint32_t *rng);
// Steps the effect by `step` ticks; the number of sprites written (at most 18).
int tarn_fx_frame(tarn_fx *fx, int step, uint32_t *rng, tarn_fx_sprite *out);
// 1 with the ring for kinds 4..8; 0 (out untouched) otherwise.
int tarn_fx_ring_get(const tarn_fx *fx, tarn_fx_ring *out);
int tarn_fx_active(const tarn_fx *fx);

// One side's attack record: the dancer's attack-effect instance (its address keys the script
// instance, so the record must not move while bound) and the step outputs the posing reads.
struct tarn_attack {
    tarn_effect effect;
    uint8_t reach;       // the reach command of the last step
    uint8_t drift_hold;  // the drift-hold byte of the last step
};

void tarn_attack_init(tarn_attack *attack, int dancer, int side);
int tarn_attack_active(const tarn_attack *attack);
int tarn_attack_event(tarn_attack *attack, const tarn_attack_art *art, int32_t a, int32_t b, const int32_t own[3],
                      const int32_t other[3], int32_t other_scale, int small, const tarn_effect_body *body,
                      const tarn_effect_body *target, uint32_t *rng);
void tarn_attack_hand_command(tarn_attack *attack, const tarn_attack_art *art, int32_t command,
                              const tarn_effect_body *body, uint32_t *rng);
// Clears the step outputs, then steps the instance when ticks >= 1.
void tarn_attack_frame(tarn_attack *attack, int32_t ticks, uint32_t *rng, int wide, const tarn_effect_body *body,
                       const tarn_effect_body *target);
// 0 without the side's art or a projector; else the quads written from the draw sets.
int tarn_attack_draw(tarn_attack *attack, const tarn_attack_art *art, tarn_attack_project_fn project,
                     tarn_attack_project_fn project_view, void *user, tarn_attack_quad *out, int capacity);

// The stage score effects: one record, restarted with every song and whenever the stage changes.
struct tarn_stage_fx {
    uint32_t level;
    int32_t stage;  // -1 none
    uint8_t has_clear;
    uint8_t has_tier;
    uint32_t colours[3];  // 0xRRGGBB
    int32_t step;
    uint32_t caps[2];
    int32_t tier;
    int32_t tier_colour;  // in the clear colour's own order
};

// 0 below 15000, 1 below 45000, 2 from 45000.
int tarn_stage_tier(int32_t score);
void tarn_stage_fx_init(tarn_stage_fx *fx, int song);
void tarn_stage_fx_tick(tarn_stage_fx *fx, int stage, int tier);
// The clear colour with red in bits 0..7, green 8..15 and blue 16..23.
uint32_t tarn_stage_fx_clear(tarn_stage_fx *fx, int stage, int tier);

// ---- The battle's effects ----

struct tarn_battle;

// A side's sprite at an index and its ring, slid toward the run-ahead copy by the part of a
// tick the frame draws ahead; a zeroed sprite past the count, 0 when the effect has no ring.
tarn_fx_sprite tarn_battle_fx_sprite_at(const tarn_battle *battle, int side, int index);
int tarn_battle_fx_ring_at(const tarn_battle *battle, int side, tarn_fx_ring *out);
