// Panorama drawing: the stage's horizon bands, drawn first in a frame behind everything. The band
// geometry comes from the stage's panorama definition laid out under the console's fixed-point
// view; the quads on it come from the stage scripts through the scene's panorama-content callback,
// fetched once per band layer and half key each frame. Layer L lies at depth 65534 - L, so layer 0
// is the furthest back. Main thread only: the quad buffer is static.
#pragma once
#include <cstdint>

#include "scene/scene.h"

struct tarn_gfx;

// 1: halves are walked first to last (the console walks them last to first, 0).
extern uint8_t tarn_scene_pano_halves_flip;
// 1 (the start): quads are emitted position by position across the halves; 0: half by half.
extern uint8_t tarn_scene_pano_interleave;

// Draws the panorama of the scene's definition with the given view matrix; nothing without a
// definition, layers or content callback. The caller decides whether a panorama is due this frame.
void tarn_scene_emit_panorama(const tarn_scene *scene, tarn_gfx *gfx, const tarn_mat4 &view);
