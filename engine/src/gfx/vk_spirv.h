// The Vulkan back end's SPIR-V modules, built from the shader texts when the program is built
// (tools/vk_spirv.sh): the scene vertex stage, the scene fragment stage in its eight variants,
// the full-screen stages of presentation and the GPU-mesh vertex stage.
#pragma once
#include <cstddef>
#include <cstdint>

struct tarn_vk_module {
    const uint32_t *words;
    size_t size;  // bytes
};

extern const tarn_vk_module tarn_vk_scene_vert;
// Index (direct << 2) | (ps1 << 1) | solid.
extern const tarn_vk_module tarn_vk_scene_frag[8];
extern const tarn_vk_module tarn_vk_blit_vert;
extern const tarn_vk_module tarn_vk_turn_vert;
extern const tarn_vk_module tarn_vk_turn_frag;
extern const tarn_vk_module tarn_vk_picture_frag;
// The GPU-mesh vertex stage: the shared mesh text's Vulkan form.
extern const tarn_vk_module tarn_vk_mesh_vert;
