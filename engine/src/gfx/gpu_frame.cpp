// The GPU frame's operations in their least form: the table look-up is real, the hand-overs keep
// nothing until the frame builder that fills vertex streams and batches is linked in their place.
#include "gfx/gpu_frame.h"

tarn_gpu_tex *tarn_gpu_frame_tex(tarn_gpu_frame *frame, tarn_texture_id id) {
    if (!frame || !frame->textures || id < 1 || (uint32_t)id > frame->texture_count) return nullptr;
    return &frame->textures[id - 1];
}

void tarn_gpu_frame_poly(tarn_gpu_frame *, const tarn_poly *, tarn_gpu_tex *) {}
void tarn_gpu_frame_layer_poly(tarn_gpu_frame *, int32_t, const tarn_poly *, tarn_gpu_tex *) {}
void tarn_gpu_frame_rect(tarn_gpu_frame *, int32_t, int32_t, int32_t, int32_t, uint32_t) {}
void tarn_gpu_frame_flat_rect(tarn_gpu_frame *, int32_t, int32_t, int32_t, int32_t, uint32_t) {}
