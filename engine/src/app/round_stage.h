// The round staging's stage and dancers in their least form, where the battle's full round
// staging will grow: the stage archive sorted into a stage, its TIMs uploaded, the floor state,
// depth layers, shadows, lights and panorama handed to the scene; and a dancer's mesh, clips and
// textures from its archives. The setup owns what it loads (the stage, its textures, the panorama
// definition) and the archives stay open in the asset lookup while the stage is used. Main thread.
#pragma once

struct tarn_setup;
struct tarn_actor;

// Loads the stage of the given code from the setup's assets into setup->stage and points the
// scene at it: 1 when the stage and its mesh loaded, else 0 with the reason logged and nothing
// left loaded. A stage already loaded is released first.
int tarn_round_stage_load(tarn_setup *setup, const char *code);
// Releases the stage and its textures and clears the scene's references to them.
void tarn_round_stage_free(tarn_setup *setup);

// Loads dancer a (0 for side 1, 1 for side 2) of the given code and costume ('A' or 'B') into
// the scene: its mesh and clips from the side's mesh archive, its textures from the side's texture
// archive. 1 or 0.
int tarn_round_dancer_load(tarn_setup *setup, int a, const char *code, char costume);
void tarn_round_dancer_free(tarn_setup *setup, int a);
