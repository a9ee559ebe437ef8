// GPU meshes: a mesh handed to the renderer once as face records that stay on the GPU, after
// which each frame sends only the nodes' matrices, lights, fog and hidden bytes and the faces'
// sort depths; the back end places, lights and clips the faces as the CPU emission would. This
// module decides when a mesh may go that way, keeps the cache of 16 GPU meshes (one entry per
// mesh, binding and draw within a frame), builds their records from the emission's face list and
// keeps the floor as one more GPU mesh. What the records cannot express stays on the CPU path,
// decided once per cached mesh until the renderer's meshes are dropped (another renderer, any
// mesh loaded or freed, or the renderer's own reset). Main thread.
#pragma once
#include <cstddef>
#include <cstdint>

#include "render/projection.h"
#include "model/lights.h"
#include "model/mesh.h"

struct tarn_gfx;
struct tarn_floor_tiles;

// Draws the mesh as a GPU mesh: 1 when it was handed to the renderer, 0 when the CPU path must
// draw it. The arguments are those of tarn_emit_mesh; fog holds one value per node or is null.
int tarn_gpu_mesh_emit(tarn_gfx *gfx, const tarn_mesh *mesh, const tarn_mat4 *node_matrices, const tarn_mesh_tex *tex,
                       const tarn_projection *projection, int view_depth, const tarn_light_set *lights,
                       const int16_t (*node_lights)[9], const int32_t *fog, int32_t stage_depth);

// The same with the mesh's face list given (count faces in the face walk's order), which the
// emission takes from its cache of face lists.
int tarn_gpu_mesh_emit_list(tarn_gfx *gfx, const tarn_mesh *mesh, const tarn_mesh_face *faces, int32_t count,
                            const tarn_mat4 *node_matrices, const tarn_mesh_tex *tex, const tarn_projection *projection,
                            int view_depth, const tarn_light_set *lights, const int16_t (*node_lights)[9],
                            const int32_t *fog, int32_t stage_depth);

// The depth of floor tile `tile` (1 and out set), or 0 when the tile is not to be drawn.
typedef int (*tarn_floor_depth_fn)(void *user, int tile, int32_t *out);

// The floor as one GPU mesh under the console projection: built once for a floor view and its
// texture, then fed each frame with the view, the floor colour and each tile's palette row (rows,
// when given, replace the tiles' own as tarn_floor_quad_at does) and depth. 1 when the renderer
// draws it, 0 when the CPU floor must be drawn.
int tarn_gpu_floor(tarn_gfx *gfx, const tarn_projection *projection, const tarn_mat4 *view,
                   const tarn_floor_tiles *floor, tarn_texture_id texture, const uint8_t *rows, size_t row_count,
                   int row_offset, const uint8_t colour[3], tarn_floor_depth_fn depth, void *user);

// For tests: the cached entries, those of them with a renderer mesh, and whether the floor has one.
int tarn_gpu_mesh_entries(void);
int tarn_gpu_mesh_handles(void);
int tarn_gpu_floor_handle(void);
