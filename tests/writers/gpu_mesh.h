// GPU-mesh face records as the scene would register them with the renderer front: a cube of 12
// triangles on two nodes and strips of quads with one node each, in the record's own layout.
#pragma once
#include <cstdint>
#include <vector>

#include "gfx/gfx.h"

namespace tw {

struct gpu_mesh {
    std::vector<tarn_mesh_rec> recs;
    std::vector<tarn_gfx_mesh_face> faces;
    int32_t nodes = 0;
};

// Writes one corner of a record: position and node, normal and lighting node, colour, texel.
void gpu_mesh_corner(tarn_mesh_rec *rec, int corner, int16_t x, int16_t y, int16_t z, int16_t node, int16_t light,
                     int16_t u, int16_t v);
// The face's own words: face node, palette row, corner count and flags.
void gpu_mesh_face_words(tarn_mesh_rec *rec, int16_t node, uint16_t palette_row, uint8_t corners, uint8_t flags);

// A cube of half-size `size` as 12 triangles: the bottom corners on node 0, the top on node 1,
// every face textured with `tex` over texels 0..15 (0: untextured).
gpu_mesh gpu_mesh_cube(int32_t tex, int16_t size);
// `nodes` quads in a row, quad k on node k for its corners, its lighting and the face.
gpu_mesh gpu_mesh_strip(int32_t nodes, int32_t tex);

}  // namespace tw
