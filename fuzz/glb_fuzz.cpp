// Reads arbitrary bytes as a GLB model, samples every channel it keeps at a few times, and
// converts it as a dancer (rigid and smooth skinning) and as a stage mesh.
#include <initializer_list>

#include "format/gltf.h"
#include "model/gltf_dancer.h"
#include "model/gltf_mesh.h"
#include "util/core.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    tarn_gltf g;
    char err[300];
    if (!tarn_gltf_read(&g, data, size, err, sizeof err)) return 0;
    float out[256];
    for (int a = 0; a < g.anim_count; a++)
        for (int c = 0; c < g.anims[a].channel_count; c++) {
            const tarn_gltf_channel &ch = g.anims[a].channels[c];
            if (ch.components > 256) continue;
            for (float t : {-1.0f, 0.0f, 0.25f, 1.0f, 1e9f}) tarn_gltf_sample(&ch, out, t);
        }
    static tarn_mesh mesh;
    static tarn_anim anim;
    int32_t slots[64], sizes[64];
    for (int i = 0; i < 64; i++) slots[i] = i % 3 - 1, sizes[i] = 1 + i;
    tarn_gltf_dancer_opts o;
    tarn_gltf_dancer_opts_default(&o);
    o.image_slots = slots;
    o.image_widths = o.image_heights = sizes;
    for (uint8_t flags : {0, 1}) {
        o.flags = flags;
        if (tarn_dancer_from_gltf(&mesh, &anim, &g, &o, err, sizeof err)) {
            tarn_mesh_free(&mesh);
            tarn_anim_free(&anim);
        }
    }
    tarn_mesh_from_gltf(&mesh, &g, slots, sizes, sizes, err, sizeof err, 0.5f);
    tarn_mesh_free(&mesh);
    int32_t order[128];
    tarn_mesh_gltf_order(&g, order, 40);
    tarn_gltf_free(&g);
    return 0;
}
