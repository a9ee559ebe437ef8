// The GPU mesh check (TARN_GPU_MESH_CHECK): while a round runs, every 250 ticks of its beat clock,
// the scene and the attacks are drawn with the meshes placed on the CPU and then on the GPU, and
// the log tells how many pixels differ and by how much. A value longer than one character also
// names where the two pictures go ("%s_cpu.png", "%s_gpu.png"), written once a run when more
// than one pixel in a thousand differs by more than 1. Main thread only.
#pragma once
#include <cstddef>
#include <cstdint>

struct tarn_app;

// Counts the pixels whose largest channel difference (red, green, blue; the top byte is not
// read) from the reference is above 1, above 12 and above 48.
void tarn_mesh_diff(const uint32_t *picture, const uint32_t *reference, size_t count, uint32_t out[3]);

// The check for this turn, when the variable asks for it and the beat clock has reached the next
// 250-tick mark. The frame it leaves is the GPU picture of the scene.
void mesh_check_turn(tarn_app *app);
