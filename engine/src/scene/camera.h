// Cameras: a record of operations that turns a frame's eye, target and roll into the view matrix
// of the frame. The original camera reproduces the console's fixed-point view (angles from the
// look direction, the library rotation, the roll, and the fixed horizontal stretch of the
// edition) when the console's look is in force, and a stretched look-at otherwise; the look-at
// camera is a plain float look-at. Parameters come from stage scripts too, so every float that
// becomes an integer is made finite and clamped first. Main thread.
#pragma once
#include <cstdint>

#include "util/gte_math.h"
#include "util/vecmath.h"

// Eye x, y, z; target x, y, z; roll in degrees. World units are the console's; the views put world
// +y at the top of the frame, so heights above the floor (y = 0) are positive.
struct tarn_camera_params {
    float eye[3];
    float target[3];
    float roll;
};

// The frame's view: its matrix, then the parameters it was built from.
struct tarn_frame_view {
    tarn_mat4 matrix;
    tarn_camera_params params;
};

struct tarn_camera;
typedef int (*tarn_camera_build_fn)(tarn_camera *camera, const tarn_camera_params *params, tarn_frame_view *view,
                                    void *user);
typedef void (*tarn_camera_forward_fn)(tarn_camera *camera, const tarn_camera_params *params, float direction[3]);
typedef void (*tarn_camera_destroy_fn)(tarn_camera *camera, void *user);

struct tarn_camera {
    tarn_camera_build_fn build;
    tarn_camera_forward_fn forward;
    tarn_camera_destroy_fn destroy;  // may be null
    void *user;
    uint8_t original;  // 1 while the console's integer projection is in force
};

tarn_camera tarn_camera_original(void);
tarn_camera tarn_camera_lookat(void);
void tarn_camera_destroy(tarn_camera *camera);
int tarn_camera_build(tarn_frame_view *view, tarn_camera *camera, const tarn_camera_params *params);
tarn_mat4 tarn_camera_view(const tarn_frame_view *view);

// The original camera's horizontal stretch and vertical zoom for the running edition.
float tarn_orig_x_stretch(void);
float tarn_orig_y_zoom(void);

// The console's view from integer eye and target and a roll in console angle units.
void tarn_camera_gte_view(const int32_t eye[3], const int32_t target[3], int32_t roll, tarn_gte_matrix *out);
