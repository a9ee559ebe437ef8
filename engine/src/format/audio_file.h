// Audio files that do not come from the disc: 16-bit FLAC or 16-bit PCM WAVE, decoded whole into
// interleaved 16-bit stereo frames (a mono file gives each sample to both sides) with the file's
// rate, and played as music. The bytes are untrusted: every chunk size is checked against the
// file, and a refused file leaves the outputs untouched with nothing allocated.
#pragma once
#include <cstddef>
#include <cstdint>

struct tarn_music;

// 1 and the frames (caller frees with tarn_free; null for an empty file), their count and rate.
int tarn_audio_file_decode(const char *path, int16_t **out_frames, uint32_t *out_count, int32_t *out_rate);
int decode_audio(const uint8_t *bytes, size_t size, int16_t **out_frames, uint32_t *out_count, int32_t *out_rate);
// Decodes the file and plays it as the player's PCM track, resampled to 37800 Hz.
int tarn_music_play_file(tarn_music *player, const char *path);
