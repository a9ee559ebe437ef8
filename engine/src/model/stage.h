// A loaded stage: the stage archive's entries sorted into images (with their places in their
// texture pages), the stage mesh and the camera paths, plus the floor state the battle staging
// fills at round start. The stage borrows the archive and the mesh and camera bytes it holds;
// the archive must stay open while the stage is used. Main thread.
#pragma once
#include <cstdint>

#include "model/cam_path.h"
#include "model/mesh.h"
#include "util/vecmath.h"

struct tarn_archive;
struct tarn_floor_tiles;

enum { TARN_STAGE_IMAGES = 32 };

struct tarn_stage_image {
    int32_t entry;
    uint8_t texels_per_unit;  // 4 for 4-bit images, 2 for 8-bit, 1 for 16-bit, 0 for raw TIMs
};

struct tarn_stage {
    tarn_archive *archive;
    const uint8_t *mesh_data;
    uint32_t mesh_size;
    tarn_mesh mesh;
    int32_t image_count;
    tarn_stage_image images[TARN_STAGE_IMAGES];
    tarn_texture_id textures[TARN_STAGE_IMAGES];  // filled by the caller after uploading
    int16_t place[TARN_STAGE_IMAGES][2];          // (u, v) within the texture page, in texels
    tarn_cam_set cams;
    uint8_t cam_found;
    const uint8_t *cam_source;  // the archive's entry, or cam_blob
    uint8_t *cam_blob;          // owned: a blob a custom stage installs
    uint32_t cam_size;
    int32_t floor_step, floor_half, floor_image;
    int32_t floor_row_offset;
    const uint8_t *floor_rows;  // per-tile palette rows in grid order (the staging's buffer), or null
    uint32_t floor_rows_size;   // the bytes floor_rows holds
    int32_t floor_across;
    const tarn_floor_tiles *floor;
    int32_t floor_image_index;  // -1 when none
    int32_t floor_sort;         // -1 when the stage has none
    int32_t disc_tim_count;
    tarn_mat4 *node_anim;  // owned: frames x nodes matrices, frame-major
    int32_t node_anim_frames, node_anim_nodes, node_anim_rate;
    float node_anim_duration;  // seconds
};

int tarn_stage_load(tarn_stage *stage, tarn_archive *archive);
void tarn_stage_free(tarn_stage *stage);
void tarn_stage_face_texmap(const tarn_stage *stage, tarn_mesh_tex *out);
int tarn_stage_floor_params(const char *code, int32_t *step, int32_t *half_size, int32_t *image, int32_t *row_offset);
