// The platform's audio output: one SDL audio device (signed 16-bit stereo at 44100 Hz, chunks of
// 1024 frames) whose callback runs the platform's mixer on SDL's audio thread, and every mixer
// operation the main thread needs, each taken under the device's lock. That lock is the only one
// between the two threads, and the music player's lock hook is bound to it. Every call accepts a
// null platform and then does nothing; without a device the plays do nothing and the other calls
// act on the mixer alone (nothing mixes then).
#pragma once
#include <cstdint>

struct tarn_platform;
struct tarn_music;

// Initialises the mixer and opens the device (part of finishing an open); 1 when a device plays.
int tarn_platform_audio_open(tarn_platform *platform);
// Closes the device (waiting for its callback) and frees the mixer's voice buffers.
void tarn_platform_audio_close(tarn_platform *platform);

// Plays copy the samples first, so the caller may free them at once. Volumes: 128 unity.
void tarn_platform_play(tarn_platform *platform, const int16_t *samples, uint32_t frames, uint32_t rate, int volume);
void tarn_platform_play_slot(tarn_platform *platform, int slot, const int16_t *samples, uint32_t frames,
                             uint32_t rate, int volume);
void tarn_platform_play_voice(tarn_platform *platform, int slot, const int16_t *samples, uint32_t frames,
                              uint32_t rate, int loop_start, int left, int right);
// Interleaved stereo frames.
void tarn_platform_play_stereo(tarn_platform *platform, int slot, const int16_t *samples, uint32_t frames,
                               uint32_t rate, int volume);
void tarn_platform_set_slot_volume(tarn_platform *platform, int slot, int left, int right);
void tarn_platform_stop_slot(tarn_platform *platform, int slot);
int tarn_platform_slot_playing(tarn_platform *platform, int slot);
// Stops every voice but the movie soundtrack's.
void tarn_platform_stop_voices(tarn_platform *platform);
// Duck (1) or pause (2) the sounds playing now, or end the hold (0).
void tarn_platform_set_audio_hold(tarn_platform *platform, int mode, int level);
// Attaches a music player (null detaches) and binds its lock hook to the device's lock.
void tarn_platform_set_music(tarn_platform *platform, tarn_music *music);
void tarn_platform_set_music_volume(tarn_platform *platform, int volume);
void tarn_platform_set_gains(tarn_platform *platform, int music, int effects);
void tarn_platform_set_hush(tarn_platform *platform, int on);
void tarn_platform_set_mono(tarn_platform *platform, int on);
void tarn_platform_set_audio_paused(tarn_platform *platform, int paused);

// The callback's work on `bytes` bytes of output: mixes chunks of at most 1024 frames into a
// buffer on the stack, copies them out and stamps the music position heard. Answers the number
// of chunks mixed.
int tarn_platform_audio_fill(tarn_platform *platform, uint8_t *out, int bytes);
