// Disc packing: an extracted disc tree becomes one pack file holding everything play needs. The
// game's archives are exploded entry by entry (TIM bytes, sound banks as text with their VAG or
// FLAC clips, raw bytes) with an index text each, BIN1 files and the boot executable are copied,
// movies are packed as MOV1 (CDS1 when packing quickly), songs as XAC song files, and the content
// tables the extraction writes are added last. Archives are worked on 32 at a time and movies 6 at
// a time on worker pools, but every entry is handed to the pack writer on the calling thread in a
// fixed order, so the pack's bytes do not depend on thread timing. A failing step is logged and
// packing goes on; the result says whether anything failed.
#pragma once
#include <cstddef>

struct tarn_assets;

enum {
    TARN_PACK_FLAC_SONGS = 1,  // every XA track as stereo FLAC besides the song files
    TARN_PACK_QUICK = 2,       // movies as CDS1, songs without the trained model
};

// Progress on the calling thread: phase 0 graphics and sounds, 1 movies, 2 songs, 3 finishing;
// done of total (1000) for the whole packing.
typedef void (*tarn_pack_progress)(void *user, int phase, int done, int total);
// The content extraction the packing runs into its scratch directory: 1 on success.
typedef int (*tarn_content_extract_fn)(tarn_assets *assets, const char *dir);

// 0 when the pack was written completely without any error, 1 when a step failed (a bad entry, a
// failed extraction), 2 when the pack file itself could not be written. After 1 or 2 a pack may
// exist at pack_path; the caller removes it.
int tarn_disc_pack(const char *tree, const char *pack_path, int options, tarn_pack_progress progress, void *user);
// The same, with the first failure in words a player can act on (the disc file and its damage)
// in why; empty on success.
int tarn_disc_pack_why(const char *tree, const char *pack_path, int options, tarn_pack_progress progress, void *user,
                       char *why, size_t why_size);
// The sound banks of the tree's archives, each converted as the packing converts it: found(user,
// why) for each archive whose bank the packing would refuse, with the packing's own words (the
// file, the entry and its damage); answers how many. Nothing is written.
int tarn_disc_check_banks(const char *tree, void (*found)(void *user, const char *why), void *user);
// Replaces the content extraction (null restores the import's own), for tests that inject one.
void tarn_disc_pack_set_extract(tarn_content_extract_fn extract);

// The names in a directory that do not begin with "." and, with a suffix, end with it (exact
// case), sorted by byte order; null with count 0 when the directory cannot be read.
char **tarn_disc_list_dir(const char *dir, const char *suffix, int *count_out);
void tarn_disc_free_names(char **names, int count);

// The archive directories in packing order, the file directories, and the boot files.
enum { TARN_DISC_DFS_DIRS = 18, TARN_DISC_FILE_DIRS = 3, TARN_DISC_ROOT_FILES = 3 };
extern const char *const tarn_disc_dfs_dirs[TARN_DISC_DFS_DIRS];
extern const char *const tarn_disc_file_dirs[TARN_DISC_FILE_DIRS];
extern const char *const tarn_disc_root_files[TARN_DISC_ROOT_FILES];
