// A stage's sky panorama: the definition read from the stage's panorama module, the band of six screen-space
// segments laid out from the camera's fixed-point view each frame, the points of a segment and the yaw window
// that hides one half. Drawing the quads on the band is the scene's business. Main thread.
#pragma once
#include <cstdint>

// A band layer's form: tall (0: the flat band), scroll divisor (not positive: 2) and scroll mask.
struct tarn_pano_form {
    int32_t tall, scroll_div, scroll_mask;
};

enum { TARN_PANO_LAYERS = 2, TARN_PANO_TEX = 8, TARN_PANO_SEGMENTS = 6 };

struct tarn_pano_def {
    int32_t layers;  // 0..2
    int32_t dist[TARN_PANO_LAYERS];
    tarn_pano_form form[TARN_PANO_LAYERS];
    int32_t tex[TARN_PANO_TEX];
    int32_t tex_count;
    uint8_t after_wall;
    uint8_t by_index;
    uint8_t yaw_window_on;
    int32_t yaw_window[3];  // step, offset, width
};

struct tarn_pano_segment {
    float x, y;            // screen position of the segment's base point
    float step_x, step_y;  // screen step along the band
    float up_x, up_y;      // screen step up the band
    int32_t scale;         // divisor of the up step (0: 256)
};

struct tarn_pano_band {
    tarn_pano_segment seg[TARN_PANO_SEGMENTS];
    int32_t first;  // index of segment 0 relative to the base: -4
    int32_t yaw;    // console angle units
};

// One quad of panorama content as the stage scripts publish it: corners in band cells (the band's
// segment steps in 256ths along and up), with fractions of a cell, a texture table entry (-1
// untextured) or corner colours.
struct tarn_pano_quad {
    int16_t bx[4], by[4];
    float x_frac;      // the first corner's fraction along the band: moves every corner
    float fx[4], fy[4];  // per corner fractions along and up the band
    int32_t tex;       // entry of the panorama texture table, -1 untextured
    int32_t row;       // palette row
    uint8_t u[4], v[4];
    uint8_t rgb[4][3];
    int16_t dy;
    uint8_t blend;
};

// Projects a view-space point to the screen.
typedef void (*tarn_pano_project_fn)(const int32_t point[3], float *screen_x, float *screen_y, void *user);

// Resets out to the defaults and reads the stage's panorama module; 1 when the stage has one.
int tarn_pano_def_for(const char *code, tarn_pano_def *out);

// Lays out the band of one layer. view is the 4.12 view rotation, translation the view translation, form_word
// the tall in its low 32 bits and the scroll divisor in its high 32 bits.
void tarn_pano_band_build(const int16_t view[3][3], const int32_t translation[3], int32_t distance, uint64_t form_word,
                          int32_t scroll_mask, tarn_pano_project_fn project, void *user, tarn_pano_band *band);

// The point of a segment a 256ths of a step along the band and b up it.
void tarn_pano_point(const tarn_pano_segment *segment, int32_t a, int32_t b, float *out_x, float *out_y);

// 1 when half (a segment index) shows under the definition's yaw window; always 1 without one.
int tarn_pano_half_visible(const tarn_pano_def *def, const tarn_pano_band *band, int32_t half);
