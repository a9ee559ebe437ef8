// Drawing actors: the posed body through mesh emission with its lights, hidden nodes and hand
// swaps, its prop once or twice where the attack effect placed it, and its planar shadow: the
// shadow pieces flattened onto the floor along the shadow direction as dark subtractive polygons.
// Main thread.
#pragma once
#include "scene/scene.h"

struct tarn_gfx;

// Draws the body and props; nothing for an actor whose mesh has no nodes.
void tarn_emit_actor(tarn_gfx *gfx, const tarn_scene *scene, const tarn_actor *actor, const tarn_mat4 &placement,
                     const tarn_light_set *lights, const tarn_mat4 &view);
// Draws the planar shadow; (dx, 1, dz) is the shadow direction divided by its y component.
void tarn_emit_body_shadow(tarn_gfx *gfx, const tarn_scene *scene, const tarn_actor *actor,
                           const tarn_mat4 &placement, const tarn_mat4 &view, float dx, float dz);
// Poses a node chain of a prop mesh into out.
void tarn_prop_pose(const tarn_mesh *mesh, int node, const tarn_mat4 &parent, const float scale[3], tarn_mat4 *out,
                    int depth);
