// The battle's attack records as the attack-effect scripts see them: the description of a dancer
// body that a hook may query, a side's attack figure art, the screen-space attack quad that the
// effects' drawing sets become, and the two point projectors the battle hands to the drawing.
// The battle's own attack records and their drawing are not built yet; these are the records
// they will fill, in their final layout, so the effects and their tests already speak them.
#pragma once
#include <cstdint>

// One dancer body, filled by the battle for each effect call. The callbacks may be null.
struct tarn_effect_body {
    // The world point of a node-local point; 0 when the node has no point.
    int (*point)(void *user, int32_t node, const int16_t local[3], int32_t out[3]);
    // The answer of the body's hand for a hand command.
    int32_t (*hand)(void *user, int32_t command);
    // A world point in the body's view, each component rounded; 0 on failure.
    int (*to_view)(void *user, const int32_t world[3], int32_t out[3]);
    void *user;
    int32_t head, chest;  // node indices
    int32_t pos[3], home[3];
    uint16_t flags;
    int16_t countdown;
    int32_t dancer, scale, pair_shift;
    uint8_t beam_ground;
    int32_t head_offset[3];
    int32_t prop_scale_add;
    uint8_t squash_companion;
    int32_t companion_z, squash_floor;
};

// A side's attack figure art. No implicit padding, so two records compare byte for byte.
struct tarn_attack_art {
    uint8_t uv[14][2];  // texel pairs (u, v)
    uint8_t tex_u, tex_v;  // texture page
    int16_t vec[2][3];
    uint8_t common;  // drawn from the common sheet
    uint8_t rows[4];  // palette rows
    uint8_t reserved;
    int16_t tab[14];
    int16_t cells[16][4];
    int16_t points[4][3];
};
static_assert(sizeof(tarn_attack_art) == 228, "the art record has no padding");

// One screen-space attack quad, corners in the order 0 1 / 2 3.
struct tarn_attack_quad {
    int16_t x[4], y[4];
    uint8_t u[4], v[4];
    uint8_t shade[4];  // 128 neutral
    uint8_t row;       // palette row
    uint8_t abr;       // semi-transparency value; 255 (negative as a signed byte) opaque
    uint8_t flat;      // untextured
    uint8_t gouraud;   // corners take the colours below
    uint8_t rgb[4][3];
    uint8_t atlas, common, frame_copy;
    uint8_t reserved;
    int16_t src_x[4], src_y[4];  // picture corners of a frame copy
    int32_t depth;
};
static_assert(sizeof(tarn_attack_quad) == 68, "the attack quad is 68 bytes");

// A point projector: a world point (or, for the view form, a point already in view space) to
// rounded screen x and y and a depth; 1 when it projected.
typedef int (*tarn_attack_project_fn)(void *attack, const int32_t point[3], int32_t *x, int32_t *y, int32_t *depth);
