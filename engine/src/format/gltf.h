// The GLB reader: a glTF 2.0 binary container held whole in memory turned into a plain parsed
// model record. It accepts the subset mods bring (one JSON chunk, one buffer in the BIN chunk, no
// sparse accessors, triangles and points, pictures embedded or named beside the model) and the
// animation "extras" the dancer conversion reads. Every byte of the input is untrusted: each
// offset, count and index is checked before use, and a model that reads has parent links that
// form a forest (no cycles), so walks up the parents end. The record owns every array it holds;
// the input may be freed after the read. Matrices stay in glTF's column order here. No state of
// its own: any thread may read its own model.
#pragma once
#include <cstddef>
#include <cstdint>

enum { TARN_GLTF_SYNC = 16, TARN_GLTF_EVENTS = 32 };

struct tarn_gltf_node {
    char name[64];
    int32_t parent;  // -1 none
    int32_t mesh;    // -1 none
    int32_t skin;    // -1 none
    int32_t weight_count;
    float *weights;
    float matrix[16];  // column order, translation in 12, 13, 14
    float translation[3];
    float rotation[4];  // x, y, z, w
    float scale[3];
};

struct tarn_gltf_prim {
    int32_t vertex_count;
    float *positions;  // 3 per vertex
    float *texcoords;  // 2 per vertex, or null
    float *colours;    // 4 per vertex, or null
    float *normals;    // 3 per vertex, or null
    uint16_t *joints;  // 4 per vertex, or null
    float *weights;    // 4 per vertex, or null
    int32_t target_count;
    float **targets;  // one position array per target (3 per vertex), null where a target has none
    int32_t index_count;
    uint32_t *indices;
    int32_t material;  // -1 none
};

struct tarn_gltf_mesh {
    char name[64];
    int32_t prim_count;
    tarn_gltf_prim *prims;
    int32_t weight_count;
    float *weights;
};

struct tarn_gltf_image {
    char uri[256];  // kept only for an external file
    char mime[32];
    uint8_t *data;  // the encoded picture, or null
    size_t length;
};

struct tarn_gltf_material {
    char name[64];
    float colour[4];
    int32_t image;  // -1 none
    int32_t alpha_mode;  // 0 opaque, 1 mask, 2 blend
    uint8_t double_sided;
};

struct tarn_gltf_skin {
    char name[64];
    int32_t joint_count;  // at least 1
    int32_t *joints;
    float *inverse_bind;  // 16 per joint, column order
    int32_t skeleton;
};

enum { TARN_GLTF_TRANSLATION = 0, TARN_GLTF_ROTATION = 1, TARN_GLTF_SCALE = 2, TARN_GLTF_WEIGHTS = 3 };
enum { TARN_GLTF_LINEAR = 0, TARN_GLTF_STEP = 1, TARN_GLTF_CUBIC = 2 };

struct tarn_gltf_channel {
    int32_t node;
    int32_t path;
    int32_t interpolation;
    int32_t key_count;
    int32_t components;
    float *times;
    float *values;  // key count x components, three times that for a cubic spline
};

struct tarn_gltf_anim {
    char name[64];
    int32_t channel_count;
    tarn_gltf_channel *channels;
    float duration;
    int32_t frames, rate, phase, no_wrap, hold;  // -1 when absent
    int32_t sync_count;
    int16_t sync[TARN_GLTF_SYNC];
    int32_t event_count;
    int16_t events[TARN_GLTF_EVENTS][3];  // type, frame, arg
};

struct tarn_gltf {
    int32_t node_count, mesh_count, material_count, image_count, skin_count, anim_count;
    tarn_gltf_node *nodes;
    tarn_gltf_mesh *meshes;
    tarn_gltf_material *materials;
    tarn_gltf_image *images;
    tarn_gltf_skin *skins;
    tarn_gltf_anim *anims;
    int32_t root_count;
    int32_t *roots;  // -1 where an entry is not a number; not checked against the node count
};

// 1 with the model filled; 0 with the model empty and the first error text in err.
int tarn_gltf_read(tarn_gltf *model, const uint8_t *data, size_t size, char *err, size_t err_size);
void tarn_gltf_free(tarn_gltf *model);
// The channel's value at a time in seconds, as many floats as it has components per key.
void tarn_gltf_sample(const tarn_gltf_channel *channel, float *out, float time);
// translation x rotation (as given, not normalised) x scale, in column order; returns out.
float *tarn_gltf_trs_matrix(float *out, const float *translation, const float *rotation, const float *scale);
