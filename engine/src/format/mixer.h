// The software mixer: 24 sample voices addressed by caller-chosen slots and one streamed music
// source, mixed into signed 16-bit interleaved stereo at the output rate in integer arithmetic.
// The record has no lock and allocates nothing: the audio callback mixes with the audio stream's
// lock held, and every other operation must be called under that same lock. The music volume,
// the two levels, hush and mono are atomics, so the platform may set them without the lock.
#pragma once
#include <atomic>
#include <cstdint>

struct tarn_music;

enum { TARN_MIXER_VOICES = 24, TARN_MIXER_MUSIC_BLOCK = 64 };
// The movie soundtrack's slot: full level whatever the effects level, kept by stop-all.
constexpr int32_t TARN_MIXER_MOVIE_SLOT = 256;

struct tarn_mixer_voice {
    int16_t *samples;  // owned while the voice holds it
    uint32_t frames;
    uint32_t rate;
    double position;   // read position in source frames
    double step;       // rate / output rate
    int32_t left_volume, right_volume;  // 128 unity
    int32_t loop_start;                 // -1 none
    int32_t slot;                       // -1 none
    uint8_t stereo;
    uint8_t active;
    int32_t age;
    uint8_t held;  // playing when the current hold began
};

struct tarn_mixer {
    uint32_t output_rate;
    tarn_mixer_voice voices[TARN_MIXER_VOICES];
    int32_t age_counter;
    tarn_music *music;  // not owned
    // Written by the platform with atomic stores, read once per mix.
    int32_t music_volume;   // 0..128
    int32_t music_level;    // percent
    int32_t effects_level;  // percent, every voice but the movie slot's
    uint8_t hush;
    uint8_t mono;
    int32_t hold_mode;   // 0 off, 1 duck, 2 pause
    int32_t hold_level;  // percent while ducking
    int16_t music_prev[2], music_next[2];
    double music_phase;
    int16_t music_buffer[TARN_MIXER_MUSIC_BLOCK * 2];
    uint32_t music_buffered, music_read_index;
};

void tarn_mixer_init(tarn_mixer *mixer, uint32_t rate);
void tarn_mixer_free(tarn_mixer *mixer);
// Starts a voice and hands back the buffer the chosen voice held (null when none), or `samples`
// itself when nothing was started; the caller frees what comes back.
int16_t *tarn_mixer_play(tarn_mixer *mixer, int slot, int16_t *samples, uint32_t frames, uint32_t rate, int stereo,
                         int loop_start, int left, int right);
void tarn_mixer_set_slot_volume(tarn_mixer *mixer, int slot, int left, int right);
void tarn_mixer_stop_slot(tarn_mixer *mixer, int slot);
// Stops every voice except the movie slot's.
void tarn_mixer_stop_voices(tarn_mixer *mixer);
// Active voices on the slot; -2 counts every active voice.
int tarn_mixer_active(const tarn_mixer *mixer, int slot);
void tarn_mixer_set_music(tarn_mixer *mixer, tarn_music *music);
void tarn_mixer_set_hold(tarn_mixer *mixer, int mode, int level);
void tarn_mixer_mix(tarn_mixer *mixer, int16_t *out, uint32_t frames);
