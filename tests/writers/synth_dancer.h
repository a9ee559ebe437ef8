// Synthetic dancers and stage meshes built on the mesh and clip writers: a dancer of n object
// nodes in a binary tree (each a small box of four corners) with its rig links, optional kind-4
// shadow pieces, a clip set of many clips whose node groups turn every node, and stage meshes of
// four nodes carrying a chosen number of faces.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "writers/clip_set.h"
#include "writers/disc_mesh.h"

namespace tw {

// Node i > 0 hangs under (i - 1) / 2, 120 x size units from it along +y (upward in the battle's
// view, so node 0 is the feet). shadow_pieces adds that many kind-4 nodes under node 0 after the
// objects. Size 1 is a small model for the posing and drawing tests (each object two coloured
// faces); a larger size makes each object a closed box 100 x size tall that shows from every
// side: the figure the built-in camera cuts frame is size battle_dancer_size.
std::vector<mesh_node> dancer_nodes(int objects, int shadow_pieces = 0, int size = 1);
bytes dancer_mesh(int objects, int shadow_pieces = 0, int size = 1);
// Seven objects in three rows at this size stand (2 x 120 + 100) x 4 = 1360 model units tall:
// posed at a character scale near 96 (128 is one), some 1000 world units.
constexpr int battle_dancer_size = 4;
// The rig links of dancer_nodes: first child, next sibling, matrix source, rest source (-1 none).
std::vector<std::array<int8_t, 4>> dancer_rig(int objects, int shadow_pieces = 0);

// A clip set of `clips` clips over `groups` node groups (group g animates node group g); clip c
// turns group g about y by (c + 1) x (g + 1) x 4 units a frame, with root motion of 2 units a
// frame along x. The cues are added to every clip.
std::vector<clip_spec> dancer_clip_specs(int clips, int groups, const std::vector<clip_cue> &cues = {});
bytes dancer_clips(int clips, int groups, const std::vector<clip_cue> &cues = {});

// A stage of four object nodes (a root and three children side by side) with `faces` faces in all,
// as flat-shaded coloured triangles over a grid of corners.
std::vector<mesh_node> stage_nodes(int faces);
bytes stage_mesh(int faces);
// The same with a fifth object: a wall behind the dancers across the whole view of the built-in
// camera cuts (at the stage mesh's 0.375, 7500 world units wide, 3000 tall, 1800 behind the
// origin), so that a round's frame shows a stage rather than black.
std::vector<mesh_node> stage_set_nodes(int faces);
bytes stage_set_mesh(int faces);

}  // namespace tw
