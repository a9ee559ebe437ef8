// The CPU-side description of one GPU frame that the attached back end draws. This is the least
// form the renderer front needs: the fields it reads and writes and the operations it hands
// polygons and rectangles to. The GPU frame builder replaces the operations with its own.
#pragma once
#include <cstdint>

#include "gfx/gfx.h"

// One texture's place in the back end's atlas.
struct tarn_gpu_tex {
    int32_t generation;
};

enum tarn_gpu_list : int32_t { TARN_GPU_LIST_FLAT = 0, TARN_GPU_LIST_SCREEN = 1 };

struct tarn_gpu_frame {
    int32_t depth_mode;  // 1..3, else 0
    uint8_t scene;       // the scene flag of the polygon being handed over
    int32_t screen_w, screen_h;
    int32_t flat_w, flat_h;
    tarn_gpu_tex *textures;  // entry id - 1 for 1 <= id <= texture_count
    uint32_t texture_count;
    uint8_t atlas_missed;  // a texture was not placed in the atlas this frame
    uint8_t atlas_roomy;   // the atlas holds freed space or may still grow
    int32_t tex_generation;
    int32_t texel_generation;
};

// The texture table's entry of an id, or null.
tarn_gpu_tex *tarn_gpu_frame_tex(tarn_gpu_frame *frame, tarn_texture_id id);

void tarn_gpu_frame_poly(tarn_gpu_frame *frame, const tarn_poly *p, tarn_gpu_tex *tex);
void tarn_gpu_frame_layer_poly(tarn_gpu_frame *frame, int32_t list, const tarn_poly *p, tarn_gpu_tex *tex);
void tarn_gpu_frame_rect(tarn_gpu_frame *frame, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t rgb);
void tarn_gpu_frame_flat_rect(tarn_gpu_frame *frame, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t rgb);
