/*
 * Makes floor and shadow geometry in memory. Constructing a grid fills its tables once, and
 * resizing it later changes just the view, whose pointers lead back into the grid itself. Shadows
 * take two steps: the node list reserves room for four vertices and two quads per piece, and once
 * the mesh is loaded the squares are written into that room.
 */
#include "writers/synth_floor.h"

#include <cstring>
#include <vector>

#include "writers/synth_dancer.h"

namespace tw {

floor_grid::floor_grid() {
    for (int t = 0; t < TARN_FLOOR_TILES; t++) {
        for (int k = 0; k < 8; k++) uv[t][k] = uint8_t(k * 8);
        values[t] = uint8_t(t % 7);
        extra[t] = 0;
    }
    set(32, 32, 40);
}

void floor_grid::set(int cols, int rows, int step) {
    // The origin must fit 16 bits: 32 columns of step 40 start at -640.
    view.x0 = int16_t(-cols * step / 2);
    view.z0 = int16_t(-rows * step / 2);
    view.step = int16_t(step);
    view.cols = uint8_t(cols);
    view.rows = uint8_t(rows);
    view.rgb[0] = 100, view.rgb[1] = 110, view.rgb[2] = 120;
    view.uv = uv;
    view.values = values;
    view.extra = extra;
}

bytes shadowed_body(int objects, int lit_faces) {
    std::vector<mesh_node> nodes = dancer_nodes(objects, 2);
    for (size_t k = size_t(objects); k < nodes.size(); k++) nodes[k].shadow_verts = 4, nodes[k].shadow_quads = 2;
    for (int k = 0; k < objects; k++) {
        std::vector<mesh_face> &lit = nodes[size_t(k)].object.slots[0];
        for (int f = 0; f < lit_faces; f++) lit.push_back(f % 2 ? face({0, 2, 3}, {0}) : face({0, 1, 2}, {0}));
    }
    return disc_mesh(nodes);
}

int square_shadows(const tarn_mesh *mesh, bytes &body, uint8_t *shadow_nodes, int max) {
    int pieces = 0;
    for (int i = 0; i < mesh->node_count && pieces < max; i++) {
        if (mesh->nodes[i].kind != 4) continue;
        uint8_t *blk = body.data() + mesh->nodes[i].data;
        const int16_t r = 60, m = -60, corner[4][2] = {{m, m}, {r, m}, {r, r}, {m, r}};
        for (int v = 0; v < 4; v++) {
            // Vertices start 76 bytes into the block, 8 bytes apart; x is at 0 and z at 4, and the
            // cleared rest leaves y zero.
            uint8_t *q = blk + 76 + 8 * v;
            memset(q, 0, 8);
            memcpy(q, &corner[v][0], 2);
            memcpy(q + 4, &corner[v][1], 2);
        }
        // Each quad in both turns, so the one facing the camera is drawn.
        const uint8_t prims[2][8] = {{3, 0, 1, 2}, {1, 0, 3, 2}};
        memcpy(blk + 76 + 32, prims, sizeof prims);
        shadow_nodes[pieces] = uint8_t(pieces);
        pieces++;
    }
    return pieces;
}

}  // namespace tw
