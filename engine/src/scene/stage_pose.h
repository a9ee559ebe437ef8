// Stage node posing: every stage node's view matrix for one frame, from its rest world (or the
// stage behaviours' world table), the node pose overrides that stage scripts wrote into the scene,
// the hidden nodes, smooth motion of nodes that move on game ticks, and the per-node light matrices
// of a lit stage. Main thread only: the smooth-motion records are statics kept between frames.
#pragma once
#include <cstdint>

#include "scene/scene.h"

struct tarn_stage_pose {
    int32_t node_count;             // min(stage mesh nodes, 128)
    tarn_mat4 view[TARN_MESH_NODES];  // node view matrices
    uint8_t hidden[TARN_MESH_NODES];
    const uint8_t *hide;            // hidden when any node is hidden, else null: for the emission
    tarn_mat4 posed[TARN_MESH_NODES];  // worlds that this frame's overrides fixed
    uint8_t posed_on[TARN_MESH_NODES];
    uint8_t lit;                    // light matrices filled
    int16_t light[TARN_MESH_NODES][9];
};

// Poses the scene's stage mesh into out: 1, or 0 (out's node count 0) when there is no stage.
int tarn_stage_pose_nodes(const tarn_scene *scene, tarn_stage_pose *out);
// Forgets the smooth-motion records (a new stage also does).
void tarn_stage_pose_forget(void);
