// Mods: folders, or ".zip" files holding a folder's contents, under the mods root, each with a
// "mod.bdat" at its top. At most 16 enabled mods are kept, searched highest order first; an engine
// file that a mod holds wins over the engine's own, and a mod's "textures/" replace the archive
// textures of the same size. A ".zip" mod is unpacked once into the data directory beside a stamp
// of the archive's size and time, and again only when either changes. A mod's files are only ever
// read (as data, or as Lua text by the script states); nothing of a mod runs as native code. Main
// thread only.
#pragma once
#include <cstddef>
#include <cstdint>

struct tarn_texture;

enum { TARN_MODS_MAX = 16, TARN_MOD_CREDITS = 24 };

struct tarn_mod_credit {
    char what[64];
    char who[96];
    char license[48];
};

struct tarn_mod {
    char dir[1024];  // where its files are read (a ".zip" mod's unpacked folder)
    char name[64];
    int64_t order;
    char version[24];
    char author[96];
    char license[48];
    char url[160];
    tarn_mod_credit credits[TARN_MOD_CREDITS];
    int32_t credit_count;
};

// The number of enabled mods, scanning the mods root on the first call after a reset.
int tarn_modfiles_count(void);
const char *tarn_modfiles_dir(int i);
const char *tarn_modfiles_name(int i);
const tarn_mod *tarn_modfiles_info(int i);
// The author of the first mod that holds the relative path; "" when none does.
const char *tarn_modfiles_author_of(const char *path);
void tarn_modfiles_reset(void);
// TARN_MODS when set and not empty, else "mods" in the configuration directory.
const char *tarn_modfiles_root(void);
// The full path of an engine file: in the first mod that holds it, else in the engine scripts.
void tarn_engine_file(const char *relative, char *path, size_t size);
// Removes the folder's old tree and writes every file of the ".zip" into it; 1 on success, else 0
// with the reason in error.
int tarn_modfiles_unpack(const char *zip, const char *folder, char *error, size_t error_size);
// Hands the texture hook to the asset lookup when any mod is present, else removes it.
void tarn_modfiles_install(void);
// Paths named inside a mod (sound files, models, images, stage data, meshes) are folded before
// they are looked at: joined to base (a folder under the mod's top, "" for the top itself), "."
// parts dropped and ".." removing the part before it but never climbing above the top. 1 with the
// folded path relative to the top; 0 for an absolute name, more than 64 parts or more than 299
// characters.
int tarn_mod_fold(const char *base, const char *name, char *out, size_t size);
// 1 when root/relative is a regular file whose real path (every link resolved) lies inside root's
// real path, so that no link can lead a mod's file name out of the mod.
int tarn_mod_file_inside(const char *root, const char *relative);

// Called for each file of a mod's folder with its path relative to the folder; too_long is 1 for a
// path of more than 299 characters, and TARN_MOD_LINK_OUT for a link whose target lies outside the
// folder; neither is read. Nonzero to go on.
enum { TARN_MOD_LINK_OUT = 2 };
typedef int (*tarn_mod_file_fn)(void *user, const char *relative, int too_long);
// Walks the folder's regular files, each folder's entries in byte order of their names and a
// sub-folder's files where its name falls: names beginning with "." are skipped, sub-folders are
// not entered through links, a link to a file is listed only when it stays inside the folder (one
// that leads out is named with TARN_MOD_LINK_OUT), and
// anything but files and folders (pipes, devices) is passed over. 0 when the callback stopped the
// walk, else 1.
int tarn_mod_walk(const char *folder, tarn_mod_file_fn fn, void *user);
