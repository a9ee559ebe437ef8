// The scene render's floor rules, shared with the GPU floor: which floor tiles are drawn and at
// what depth. The frame itself is tarn_scene_render (scene/scene.h).
#pragma once
#include <cstdint>

#include "util/vecmath.h"

struct tarn_stage;

// The depth of floor tile `tile` of the stage's floor under the view matrix: 1 with the depth in
// out, or 0 when the tile's reference point lies outside the depth range the floor is drawn in.
// Rows 1 and 2, 3 and 4 and so on share one reference point, so a row pair never splits in the
// painter's order. A floor without a sort value lies behind everything (65520).
int tarn_scene_floor_tile_depth(const tarn_stage *stage, const tarn_mat4 &view, int32_t tile, int32_t *out);
