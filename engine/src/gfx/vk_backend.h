// The Vulkan back end as the renderer front calls it. Until the Vulkan back end is built this
// module is a stand-in: creation fails with "not available" and no handle ever exists, so every
// other operation is unreachable and answers the neutral value.
#pragma once
#include <cstddef>
#include <cstdint>

#include "format/texture.h"

struct tarn_vk;
struct tarn_gpu_frame;

tarn_vk *tarn_vk_create(void *loader, char *error, size_t error_size);
void tarn_vk_destroy(tarn_vk *vk);

tarn_gpu_frame *tarn_vk_base(tarn_vk *vk);
void tarn_vk_set_ps1_colour(tarn_vk *vk, int on);
void tarn_vk_set_dither(tarn_vk *vk, int on);
void tarn_vk_resize(tarn_vk *vk, int32_t width, int32_t height);
void tarn_vk_texture(tarn_vk *vk, int32_t id, const tarn_texture *texture);
int tarn_vk_texture_palette(tarn_vk *vk, int32_t id, const tarn_texture *texture);
int tarn_vk_texture_read(tarn_vk *vk, int32_t id, void *out);
void tarn_vk_texture_rect(tarn_vk *vk, int32_t id, const tarn_texture *texture, int32_t x, int32_t y, int32_t w,
                          int32_t h);
void tarn_vk_atlas_clear(tarn_vk *vk);
int tarn_vk_mesh_capable(tarn_vk *vk);
// With no records and zero counts: forget every mesh record.
void tarn_vk_mesh_records(tarn_vk *vk, const void *records, int32_t first, int32_t count, int32_t total);
// The frame's mesh uniform blocks, as tarn_gl_mesh_frame.
void tarn_vk_mesh_frame(tarn_vk *vk, const uint32_t *nodes, const uint32_t *lights, const uint32_t *meshes,
                        const float *floats, int original);
int32_t tarn_vk_max_frame(tarn_vk *vk);
int tarn_vk_warm_begin(tarn_vk *vk);
int tarn_vk_warm_wait(tarn_vk *vk);
int tarn_vk_warm_done(tarn_vk *vk);
void tarn_vk_begin(tarn_vk *vk, uint32_t clear_rgb);
void tarn_vk_frame_used(tarn_vk *vk);
void tarn_vk_flat_bake(tarn_vk *vk, int32_t x, int32_t y, int32_t w, int32_t h);
void tarn_vk_flat_bake_later(tarn_vk *vk, int32_t x, int32_t y, int32_t w, int32_t h);
void tarn_vk_end(tarn_vk *vk);
void tarn_vk_frame_size(tarn_vk *vk, int32_t *width, int32_t *height);
int tarn_vk_read(tarn_vk *vk, uint32_t *pixels);
int tarn_vk_read_rect(tarn_vk *vk, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t *out);
void tarn_vk_release_readback(tarn_vk *vk);
