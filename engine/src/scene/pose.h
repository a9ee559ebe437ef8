// Actor posing: an actor's node matrices from a clip at a point in time, with its cues, blends,
// smoothing between ticks, spinners, rig and dangles. One thread at a time (static scratch).
#pragma once
#include <cstdint>

#include "scene/scene.h"

// Aims a dangle node along dir with side up and carries its rig subtree along.
void tarn_dangle_set(tarn_actor *actor, const tarn_mat4 &parent, const tarn_mat4 &node_matrix, int node,
                     tarn_vec3 dir, tarn_vec3 up);

void tarn_actor_apply_pose(tarn_actor *actor, int clip, int frame_a, int frame_b, int32_t weight, float t);
void tarn_actor_apply_clip(tarn_actor *actor, int clip, int frame);
// One console light matrix per node of the posed actor for a light set.
void tarn_actor_node_lights(const tarn_actor *actor, const tarn_light_set *lights, int16_t (*out)[9]);

