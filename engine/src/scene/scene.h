// The battle scene: the one 3D world of the engine. It holds the loaded stage, the two
// projections, the camera, the two dancers and two attack companions with their placements, the
// frame's display switches and view, the lights with their blending history, the panorama state,
// the stage's world table and node pose overrides. One instance lives in the application record
// for the whole run. The record is never reallocated: every table has a fixed capacity and writers
// drop what does not fit. Main thread (mesh emission reads it from workers while the main thread
// waits).
#pragma once
#include <cstdint>

#include "scene/camera.h"
#include "render/projection.h"
#include "model/anim.h"
#include "model/lights.h"
#include "model/mesh.h"
#include "model/pano.h"
#include "util/vecmath.h"

struct tarn_gfx;
struct tarn_stage;

enum {
    TARN_ACTOR_NODES = 128,
    TARN_SOUND_CUES = 8,
    TARN_MARK_CUES = 4,
    TARN_COMMAND_CUES = 8,
    TARN_ACTOR_SHADOWS = 20,
    TARN_DANGLES = 6,
    TARN_POSE_CMDS = 96,
    TARN_POSE_MATS = 32,
};

// Node pose overrides that stage scripts write; the stage render applies them to stage nodes.
enum tarn_pose_kind {
    TARN_POSE_HINGE = 1,
    TARN_POSE_TURN_Y = 2,
    TARN_POSE_SET = 3,
    TARN_POSE_WORLD = 4,
    TARN_POSE_HIDE = 5,
    TARN_POSE_SPIN = 6,
    TARN_POSE_SUBTREE = 7,
    TARN_POSE_UNDER = 8,
};

struct tarn_pose_cmd {
    uint8_t kind;
    int16_t node;    // negative or beyond the mesh: skipped
    int16_t parent;  // hinge pivot / under target; -1 the node's own parent
    int16_t rx, ry, rz;
    int32_t tx, ty, tz;
    int32_t sx, sy, sz;
    int32_t extra;  // set: scale divisor (0 = 4096); world, subtree: pose_mats index; under: 1 = on rest
};

// One dangle chain's moving state.
struct tarn_dangle_state {
    float point[3];
    float velocity[3];
    float frame[6];  // direction, then side
    uint8_t frame_set;
    float prev[6];
    uint8_t prev_set;
    float turn_u;  // the tail's turn measure, kept between steps
};

struct tarn_actor {
    char code[8];
    int32_t scale;  // 4096ths; 0: the character's own
    uint8_t shadow_special;
    tarn_mesh mesh;
    tarn_anim clips;
    const int8_t *node_map;
    int32_t node_map_count;
    tarn_texture_id textures[3];
    tarn_texture_id body_textures[16];
    int32_t body_texture_count;
    float morph_weights[128];
    uint8_t morphs_valid;
    tarn_mat4 world[TARN_ACTOR_NODES];
    int16_t euler[TARN_ACTOR_NODES][3];
    uint8_t float_posed;
    int32_t clip_now;
    tarn_mat4 local[TARN_ACTOR_NODES];

    // Pose cache: the blend and smoothing state and the inputs of the last full pose.
    uint8_t has_pose, smoothing, ease;
    uint32_t tick;
    int32_t snap_key;
    uint8_t snap_ok;
    float tween_frac;
    int32_t tween_a, tween_b;
    float tween_t;
    uint8_t last_smoothing;
    int32_t last_key, last_clip_in, last_a, last_b, last_weight;
    float last_t;
    uint8_t last_valid, last_had_pose;
    int32_t last_frame;

    tarn_mat4 from_local[TARN_ACTOR_NODES];
    float from_morph[128];
    uint8_t hand_swaps[TARN_ACTOR_NODES];
    uint8_t shadow_nodes[TARN_ACTOR_SHADOWS];
    int32_t shadow_count;
    int32_t last_clip;
    float last_pos;
    uint16_t sound_cues[TARN_SOUND_CUES];
    int32_t sound_count;
    uint16_t mark_cues[TARN_MARK_CUES];
    int32_t mark_count;
    uint16_t command_cues[TARN_COMMAND_CUES];
    int32_t command_count;
    tarn_mesh mesh2;
    uint8_t prop_on;
    uint8_t stretch;
    int32_t stretch_z, stretch_y;
    float ground;
    tarn_mat4 placement;
    uint8_t placed;

    // Dangle state.
    tarn_dangle_state dangles[TARN_DANGLES];
    uint8_t dangle_stepped;
    int32_t dangle_half;
    float dangle_yaw;
    int32_t dangle_turns;
    int32_t half_tick;
    uint8_t wind_on;
    int32_t wind_phase;
    float tween_phase;

    uint8_t rig_on;
    int8_t rig[TARN_ACTOR_NODES][4];  // first child, next sibling, matrix source, rest source
    uint8_t rig_unreached[TARN_ACTOR_NODES];

    // Spinning nodes.
    int32_t spin_node[2];
    uint8_t spin_on[2];
    int16_t spin_angle[2];
    int32_t spin_acc[2];
    int32_t spin_half;

    int32_t prop_pos[3];
    int32_t prop_scale[3];
    int16_t prop_rot[3];
    uint8_t prop_copy_on;
    int32_t prop_copy_pos[3];
    int32_t prop_copy_scale[3];
};

// The stage scripts' callbacks (the user pointer is the scene's hook_user): the panorama content
// of a band layer and half key (up to max quads into out; answers how many), and the ordinary draw
// pass with the frame's view matrix.
typedef int (*tarn_scene_pano_fn)(void *user, int32_t layer, int32_t key, tarn_pano_quad *out, int32_t max);
typedef void (*tarn_scene_draw_fn)(void *user, tarn_gfx *gfx, const tarn_mat4 *view);

struct tarn_scene {
    tarn_stage *stage;  // not owned
    tarn_projection projection;
    uint8_t original;  // the console's look: integer projection with the original camera mode
    tarn_projection overlay;
    uint8_t view_depth;
    uint8_t use_gpu_meshes;
    uint8_t measure_meshes;
    tarn_camera camera;
    tarn_actor dancers[2];
    int32_t dancer_count;
    uint8_t dancer_hidden[2];
    uint8_t shadows_off;
    uint8_t stage_off;
    uint8_t rest_pose;
    uint8_t actors_off;
    uint8_t dancer_dim[2];
    float dancer_pos[2][3];
    float dancer_aux[2][3];
    float dancer_yaw[2];  // degrees
    tarn_actor companions[2];
    float companion_pos[2][3];
    uint8_t companion_held[2];
    uint8_t dancer_withheld[2];
    float companion_yaw[2];
    tarn_frame_view view;
    int16_t shadow_dir[3];
    uint8_t shadows_on;
    tarn_light_set dancer_lights[2];
    uint8_t dancer_lights_on;
    tarn_light_set stage_light;
    uint8_t stage_light_on;

    // Light history for blending between light steps.
    tarn_light_set prev_dancer_lights[2];
    tarn_light_set next_dancer_lights[2];
    tarn_light_set prev_stage_light;
    tarn_light_set next_stage_light;
    int32_t light_note_tick;
    int32_t light_streak;
    uint8_t lights_blended;

    uint8_t lights_switch;
    int32_t light_model;
    uint8_t fog;
    const tarn_pano_def *pano;
    uint8_t pano_hold;
    uint8_t pano_form_on;
    tarn_pano_form pano_form;
    uint8_t clear_hold;
    tarn_scene_pano_fn pano_content_fn;
    tarn_scene_draw_fn stage_draw_fn;
    void *hook_user;
    tarn_texture_id pano_tex[8];
    int32_t wind;
    tarn_mat4 stage_world[TARN_ACTOR_NODES];
    uint8_t stage_world_ok;
    int32_t stage_depth;
    int32_t layer_count;
    int16_t layer_under[4];
    uint8_t node_layer[TARN_ACTOR_NODES];
    tarn_pose_cmd pose_cmds[TARN_POSE_CMDS];
    int32_t pose_count;
    tarn_mat4 pose_mats[TARN_POSE_MATS];
    int32_t pose_mat_count;
    uint8_t smooth_props;
    int32_t latest_tick;
    int32_t change_tick;
    float frame_frac;
    int32_t tier;

    // Settings the shell keeps in step with the options.
    uint8_t console_projection, console_overlay;  // the console's own projection in use
    uint8_t enhanced_texturing, lights, soft_light, depth_cue;
    uint8_t view_switches[6];
    uint8_t free_camera;
    uint8_t lookat_camera;  // the look-at camera replaces the path camera

    // Set by the frame driver each frame: the round is frozen (nothing is stepped, no attack
    // figure drawn), and the scene draws between ticks.
    uint8_t frozen;
    uint8_t interpolate;
};

void tarn_scene_init(tarn_scene *scene);
void tarn_scene_free(tarn_scene *scene);
void tarn_scene_render(tarn_scene *scene, tarn_gfx *gfx);

void tarn_actor_rig_reset(tarn_actor *actor);
void tarn_actor_rig_command(tarn_actor *actor, int32_t command);
void tarn_actor_reset_shadows(tarn_actor *actor);

// The world matrix of dancer a / companion a; the identity for an index outside 0..1.
tarn_mat4 tarn_scene_placement(const tarn_scene *scene, int a);
tarn_mat4 tarn_scene_companion_placement(const tarn_scene *scene, int a);
// World position of a point local to a node of dancer a / companion a: 1 and out filled, or 0.
int tarn_scene_node_point(const tarn_scene *scene, int a, int node, float out[3], float x, float y, float z);
int tarn_scene_companion_point(const tarn_scene *scene, int a, int node, float out[3], float x, float y, float z);
// The actor's ground offset measured on its WAIT pose.
float tarn_actor_ground_drop(tarn_actor *actor, float base);

int tarn_scene_world_same(const tarn_mat4 &p, const tarn_mat4 &q);
tarn_mat4 tarn_scene_turn_y(int32_t angle, float x, float y, float z);
int tarn_scene_stage_node_between(const tarn_mat4 &p, const tarn_mat4 &q, tarn_mat4 *out, float t);
void tarn_scene_set_mesh_threads(int n);
// The emission thread count: -1 automatic, else 1..16.
int tarn_scene_mesh_threads(void);

// Light blending between light steps.
void tarn_scene_note_lights(tarn_scene *scene, int32_t tick);
void tarn_scene_blend_lights(tarn_scene *scene, float x);
void tarn_scene_unblend_lights(tarn_scene *scene);
