// The asset lookup: the game's data by disc path, from a game-data directory (an extracted disc
// tree), from the engine's pack, or from both (the directory first). It keeps a 64-slot cache of
// whole files, holds the boot file apart from that cache, owns the open game archives (at most
// 192) and turns archive entries into textures, sound banks and raw bytes. Every disc path goes
// through the asset language's rewrite first. The lookup belongs to the main thread, except
// tarn_assets_prefetch, which touches only the directory and the pack's own locked prefetch list.
#pragma once
#include <cstddef>
#include <cstdint>

#include "format/sound.h"
#include "format/texture.h"

struct tarn_pack;
struct tarn_assets;
struct tarn_archive;

enum { TARN_ASSETS_CACHE = 64, TARN_ASSETS_ARCHIVES = 192 };

enum tarn_entry_kind : uint8_t { TARN_ENTRY_RAW = 0, TARN_ENTRY_TEXTURE = 1, TARN_ENTRY_SOUNDS = 2 };

// A TIM's place in the console's video memory.
struct tarn_vram_rect {
    int16_t x, y, w, h;
};

// Replaces a decoded texture: fills `replacement` completely and answers non-zero to use it.
typedef int (*tarn_texture_hook)(const char *archive, uint32_t index, const tarn_texture *decoded,
                                 tarn_texture *replacement);

tarn_assets *tarn_assets_open(const char *dir);
tarn_assets *tarn_assets_open_both(const char *dir, const char *pack_path);
// Takes over the pack (closing it when the lookup cannot be made).
tarn_assets *tarn_assets_open_pack(tarn_pack *pack);
tarn_assets *tarn_assets_open_pack_file(const char *path);
void tarn_assets_close(tarn_assets *assets);
const char *tarn_assets_root(const tarn_assets *assets);
tarn_pack *tarn_assets_pack(const tarn_assets *assets);
void tarn_assets_set_exact(tarn_assets *assets, int flag);

// The file's bytes through the cache, owned by the lookup: valid until 64 further files have been
// stored or the lookup closes.
const uint8_t *tarn_assets_file(tarn_assets *assets, const char *path, size_t *out_size);
// The file's bytes held by the lookup until it closes, never evicted (the boot file).
const uint8_t *tarn_assets_hold(tarn_assets *assets, const char *path, size_t *out_size);
// As tarn_assets_hold for a file of at most max_bytes: a larger one is refused before it is read
// (logged "assets: <path>: too large").
const uint8_t *tarn_assets_hold_max(tarn_assets *assets, const char *path, uint64_t max_bytes, size_t *out_size);
// A new buffer the caller frees with tarn_free; nothing is cached.
uint8_t *tarn_assets_read(tarn_assets *assets, const char *path, size_t *out_size);
// A movie file's bytes; *out_packed is 1 when they are the pack's packed form.
uint8_t *tarn_assets_read_movie(tarn_assets *assets, const char *path, size_t *out_size, int *out_packed);
void tarn_assets_prefetch(tarn_assets *assets, const char *path);
// Archive paths of a dancer and a stage, each in its own static buffer that the next call reuses.
const char *tarn_assets_char_path(tarn_assets *assets, const char *code, char letter, int number, int player);
const char *tarn_assets_stage_path(tarn_assets *assets, const char *code);

tarn_archive *tarn_assets_archive(tarn_assets *assets, const char *path);
uint32_t tarn_archive_count(const tarn_archive *archive);
int tarn_archive_kind(const tarn_archive *archive, uint32_t i);
int tarn_archive_from_tree(const tarn_archive *archive);
// The entry's raw bytes, owned by the archive, and the number of bytes actually present.
const uint8_t *tarn_archive_raw(tarn_archive *archive, uint32_t i, size_t *out_size);
int tarn_archive_texture(tarn_archive *archive, uint32_t i, tarn_texture *texture);
int tarn_archive_sounds(tarn_archive *archive, uint32_t i, tarn_sound_bank *bank);
int tarn_archive_tim_place(tarn_archive *archive, uint32_t i, uint32_t *out_flags, tarn_vram_rect *out_rect);
int tarn_tim_place(const uint8_t *bytes, size_t size, uint32_t *out_flags, tarn_vram_rect *out_rect);
int tarn_entry_classify(const uint8_t *bytes, size_t size);
void tarn_assets_set_texture_hook(tarn_texture_hook hook);

// How many times the lookup went to the directory or the pack for bytes (cache hits and entries
// of archives already open do not count).
uint32_t tarn_assets_reads(const tarn_assets *assets);
int tarn_assets_mark(const tarn_assets *assets);
void tarn_assets_release_since(tarn_assets *assets, int mark);
void tarn_archive_keep(tarn_archive *archive);
void tarn_archive_unkeep(tarn_archive *archive);
void tarn_assets_drop_archives(tarn_assets *assets);
