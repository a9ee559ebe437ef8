// The OpenGL back end: draws the GPU frame that the front fills (gfx/gpu_frame.h) on a current
// OpenGL 3.3 core, OpenGL ES 3.0 or OpenGL ES 2.0 context, keeps console textures in a shared
// atlas of an index plane and a palette plane, presents the picture into the window and reads
// pixels back. GL is reached only through the entry points the loader given at creation finds.
// Every operation runs on the thread that owns the context and accepts a null back end.
#pragma once
#include <cstddef>
#include <cstdint>

#include "format/texture.h"

struct tarn_gl;
struct tarn_fx_glsl;
struct tarn_gpu_frame;

// Creation on the current context with a target of width x height (sizes below 2 become 1); on
// failure the first problem goes into `error` and the answer is null.
tarn_gl *tarn_gl_create(void *(*getproc)(const char *), int32_t width, int32_t height, char *error,
                        size_t error_size);
void tarn_gl_destroy(tarn_gl *gl);

tarn_gpu_frame *tarn_gl_base(tarn_gl *gl);
void tarn_gl_set_ps1_colour(tarn_gl *gl, int on);
void tarn_gl_set_dither(tarn_gl *gl, int on);
void tarn_gl_resize(tarn_gl *gl, int32_t width, int32_t height);
void tarn_gl_use_aux(tarn_gl *gl, int on);
int tarn_gl_is_es(const tarn_gl *gl);
int tarn_gl_is_es2(const tarn_gl *gl);
const char *tarn_gl_driver(const tarn_gl *gl);
const char *tarn_gl_name(const tarn_gl *gl);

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
int tarn_gl_frame_ordered(tarn_gl *gl);
void tarn_gl_flat_bake(tarn_gl *gl, int later);
void tarn_gl_end(tarn_gl *gl);
// Draws the rectangles that arrived after the end.
void tarn_gl_finish(tarn_gl *gl);

// Presentation into the window's framebuffer: the picture at (x, y, w, h) in window pixels from
// the top left (a size below 1 means the whole window), the flat and the screen layer on top.
void tarn_gl_present(tarn_gl *gl, int32_t window_w, int32_t window_h, int smooth, int32_t x, int32_t y, int32_t w,
                     int32_t h);
void tarn_gl_set_window_framebuffer(tarn_gl *gl, uint32_t framebuffer, uint32_t renderbuffer);
// A whole frame of 0xAARRGGBB words made elsewhere, shown by the next present.
void tarn_gl_upload_frame(tarn_gl *gl, const uint32_t *pixels, int32_t width, int32_t height);
// The whole target as 0xFFRRGGBB words, top row first; 0 when nothing was read.
int tarn_gl_read(tarn_gl *gl, uint32_t *pixels);
int tarn_gl_read_rect(tarn_gl *gl, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t *out);
void tarn_gl_release_readback(tarn_gl *gl);
void tarn_gl_take_stats(tarn_gl *gl, uint32_t *draw_calls, uint32_t *vertices);

// Shader effects (OpenGL 3.3 and ES 3.0). Each setter drops its kind's effect, then builds the
// request's (none: success with no effect); a failure leaves none and its reason in `error`.
int tarn_gl_set_effect(tarn_gl *gl, const tarn_fx_glsl *request, char *error, size_t error_size);
void tarn_gl_set_effect_params(tarn_gl *gl, const float *values, int32_t count);
int tarn_gl_set_screen_effect(tarn_gl *gl, const tarn_fx_glsl *request, char *error, size_t error_size);
void tarn_gl_set_screen_effect_params(tarn_gl *gl, const float *values, int32_t count);
void tarn_gl_set_time(tarn_gl *gl, float seconds);
// A scene effect's shade or post stage is on; a screen effect is on.
int tarn_gl_effect_on(const tarn_gl *gl);
int tarn_gl_screen_effect_on(const tarn_gl *gl);
