// Stand-in for the OpenGL back end: it cannot be created, so the front never holds a handle and
// draws in software. The remaining operations answer as a back end that does nothing would.
#include "gfx/gl_backend.h"

#include <cstdio>

tarn_gl *tarn_gl_create(void *(*)(const char *), char *error, size_t error_size) {
    if (error && error_size) snprintf(error, error_size, "gl: the OpenGL back end is not available");
    return nullptr;
}
void tarn_gl_destroy(tarn_gl *) {}

tarn_gpu_frame *tarn_gl_base(tarn_gl *) { return nullptr; }
void tarn_gl_set_ps1_colour(tarn_gl *, int) {}
void tarn_gl_set_dither(tarn_gl *, int) {}
void tarn_gl_resize(tarn_gl *, int32_t, int32_t) {}
void tarn_gl_texture(tarn_gl *, int32_t, const tarn_texture *) {}
int tarn_gl_texture_palette(tarn_gl *, int32_t, const tarn_texture *) { return 0; }
int tarn_gl_texture_read(tarn_gl *, int32_t, void *) { return 0; }
int tarn_gl_texture_rect_texels(tarn_gl *, int32_t, const tarn_texture *, int32_t, int32_t, int32_t, int32_t) {
    return 0;
}
void tarn_gl_texture_rect_upload(tarn_gl *, int32_t, const tarn_texture *, int32_t, int32_t, int32_t, int32_t) {}
void tarn_gl_atlas_clear(tarn_gl *) {}
int tarn_gl_reads_textures(tarn_gl *) { return 0; }
int tarn_gl_mesh_capable(tarn_gl *) { return 0; }
void tarn_gl_mesh_records(tarn_gl *, const void *, int32_t, int32_t, int32_t) {}
void tarn_gl_mesh_frame(tarn_gl *, const uint32_t *, const uint32_t *, const uint32_t *, const float *, int) {}
int32_t tarn_gl_max_frame(tarn_gl *) { return 0; }
void tarn_gl_begin(tarn_gl *, uint32_t) {}
void tarn_gl_frame_used(tarn_gl *) {}
void tarn_gl_flat_bake(tarn_gl *, int) {}
void tarn_gl_end(tarn_gl *) {}
int tarn_gl_read(tarn_gl *, uint32_t *) { return 0; }
int tarn_gl_read_rect(tarn_gl *, int32_t, int32_t, int32_t, int32_t, uint32_t *) { return 0; }
void tarn_gl_release_readback(tarn_gl *) {}
