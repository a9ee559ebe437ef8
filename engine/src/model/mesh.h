// The mesh record of every 3D model (dancer bodies, companions, stages) and the reader of the
// disc's mesh format. A disc mesh borrows its file bytes: vertices, points and faces are read in
// place on every walk, so the caller's buffer must outlive the mesh and stay unchanged. The loader
// checks every block against the data before it reads it, so a walk over a loaded mesh never reads
// outside the buffer. glTF importers and the stage-geometry builder fill the same record with a
// triangle list instead. Loading and the fixed-point hinge use static scratch tables (one thread at
// a time); the face walk keeps no state and may run on several threads with their own callbacks.
#pragma once
#include <cstddef>
#include <cstdint>

#include "util/gte_math.h"
#include "util/vecmath.h"

typedef int32_t tarn_texture_id;

enum { TARN_MESH_NODES = 128, TARN_MESH_SLOTS = 24 };

// Raised by every load and every free; caches of GPU meshes compare it to see a change.
extern uint32_t tarn_mesh_generation;

struct tarn_mesh_node {
    int32_t index;
    int32_t parent, next_sibling, first_child, next_root;  // negative: none
    int32_t kind;                                           // 0..4
    int32_t instance;     // kind 2: the node whose object is drawn; else -1
    uint32_t data;        // where the node's block starts; 0 while unread
    uint32_t part_size;   // the kind part's size
    uint32_t transform;   // where the 40-byte transform block starts
    int16_t rot[3];       // console angle units
    int32_t scale[3];     // 4096 = 1.0
    int32_t trans[3];
    tarn_mat4 world;      // rest world matrix
};

struct tarn_mesh_slot {
    uint32_t offset;  // first face
    int32_t count;    // as stored (signed)
    int32_t size;     // record size
};

struct tarn_mesh_object {
    uint32_t vertex_offset, vertex_count;
    uint32_t export_count, import_count;
    uint32_t *exports, *imports;  // owned copies
    tarn_mesh_slot slots[TARN_MESH_SLOTS];
    uint32_t end;
};

struct tarn_mesh_shade {
    int16_t x, y, z;  // 4096ths
    int32_t colour;
    uint8_t sqr;      // the shading byte of a tagged group; 0 for plain groups
    int16_t node;
};

struct tarn_mesh_import {
    int32_t node, vertex;  // -1 where unset
};

// A glTF triangle (filled by the glTF importers).
struct tarn_mesh_tri {
    int32_t node;
    int32_t corner_node[3];  // at or above the node count: blend record (value - node count)
    float pos[3][3];
    int32_t normal[3];       // shade table entries; negative: none
    float u[3], v[3];
    int32_t tex_slot;        // negative: untextured
    uint8_t r, g, b;
    int8_t blend;
    uint8_t double_sided;
    uint8_t flags;  // bit 0: never drawn (shadow triangles)
    uint8_t floor;
};

struct tarn_mesh_blend {
    int32_t count;  // up to 4
    int32_t node[4];
    float weight[4];
    tarn_mat4 inverse_bind[4];
};

struct tarn_mesh_morph {
    int32_t shade;   // shade table entry
    int32_t target;  // morph target
    float dx, dy, dz;
};

struct tarn_mesh {
    const uint8_t *data;  // borrowed
    uint64_t size;
    int32_t node_count;
    tarn_mesh_node nodes[TARN_MESH_NODES];
    tarn_mesh_object objects[TARN_MESH_NODES];  // by node index, kind-1 nodes only
    int32_t object_count;
    int32_t order[TARN_MESH_NODES];  // load order
    int32_t order_count;
    tarn_gte_matrix gte[TARN_MESH_NODES];       // posed rest matrices (scaled)
    tarn_gte_matrix gte_comp[TARN_MESH_NODES];  // rest composites without the scale
    int32_t gte_scale[TARN_MESH_NODES][3];      // accumulated scales
    float scale;
    tarn_mesh_import *imports;  // node count x 256: entry (node << 8) | slot
    tarn_mesh_shade *shades;
    int32_t shade_count, shade_capacity;
    uint8_t gltf;
    tarn_mesh_tri *tris;
    int32_t tri_count;
    tarn_mat4 *gltf_local;  // one per node
    int16_t *points;        // x, y, z triples
    int32_t point_first[TARN_MESH_NODES];
    int32_t point_count[TARN_MESH_NODES];
    tarn_mesh_blend *blends;
    int32_t blend_count;
    int32_t shadow_tri_count;
    int32_t shade_copy_count;
    int32_t morph_target_count;
    float morph_defaults[128];
    tarn_mesh_morph *morphs;
    int32_t morph_count;
};

// One face as stored. Four-corner faces give their UVs and both normal sets in corner order
// 3, 2, 1, 0 and their vertex numbers in stored order; absent parts read 0.
struct tarn_raw_face {
    uint8_t vert[4];
    uint8_t uv[4][2];
    uint16_t normal[4];
    uint16_t normal2[4];
    uint8_t textured, has_normal2, coloured;
    uint8_t r, g, b;
    uint16_t tex_word;
    uint8_t extra;
};

// What the caller of the face walk binds to texture words.
struct tarn_mesh_tex {
    uint8_t flags;  // bit 0: stage binding
    tarn_texture_id main;
    int32_t count;
    const tarn_texture_id *ids;
    const int16_t (*place)[2];  // one (u, v) per texture, subtracted from a face's UVs
    tarn_texture_id alt1, alt2;
};

// The record the walk hands over, rebuilt for every face.
struct tarn_mesh_face {
    int32_t node;
    int32_t slot_id;
    int32_t number;
    int32_t extra;  // 0 the face itself, 1 an additional pass
    int32_t corners;
    int32_t corner_node[4];
    float local[4][3];
    float world[4][3];
    uint32_t key[4];
    uint8_t textured;
    float u[4], v[4];
    int32_t tex_slot;
    int32_t tex_id;
    int32_t row;
    int32_t blend;        // -1 opaque
    int32_t colour_mode;  // 1 lit through the normals, 2 flat colour
    uint16_t normal[4];
    uint8_t r, g, b;
    uint8_t double_sided;
    uint8_t floor;
    int32_t gltf_normal[3];
    int8_t depth_corner[2];
};

typedef void (*tarn_mesh_face_fn)(const tarn_mesh_face *face, void *user);

int tarn_mesh_load(tarn_mesh *mesh, const uint8_t *data, size_t size);
int tarn_mesh_load_scaled(tarn_mesh *mesh, const uint8_t *data, size_t size, float scale);
void tarn_mesh_free(tarn_mesh *mesh);

int tarn_mesh_faces(const tarn_mesh *mesh, const tarn_mat4 *node_matrices, const tarn_mesh_tex *tex,
                    const uint8_t *hidden, tarn_mesh_face_fn callback, void *user);
int tarn_mesh_char_materials(const tarn_mesh *mesh);
int tarn_mesh_slot_faces(const tarn_mesh *mesh, int node, int slot_id, tarn_raw_face *out, int max);

void tarn_mesh_vert(const tarn_mesh *mesh, int node, int n, int16_t out[3]);
int tarn_mesh_resolve(const tarn_mesh *mesh, int node, int n, int *out_node, int *out_vertex);

int32_t tarn_mesh_shade_colour(const tarn_mesh *mesh, int n);
void tarn_mesh_shade_raw(const tarn_mesh *mesh, int n, int32_t out[3]);
int tarn_mesh_shade_node(const tarn_mesh *mesh, int n);
int tarn_mesh_shade_sqr(const tarn_mesh *mesh, int n);

tarn_mat4 tarn_mesh_world(const tarn_mesh *mesh, int node);
tarn_mat4 tarn_mesh_local(const tarn_mesh *mesh, int node);
tarn_mat4 build_root_s5(const tarn_mesh_node *transform, float scale);
int tarn_mesh_root_node(const tarn_mesh *mesh, int n);
int tarn_mesh_points(const tarn_mesh *mesh, int node, int16_t (*out)[4], int max);
void tarn_mesh_link_node(tarn_mesh_node *nodes, int n, int *last_root);

int tarn_mesh_pose_count(const tarn_mesh *mesh);
void tarn_mesh_blend_poses(const tarn_mesh *mesh, tarn_mat4 *matrices);
tarn_mat4 blend_matrix(const tarn_mesh *mesh, const tarn_mat4 *matrices, int i);
tarn_vec3 tarn_mesh_corner_point(const tarn_mesh *mesh, const tarn_mat4 *matrices, int slot, float x, float y,
                                 float z);

// Turns a node about its local x axis and recomputes its subtree's posed matrices into gte_out
// (128 entries), setting posed[n] = 1 for each. Not reentrant.
void tarn_mesh_gte_hinge_x(const tarn_mesh *mesh, int node, int32_t angle, tarn_gte_matrix *gte_out, uint8_t *posed);
int tarn_char_hidden_nodes(const tarn_mesh *mesh, const void *extra, uint8_t *flags);
