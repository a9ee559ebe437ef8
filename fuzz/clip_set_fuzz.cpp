// Loads arbitrary bytes as a clip set and samples every channel of every clip it keeps.
#include <cstddef>
#include <cstdint>

#include "model/anim.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static tarn_anim anim;
    tarn_anim_load(&anim, data, size);
    int32_t sum = 0;
    for (int i = 0; i < anim.clip_count; i++) {
        const tarn_clip &c = anim.clips[i];
        // Frames start one before the clip and stop at most one past its count, in strides that
        // grow with length: 20 frames give -1, 2, 5 and so on to 20.
        for (int f = -1; f <= c.frames + 1; f += 1 + c.frames / 8) {
            int32_t r[3];
            int16_t e[3];
            tarn_anim_root(&c, f, r);
            sum += r[0];
            for (int g = 0; g < c.group_count; g++) {
                tarn_anim_group_euler(&c, g, f, e);
                sum += e[2];
            }
            // The frame number doubles as the node number, and the mask turns -1 into 255.
            tarn_anim_node_euler(&c, f & 0xff, f, e);
        }
        sum += tarn_clip_wrapped(&c, 0, c.frames + 3);
    }
    tarn_anim_free(&anim);
    // The volatile store keeps the summed samples from being optimised away.
    volatile int32_t sink = sum;
    (void)sink;
    return 0;
}
