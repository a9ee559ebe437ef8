// Stand-in for the Vulkan back end: it cannot be created, so the front never holds a handle and
// draws in software. The remaining operations answer as a back end that does nothing would.
#include "gfx/vk_backend.h"

#include <cstdio>

tarn_vk *tarn_vk_create(void *, char *error, size_t error_size) {
    if (error && error_size) snprintf(error, error_size, "vulkan: the Vulkan back end is not available");
    return nullptr;
}
void tarn_vk_destroy(tarn_vk *) {}

tarn_gpu_frame *tarn_vk_base(tarn_vk *) { return nullptr; }
void tarn_vk_set_ps1_colour(tarn_vk *, int) {}
void tarn_vk_set_dither(tarn_vk *, int) {}
void tarn_vk_resize(tarn_vk *, int32_t, int32_t) {}
void tarn_vk_texture(tarn_vk *, int32_t, const tarn_texture *) {}
int tarn_vk_texture_palette(tarn_vk *, int32_t, const tarn_texture *) { return 0; }
int tarn_vk_texture_read(tarn_vk *, int32_t, void *) { return 0; }
void tarn_vk_texture_rect(tarn_vk *, int32_t, const tarn_texture *, int32_t, int32_t, int32_t, int32_t) {}
void tarn_vk_atlas_clear(tarn_vk *) {}
int tarn_vk_mesh_capable(tarn_vk *) { return 0; }
void tarn_vk_mesh_records(tarn_vk *, const void *, int32_t, int32_t, int32_t) {}
void tarn_vk_mesh_frame(tarn_vk *, const uint32_t *, const uint32_t *, const uint32_t *, const float *, int) {}
int32_t tarn_vk_max_frame(tarn_vk *) { return 0; }
int tarn_vk_warm_begin(tarn_vk *) { return 0; }
int tarn_vk_warm_wait(tarn_vk *) { return 0; }
int tarn_vk_warm_done(tarn_vk *) { return 1; }
void tarn_vk_begin(tarn_vk *, uint32_t) {}
void tarn_vk_frame_used(tarn_vk *) {}
void tarn_vk_flat_bake(tarn_vk *, int32_t, int32_t, int32_t, int32_t) {}
void tarn_vk_flat_bake_later(tarn_vk *, int32_t, int32_t, int32_t, int32_t) {}
void tarn_vk_end(tarn_vk *) {}
void tarn_vk_frame_size(tarn_vk *, int32_t *width, int32_t *height) {
    if (width) *width = 0;
    if (height) *height = 0;
}
int tarn_vk_read(tarn_vk *, uint32_t *) { return 0; }
int tarn_vk_read_rect(tarn_vk *, int32_t, int32_t, int32_t, int32_t, uint32_t *) { return 0; }
void tarn_vk_release_readback(tarn_vk *) {}
