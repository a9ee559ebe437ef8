// The battle scene as the shell sets it up: its two projections (the main one and the overlay's)
// and the switches the settings drive. It holds no stage, dancers or camera yet, and drawing it
// draws nothing. Main thread.
#pragma once
#include <cstdint>

#include "app/projection.h"

struct tarn_gfx;

struct tarn_scene {
    tarn_projection projection;  // the main projection
    tarn_projection overlay;     // the overlay's
    uint8_t console_projection, console_overlay;  // the console's own projection in use
    uint8_t enhanced_texturing, lights, soft_light, depth_cue, gpu_meshes, measure_meshes;
    uint8_t view_switches[6];
    uint8_t free_camera;
    uint8_t lookat_camera;  // the look-at camera replaces the path camera
};

void tarn_scene_init(tarn_scene *scene);
void tarn_scene_free(tarn_scene *scene);
void tarn_scene_render(tarn_scene *scene, tarn_gfx *gfx);
