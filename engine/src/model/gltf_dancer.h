// glTF dancers: a GLB model with a rig, meshes and animations turned into the two records every
// dancer has, a mesh whose nodes are the rig's joints and a clip set with one clip for each of the
// 84 clip slots, in the console's angle units. Also the naming of the clip slots shared by the
// content loader and the model checker. The model is only read; the mesh and clips own what they
// are given. Main thread (static scratch tables; raises the mesh generation counter).
#pragma once
#include <cstddef>
#include <cstdint>

#include "format/gltf.h"
#include "model/anim.h"
#include "model/mesh.h"
#include "util/vecmath.h"

enum { TARN_DANCER_SLOTS = 84, TARN_DANCER_IDLE_SLOT = 60, TARN_GLTF_JOINTS = 128 };

extern const char *const LABELS[TARN_DANCER_SLOTS];

struct tarn_gltf_dancer_opts {
    float scale;    // the dancer's unit; not above 0 means 1
    uint8_t flags;  // bit 0: smooth skinning
    // Indexed by glTF image, 64 entries each, or null: texture slot (-1 none), width, height.
    const int32_t *image_slots;
    const int32_t *image_widths;
    const int32_t *image_heights;
    int32_t presets[TARN_DANCER_SLOTS];  // the animation of each slot, -1 to let the names decide
};

// The default options: unit 1, rigid skinning, no textures, every slot left to the names.
void tarn_gltf_dancer_opts_default(tarn_gltf_dancer_opts *opts);

// The label of slot 0..83, null for any other value.
const char *tarn_dancer_clip_label(int slot);
// The slot a name denotes ("clip" and its number below 84, optionally followed by "_" and any
// text, or a label in any letter case), -1 for none.
int tarn_dancer_clip_slot(const char *name);
// Fills the empty (-1) entries of the 84 slots from the animations' names and the fallbacks.
void tarn_dancer_gltf_slots(const tarn_gltf *model, int32_t *slots);
// The rotation of a matrix's upper 3 x 3 as three unrounded angles in console units (x, y, z of
// Rz * Ry * Rx).
void tarn_euler_from_matrix(const tarn_mat4 &matrix, float out[3]);
// 1 with the mesh and clip set built (opts may be null); 0 with both released and the reason in err.
int tarn_dancer_from_gltf(tarn_mesh *mesh, tarn_anim *anim, const tarn_gltf *model, const tarn_gltf_dancer_opts *opts,
                          char *err, size_t err_size);
