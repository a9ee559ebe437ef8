// The round staging's stage and dancers in their least form, where the battle's full round
// staging will grow: the stage archive sorted into a stage, its TIMs uploaded, the floor state,
// depth layers, shadows, lights and panorama handed to the scene; and a dancer's mesh, clips and
// textures from its archives. The setup owns what it loads (the stage, its textures, the panorama
// definition) and the archives stay open in the asset lookup while the stage is used. Main thread.
#pragma once

#include <cstdint>

struct tarn_setup;
struct tarn_actor;
struct tarn_sound_bank;
typedef int32_t tarn_texture_id;

// Frees a texture the staging made and zeroes its id; frees a bank the staging allocated and
// nulls the pointer. Both accept what is already empty.
void tarn_setup_drop_texture(tarn_setup *setup, tarn_texture_id *id);
void tarn_setup_drop_bank(tarn_sound_bank **bank);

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

// Unloads both dancer actors (kept archives, sheets, glTF textures, meshes, clips) and both
// companions, and sets the scene's actor count to 0.
void tarn_round_unload_dancers(tarn_setup *setup);
// Destroys the cue player and frees the stage bank and every dancer bank (the announcer stays).
void tarn_round_unload_sounds(tarn_setup *setup);
