// Song files: the writer, which codes every chunk (and, for "XAC3", trains the model) on a worker
// pool of its own, and the reader's checks and chunk decoding. Chunk jobs write only their own
// slot; the model they code with is read-only while they run.
#include "format/song_file.h"

#include "format/xa_model.h"
#include "pack/crc32.h"
#include "pack/deflate.h"
#include "pack/inflate.h"
#include "util/core.h"
#include "util/pool.h"

#include <cstring>

namespace {

constexpr char magics[3][5] = {"XAC1", "XAC2", "XAC3"};

uint32_t get32(const uint8_t *p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
void put32(uint8_t *p, uint32_t v) {
    for (int i = 0; i < 4; i++) p[i] = uint8_t(v >> (8 * i));
}

struct chunk_out {
    uint8_t *bytes;
    size_t size;
};

struct entry_job {
    int version;
    const uint8_t *sectors;
    uint32_t count;
    uint32_t sector_size;
    uint32_t chunks;
    chunk_out *out;
};

uint32_t sectors_in(uint32_t count, uint32_t k) {
    uint32_t first = k * TARN_SONG_CHUNK_SECTORS;
    uint32_t rest = count - first;
    return rest < uint32_t(TARN_SONG_CHUNK_SECTORS) ? rest : uint32_t(TARN_SONG_CHUNK_SECTORS);
}

// Codes chunk i; a chunk whose coding fails is left without bytes.
void entry_chunk(void *user, int i) {
    entry_job *job = static_cast<entry_job *>(user);
    uint32_t k = uint32_t(i);
    const uint8_t *first = job->sectors + size_t(k) * TARN_SONG_CHUNK_SECTORS * job->sector_size;
    size_t n = size_t(sectors_in(job->count, k)) * job->sector_size;
    size_t len = 0;
    uint8_t *bytes = nullptr;
    if (job->version == TARN_XAC1) bytes = tarn_deflate(first, n, &len);
    job->out[k] = {bytes, bytes ? len : 0};
}

}  // namespace

uint8_t *tarn_music_song_entry(const uint8_t *sectors, uint32_t count, int raw, int train, size_t *out_size) {
    if (!sectors || !out_size || count == 0) return nullptr;
    entry_job job{};
    job.version = !raw ? TARN_XAC1 : train ? TARN_XAC3 : TARN_XAC2;
    if (job.version != TARN_XAC1) return nullptr;
    job.sectors = sectors;
    job.count = count;
    job.sector_size = raw ? 2352 : 2048;
    job.chunks = (count + TARN_SONG_CHUNK_SECTORS - 1) / TARN_SONG_CHUNK_SECTORS;
    job.out = static_cast<chunk_out *>(tarn_calloc(job.chunks, sizeof(chunk_out)));
    if (!job.out) return nullptr;
    tarn_pool *pool = tarn_pool_create(0);
    tarn_pool_run(pool, entry_chunk, &job, int(job.chunks));
    tarn_pool_destroy(pool);

    uint8_t *file = nullptr;
    uint64_t total = TARN_SONG_HEADER_BYTES + 12ull * job.chunks;
    uint32_t largest = 0;
    bool ok = true;
    for (uint32_t k = 0; k < job.chunks; k++) {
        if (!job.out[k].bytes || job.out[k].size > UINT32_MAX) ok = false;
        total += job.out[k].size;
        if (job.out[k].size > largest) largest = uint32_t(job.out[k].size);
    }
    if (ok && total <= UINT32_MAX) file = static_cast<uint8_t *>(tarn_alloc(size_t(total)));
    if (file) {
        memcpy(file, magics[job.version - 1], 4);
        file[4] = uint8_t(job.sector_size);
        file[5] = uint8_t(job.sector_size >> 8);
        file[6] = file[7] = 0;
        put32(file + 8, count);
        put32(file + 12, TARN_SONG_CHUNK_SECTORS);
        put32(file + 16, job.chunks);
        put32(file + 20, largest);
        uint64_t at = TARN_SONG_HEADER_BYTES + 12ull * job.chunks;
        for (uint32_t k = 0; k < job.chunks; k++) {
            uint8_t *row = file + TARN_SONG_HEADER_BYTES + 12 * k;
            const uint8_t *first = sectors + size_t(k) * TARN_SONG_CHUNK_SECTORS * job.sector_size;
            put32(row, uint32_t(at));
            put32(row + 4, uint32_t(job.out[k].size));
            put32(row + 8, tarn_crc32(0, first, size_t(sectors_in(count, k)) * job.sector_size));
            memcpy(file + at, job.out[k].bytes, job.out[k].size);
            at += job.out[k].size;
        }
        *out_size = size_t(total);
    }
    for (uint32_t k = 0; k < job.chunks; k++) tarn_free(job.out[k].bytes);
    tarn_free(job.out);
    return file;
}

int tarn_song_file_open(tarn_song_file *f, uint64_t entry_size, tarn_song_read_fn read, void *user) {
    if (!f) return 0;
    memset(f, 0, sizeof *f);
    if (!read || entry_size < TARN_SONG_HEADER_BYTES) return 0;
    uint8_t h[TARN_SONG_HEADER_BYTES];
    if (read(user, 0, h, sizeof h) != sizeof h) return 0;
    int version = 0;
    for (int v = 0; v < 3; v++)
        if (memcmp(h, magics[v], 4) == 0) version = v + 1;
    uint32_t sector_size = uint32_t(h[4] | h[5] << 8);
    uint32_t sectors = get32(h + 8), per_chunk = get32(h + 12), chunks = get32(h + 16), largest = get32(h + 20);
    if (!version || (sector_size != 2048 && sector_size != 2352)) return 0;
    if (sector_size == 2048 && version != TARN_XAC1) return 0;
    // Sectors per chunk size every chunk buffer: more than the writer's 64 is refused.
    if (sectors == 0 || per_chunk == 0 || per_chunk > TARN_SONG_CHUNK_SECTORS) return 0;
    if (chunks != (uint64_t(sectors) + per_chunk - 1) / per_chunk) return 0;
    uint64_t table_end = TARN_SONG_HEADER_BYTES + 12ull * chunks;
    if (table_end > entry_size) return 0;

    tarn_song_chunk *table = static_cast<tarn_song_chunk *>(tarn_alloc(size_t(chunks) * sizeof(tarn_song_chunk)));
    uint8_t *raw_table = static_cast<uint8_t *>(tarn_alloc(size_t(chunks) * 12));
    bool ok = table && raw_table && read(user, TARN_SONG_HEADER_BYTES, raw_table, size_t(chunks) * 12) == size_t(chunks) * 12;
    for (uint32_t k = 0; ok && k < chunks; k++) {
        table[k] = {get32(raw_table + 12 * k), get32(raw_table + 12 * k + 4), get32(raw_table + 12 * k + 8)};
        ok = table[k].size <= largest && uint64_t(table[k].offset) + table[k].size <= entry_size;
    }
    tarn_free(raw_table);
    if (ok && version == TARN_XAC3) ok = false;
    if (!ok) {
        tarn_free(table);
        return 0;
    }
    *f = {version, sector_size, sectors, per_chunk, chunks, largest, table, nullptr};
    return 1;
}

void tarn_song_file_free(tarn_song_file *f) {
    if (!f) return;
    tarn_free(f->table);
    tarn_free(f->model);
    memset(f, 0, sizeof *f);
}

uint32_t tarn_song_chunk_sectors(const tarn_song_file *f, uint32_t k) {
    if (!f || k >= f->chunks) return 0;
    uint64_t first = uint64_t(k) * f->chunk_sectors;
    uint64_t rest = f->sectors - first;
    return rest < f->chunk_sectors ? uint32_t(rest) : f->chunk_sectors;
}

int tarn_song_work_init(tarn_song_work *w, const tarn_song_file *f) {
    if (!w) return 0;
    memset(w, 0, sizeof *w);
    return f != nullptr;
}

void tarn_song_work_free(tarn_song_work *w) {
    if (!w) return;
    tarn_free(w->cds);
    tarn_free(w->sound);
    tarn_free(w->xac);
    memset(w, 0, sizeof *w);
}

int tarn_song_chunk_decode(const tarn_song_file *f, tarn_song_work *w, uint32_t k, const uint8_t *stored,
                           size_t size, uint8_t *out) {
    if (!f || !w || !stored || !out) return 0;
    uint32_t n = tarn_song_chunk_sectors(f, k);
    if (n == 0) return 0;
    size_t bytes = size_t(n) * f->sector_size;
    size_t got = 0;
    bool ok = false;
    if (f->version == TARN_XAC1) ok = tarn_inflate(stored, size, out, bytes, &got, nullptr) && got == bytes;
    return ok && tarn_crc32(0, out, bytes) == f->table[k].crc;
}
