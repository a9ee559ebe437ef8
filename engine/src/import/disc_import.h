// The desktop import and what it stands on: recognising the edition of a disc image or tree,
// extracting an image into a temporary tree that remembers every file it wrote (and removing
// exactly those files again), the packs directory with one pack per edition named after its boot
// file, the summary of a pack that the disc window lists, and the import itself: identify, ask
// before an existing pack is made again, extract when needed, pack under ".part" and move the
// result into place. An existing pack is never touched before its replacement is complete.
#pragma once
#include <cstddef>
#include <cstdint>

struct tarn_discimg;

// A temporary extraction tree: its directory and the relative paths of the files written into it.
struct tarn_disc_tree {
    char path[1024];
    char **files;
    int count;
    int capacity;
};

// The edition (0 PAL, 1 NTSC-U, 2 Japanese) of an open image, or -1 when it is not the game's disc.
int tarn_disc_identify(tarn_discimg *image);
// Extracts the image's tree into dir, recording every file written when a tree is given; 1 on
// success.
int tarn_disc_extract(const char *image_path, const char *dir, tarn_disc_tree *tree);
// A directory to pack from what the user gave: a directory as it is (*tree_out null), or an
// image extracted into "<base>.tree" (*tree_out the tree to remove afterwards). Null on failure,
// also when "<base>.tree" exists already: a tree left behind is never reused.
const char *tarn_disc_resolve(const char *path, const char *base, tarn_disc_tree **tree_out);
// Removes the tree's recorded files and the directories that become empty, then frees it.
void tarn_disc_tree_remove(tarn_disc_tree *tree);
// The edition of a disc tree by the boot file it holds: 0, 1, 2, or 3 for none.
int tarn_disc_tree_region(const char *dir);

// The summary of one pack file.
struct tarn_pack_info {
    char path[1024];
    int32_t edition;          // 0 PAL, 1 NTSC-U, 2 Japanese by its boot file, 3 unknown
    int32_t content_version;  // -1 unknown
    uint8_t current;          // the content version is this program's
    int64_t size;
};

// TARN_PACKS_DIR (with a final "/") when set and not empty, else "packs/" of the data directory.
// One static buffer that every call rewrites.
const char *tarn_packs_dir(void);
// "<packs dir><boot file>.tarnpak" of the edition; the formatted length.
int tarn_pack_path_for(int edition, char *buf, size_t size);
// 1 when the file opened as a pack; else 0 with the path, edition 3 and version -1.
int tarn_pack_info_read(const char *path, tarn_pack_info *info);
// Up to max summaries of the packs directory's ".tarnpak" files, by edition then by name.
int tarn_packs_scan(tarn_pack_info *list, int max);

struct tarn_import_hooks {
    int (*on_replace)(void *user, const tarn_pack_info *info);  // nonzero: make the pack again
    void (*on_progress)(void *user, const char *text, int done, int total);
    void *user;
};

// Imports a disc image or tree: 0 imported and 1 the existing pack kept (pack_out holds the pack's
// path either way), 2 failed with an English sentence in error. After 0 error is empty, or holds a
// notice the player should read (a cooked image: the pack has no music and no movies).
int tarn_disc_import(const char *path, const tarn_import_hooks *hooks, char *pack_out, size_t pack_size, char *error,
                     size_t error_size);
