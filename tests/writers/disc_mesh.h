// A writer of the disc's mesh files: node headers, then the node blocks in the order a reader
// takes them (the root chain from node 0, each node's next sibling before its first child), each
// block a kind part and a 40-byte transform. Face records are written in their stored layout from
// the slot table as this project documents it, independently of the engine's reader.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "writers/bytes_out.h"

namespace tw {

using s16x3 = std::array<int16_t, 3>;

// One face as the caller means it, corners in vertex order; the writer stores UVs and normals of
// four-corner faces in the reversed order the format keeps them in.
struct mesh_face {
    std::vector<uint8_t> verts;            // 3 or 4 vertex numbers (0 for slots without corners)
    std::vector<std::array<uint8_t, 2>> uv;  // per corner, textured slots
    std::vector<uint16_t> normals;         // per corner (flat slots: the first is used)
    std::vector<uint16_t> normals2;        // slots 8 and 9
    uint8_t r = 0, g = 0, b = 0;           // coloured slots
    uint16_t tex = 0;                      // textured slots
    uint8_t extra = 0;                     // slots 21..23
};

struct mesh_group {
    uint32_t tag = 0x808080;
    std::vector<s16x3> normals;
};

struct mesh_object {
    std::vector<s16x3> verts;
    std::vector<mesh_group> plain, tagged;
    std::vector<uint32_t> exports;  // (id << 16) | local vertex
    std::vector<uint32_t> imports;  // (local slot << 16) | id
    std::vector<mesh_face> slots[24];
};

struct mesh_node {
    int32_t parent = -1, sibling = -1, child = -1, next_root = -1;
    uint32_t kind = 0;
    mesh_object object;                        // kind 1
    int32_t reference = 0;                     // kind 2
    std::vector<std::array<int16_t, 4>> points;  // kind 3
    uint32_t shadow_verts = 0;                 // kind 4
    uint16_t shadow_tris = 0, shadow_quads = 0;
    s16x3 rot = {0, 0, 0};
    std::array<int32_t, 3> scale = {4096, 4096, 4096};
    std::array<int32_t, 3> trans = {0, 0, 0};
};

// A face of the given corners, normals, UVs and texture word.
mesh_face face(std::vector<uint8_t> verts, std::vector<uint16_t> normals = {},
               std::vector<std::array<uint8_t, 2>> uv = {}, uint16_t tex = 0);
// A coloured face.
mesh_face colour_face(std::vector<uint8_t> verts, uint8_t r, uint8_t g, uint8_t b, uint8_t extra = 0);

// The record size of a slot 0..23.
int mesh_slot_size(int slot);
// One face record of a slot.
bytes mesh_face_record(int slot, const mesh_face &face);
// The whole file. `count_word` replaces the node count word when not negative.
bytes disc_mesh(const std::vector<mesh_node> &nodes, int64_t count_word = -1);

// A small mesh using every node kind: a root object with plain and tagged groups, textured,
// coloured and doubled slots and an export; a child object that imports it; an instance; a point
// list; a shadow piece; an empty node.
std::vector<mesh_node> disc_mesh_sample_nodes();
bytes disc_mesh_sample();

}  // namespace tw
