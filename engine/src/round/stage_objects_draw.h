// Drawing the stage scripts' retained objects (round/stage_objects.h): one instance's sets of one
// phase become renderer polygons through the scene primitives, so they land in the painter's order
// or the depth buffer like the rest of the scene. Values that moved on the last ticks are drawn
// between their tick states by the binding's sub-tick fraction. Main thread, inside a frame.
#pragma once
#include <cstdint>

// Draws, in handle order, every set of the owner whose phase is `phase`: 2 for `late` sets, else 1
// for `after` sets and 0 for the rest. Nothing is drawn unless the binding names a staging record
// with a scene, a renderer and a view.
void tarn_objects_draw(int32_t owner, int32_t phase);
