// Mesh emission: one posed mesh turned into the renderer's polygons for this frame, with the
// console's painter's-order depths or, under the float projections, through view space with
// near-plane clipping. Face lists of (mesh, texture binding) are cached; a large list is split into
// at most 16 pieces emitted on a worker pool, and the pieces' polygons are submitted in the serial
// order on the calling thread, so the result equals a serial emission. Main thread.
#pragma once
#include <cstdint>

#include "render/projection.h"
#include "model/lights.h"
#include "model/mesh.h"

struct tarn_gfx;
struct tarn_poly;

// Nodes not to draw (one byte per node, 1 hides), or null; read by every emission.
extern const uint8_t *tarn_mesh_hide_node;
// 1 "soft" lighting, else the console's model.
extern int32_t tarn_mesh_light_model;
// Depth fog on.
extern uint8_t tarn_mesh_fog;

// The stage's depth layers in force for one stage emission (the scene render sets them and puts
// them back to 0 afterwards): the layer count, each layer's `under` node and each node's layer (-1
// none). Faces of a layer's other nodes are kept just in front of the nearest face of its `under`
// node, however far behind they would sort.
extern int32_t tarn_mesh_layer_count;
extern const int16_t *tarn_mesh_layer_node;
extern const int8_t *tarn_mesh_layer_of;
// 1: stage faces are depth-tested (the refined mode under the float projection).
extern uint8_t tarn_mesh_stage_depth;

// Per-vertex morph offsets of the glTF body being drawn (x, y, z per vertex, `count` vertices),
// added to a corner's position by its glTF vertex number under the float projections; or null.
extern const float *tarn_mesh_morph_off;
extern int32_t tarn_mesh_morph_count;

// 1: meshes go to the renderer's GPU meshes when it can draw them (the scene's GPU-mesh switch);
// with `tarn_mesh_measure` also set, the CPU path then runs once more, measuring only.
extern uint8_t tarn_mesh_gpu;
extern uint8_t tarn_mesh_measure;

// When set, sees every polygon the emission hands to the renderer, in submission order (main
// thread only).
extern void (*tarn_mesh_submit_hook)(const tarn_poly *poly, void *user);
extern void *tarn_mesh_submit_user;

// Draws the mesh. node_matrices hold one view matrix per pose slot. Lights are used only when both
// the light set and the node light matrices are given.
void tarn_emit_mesh(tarn_gfx *gfx, const tarn_mesh *mesh, const tarn_mat4 *node_matrices, const tarn_mesh_tex *tex,
                    const tarn_projection *projection, int view_depth, const tarn_light_set *lights,
                    const int16_t (*node_lights)[9], int32_t stage_depth);

// The pieces a list of `faces` faces is split into, and piece p's face range (low..high), with the
// extra flags of the faces (1: an additional pass before its face).
int tarn_mesh_split_pieces(int faces);
void tarn_mesh_split_range(const int32_t *extra, int faces, int pieces, int p, int prev_low, int *low, int *high);

// What the GPU meshes share with the CPU emission: the cached face list of (mesh, binding) and its
// count (null when the binding has more than 64 textures or the list cannot be built), the
// renderer's blend value of a face's blend mode, the depth bias of a face, whether a node is a
// depth layer's `under` node, and a layer face's value kept in front of its layer's cap.
constexpr float TARN_MESH_LAYER_UNIT = 0.3330078125f;  // one console depth unit of the explicit depth
const tarn_mesh_face *tarn_mesh_face_list(const tarn_mesh *mesh, const tarn_mesh_tex *tex, int32_t *count);
int tarn_mesh_blend_value(int32_t mode);
int tarn_mesh_face_bias(int stage, const tarn_mesh_face &face);
int tarn_mesh_under_node(int node);
float tarn_mesh_cap_value(float value, float cap);

// For tests: the emissions so far that were split, and the last split's piece count.
int64_t tarn_mesh_split_count(void);
int tarn_mesh_last_pieces(void);
