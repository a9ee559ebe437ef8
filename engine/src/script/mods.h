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
// The texture hook: 1 with a replacement of the archive texture's size from the first mod that
// has one that decodes.
int tarn_modfiles_texture(const char *archive, uint32_t entry, const tarn_texture *texture, tarn_texture *replacement);
