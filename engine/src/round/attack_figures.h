// Attack figures: while an attack runs, its record draws flat screen quads (pieces of the dancers'
// figure sheets, the common sheet or the last frame's picture) placed by projecting points of the
// dancers' bodies. Once a frame each side's active record is asked for its quads, which become
// renderer polygons; when the scene draws between ticks every quad slides from its state at the
// last attack step toward the look-ahead states the posing made, so figures move smoothly at any
// frame rate. The work areas are fixed (700 quads a state, 768 projected points): a frame
// allocates nothing. Main thread only.
#pragma once
#include <cstdint>

#include "script/attack.h"

struct tarn_battle;
struct tarn_gfx;
struct tarn_poly;
struct tarn_scene;
struct tarn_setup;
typedef int32_t tarn_texture_id;

enum {
    TARN_FIGURE_QUADS = 700,
    TARN_FIGURE_POINTS = 768,
};

// Draws both sides' figures; nothing without a setup or battle or while the scene is frozen.
void tarn_setup_draw_attacks(tarn_setup *setup, tarn_gfx *gfx, tarn_battle *battle);

// The projectors' user record: the scene and the drawing space's x origin.
struct tarn_attack_view {
    const tarn_scene *scene;
    int32_t origin_x;
};

// A world point (or, for the view form, a point already in view space) through the scene's main
// projection: 0 behind the camera; else rounded x (less the origin) and y, depth = view z / 4
// truncated, and 1 when that depth is above 0. While the projected-point table is on, each point
// also records its sub-pixel remainders.
int attack_project(void *view, const int32_t point[3], int32_t *x, int32_t *y, int32_t *depth);
int attack_project_view(void *view, const int32_t point[3], int32_t *x, int32_t *y, int32_t *depth);

// One side's figures from the quads its records draw. `draw` fills the quads of a state (0 the
// current record, 1 the one-tick look-ahead, 2 the full look-ahead) through the projectors.
typedef int (*tarn_figure_draw_fn)(void *ctx, int state, void *view, tarn_attack_quad *out, int capacity);
struct tarn_figure_side {
    tarn_figure_draw_fn draw;
    void *ctx;
    tarn_attack_view view;
    float e;                 // the blend toward the look-ahead, 0..1
    uint8_t was_active;      // the attack was active at the last step
    uint8_t one_valid;       // the one-tick look-ahead belongs to that step
    tarn_texture_id figure;  // the side's figure sheet
    tarn_texture_id sheet;   // the side's dancer sheet 0
    tarn_texture_id common;  // the common sheet
};
// Fills at most `capacity` polygons (double-sided quads); answers how many.
int tarn_figure_side_polys(const tarn_figure_side *side, tarn_poly *out, int capacity);

// The renderer polygon of one quad whose corners stand at (x, y) before the origin; `floats`
// keeps sub-pixel corners, else they are rounded.
void tarn_figure_poly(const tarn_attack_quad *q, const float x[4], const float y[4], int floats, int32_t origin_x,
                      const tarn_figure_side *side, tarn_poly *out);
