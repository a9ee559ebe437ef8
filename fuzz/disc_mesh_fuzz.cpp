// Loads arbitrary bytes as a disc mesh and, when they load, walks every face under both kinds of
// binding, hinges every node, and reads every slot, point list and hidden-node set.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "model/mesh.h"

static void count_face(const tarn_mesh_face *f, void *user) { *(float *)user += f->world[0][0] + f->u[3]; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static tarn_mesh mesh;
    if (tarn_mesh_load(&mesh, data, size)) {
        std::vector<tarn_mat4> mats(size_t(tarn_mesh_pose_count(&mesh)), mat_identity());
        float sum = 0;
        tarn_mesh_faces(&mesh, mats.data(), nullptr, nullptr, count_face, &sum);
        tarn_texture_id ids[3] = {1, 2, 3};
        int16_t place[3][2] = {{1, 1}, {2, 2}, {3, 3}};
        tarn_mesh_tex st = {1, 0, 3, ids, place, 0, 0};
        tarn_mesh_faces(&mesh, nullptr, &st, nullptr, count_face, &sum);
        tarn_mesh_char_materials(&mesh);
        static tarn_gte_matrix out[TARN_MESH_NODES];
        uint8_t posed[TARN_MESH_NODES] = {}, hidden[TARN_MESH_NODES];
        tarn_char_hidden_nodes(&mesh, nullptr, hidden);
        tarn_raw_face faces[8];
        int16_t pts[8][4];
        for (int n = 0; n < mesh.node_count; n++) {
            tarn_mesh_gte_hinge_x(&mesh, n, 1024, out, posed);
            for (int s = 140; s <= 186; s += 2) tarn_mesh_slot_faces(&mesh, n, s, faces, 8);
            tarn_mesh_points(&mesh, n, pts, 8);
            int on, ov;
            for (int v = 0; v < 256; v += 17) tarn_mesh_resolve(&mesh, n, v, &on, &ov);
        }
        for (int i = 0; i < mesh.shade_count && i < 64; i++) tarn_mesh_shade_colour(&mesh, i);
    }
    tarn_mesh_free(&mesh);
    return 0;
}
