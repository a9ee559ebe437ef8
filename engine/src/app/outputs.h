// The files and processes the shell makes itself: screenshots (PNG), WAVE files, the two disc
// tools that write a movie's frames or soundtrack and a song, and the restart of the program as a
// new process. Every file is written under a temporary name and renamed over the target only when
// every byte and the close succeeded, so a failed or interrupted write leaves no half file.
#pragma once
#include <cstdint>

struct tarn_app;

// Pixels are 32-bit words, red in bits 16..23, green 8..15, blue 0..7 (the top byte is ignored
// and the file is opaque). 1 when the file was written whole, else 0.
int write_png(const char *path, const uint32_t *pixels, int width, int height);
// A 16-bit stereo PCM WAVE file of `frames` interleaved frames; 1 when written whole, else 0.
int write_wav(const char *path, const int16_t *samples, uint32_t frames, uint32_t rate);
// Starts the program again from the executable's directory, with one optional argument, as a new
// process that is not waited for; 1 when it started.
int relaunch(const char *argv0, const char *argument);
// The path of the program the restart starts: the executable's directory and argv[0]'s last
// component ("tarn_a_wimble" without one).
void relaunch_path(const char *argv0, char *out, int size);

// --fmv NAME (with --audio-wav, --shot, --frames): the exit status.
int tarn_fmv_tool(tarn_app *app, const char *disc);
// --music-wav FILE: the exit status.
int tarn_music_wav_tool(tarn_app *app, const char *disc);
