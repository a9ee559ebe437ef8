// Song files: the writer, which codes every chunk (and, for "XAC3", trains the model) on a worker
// pool of its own, and the reader's checks and chunk decoding. Chunk jobs write only their own
// slot; the model they code with is read-only while they run.
#include "format/song_file.h"

#include "format/xa_model.h"
#include "pack/cds.h"
#include "pack/crc32.h"
#include "pack/deflate.h"
#include "pack/inflate.h"
#include "util/core.h"
#include "util/pool.h"

#include <cstring>

namespace {

// The writer lays a file out as a 24-byte header, a 12-byte row per chunk, the model block for
// version 3, then the chunks. Opening reads the same parts in that order into a tarn_song_file,
// which the chunk decoder needs together with a work record made for that file. The model has to
// exist before a chunk is coded or decoded with it, so both sides settle it first. These magics
// are indexed by version minus one.
constexpr char magics[3][5] = {"XAC1", "XAC2", "XAC3"};

// Assembles the bytes lowest first, so the result doesn't depend on the machine's byte order. Each
// byte is widened to 32 unsigned bits before its shift; otherwise p[3] << 24 could run into the
// sign bit of an int.
uint32_t get32(const uint8_t *p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
void put32(uint8_t *p, uint32_t v) {
    for (int i = 0; i < 4; i++) p[i] = uint8_t(v >> (8 * i));
}

// One coded chunk. Null bytes mark a chunk that failed or was not coded; the buffer belongs to the
// job and goes in job_free.
struct chunk_out {
    uint8_t *bytes;
    size_t size;
};

// The state shared by the jobs of one tarn_music_song_entry call. The sectors are the caller's and
// are only read; the other pointers are owned here, start as null and are released by job_free,
// whichever step failed.
struct entry_job {
    int version;
    const uint8_t *sectors;
    uint32_t count;
    uint32_t sector_size;
    uint32_t chunks;
    chunk_out *out;
    // "XAC3": every sound payload of the song and its stereo flag, the parts' statistics and
    // results, and the model as a reader will read it back.
    uint8_t *sound;
    // One flag per payload, at the same index as the payload in the sound buffer.
    uint8_t *stereo;
    uint32_t sound_count;
    tarn_xac_stats *stats;
    // One byte per training part, zeroed before the run and set by the part's own job, so the
    // results can be checked once the pool is done.
    uint8_t *part_ok;
    tarn_xac_model *model;
};

// Parts start 256 payloads apart, so 530 payloads make three parts, starting at 0, 256 and 512.
// The last part has 18 left and learns from all of them; the first two learn from 64 each.
constexpr uint32_t train_block = 256;  // payloads per training part
constexpr uint32_t train_look = 64;    // of which the part learns from the first

// Sectors in chunk k as the writer cuts them: for 150 sectors, chunks 0 and 1 have 64 and chunk 2
// has 150 - 128 = 22. k must be below the chunk count, or the unsigned subtraction can wrap and
// give a full chunk.
uint32_t sectors_in(uint32_t count, uint32_t k) {
    uint32_t first = k * TARN_SONG_CHUNK_SECTORS;
    uint32_t rest = count - first;
    return rest < uint32_t(TARN_SONG_CHUNK_SECTORS) ? rest : uint32_t(TARN_SONG_CHUNK_SECTORS);
}

// Trains part i of the model on the first 64 payloads of its 256.
void entry_train(void *user, int i) {
    entry_job *job = static_cast<entry_job *>(user);
    uint32_t first = uint32_t(i) * train_block;
    uint32_t rest = job->sound_count - first;
    int n = int(rest < train_look ? rest : train_look);
    job->part_ok[i] = uint8_t(tarn_xac_train_part(job->sound + size_t(first) * TARN_XAC_PAYLOAD, n,
                                                  job->stereo + first, &job->stats[i]));
}

// The sector pack of a chunk in its sound form, deflated, then its sound payloads coded.
uint8_t *code_sound_chunk(const entry_job *job, const uint8_t *first, uint32_t n, size_t *out_len) {
    // Sized for the worst case, in which every sector of the chunk carries a sound payload; the
    // real number comes back in sound_count.
    uint8_t *sound = static_cast<uint8_t *>(tarn_alloc(size_t(n) * TARN_XAC_PAYLOAD));
    uint8_t *stereo = static_cast<uint8_t *>(tarn_alloc(n));
    uint8_t *result = nullptr;
    size_t cds_len = 0, packed_len = 0, coded_len = 0;
    uint32_t sound_count = 0;
    // Each step runs only if the one before gave a buffer, so a single failure falls through to a
    // null result, and the frees below are the same on every path.
    uint8_t *cds = sound && stereo ? tarn_cds_pack_sound(first, n, &cds_len, sound, stereo, &sound_count) : nullptr;
    uint8_t *packed = cds ? tarn_deflate(cds, cds_len, &packed_len) : nullptr;
    uint8_t *coded = packed ? tarn_xac_encode(sound, int(sound_count), stereo, job->model, &coded_len) : nullptr;
    if (coded) result = static_cast<uint8_t *>(tarn_alloc(packed_len + coded_len));
    if (result) {
        // The two parts are joined with no length between them: decode_sound_chunk finds the start
        // of the coded payloads from the number of bytes its inflate call used.
        memcpy(result, packed, packed_len);
        memcpy(result + packed_len, coded, coded_len);
        *out_len = packed_len + coded_len;
    }
    tarn_free(coded);
    tarn_free(packed);
    tarn_free(cds);
    tarn_free(stereo);
    tarn_free(sound);
    return result;
}

// Codes chunk i; a chunk whose coding fails is left without bytes.
void entry_chunk(void *user, int i) {
    entry_job *job = static_cast<entry_job *>(user);
    uint32_t k = uint32_t(i);
    // The offset is computed in size_t, because a byte position in a long song can pass 32 bits
    // while k and the sector size are 32-bit values.
    const uint8_t *first = job->sectors + size_t(k) * TARN_SONG_CHUNK_SECTORS * job->sector_size;
    uint32_t count = sectors_in(job->count, k);
    size_t len = 0;
    uint8_t *bytes = nullptr;
    if (job->version == TARN_XAC1) {
        bytes = tarn_deflate(first, size_t(count) * job->sector_size, &len);
    } else if (job->version == TARN_XAC2) {
        size_t cds_len = 0;
        uint8_t *cds = tarn_cds_pack(first, count, &cds_len);
        if (cds) bytes = tarn_deflate(cds, cds_len, &len);
        tarn_free(cds);
    } else {
        bytes = code_sound_chunk(job, first, count, &len);
    }
    job->out[k] = {bytes, bytes ? len : 0};
}

// Trains the song's model, stores it deflated in `block` (its length first) and reads it back
// into job->model. 1 on success.
bool entry_model(entry_job *job, tarn_pool *pool, uint8_t **block, size_t *block_len) {
    // Room for a payload per sector, as the number of sound sectors is known only after the pack
    // below. An early return leaves these buffers to job_free, which the caller runs on failure
    // too.
    job->sound = static_cast<uint8_t *>(tarn_alloc(size_t(job->count) * TARN_XAC_PAYLOAD));
    job->stereo = static_cast<uint8_t *>(tarn_alloc(job->count));
    if (!job->sound || !job->stereo) return false;
    size_t cds_len = 0;
    // Run here only for the payloads, flags and count it gathers over the whole song. The pack
    // itself is dropped, since code_sound_chunk packs each chunk separately so that it can be
    // decoded alone.
    uint8_t *cds = tarn_cds_pack_sound(job->sectors, job->count, &cds_len, job->sound, job->stereo, &job->sound_count);
    if (!cds) return false;
    tarn_free(cds);
    uint32_t parts = (job->sound_count + train_block - 1) / train_block;
    // A song without sound payloads has no parts: the pool run is skipped, and the model is
    // finished from zero statistics and still stored, because the reader expects a model block in
    // every version 3 file.
    if (parts) {
        job->stats = static_cast<tarn_xac_stats *>(tarn_calloc(parts, sizeof(tarn_xac_stats)));
        job->part_ok = static_cast<uint8_t *>(tarn_calloc(parts, 1));
        if (!job->stats || !job->part_ok) return false;
        tarn_pool_run(pool, entry_train, job, int(parts));
        for (uint32_t i = 0; i < parts; i++)
            if (!job->part_ok[i]) return false;
    }
    tarn_xac_model *trained = static_cast<tarn_xac_model *>(tarn_alloc(sizeof(tarn_xac_model)));
    uint8_t stored[TARN_XAC_MODEL_BYTES];
    if (!trained) return false;
    tarn_xac_train_finish(job->stats, int(parts), trained);
    tarn_xac_model_write(trained, stored);
    tarn_free(trained);
    size_t packed_len = 0;
    uint8_t *packed = tarn_deflate(stored, sizeof stored, &packed_len);
    job->model = static_cast<tarn_xac_model *>(tarn_alloc(sizeof(tarn_xac_model)));
    // The chunks are coded with the model exactly as a reader will read it back.
    bool ok = packed && packed_len <= UINT32_MAX && job->model && tarn_xac_model_read(job->model, stored);
    if (ok) *block = static_cast<uint8_t *>(tarn_alloc(4 + packed_len));
    if (ok && *block) {
        // The length goes first because read_model needs it to size its buffer and to check the
        // block against the entry before reading on.
        put32(*block, uint32_t(packed_len));
        memcpy(*block + 4, packed, packed_len);
        *block_len = 4 + packed_len;
    }
    tarn_free(packed);
    return ok && *block;
}

// The chunk loop needs the check on out: when that table could not be allocated, chunks is already
// set and there are no rows to walk.
void job_free(entry_job *job) {
    if (job->out)
        for (uint32_t k = 0; k < job->chunks; k++) tarn_free(job->out[k].bytes);
    tarn_free(job->out);
    tarn_free(job->sound);
    tarn_free(job->stereo);
    tarn_free(job->stats);
    tarn_free(job->part_ok);
    tarn_free(job->model);
}

}  // namespace

// Gives null for no sectors, a failed allocation, any chunk that could not be coded, or a file too
// big for 32-bit offsets; *out_size is written only on success. Without raw the train flag has no
// effect.
uint8_t *tarn_music_song_entry(const uint8_t *sectors, uint32_t count, int raw, int train, size_t *out_size) {
    if (!sectors || !out_size || count == 0) return nullptr;
    entry_job job{};
    job.version = !raw ? TARN_XAC1 : train ? TARN_XAC3 : TARN_XAC2;
    job.sectors = sectors;
    job.count = count;
    job.sector_size = raw ? 2352 : 2048;
    job.chunks = (count + TARN_SONG_CHUNK_SECTORS - 1) / TARN_SONG_CHUNK_SECTORS;
    // Zeroed, so that rows no job has filled hold null and job_free can walk the whole table even
    // if the model step failed.
    job.out = static_cast<chunk_out *>(tarn_calloc(job.chunks, sizeof(chunk_out)));
    uint8_t *model_block = nullptr;
    size_t model_len = 0;
    tarn_pool *pool = tarn_pool_create(0);
    bool ok = job.out != nullptr;
    // Must come before the chunk run, whose jobs read job.model without a lock.
    if (ok && job.version == TARN_XAC3) ok = entry_model(&job, pool, &model_block, &model_len);
    if (ok) tarn_pool_run(pool, entry_chunk, &job, int(job.chunks));
    tarn_pool_destroy(pool);

    // Summed in 64 bits so that the limit test below sees the true size. With 3 chunks the table
    // ends at 24 + 36 = 60; a model block of 1000 bytes would put the first chunk at 1060.
    uint64_t table_end = TARN_SONG_HEADER_BYTES + 12ull * job.chunks;
    uint64_t total = table_end + model_len;
    uint32_t largest = 0;
    for (uint32_t k = 0; ok && k < job.chunks; k++) {
        if (!job.out[k].bytes || job.out[k].size > UINT32_MAX) ok = false;
        total += job.out[k].size;
        if (job.out[k].size > largest) largest = uint32_t(job.out[k].size);
    }
    uint8_t *file = ok && total <= UINT32_MAX ? static_cast<uint8_t *>(tarn_alloc(size_t(total))) : nullptr;
    if (file) {
        memcpy(file, magics[job.version - 1], 4);
        // The sector size is stored low byte first: 2352 is 0x930, so the bytes are 0x30 and 0x09.
        file[4] = uint8_t(job.sector_size);
        file[5] = uint8_t(job.sector_size >> 8);
        file[6] = file[7] = 0;
        put32(file + 8, count);
        put32(file + 12, TARN_SONG_CHUNK_SECTORS);
        put32(file + 16, job.chunks);
        put32(file + 20, largest);
        if (model_len) memcpy(file + table_end, model_block, model_len);
        uint64_t at = table_end + model_len;
        for (uint32_t k = 0; k < job.chunks; k++) {
            uint8_t *row = file + TARN_SONG_HEADER_BYTES + 12 * k;
            const uint8_t *first = sectors + size_t(k) * TARN_SONG_CHUNK_SECTORS * job.sector_size;
            put32(row, uint32_t(at));
            put32(row + 4, uint32_t(job.out[k].size));
            // Taken over the source sectors, not the stored bytes, so the check at decoding covers
            // the unpacking as well as the storage. The last chunk counts only the sectors it has.
            put32(row + 8, tarn_crc32(0, first, size_t(sectors_in(count, k)) * job.sector_size));
            memcpy(file + at, job.out[k].bytes, job.out[k].size);
            at += job.out[k].size;
        }
        *out_size = size_t(total);
    }
    tarn_free(model_block);
    job_free(&job);
    return file;
}

namespace {

// The "XAC3" model block at `at`: its length, then the model deflated to exactly 25192 bytes.
bool read_model(tarn_xac_model *model, uint64_t entry_size, uint64_t at, tarn_song_read_fn read, void *user) {
    uint8_t len_bytes[4];
    if (at + 4 > entry_size || read(user, at, len_bytes, 4) != 4) return false;
    uint32_t len = get32(len_bytes);
    // The sum is made in 64 bits, so a huge stored length can't wrap past the test, and nothing is
    // allocated for a length the entry can't hold.
    if (len == 0 || at + 4 + len > entry_size) return false;
    uint8_t *packed = static_cast<uint8_t *>(tarn_alloc(len));
    uint8_t *stored = static_cast<uint8_t *>(tarn_alloc(TARN_XAC_MODEL_BYTES));
    size_t got = 0;
    bool ok = packed && stored && read(user, at + 4, packed, len) == len &&
              tarn_inflate(packed, len, stored, TARN_XAC_MODEL_BYTES, &got, nullptr) && got == TARN_XAC_MODEL_BYTES &&
              tarn_xac_model_read(model, stored);
    tarn_free(packed);
    tarn_free(stored);
    return ok;
}

}  // namespace

int tarn_song_file_open(tarn_song_file *f, uint64_t entry_size, tarn_song_read_fn read, void *user) {
    if (!f) return 0;
    // Cleared first, so each failing return leaves an empty record. Earlier contents are
    // overwritten without being freed, so an open file must go through tarn_song_file_free before
    // its record is used again.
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
    // The chunk count must be the exact rounded-up quotient: 130 sectors at 64 per chunk need 3.
    // This gives every table row at least one sector and lets tarn_song_chunk_sectors subtract
    // without wrapping.
    if (chunks != (uint64_t(sectors) + per_chunk - 1) / per_chunk) return 0;
    uint64_t table_end = TARN_SONG_HEADER_BYTES + 12ull * chunks;
    if (table_end > entry_size) return 0;

    tarn_song_chunk *table = static_cast<tarn_song_chunk *>(tarn_alloc(size_t(chunks) * sizeof(tarn_song_chunk)));
    uint8_t *raw_table = static_cast<uint8_t *>(tarn_alloc(size_t(chunks) * 12));
    bool ok = table && raw_table && read(user, TARN_SONG_HEADER_BYTES, raw_table, size_t(chunks) * 12) == size_t(chunks) * 12;
    for (uint32_t k = 0; ok && k < chunks; k++) {
        table[k] = {get32(raw_table + 12 * k), get32(raw_table + 12 * k + 4), get32(raw_table + 12 * k + 8)};
        // Later code sizes and reads by these rows unchecked, so each chunk must lie inside the
        // entry and be no larger than the header's maximum. The sum is widened because offset plus
        // size can exceed 32 bits.
        ok = table[k].size <= largest && uint64_t(table[k].offset) + table[k].size <= entry_size;
    }
    tarn_free(raw_table);
    tarn_xac_model *model = nullptr;
    if (ok && version == TARN_XAC3) {
        model = static_cast<tarn_xac_model *>(tarn_alloc(sizeof(tarn_xac_model)));
        ok = model && read_model(model, entry_size, table_end, read, user);
    }
    if (!ok) {
        tarn_free(table);
        tarn_free(model);
        return 0;
    }
    *f = {version, sector_size, sectors, per_chunk, chunks, largest, table, model};
    return 1;
}

namespace {

struct byte_range {
    const uint8_t *bytes;
    size_t size;
};

size_t read_bytes(void *user, uint64_t offset, void *buffer, size_t length) {
    const byte_range *r = static_cast<const byte_range *>(user);
    // Tested before the subtraction below, which would wrap for an offset past the end. A range
    // that runs over the end is cut short, and the opener's length comparisons then refuse it.
    if (offset >= r->size) return 0;
    size_t n = length < r->size - offset ? length : size_t(r->size - offset);
    memcpy(buffer, r->bytes + offset, n);
    return n;
}

}  // namespace

int tarn_song_file_open_bytes(tarn_song_file *f, const uint8_t *bytes, size_t size) {
    // Null bytes count as size 0, which the header size check refuses. The range lives on the
    // stack, which is enough because the opened record keeps neither the reader nor its user
    // pointer.
    byte_range r{bytes, bytes ? size : 0};
    return tarn_song_file_open(f, r.size, read_bytes, &r);
}

void tarn_song_file_free(tarn_song_file *f) {
    if (!f) return;
    tarn_free(f->table);
    tarn_free(f->model);
    // Leaves a record with 0 chunks, for which tarn_song_chunk_sectors gives 0 and decoding fails
    // before it touches the table.
    memset(f, 0, sizeof *f);
}

namespace {

// A chunk's sector pack: at most one flag byte and 2352 bytes per sector, and its 8-byte head.
size_t cds_capacity(const tarn_song_file *f) { return size_t(f->chunk_sectors) * 2353 + 8; }

// An "XAC3" chunk: the sector pack in its sound form, then the coded payloads where its DEFLATE
// stream ends.
bool decode_sound_chunk(const tarn_song_file *f, tarn_song_work *w, uint32_t n, const uint8_t *stored, size_t size,
                        uint8_t *out) {
    size_t len = 0, used = 0;
    if (!tarn_inflate(stored, size, w->cds, cds_capacity(f), &len, &used)) return false;
    tarn_cds reader;
    // The count inside the pack must match the chunk's share of the song, since the loop below
    // writes n sectors into a buffer of that size.
    if (!tarn_cds_read_begin(&reader, w->cds, len, 1) || reader.count != n) return false;
    tarn_xac_decode_begin(w->xac, stored + used, size - used, f->model);
    for (uint32_t e = 0; e < n; e++) {
        // Tells whether the next sector has sound, with 2 for stereo. Its payload has to be
        // decoded first, because tarn_cds_read_sector takes it to rebuild the sector; payloads sit
        // in sector order, so none can be skipped.
        int sound = tarn_cds_read_sound(&reader);
        if (sound && !tarn_xac_decode_sector(w->xac, sound == 2, w->sound)) return false;
        if (!tarn_cds_read_sector(&reader, sound ? w->sound : nullptr, out + size_t(e) * TARN_CDS_SECTOR)) return false;
    }
    return true;
}

}  // namespace

// Uses the file's own chunk length, which may be below 64: with 100 sectors at 30 per chunk, chunk
// 3 has 100 - 90 = 10.
uint32_t tarn_song_chunk_sectors(const tarn_song_file *f, uint32_t k) {
    if (!f || k >= f->chunks) return 0;
    uint64_t first = uint64_t(k) * f->chunk_sectors;
    uint64_t rest = f->sectors - first;
    return rest < f->chunk_sectors ? uint32_t(rest) : f->chunk_sectors;
}

int tarn_song_work_init(tarn_song_work *w, const tarn_song_file *f) {
    if (!w) return 0;
    memset(w, 0, sizeof *w);
    if (!f) return 0;
    // Version 1 needs no working buffer, because its chunks inflate straight into the caller's
    // output.
    if (f->version != TARN_XAC1) {
        w->cds = static_cast<uint8_t *>(tarn_alloc(cds_capacity(f)));
        if (!w->cds) return 0;
    }
    if (f->version == TARN_XAC3) {
        w->sound = static_cast<uint8_t *>(tarn_alloc(TARN_XAC_PAYLOAD));
        w->xac = static_cast<tarn_xac_decoder *>(tarn_alloc(sizeof(tarn_xac_decoder)));
        if (!w->sound || !w->xac) {
            tarn_song_work_free(w);
            return 0;
        }
    }
    return 1;
}

void tarn_song_work_free(tarn_song_work *w) {
    if (!w) return;
    tarn_free(w->cds);
    tarn_free(w->sound);
    tarn_free(w->xac);
    memset(w, 0, sizeof *w);
}

// The work buffers are overwritten by each call, so decodes running at the same time need a work
// record each. After a 0 the output may be partly written and must not be used.
int tarn_song_chunk_decode(const tarn_song_file *f, tarn_song_work *w, uint32_t k, const uint8_t *stored,
                           size_t size, uint8_t *out) {
    if (!f || !w || !stored || !out) return 0;
    uint32_t n = tarn_song_chunk_sectors(f, k);
    // Also catches a k past the last chunk, before the table row is read at the end.
    if (n == 0) return 0;
    size_t bytes = size_t(n) * f->sector_size;
    size_t got = 0;
    bool ok = false;
    if (f->version == TARN_XAC1) {
        // A stream that ends early is refused too, as it would leave the tail of the output
        // unwritten.
        ok = tarn_inflate(stored, size, out, bytes, &got, nullptr) && got == bytes;
    } else if (f->version == TARN_XAC2) {
        // The sector count of the inflated pack is compared with n before unpacking, so a pack
        // made for another length is turned down first.
        ok = w->cds && tarn_inflate(stored, size, w->cds, cds_capacity(f), &got, nullptr) &&
             tarn_cds_sectors(w->cds, got) == n && tarn_cds_unpack_into(w->cds, got, 1, out, bytes);
    } else {
        ok = w->cds && w->xac && f->model && decode_sound_chunk(f, w, n, stored, size, out);
    }
    return ok && tarn_crc32(0, out, bytes) == f->table[k].crc;
}
