// The processes and disc tools the shell runs itself: the two tools that write a movie's frames or
// soundtrack and a song (through format/file_out.h, whole or not at all), and the restart of the
// program as a new process.
#pragma once
#include <cstdint>

struct tarn_app;

// Starts the program again from the executable's directory, with one optional argument, as a new
// process that is not waited for; 1 when it started.
int relaunch(const char *argv0, const char *argument);
// Starts the program again in this process (the same id and standard streams), with no argument,
// once the run has shut down; answers 1 only when that failed.
int restart_in_place(const char *argv0);
// The path of the program the restart starts: the executable's directory and argv[0]'s last
// component ("tarn_a_wimble" without one).
void relaunch_path(const char *argv0, char *out, int size);

// --fmv NAME (with --audio-wav, --shot, --frames): the exit status.
int tarn_fmv_tool(tarn_app *app, const char *disc);
// --music-wav FILE: the exit status.
int tarn_music_wav_tool(tarn_app *app, const char *disc);
