// The content extraction: once per disc, the game's boot executable, its stage overlays, the
// dancers' archives and the front-end overlays are turned into the content directory, the bdat
// tables the content loader reads. This is the driver: the file set, its order (the shared
// directory's "version.bdat" follows every table it vouches for), the three small files it writes
// itself and how a failure stops the extraction ("content: the extraction stopped at extract:%d",
// the number being the line of the failing check). Files are written in place and stay after a
// failure; a directory is complete only once its "version.bdat" exists. One extraction at a time
// (the steps share static records).
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "format/xa.h"

struct tarn_assets;
struct tarn_exe;

// 0 for a null dir; else the shared step into dir and, only when it succeeded, the language step
// into dir's language directory; the last result (1 complete, 0 stopped).
int tarn_content_extract(tarn_assets *assets, const char *dir);
int tarn_content_extract_shared(tarn_assets *assets, const char *dir);
int tarn_content_extract_language(tarn_assets *assets, const char *lang_dir);
// The executable's song table as {file, channel, seconds} for min(max, the edition's song count)
// songs; the count, or -1 when the executable does not hold the table.
int tarn_content_read_songs(const tarn_exe *view, tarn_xa_song *out, int max);

// What the extraction's writers share.
// Logs the stop message with the line of the failing check.
void tarn_extract_stop(int line);
// Closes the file; 1 when every write and the close succeeded.
int tarn_extract_close(FILE *file);
// 1 when the text can stand between bdat quotes: no double quote, no byte below 0x20.
int tarn_extract_quotable(const char *text);
// Writes a list file: the header text, then a row "%d %s" of id and code per code; 1 when it
// closed without error.
int tarn_extract_list(const char *path, const char *header, const char (*codes)[8], int count);
// A path of the executable (at most 31 characters) with every "\" turned into "/"; the length.
size_t tarn_extract_exe_path(const tarn_exe *view, uint32_t pointer_at, char out[32]);
