// glTF dancer bodies in a round: a custom dancer's GLB model loaded into its actor of the scene
// (pictures uploaded as textures, clip rows resolved to animations, the model converted into the
// actor's mesh and clips) and the textures released again when the actor is unloaded. Pictures
// named by a uri are read only from inside the model's own folder. Main thread.
#pragma once
#include <cstddef>
#include <cstdint>

#include "battle/battle.h"
#include "round/round_setup.h"
#include "scene/scene.h"
#include "script/dancers.h"

// 1 when the actor holds the converted dancer; 0 with "cannot read %s", the reader's or the
// conversion's text in err.
int tarn_setup_load_gltf_body(tarn_setup *setup, tarn_actor *actor, const tarn_character_def *character,
                              const char *path, char *err, size_t err_size);
// Frees the actor's body textures and sets their count to 0.
void tarn_setup_free_gltf_body(tarn_setup *setup, tarn_actor *actor);
