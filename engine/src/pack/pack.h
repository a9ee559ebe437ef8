// The pack file "TARNPAK1": the engine's single-file store of an imported disc. A 32-byte header,
// entry bytes at 8-byte aligned offsets, and a table of contents sorted by name and guarded by a
// CRC-32. The reader trusts nothing in the file: every offset and size is checked against the file's
// real size before anything is allocated or read, and every entry's CRC-32 is checked on every read.
// The table is read-only after opening, so gets, stored ranges and positioned reads may run on
// several threads at once; the prefetch list is the only shared mutable state, under a spin lock.
#pragma once
#include <cstddef>
#include <cstdint>

enum { TARN_PACK_HEADER_BYTES = 32, TARN_PACK_PREFETCH_SLOTS = 4096 };
enum tarn_pack_kind { TARN_PACK_PNG = 1, TARN_PACK_FLAC = 2, TARN_PACK_DATA = 3 };
enum tarn_pack_compression { TARN_PACK_STORED = 0, TARN_PACK_DEFLATE = 1 };

// How the pack reads its file: read_at gives the number of bytes read; close may be null.
struct tarn_pack_io {
    void *user;
    size_t (*read_at)(void *user, uint64_t offset, void *buffer, size_t length);
    void (*close)(void *user);
    uint64_t size;
};

struct tarn_pack;

tarn_pack *tarn_pack_open(const char *path);
// Takes over io: its close is called on every failure and when the pack closes.
tarn_pack *tarn_pack_open_io(const tarn_pack_io *io);
void tarn_pack_close(tarn_pack *pack);

uint32_t tarn_pack_count(const tarn_pack *pack);
const char *tarn_pack_name(const tarn_pack *pack, uint32_t i);
int tarn_pack_kind_at(const tarn_pack *pack, uint32_t i);
uint64_t tarn_pack_size_at(const tarn_pack *pack, uint32_t i);
int tarn_pack_find(const tarn_pack *pack, const char *name);

// The entry's bytes in a new buffer (at least one byte long; freed with tarn_free), or null when
// the entry is absent or damaged.
uint8_t *tarn_pack_get(tarn_pack *pack, const char *name, uint64_t *out_size);
// As tarn_pack_get with a zero byte appended; the length excludes it.
char *tarn_pack_get_text(tarn_pack *pack, const char *name, uint64_t *out_length);
// 1 and the file range of a stored entry that lies wholly inside the file, else 0.
int tarn_pack_stored_range(const tarn_pack *pack, const char *name, uint64_t *out_offset, uint64_t *out_size);
size_t tarn_pack_read_at(const tarn_pack *pack, uint64_t offset, void *buffer, size_t length);
void tarn_pack_read_ahead(const tarn_pack *pack, uint64_t offset);
// Reads every entry whose name begins with prefix into the prefetch list; the next get of each
// takes its copy. The number of entries read.
int tarn_pack_prefetch(tarn_pack *pack, const char *prefix);
void tarn_pack_prefetch_drop(tarn_pack *pack);
