// The disc's XA songs as separate tracks: every channel of the five XA files is decoded whole and
// cut into tracks at its silences (more than one second), and each track of two seconds or more
// goes to a callback or, for the export, to a WAV file beside a manifest. A channel's first track
// takes the name of the song the song table places there; every other track is an extra. Runs on
// the caller's thread; each XA file is read whole and decoded once.
#pragma once
#include <cstdint>

// One track: interleaved 16-bit stereo frames, valid only during the call; rate is 37800.
typedef void (*tarn_xa_track_fn)(void *user, const char *name, const int16_t *samples, uint32_t frames,
                                 uint32_t rate);

// Makes "<dir>/music", writes "<dir>/music/manifest.txt" and one "<dir>/music/<name>.wav" per
// track: the number of tracks, or -1 when the directory cannot be made, the manifest cannot be
// opened, the first XA file is missing or an XA file cannot be read.
int tarn_audio_export_xa(const char *tree, const char *dir);
// The same cutting for any consumer: the number of tracks, or -1 as above.
int tarn_audio_for_each_xa_track(const char *tree, tarn_xa_track_fn callback, void *user);
// A 16-bit stereo WAVE file; 1 when every write and the close succeeded.
int tarn_wav_write(const char *path, const int16_t *samples, uint32_t frames, uint32_t rate);
