// The console's light model and the stage light animation. A light set is a light direction
// matrix (row k the direction of light k), a light colour matrix (row per colour channel, column
// per light) and a back colour, in 4.12. Stage light records come from the content (three lights:
// light1 and light2 for the dancers, light0 for the stage); the animation fades back colours,
// colour matrices and light angles toward targets that the content's retarget rows set when their
// triggers fire. Console sums kept in 32 bits wrap as unsigned values. Main thread: the record
// lookups keep static copies.
#pragma once
#include <cstdint>

#include "util/vecmath.h"

struct tarn_light_key;

struct tarn_light_set {
    int16_t dir[9];     // row k: light k's direction, 4096 = unit length
    int16_t colour[9];  // row = red, green, blue; column = light 0, 1, 2
    uint8_t back[3];
};

// One light's animated state: back colour, colour matrix and the two angle triples.
struct tarn_light_state {
    uint8_t back[3];
    int16_t colour[9];
    int16_t a[3];
    int16_t b[3];
};

// Fade kinds, each with one duration and one elapsed counter per light.
enum { TARN_FADE_BACK = 0, TARN_FADE_COLOUR = 3, TARN_FADE_ANGLES = 6 };

struct tarn_light_anim {
    uint8_t active;
    tarn_light_state current[3];  // light1, light2, light0
    tarn_light_state target[3];
    int32_t duration[9];  // back of light1, light2, light0, colour of the three, angles of the three
    int32_t elapsed[9];
    tarn_light_set light0;
    uint8_t light0_present;
    const char *code;  // into the content; "" when none
    int32_t last_tier;
    uint8_t last_prop;
    uint8_t flicker;
};

int tarn_light_for_stage_alt(const char *code, int alt, int which, tarn_light_set *out);
int tarn_stage_light0(const char *code, tarn_light_set *out);

// out = the set's directions times a node's 3 x 3 rotation (row-major floats) rounded to 4.12.
void tarn_light_node_matrix(const tarn_light_set *lights, const float rotation[9], int16_t out[9]);

// A vertex colour for a normal (4096 = unit) and a base colour, from a direction matrix (the
// set's own or a node's light matrix) and the set's colours.
void tarn_light_ncd(const int16_t dir[9], const tarn_light_set *set, int nx, int ny, int nz, const uint8_t colour_in[3],
                    uint8_t out[3]);
void tarn_light_ncd_sqr(const int16_t dir[9], const tarn_light_set *set, int nx, int ny, int nz, int power,
                        const uint8_t colour_in[3], uint8_t out[3]);
void tarn_light_ncd_soft(const int16_t dir[9], const tarn_light_set *set, int nx, int ny, int nz, int power,
                         const uint8_t colour_in[3], uint8_t out[3]);

void tarn_light_anim_init_alt(tarn_light_anim *anim, const char *code, int alt);
// Fires triggers and the flicker, steps the fades by ticks, writes light1 and light2 into
// out_sets[0] and [1] and light0 into the state's own set.
void tarn_light_anim_frame(tarn_light_anim *anim, int tier, int beat, int ticks, tarn_light_set out_sets[2]);
void tarn_light_anim_prop(tarn_light_anim *anim, int value);
void tarn_light_anim_retarget(tarn_light_anim *anim, int light, const tarn_light_key *target, uint32_t flags,
                              int32_t duration);
