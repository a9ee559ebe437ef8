// Where the engine's files live: the user's configuration, data and state directories (XDG, then
// HOME), the program's own directory and the engine scripts and fonts beside it; paths built in
// them, directory chains, small files written whole and absolute paths. Every directory answer
// points into a process-wide 1024-byte buffer, is computed once and ends with "/" (or is the empty
// text when it would not fit, so that paths built on it fall into the working directory).
#pragma once
#include <cstddef>

const char *tarn_exe_dir(const char *argv0);
const char *tarn_config_dir(void);
const char *tarn_data_dir(void);
const char *tarn_state_dir(void);

// "%s%s" of the configuration directory and the name, in a static buffer that the next call of the
// same function overwrites.
const char *tarn_config_path(const char *name);
const char *tarn_default_settings_path(void);

// Creates the directory and every missing parent (mode 0755); 1 when it is a directory afterwards.
int tarn_make_dirs(const char *path);
// Writes the bytes as the whole file, in place; with make_parent its directory is made first.
int tarn_write_file(const char *path, const void *data, size_t length, int make_parent);
// The absolute form of the path; answers the length snprintf reports for it.
int tarn_absolute_path(const char *path, char *buf, size_t size);

// Finds the engine scripts and fonts directories beside the program and hands them on.
void tarn_engine_dirs_init(const char *argv0);
// The fonts directory the last tarn_engine_dirs_init found ("fonts" beside the program when it is a
// directory, else "fonts" in the data directory); "" before the first call.
const char *tarn_engine_fonts_dir(void);
void tarn_content_set_engine_scripts(const char *path);
// TARN_ENGINE_SCRIPTS when set and non-empty, else the recorded directory, else "scripts".
const char *tarn_content_engine_scripts(void);
// 1 when path (existing or not) lies in the engine scripts directory or below it, both followed
// through their links: the engine only ever reads that tree (an installed program may not write
// beside itself, and a build tree's "scripts" is a link into the checkout), so every writer of
// content, exports, mods and screenshots refuses such a path. 0 when the directory is unknown.
int tarn_in_engine_scripts(const char *path);
