// Projections from the 3D world into the console's 512-wide drawing space with the depth values
// the renderer sorts by. The original kind repeats the console's geometry coprocessor bit for bit
// (4.12 integer matrices, its saturations, its reciprocal table and Newton-Raphson divide, offsets
// 256 and 128); the enhanced kinds use floats with the same screen mapping and a near plane; the
// perspective kinds are a true perspective view. A projection is a value record of operations, so
// callers never branch on the kind. The original's matrix cache is process-wide and unlocked: its
// `project` runs on one thread at a time; everything else keeps no state but the reciprocal table.
#pragma once
#include <cstdint>

#include "util/vecmath.h"

struct tarn_projected {
    float sx;  // screen x, x shift included
    float sy;
    int32_t otz;  // ordering-table depth
    int32_t sz;   // screen depth
    uint8_t behind;
    uint8_t flag_error;  // one of the console's saturations struck
    float view_depth;    // the near-clamped view depth (enhanced, perspective); 0 otherwise
};

// Three rows of (three coefficients, translation), each element x 4096.
struct tarn_projection_im {
    int32_t m[12];
};

// The perspective kinds' block, owned by the projection through `user`.
struct tarn_perspective {
    float fy, fx, near, cx, cy, depth_scale;
};

struct tarn_projection;
typedef void (*tarn_proj_project_fn)(const tarn_projection *p, const tarn_mat4 *m, tarn_projected *out, void *user,
                                     float x, float y, float z);
typedef void (*tarn_proj_matrix_fn)(const tarn_mat4 *m, tarn_projection_im *out);
typedef void (*tarn_proj_project_im_fn)(const tarn_projection *p, const tarn_projection_im *m, tarn_projected *out,
                                        void *user, float x, float y, float z);
typedef void (*tarn_proj_destroy_fn)(tarn_projection *p, void *user);
typedef void (*tarn_proj_to_view_fn)(const tarn_projection *p, const tarn_mat4 *m, tarn_vec3 *out, float x, float y,
                                     float z);
typedef void (*tarn_proj_project_view_fn)(const tarn_projection *p, tarn_projected *out, void *user, float x,
                                          float y, float z);

enum tarn_projection_kind : int32_t {
    TARN_PROJ_OTHER = 0,  // overlay and perspective
    TARN_PROJ_ORIGINAL = 1,
    TARN_PROJ_ENHANCED = 2,
};

struct tarn_projection {
    tarn_proj_project_fn project;
    tarn_proj_matrix_fn matrix;           // original only
    tarn_proj_project_im_fn project_im;   // original only
    tarn_proj_destroy_fn destroy;         // perspective only
    void *user;
    tarn_proj_to_view_fn to_view;            // enhanced only
    tarn_proj_project_view_fn project_view;  // enhanced only
    float near;
    int32_t x_shift;  // whole pixels added to every screen x
    int32_t h;        // projection distance; below 1 the kind's default
    int32_t kind;
};

tarn_projection tarn_projection_original(void);
tarn_projection tarn_projection_overlay(void);
// The enhanced kinds' operations come in a plain form and, on a processor with FMA instructions,
// a form built for them; both give the same bits. While tarn_projection_use_fma is 0 (1 by
// default) new enhanced projections take the plain form, so the two can be compared.
extern uint8_t tarn_projection_use_fma;
tarn_projection tarn_projection_enhanced(void);
tarn_projection tarn_projection_enhanced_overlay(void);
tarn_projection tarn_projection_perspective(int32_t width, int32_t height, float fov, float near);
tarn_projection tarn_projection_perspective_view(int32_t width, int32_t height, float fov, float near, float aspect);
void tarn_projection_destroy(tarn_projection *p);

int32_t tarn_projection_sz_im(const tarn_projection_im *m, float x, float y, float z);
int32_t tarn_projection_sz_view(const tarn_projection *p, float z);
// The console's unsigned divide of h by the low 16 bits of sz, 0..0x1ffff.
uint32_t tarn_gte_div(uint32_t h, uint32_t sz);
