// Stage meshes from GLB models: the model's scene becomes a mesh record with one mesh node per
// scene node (depth first, children in index order), rigid triangles that stay with their node
// and point lists for nodes named "points...". No rig, skinning or morphs. The model is only read;
// the mesh owns what it is given. Main thread (raises the mesh generation counter).
#pragma once
#include <cstddef>
#include <cstdint>

#include "format/gltf.h"
#include "model/mesh.h"

enum { TARN_GLTF_STAGE_NODES = 1024, TARN_GLTF_IMAGES = 64 };

// How a glTF material draws: its texture slot and texel factors from the caller's image arrays
// (64 entries or null; an image past them has no texture), colour factor, blend mode (-1 opaque,
// 0 for "BLEND") and double-sidedness. A material index outside the model draws untextured white.
struct tarn_gltf_look {
    int32_t slot;
    float width, height;
    float colour[3];
    int8_t blend;
    uint8_t double_sided;
};
tarn_gltf_look tarn_gltf_look_of(const tarn_gltf *model, int material, const int32_t *image_slots,
                                 const int32_t *image_widths, const int32_t *image_heights);

// The scene order (glTF node indices) into out: how many were written, at most min(max, 128).
int tarn_mesh_gltf_order(const tarn_gltf *model, int32_t *out, int max);
// 1 with the mesh built; 0 with the reason in err (the caller frees a partial mesh with
// tarn_mesh_free). The three image arrays (64 entries, or null) give each glTF image its texture
// slot, width and height; scale multiplies every position and translation.
int tarn_mesh_from_gltf(tarn_mesh *mesh, const tarn_gltf *model, const int32_t *image_slots,
                        const int32_t *image_widths, const int32_t *image_heights, char *err, size_t err_size,
                        float scale);
