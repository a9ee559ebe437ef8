// Applying custom stages to a round: over a disc stage a definition may bring a glTF mesh (its
// pictures appended to the stage's textures, its animation sampled into a node-animation table)
// and camera paths; a stage of its own is made from nothing but its definition: pictures, a mesh
// from Lua geometry or from glTF, camera paths and a sound bank of decoded files. Every failure
// leaves a round that can still be played. Also the sound-bank builder for custom sounds and the
// picture upload that glTF dancer bodies share. Main thread.
#pragma once
#include <cstddef>
#include <cstdint>

struct tarn_setup;
struct tarn_sound_bank;
typedef int32_t tarn_texture_id;

// Replaces the stage's camera paths with the definition's, then its mesh with the definition's
// glTF mesh: 1 when the mesh was applied, else 0 (the stage keeps what it had).
int tarn_setup_apply_custom_stage(tarn_setup *setup, const char *code);
// Builds a stage of its own into setup->stage: 1, else 0 with the setup's banner text set.
int tarn_setup_load_own_stage(tarn_setup *setup, const char *code);
// A bank of count clips decoded from 16-bit FLAC or PCM WAVE files, mixed to mono, with one cue
// each (the given id and volume); files that do not decode are logged under label and skipped.
void tarn_setup_sound_files(tarn_sound_bank *bank, const int32_t *cues, const char *const *paths,
                            const int32_t *volumes, int count, const char *label);
// Decodes a PNG or JPEG and registers it with the setup's renderer: its texture id and size, or 0.
tarn_texture_id tarn_setup_upload_image(tarn_setup *setup, const uint8_t *bytes, size_t size, int32_t *width,
                                        int32_t *height);
// 1 when a picture uri names a file inside the model's own folder: relative, without a scheme, a
// backslash or a ".." part. Any other uri could reach any file and is treated as unreadable.
int tarn_model_uri_inside(const char *uri);
