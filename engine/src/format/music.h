// The music player: the one music source of the engine. It plays one of the game's songs from a
// song stream, or a 16-bit stereo PCM track, as 16-bit stereo frames at 37800 Hz through a
// 4-second ring that tarn_music_read refills on the caller's thread (the audio thread, through the
// mixer). Every operation that changes or reads the player from another thread brackets its work
// with the lock hook, which the platform binds to the audio stream's lock; tarn_music_read takes
// no lock of its own because the mixer calls it with that lock held. Streams and buffers that are
// replaced are freed after the hook is released, so no stream thread is joined under the lock.
#pragma once
#include <cstddef>
#include <cstdint>

#include "format/xa.h"

struct tarn_assets;
struct tarn_song_stream;
struct tarn_music;

// op 0 lock, 1 unlock, 2 the player is being destroyed.
typedef void (*tarn_music_hook)(void *user, tarn_music *player, int op);

constexpr uint32_t TARN_MUSIC_RATE = 37800;
constexpr uint32_t TARN_MUSIC_RING = 151200;  // 4 seconds
constexpr uint32_t TARN_MUSIC_SECTOR_FRAMES = 9450;
// The longest PCM track the player takes (15 minutes at 37800 Hz); longer tracks are cut there.
constexpr uint32_t TARN_MUSIC_MAX_FRAMES = 15u * 60u * TARN_MUSIC_RATE;

struct tarn_music {
    char data_dir[512];
    tarn_assets *assets;  // borrowed
    int16_t *pcm;         // stereo frames, owned
    uint32_t pcm_frames;
    uint32_t pcm_next;
    tarn_song_stream *current;  // owned
    int32_t current_song;
    int32_t prepared_song;
    tarn_song_stream *prepared;  // owned
    int32_t song;  // 0..39 a song, -1 nothing, -2 a PCM track
    uint8_t playing;
    int32_t channel;
    uint32_t next_sector;
    double position;  // seconds handed out by tarn_music_read
    tarn_xa_decoder xa;
    tarn_music_hook hook;
    void *hook_user;
    int16_t *ring;  // TARN_MUSIC_RING stereo frames
    uint32_t ring_avail;
    uint32_t ring_read;
    uint32_t ring_written;
    uint8_t ended;
    uint8_t looping;
    uint64_t loop_start, loop_end;
    uint32_t fade_frames;
    int16_t *fade;  // the fade_frames frames before loop_start
    uint32_t fade_have;
    uint64_t produced;
    uint8_t restart_set;
    uint32_t restart_sector;
    uint64_t restart_produced;
    tarn_xa_decoder restart_xa;
    uint8_t skipping;
    // One decoded sector, kept here rather than on the audio thread's small stack.
    int16_t *sector_frames;  // TARN_MUSIC_SECTOR_FRAMES stereo frames
};

tarn_music *tarn_music_create(const char *dir);
tarn_music *tarn_music_create_assets_disc(tarn_assets *assets, const char *dir);
void tarn_music_set_hook(tarn_music *player, tarn_music_hook hook, void *user);
void tarn_music_destroy(tarn_music *player);

// Opens song n ahead of its start; safe on another thread than the one that plays.
int tarn_music_prepare(tarn_music *player, int n);
int tarn_music_play(tarn_music *player, int n);
// Takes ownership of frames (freed in every case) and plays them, resampled to 37800 Hz.
int tarn_music_play_pcm(tarn_music *player, int16_t *frames, uint32_t count, int32_t rate);
void tarn_music_stop(tarn_music *player);
void tarn_music_set_loop(tarn_music *player, double start_s, double end_s, double fade_s);
void tarn_music_skip_to(tarn_music *player, double target_s);

// Frames written to out (stereo); called under the audio lock or inside the hook.
int tarn_music_read(tarn_music *player, int16_t *out, int frames);
int tarn_music_rate(void);

double tarn_music_position(tarn_music *player);
double tarn_music_duration(tarn_music *player);
int tarn_music_finished(tarn_music *player);
int tarn_music_is_raw(tarn_music *player);

// The PCM resampling tarn_music_play_pcm does: a new buffer of stereo frames at 37800 Hz (null
// for no frames) and its count, capped at TARN_MUSIC_MAX_FRAMES. 0 when allocation fails.
int tarn_music_resample(const int16_t *frames, uint32_t count, int32_t rate, int16_t **out, uint32_t *out_count);
