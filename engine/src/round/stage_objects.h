// The stage scripts' retained drawing objects (tarn.scene): sets of billboards, quads, lines,
// triangles, lens flares and searchlight cones, and rigs that carry sets with a stage node. Scripts
// make sets once and update single elements on their ticks; the scene side draws each instance's
// sets around its draw hooks every frame (round/stage_objects_draw.h), smoothing moves between game
// ticks. The store is one table of at most 32 sets for all stage instances together (a handle is
// the set's 1-based position, so every instance sees handles counted across all of them) and 8
// rigs; it lives from one round's script set-up (tarn_objects_reset) to the next. Everything is
// module-level and belongs to the main thread.
#pragma once
#include <cstdint>

#include "util/vecmath.h"

struct lua_State;
struct tarn_setup;
struct tarn_battle;
struct tarn_gfx;
struct tarn_frame_view;

enum {
    TARN_OBJECT_SETS = 32,
    TARN_OBJECT_MAX = 4096,  // elements in one set
    TARN_OBJECT_RIGS = 8,
};

enum tarn_object_kind : int32_t {
    TARN_OBJ_BILLBOARDS = 0,
    TARN_OBJ_QUADS = 1,
    TARN_OBJ_LINES = 2,
    TARN_OBJ_TRIS = 3,
    TARN_OBJ_FLARES = 4,
    TARN_OBJ_CONES = 5,
};

// What the current call may reach. The stage host sets it around every hook and draw pass; between
// them it keeps setup and battle with no renderer, no view and owner -1.
struct tarn_objects_binding {
    const tarn_setup *setup;       // the round's staging record (its scene holds the stage)
    const tarn_battle *battle;     // its tick counter is "now"; null: now = 0
    tarn_gfx *gfx;                 // the renderer of a draw pass, else null
    const tarn_frame_view *views;  // the view of frame and draw calls, else null
    float sub;                     // the sub-tick fraction of the drawn frame, 0 when not smoothing
    int32_t owner;                 // the bound stage instance, -1 none
};

// One set's header: its kind, owner and count, then the options it was made with.
struct tarn_object_set {
    int32_t kind;
    int32_t owner;  // the instance bound when it was made; drawn with that instance's hooks
    int32_t count;
    int32_t bins;      // -1 none
    int32_t rig;       // the rig handle of rig mode 1 and 2
    int32_t rig_mode;  // 0 none, 1 drawn in the rig's frame, 2 moved with the rig's smoothing
    int32_t style;     // 1 "taper", 2 "world", 3 "colour", else 0
    int32_t ot_depth;  // depth = "ot"
    int32_t width;
    int32_t turn;       // non-zero: a turned billboard set with this smoothing period
    int32_t extent[3];  // {mx, div, my}; div is 0 only when no extent table was given
    int32_t near, less;
    uint8_t cull, tri, swing, camera, extent_scale, late;
    int32_t light[3];
    int32_t threshold, radius, tilt, spin, base, wobble, wobble_div, step, fade, top, tier;
    float aspect;
    uint8_t colour[3], spot[3];
    int16_t flip_du, flip_dv, flip_tim;
    uint8_t otz_int, otz_floor, error, anchor_bottom, whole, ray, f32, visible_nearer, after;
    void *elements;  // count records of the kind, owned
};

// Every moving value keeps the tick it was placed at and the tick of the value before it (-1: no
// value before, so it is not smoothed).
struct tarn_object_billboard {
    double pos[3], prev[3];
    int32_t placed, previous, moved;  // moved: the tick of the latest billboard_at
    int64_t turn, prev_turn;
    int64_t ext[2], prev_ext[2];
    int32_t swing[4];  // centre x, z, radius x, z
    int32_t kx, ky;    // half-size numerators
    int16_t u, v, w, h, scale, tim, less;
    int32_t texture;
    uint8_t row, rgb[3], blend, on;
};

struct tarn_object_quad {
    float p[4][3];
    float face[3];
    int16_t u0, u1, v0, v1, back_u0, back_u1, tim;
    int32_t texture;  // -16 the last frame's picture
    uint8_t row, shade, blend, on, colours_on, face_on;
    uint8_t top[3], bottom[3];
    float prev_p[4][3], prev_face[3];
    uint8_t prev_top[3], prev_bottom[3];
    int32_t placed, previous;
};

struct tarn_object_end {
    double pos[3], prev[3];
    int32_t placed, previous, moved;
};

struct tarn_object_line {
    tarn_object_end a, b;
    uint8_t rgb_a[3], rgb_b[3];
    uint8_t blend, on;
};

struct tarn_object_tri {
    float p[3][3];
    uint8_t rgb[3][3];
    uint8_t edge[3];
    uint8_t blend, on, edge_on;
};

struct tarn_object_flare {
    float p[3];
    uint8_t on;
};

struct tarn_object_cone {
    uint8_t on;
};

struct tarn_object_rig {
    tarn_mat4 rest;        // the stage node's rest matrix
    float rest_point[3];   // its translation
    int64_t yaw, scale, dx, dz;  // yaw 4096 a turn, scale 4096 = 1
    int64_t prev_yaw, prev_scale, prev_dx, prev_dz;
    int32_t placed, previous;
    tarn_mat4 frame;   // computed by the drawing
    float follow[3];   // computed by the drawing
};

// Registers the 40 tarn.scene functions.
void tarn_objects_register(lua_State *L);
// Copies the binding into the module.
void tarn_objects_bind(const tarn_objects_binding *binding);
// Frees every set and rig; the store starts empty.
void tarn_objects_reset(void);

// The blend value of a name: null or "opaque" 0, "additive" 1, "subtractive" 2, "quarter" 3,
// any other name 5.
int tarn_blend_named(const char *name);
// Turns by yaw (4096 a turn) and scales by scale / 4096 about the point r, then moves by (dx, 0, dz).
tarn_mat4 tarn_yaw_scale(double yaw, double scale, double dx, double dz, double rx, double ry, double rz);

// What the drawing reads.
const tarn_objects_binding *tarn_objects_bound(void);
// The battle's tick counter, 0 without a battle.
int32_t tarn_objects_now(void);
int tarn_objects_set_count(void);
// The set of a 1-based handle, or null.
tarn_object_set *tarn_objects_set(int handle);
tarn_object_rig *tarn_objects_rig(int handle);
