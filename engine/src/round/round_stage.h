// The staging's loading steps shared by its two source files: releasing the stage, the dancers
// and the round's sound banks, and the small release helpers. Loading a round and its fast reset
// are tarn_setup_load_round and tarn_setup_reset_round (round/round_setup.h). Main thread.
#pragma once
#include <cstdint>

struct tarn_setup;
struct tarn_sound_bank;
typedef int32_t tarn_texture_id;

// Frees a texture the staging made and zeroes its id; frees a bank the staging allocated and
// nulls the pointer. Both accept what is already empty.
void tarn_setup_drop_texture(tarn_setup *setup, tarn_texture_id *id);
void tarn_setup_drop_bank(tarn_sound_bank **bank);

// Unloads the stage (only while one is loaded): its animation, prop clips, panorama and composed
// textures, every stage texture and the kept archive, and clears the scene's references to it.
void tarn_round_stage_free(tarn_setup *setup);
// Unloads both dancer actors and both companions, and sets the scene's actor count to 0.
void tarn_round_unload_dancers(tarn_setup *setup);
// Destroys the cue player and frees the stage bank and every dancer bank (the announcer stays).
void tarn_round_unload_sounds(tarn_setup *setup);
