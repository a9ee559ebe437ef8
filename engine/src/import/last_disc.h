// "last_disc" in the data directory: one line naming the game data the program last ran from (an
// extracted disc tree, a disc image or a pack), so that a later start without arguments reuses it.
#pragma once
#include <stddef.h>

// Reads the file's first line, up to its CR or LF or the file's end, into out: 1 when it holds a
// line, 0 (out "") when there is no file, the line is empty, holds a NUL byte, or does not fit in
// size bytes with its terminator (a path cut short names other data).
int tarn_last_disc_read(char *out, size_t size);
// Replaces the file with path and a newline, written beside it and renamed over it: 1 when
// written, 0 when the line does not fit or the file cannot be written.
int tarn_last_disc_write(const char *path);
