// The scene's set-up: it owns its projections (a perspective one holds an allocation), which are
// freed with it.
#include "app/scene.h"

#include <cstring>

void tarn_scene_init(tarn_scene *scene) {
    if (!scene) return;
    memset(scene, 0, sizeof *scene);
    scene->projection = tarn_projection_original();
    scene->overlay = tarn_projection_overlay();
    scene->console_projection = scene->console_overlay = 1;
    scene->lights = 1;
    scene->depth_cue = 1;
}

void tarn_scene_free(tarn_scene *scene) {
    if (!scene) return;
    tarn_projection_destroy(&scene->projection);
    tarn_projection_destroy(&scene->overlay);
    memset(scene, 0, sizeof *scene);
}

void tarn_scene_render(tarn_scene *, tarn_gfx *) {}
