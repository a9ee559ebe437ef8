/*
 * Packs mesh faces into tarn_mesh_rec words for the tests. Both mesh makers zero a record, write
 * its corners, then its face words, and append one entry to recs and one to faces, so the two
 * lists stay parallel by index.
 */
#include "writers/gpu_mesh.h"

#include <cstring>

namespace tw {
namespace {

// The masks keep a negative lo from spilling into the upper half: pair(-1, 2) is 0x0002ffff.
uint32_t pair(int32_t lo, int32_t hi) { return ((uint32_t)lo & 0xffff) | ((uint32_t)hi & 0xffff) << 16; }

}  // namespace

// c runs from 0 to 3; a larger one would land in the next group of words. Corner 2 fills words 4,
// 5, 12, 13, 18 and 22.
void gpu_mesh_corner(tarn_mesh_rec *r, int c, int16_t x, int16_t y, int16_t z, int16_t node, int16_t light,
                     int16_t u, int16_t v) {
    r->w[2 * c] = pair(x, y);
    r->w[2 * c + 1] = pair(z, node);
    r->w[8 + 2 * c] = pair(0, -4096);
    r->w[8 + 2 * c + 1] = pair(0, light);
    r->w[16 + c] = 0x00808080u;  // grey, no squarings
    r->w[20 + c] = pair(u, v);
}

void gpu_mesh_face_words(tarn_mesh_rec *r, int16_t node, uint16_t row, uint8_t corners, uint8_t flags) {
    r->w[28] = pair(node, row);
    r->w[29] = (uint32_t)corners | (uint32_t)flags << 8;
}

gpu_mesh gpu_mesh_cube(int32_t tex, int16_t s) {
    // Corners 0..3 the bottom square, 4..7 the top one, both counter-clockwise seen from above.
    static const int8_t at[8][3] = {{-1, -1, -1}, {1, -1, -1}, {1, -1, 1}, {-1, -1, 1},
                                    {-1, 1, -1},  {1, 1, -1},  {1, 1, 1},  {-1, 1, 1}};
    static const uint8_t tris[12][3] = {{0, 1, 2}, {0, 2, 3}, {4, 6, 5}, {4, 7, 6}, {0, 4, 5}, {0, 5, 1},
                                        {1, 5, 6}, {1, 6, 2}, {2, 6, 7}, {2, 7, 3}, {3, 7, 4}, {3, 4, 0}};
    static const int16_t uv[3][2] = {{0, 0}, {15, 0}, {15, 15}};
    gpu_mesh m;
    m.nodes = 2;
    for (const auto &t : tris) {
        tarn_mesh_rec r;
        memset(&r, 0, sizeof r);
        for (int c = 0; c < 3; c++) {
            const int8_t *p = at[t[c]];
            // Side triangles have corners on both nodes, so they stretch when the nodes move
            // apart.
            int16_t node = t[c] >= 4 ? 1 : 0;
            gpu_mesh_corner(&r, c, (int16_t)(p[0] * s), (int16_t)(p[1] * s), (int16_t)(p[2] * s), node, node,
                            uv[c][0], uv[c][1]);
        }
        // Only the two top triangles start at a corner from 4 up, so the sides count as faces of
        // node 0.
        gpu_mesh_face_words(&r, t[0] >= 4 ? 1 : 0, 0, 3, tex ? 2 : 10);
        m.recs.push_back(r);
        m.faces.push_back({tex, 0, 3, 0, 0});
    }
    return m;
}

gpu_mesh gpu_mesh_strip(int32_t nodes, int32_t tex) {
    gpu_mesh m;
    m.nodes = nodes;
    for (int32_t k = 0; k < nodes; k++) {
        tarn_mesh_rec r;
        memset(&r, 0, sizeof r);
        // Quads are 16 wide at a step of 20, leaving gaps of 4. Coordinates fit 16 bits up to 1638
        // nodes.
        int16_t x = (int16_t)(k * 20), node = (int16_t)k;
        gpu_mesh_corner(&r, 0, x, 0, 0, node, node, 0, 0);
        gpu_mesh_corner(&r, 1, (int16_t)(x + 16), 0, 0, node, node, 15, 0);
        gpu_mesh_corner(&r, 2, (int16_t)(x + 16), 16, 0, node, node, 15, 15);
        gpu_mesh_corner(&r, 3, x, 16, 0, node, node, 0, 15);
        gpu_mesh_face_words(&r, node, 0, 4, 1);
        m.recs.push_back(r);
        m.faces.push_back({tex, 0, 4, 0, 0});
    }
    return m;
}

}  // namespace tw
