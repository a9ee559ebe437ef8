// Reads arbitrary bytes as a GLB model and samples every channel it keeps at a few times.
#include "format/gltf.h"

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
    tarn_gltf_free(&g);
    return 0;
}
