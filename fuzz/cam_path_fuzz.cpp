// Parses arbitrary bytes as a camera path blob and samples and plays every path it keeps.
#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "model/cam_path.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static tarn_cam_set set;
    tarn_cam_parse(&set, data, size);
    float eye[3], target[3], roll;
    for (int i = 0; i < set.path_count; i++) {
        for (float t : {-0.5f, 0.0f, 0.3f, 1.0f, 2.0f}) tarn_cam_sample(&set, i, t, eye, target, &roll);
        tarn_cam_playhead h;
        tarn_cam_playhead_start(&h, i);
        for (int s = 0; s < 16; s++) {
            tarn_cam_playhead_advance(&h, &set);
            tarn_cam_playhead_sample(&h, &set, eye, target, &roll);
        }
    }
    return 0;
}
