// The OpenGL back end as the renderer front calls it. Until the OpenGL back end is built this
// module is a stand-in: creation fails with "not available" and no handle ever exists, so every
// other operation is unreachable and answers the neutral value.
#pragma once
#include <cstddef>
#include <cstdint>

#include "format/texture.h"

struct tarn_gl;
struct tarn_gpu_frame;

tarn_gl *tarn_gl_create(void *(*getproc)(const char *), char *error, size_t error_size);
void tarn_gl_destroy(tarn_gl *gl);

tarn_gpu_frame *tarn_gl_base(tarn_gl *gl);
void tarn_gl_set_ps1_colour(tarn_gl *gl, int on);
void tarn_gl_set_dither(tarn_gl *gl, int on);
void tarn_gl_resize(tarn_gl *gl, int32_t width, int32_t height);
void tarn_gl_texture(tarn_gl *gl, int32_t id, const tarn_texture *texture);
int tarn_gl_texture_palette(tarn_gl *gl, int32_t id, const tarn_texture *texture);
int tarn_gl_texture_read(tarn_gl *gl, int32_t id, void *out);
int tarn_gl_texture_rect_texels(tarn_gl *gl, int32_t id, const tarn_texture *texture, int32_t x, int32_t y,
                                int32_t w, int32_t h);
void tarn_gl_texture_rect_upload(tarn_gl *gl, int32_t id, const tarn_texture *texture, int32_t x, int32_t y,
                                 int32_t w, int32_t h);
void tarn_gl_atlas_clear(tarn_gl *gl);
int tarn_gl_reads_textures(tarn_gl *gl);
int tarn_gl_mesh_capable(tarn_gl *gl);
// The pool's face records (all of them from 0); faces [first, first + count) changed.
void tarn_gl_mesh_records(tarn_gl *gl, const void *records, int32_t first, int32_t count, int32_t total);
// The frame's mesh uniform blocks: node rows, light rows, mesh rows and mesh floats; `original`
// is 1 when every mesh of the frame uses the console's integer transform.
void tarn_gl_mesh_frame(tarn_gl *gl, const uint32_t *nodes, const uint32_t *lights, const uint32_t *meshes,
                        const float *floats, int original);
int32_t tarn_gl_max_frame(tarn_gl *gl);
void tarn_gl_begin(tarn_gl *gl, uint32_t clear_rgb);
void tarn_gl_frame_used(tarn_gl *gl);
void tarn_gl_flat_bake(tarn_gl *gl, int later);
void tarn_gl_end(tarn_gl *gl);
int tarn_gl_read(tarn_gl *gl, uint32_t *pixels);
int tarn_gl_read_rect(tarn_gl *gl, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t *out);
void tarn_gl_release_readback(tarn_gl *gl);
