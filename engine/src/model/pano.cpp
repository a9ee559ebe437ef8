/*
 * Turns a stage module's parameters and the camera's view into the screen layout of a sky band.
 * For one layer the builder projects three points ahead of the camera, normalises their
 * differences into an along and an up direction, and spaces the segments from them with a scroll
 * taken from the yaw. The point and visibility functions read that result, so the band must be
 * built before them. Nothing is kept between calls.
 */
#include "model/pano.h"

#include <cmath>
#include <cstring>

#include "script/content.h"
#include "util/gte_math.h"

static const tarn_pano_form default_form = {0, 2, 511};

int tarn_pano_def_for(const char *code, tarn_pano_def *out) {
    if (!out) return 0;
    memset(out, 0, sizeof *out);
    out->dist[0] = 4;
    out->dist[1] = 3;
    out->form[0] = out->form[1] = default_form;
    if (!code || !tarn_stage_has_module(code, 0)) return 0;
    // A definition holds the distance and form of two layers only: a larger count is cut to 2.
    int32_t layers = tarn_stage_module_param(code, 0, "layers", 1);
    out->layers = layers < 0 ? 0 : layers > TARN_PANO_LAYERS ? TARN_PANO_LAYERS : layers;
    tarn_stage_module_params(code, 0, "dist", out->dist, TARN_PANO_LAYERS);
    int32_t tall[TARN_PANO_LAYERS];
    int n = tarn_stage_module_params(code, 0, "band", tall, TARN_PANO_LAYERS);
    // Only tall comes from the module: the divisor 2 and mask 511 of the default form stay, and
    // layers past the n values read keep tall 0.
    for (int i = 0; i < n; i++) out->form[i].tall = tall[i];
    out->tex_count = tarn_stage_module_params(code, 0, "tex", out->tex, TARN_PANO_TEX);
    out->after_wall = tarn_stage_module_param(code, 0, "after_wall", 0) != 0;
    out->by_index = tarn_stage_module_param(code, 0, "by_index", 0) != 0;
    int32_t window[12];
    if (tarn_stage_module_params(code, 0, "yaw_window", window, 12) == 3) {
        out->yaw_window_on = 1;
        memcpy(out->yaw_window, window, sizeof out->yaw_window);
    }
    return 1;
}

// The console's normalisation of a 2D vector to length 4096; the zero vector stays zero.
static void normal2(int32_t p, int32_t q, int32_t *op, int32_t *oq) {
    uint32_t n = uint32_t(int64_t(p) * p + int64_t(q) * q);
    if (n == 0) {
        *op = *oq = 0;
        return;
    }
    int k = __builtin_clz(n);
    int e = k & ~1;
    int shift = (30 - e) / 2;
    // The even shift e brings n into 64..255, so the root only halves the exponent, which shift
    // undoes. For (3, 4): n = 25, k = 27, e = 26, m = 100, f = 3276, shift = 2, giving (2457,
    // 3276).
    uint32_t m = k > 23 ? n << (e - 24) : n >> (24 - e);
    int64_t f = int64_t(std::floor(std::sqrt(64.0 / double(m)) * 4096.0));
    *op = int32_t((p * f) >> shift);
    *oq = int32_t((q * f) >> shift);
}

static void project_row(const int16_t view[3][3], const int32_t translation[3], int32_t x, int32_t y, int32_t z,
                        int32_t out[3]) {
    for (int r = 0; r < 3; r++) {
        int64_t sum = int64_t(view[r][0]) * x + int64_t(view[r][1]) * y + int64_t(view[r][2]) * z;
        out[r] = translation[r] + int32_t(sum >> 12);
    }
}

static void screen_floor(tarn_pano_project_fn project, void *user, const int32_t point[3], int32_t *x, int32_t *y) {
    float sx = 0, sy = 0;
    // Without a projector each point lands on (0, 0); the differences are then zero vectors and
    // the whole band collapses to one point.
    if (project) project(point, &sx, &sy, user);
    *x = int32_t(std::floor(sx));
    *y = int32_t(std::floor(sy));
}

void tarn_pano_band_build(const int16_t view[3][3], const int32_t translation[3], int32_t distance, uint64_t form_word,
                          int32_t scroll_mask, tarn_pano_project_fn project, void *user, tarn_pano_band *band) {
    int32_t tall = int32_t(uint32_t(form_word));
    int32_t div = int32_t(uint32_t(form_word >> 32));
    if (div <= 0) div = 2;
    int32_t yaw = -((tarn_ratan2(view[2][2], view[2][0]) + 0x600) & 0xFFF);
    band->yaw = yaw;
    band->first = -4;

    int32_t nx, nz;
    normal2(view[2][0], view[2][2], &nx, &nz);
    // The point lies level with y = 0 along the view's depth row. The products must fit 16 bits:
    // distance 4 gives up to 16384.
    int16_t fx = int16_t(nx * distance), fz = int16_t(nz * distance);

    int32_t p1[3], p2[3], p3[3];
    project_row(view, translation, fx, 0, fz, p1);
    project_row(view, translation, int16_t(fx + view[0][0]), 0, int16_t(fz + view[0][2]), p2);
    project_row(view, translation, fx, 4096, fz, p3);
    int32_t x1, y1, x2, y2, x3, y3;
    screen_floor(project, user, p1, &x1, &y1);
    screen_floor(project, user, p2, &x2, &y2);
    screen_floor(project, user, p3, &x3, &y3);
    int32_t dx, dy, ux, uy;
    normal2(int16_t(x2 - x1), int16_t(y2 - y1), &dx, &dy);
    normal2(int16_t(x3 - x1), int16_t(y3 - y1), &ux, &uy);

    int32_t up_x, up_y, scale;
    if (tall != 0) {
        // The factor 8/5 matches the 1/10 and 1/16 steps used across and down, so tall 256 gives
        // the flat band's size apart from rounding.
        up_x = int32_t(int64_t(8 * ux / 5) * tall / 4096);
        up_y = int32_t(int64_t(uy) * tall / 4096);
        scale = tall;
    } else {
        up_x = ux / 10;
        up_y = uy / 16;
        scale = 256;
    }
    int32_t step_x = dx / 10, step_y = dy / 16;
    // yaw is -4095..0, and the mask makes the scroll positive: yaw -1000 with divisor 2 gives -500
    // & 511 = 12. A w of 256 is one segment step, so mask 511 wraps after two.
    int32_t w = (yaw / div) & scroll_mask;
    int32_t bx = x1 + int32_t(int64_t(dx) * w / 2560) - ux / 64 + up_x;
    int32_t by = y1 + int32_t(int64_t(dy) * w / 4096) - uy / 64 + up_y;
    for (int i = 0; i < TARN_PANO_SEGMENTS; i++) {
        tarn_pano_segment &s = band->seg[i];
        s.x = float(int16_t(bx + (i - 4) * step_x));
        s.y = float(int16_t(by + (i - 4) * step_y));
        s.step_x = float(step_x);
        s.step_y = float(step_y);
        s.up_x = float(-up_x);
        s.up_y = float(-up_y);
        s.scale = scale;
    }
}

void tarn_pano_point(const tarn_pano_segment *segment, int32_t a, int32_t b, float *out_x, float *out_y) {
    int64_t s = segment->scale ? segment->scale : 256;
    // Each product is cut towards zero on its own: a step of 409 with a = 128 adds 204, not 204.5.
    int64_t x = int64_t(std::trunc(segment->step_x)) * a / 256 + int64_t(std::trunc(segment->up_x)) * b / s;
    int64_t y = int64_t(std::trunc(segment->step_y)) * a / 256 + int64_t(std::trunc(segment->up_y)) * b / s;
    *out_x = segment->x + float(x);
    *out_y = segment->y + float(y);
}

int tarn_pano_half_visible(const tarn_pano_def *def, const tarn_pano_band *band, int32_t half) {
    if (!def || !def->yaw_window_on) return 1;
    // Unsigned wrap turns a negative angle into a huge one, so a single comparison tests both ends
    // of the window.
    uint32_t at = uint32_t(band->yaw) + uint32_t(def->yaw_window[1]) - uint32_t(def->yaw_window[0]) * uint32_t(half);
    return at < uint32_t(def->yaw_window[2]) ? 1 : 0;
}
