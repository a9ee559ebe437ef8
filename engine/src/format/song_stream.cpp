// Song streams. A stream of an XA file (kind 2) has a thread that reads ahead into two chunk
// slots of 64 sectors: slot A holds the chunk the reader is in, slot B the next one. The reader
// takes sectors only from A and only below A's filled count; the thread writes only at a slot's
// first unfilled place, with the mutex released, and keeps what it read only if the slot owning
// that buffer still holds the same chunk at the same place when it takes the mutex back. A song file "XAC3" of the
// pack has such a thread too; it decodes a whole chunk and checks its CRC-32 before the slot shows
// any of it, so no unverified sector is ever delivered. "XAC1" and "XAC2" chunks are decoded on
// the reader's thread. Everything a stream needs is allocated when it opens.
#include "format/song_stream.h"

#include "format/assets.h"
#include "format/song_file.h"
#include "format/xa.h"
#include "pack/pack.h"
#include "util/core.h"
#include "util/sink.h"

#include <pthread.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

constexpr uint32_t file_chunk = 64;
constexpr uint8_t sync_pattern[12] = {0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0};

struct chunk_slot {
    int64_t chunk = -1;
    uint32_t expected = 0;
    uint32_t filled = 0;
    uint8_t failed = 0;
    uint8_t *buf = nullptr;
    uint32_t next_pos = 0;  // file sector from which the chunk's next sector is searched
};

}  // namespace

struct tarn_song_stream {
    int kind = 0;
    uint32_t sectors = 0;
    uint8_t raw = 0;
    uint64_t sector_size = 0;
    uint8_t *memory = nullptr;

    tarn_pack *pack = nullptr;
    uint64_t entry_offset = 0;
    uint64_t entry_size = 0;
    uint32_t chunk_sectors = 0;
    int32_t chunks = 0;
    tarn_song_file song{};
    tarn_song_work work{};
    uint8_t *packed = nullptr;
    uint8_t *chunk_buf = nullptr;
    int64_t chunk_buf_chunk = -1;
    char name[32] = {};  // the pack entry, for messages

    chunk_slot slot_a, slot_b;
    int64_t wanted = -1;
    pthread_t thread{};
    pthread_mutex_t mutex;
    pthread_cond_t work_cond, ready_cond;
    uint8_t sync_made = 0;
    uint8_t started = 0;
    std::atomic<uint8_t> stop{0};

    FILE *file = nullptr;
    char path[1024] = {};
    uint32_t file_sectors = 0;
    uint32_t xa_channel = 0;
    uint32_t *chunk_start = nullptr;
    uint32_t chunk_start_known = 0;
    uint8_t *scratch = nullptr;
};

namespace {

struct locked {
    pthread_mutex_t *m;
    explicit locked(pthread_mutex_t *mutex) : m(mutex) { pthread_mutex_lock(m); }
    ~locked() { pthread_mutex_unlock(m); }
};

bool is_raw_image(const uint8_t *first, uint64_t size) {
    return size >= 2352 && size % 2352 == 0 && memcmp(first, sync_pattern, 12) == 0;
}

bool any_nonzero(const uint8_t *p, size_t n) {
    for (size_t i = 0; i < n; i++)
        if (p[i]) return true;
    return false;
}

tarn_song_stream *stream_new() {
    void *mem = tarn_calloc(1, sizeof(tarn_song_stream));
    return mem ? new (mem) tarn_song_stream() : nullptr;
}

uint32_t expected_of(const tarn_song_stream *s, int64_t k) {
    uint64_t first = uint64_t(k) * s->chunk_sectors;
    if (first >= s->sectors) return 0;
    uint64_t rest = s->sectors - first;
    return rest < s->chunk_sectors ? uint32_t(rest) : s->chunk_sectors;
}

void assign(tarn_song_stream *s, chunk_slot *slot, int64_t k) {
    slot->chunk = k;
    slot->filled = 0;
    slot->failed = 0;
    slot->next_pos = 0;
    slot->expected = expected_of(s, k);
}

bool slot_open(const chunk_slot &slot) { return !slot.failed && slot.filled < slot.expected; }

// The slot that owns `buf`. Slots are known by their buffers: the reader's swap moves a slot's
// record from B to A while the thread works on its buffer, and the work still counts.
chunk_slot *slot_of(tarn_song_stream *s, const uint8_t *buf) {
    return s->slot_a.buf == buf ? &s->slot_a : s->slot_b.buf == buf ? &s->slot_b : nullptr;
}

// The slot the thread should work on next, assigning one when needed; null when it should wait.
// Called with the mutex held.
chunk_slot *choose_work(tarn_song_stream *s) {
    int64_t w = s->wanted;
    if (w < 0 || w >= s->chunks) return nullptr;
    if (s->slot_a.chunk != w) {
        if (s->slot_b.chunk == w) s->slot_b.chunk = -1;  // the slots never hold the same chunk
        assign(s, &s->slot_a, w);
        return &s->slot_a;
    }
    if (slot_open(s->slot_a)) return &s->slot_a;
    int64_t next = w + 1;
    if (next < s->chunks && s->slot_b.chunk != next) {
        assign(s, &s->slot_b, next);
        return &s->slot_b;
    }
    if (s->slot_b.chunk == next && slot_open(s->slot_b)) return &s->slot_b;
    return nullptr;
}

// The file ended with `h` sectors of the song: the count only ever goes down. Mutex held.
void end_of_file(tarn_song_stream *s, uint64_t h) {
    if (h < s->sectors) {
        s->sectors = uint32_t(h);
        s->chunks = int32_t((h + s->chunk_sectors - 1) / s->chunk_sectors);
    }
    for (chunk_slot *slot : {&s->slot_a, &s->slot_b})
        if (slot->chunk >= 0 && slot->expected > slot->filled) {
            uint64_t first = uint64_t(slot->chunk) * s->chunk_sectors;
            if (first + slot->expected > s->sectors) slot->expected = first >= s->sectors ? slot->filled : uint32_t(s->sectors - first);
            if (slot->expected < slot->filled) slot->expected = slot->filled;
        }
    pthread_cond_broadcast(&s->ready_cond);
}

// Reads the next sector of the song at or after file sector `*position` into `buffer`.
int file_next(tarn_song_stream *s, uint32_t *position, uint8_t *buffer) {
    while (*position < s->file_sectors) {
        if (s->stop.load(std::memory_order_relaxed)) return 0;
        uint64_t offset = uint64_t(*position) * s->sector_size;
        if (fseeko(s->file, off_t(offset), SEEK_SET) != 0) return 0;
        if (fread(buffer, 1, s->sector_size, s->file) != s->sector_size) return 0;
        uint32_t index = *position;
        *position += 8;
        tarn_slow_io(s->path, offset, s->sector_size);
        if (keep_sector(buffer, index, s->xa_channel, s->raw)) return 1;
    }
    return 0;
}

// Fills the next place of `slot`; entered and left with the mutex held, released for the reads.
void file_fill(tarn_song_stream *s, chunk_slot *slot) {
    int64_t k = slot->chunk;
    uint32_t e = slot->filled;
    uint8_t *buf = slot->buf;
    uint32_t pos = slot->next_pos;
    bool walk = e == 0 && uint64_t(k) >= s->chunk_start_known;
    if (e == 0 && !walk) pos = s->chunk_start[k];
    pthread_mutex_unlock(&s->mutex);

    // Only this thread reads or writes chunk_start, so the walk needs no lock.
    int64_t walked_end = -1;
    if (walk) {
        uint32_t j = s->chunk_start_known - 1;
        uint32_t p = s->chunk_start[j];
        while (j < uint64_t(k)) {
            uint32_t m = 0;
            while (m < s->chunk_sectors && file_next(s, &p, s->scratch)) m++;
            if (m < s->chunk_sectors) {
                walked_end = int64_t(j) * s->chunk_sectors + m;
                break;
            }
            s->chunk_start[j + 1] = p;
            s->chunk_start_known = j + 2;
            j++;
        }
        pos = walked_end < 0 ? s->chunk_start[k] : 0;
    }
    int ok = walked_end < 0 && file_next(s, &pos, buf + uint64_t(e) * s->sector_size);

    pthread_mutex_lock(&s->mutex);
    if (s->stop.load(std::memory_order_relaxed)) return;
    if (walked_end >= 0) {
        end_of_file(s, uint64_t(walked_end));
        return;
    }
    if (!ok) {
        end_of_file(s, uint64_t(k) * s->chunk_sectors + e);
        return;
    }
    slot = slot_of(s, buf);
    if (slot && slot->chunk == k && slot->filled == e) {
        slot->filled = e + 1;
        slot->next_pos = pos;
        if (slot->filled == s->chunk_sectors && uint64_t(k) + 1 == s->chunk_start_known &&
            s->chunk_start_known < uint32_t(s->chunks) + 2) {
            s->chunk_start[k + 1] = pos;
            s->chunk_start_known++;
        }
    }
    pthread_cond_broadcast(&s->ready_cond);
}

// Reads chunk k's stored bytes from the pack and decodes them into `out`.
bool pack_chunk(tarn_song_stream *s, uint32_t k, uint8_t *out) {
    const tarn_song_chunk &c = s->song.table[k];
    if (tarn_pack_read_at(s->pack, s->entry_offset + c.offset, s->packed, c.size) == c.size &&
        tarn_song_chunk_decode(&s->song, &s->work, k, s->packed, c.size, out) == 1)
        return true;
    tarn_log_at(TARN_LOG_WARN, "music: %s: chunk %u is damaged; the song ends there\n", s->name, k);
    return false;
}

// Fills a whole slot from a song file chunk, decoded and verified with the mutex released; the
// slot shows nothing of the chunk until its CRC-32 matched. Mutex held on entry and exit.
void ahead_fill(tarn_song_stream *s, chunk_slot *slot) {
    int64_t k = slot->chunk;
    uint8_t *buf = slot->buf;
    uint32_t n = slot->expected;
    // A chunk decodes only from its start, so a partly filled slot cannot be completed.
    bool ok = slot->filled == 0 && n == tarn_song_chunk_sectors(&s->song, uint32_t(k));
    if (ok) {
        pthread_mutex_unlock(&s->mutex);
        ok = pack_chunk(s, uint32_t(k), buf);
        pthread_mutex_lock(&s->mutex);
    }
    slot = slot_of(s, buf);
    if (slot && slot->chunk == k && slot->filled == 0) {
        if (ok) slot->filled = n;
        else slot->failed = 1;
    }
    pthread_cond_broadcast(&s->ready_cond);
}

// The streaming threads' loop: choose the slot to work on, or wait for the reader.
void work_loop(tarn_song_stream *s, void (*fill)(tarn_song_stream *, chunk_slot *)) {
    pthread_mutex_lock(&s->mutex);
    while (!s->stop.load(std::memory_order_relaxed)) {
        chunk_slot *slot = choose_work(s);
        if (!slot) {
            pthread_cond_wait(&s->work_cond, &s->mutex);
            continue;
        }
        fill(s, slot);
    }
    pthread_mutex_unlock(&s->mutex);
}

// The thread of a stream of an XA file.
void *file_work(void *arg) {
    work_loop(static_cast<tarn_song_stream *>(arg), file_fill);
    return nullptr;
}

// The thread of a stream of an "XAC3" song file.
void *ahead_work(void *arg) {
    work_loop(static_cast<tarn_song_stream *>(arg), ahead_fill);
    return nullptr;
}

bool make_sync(tarn_song_stream *s) {
    if (pthread_mutex_init(&s->mutex, nullptr) != 0) return false;
    if (pthread_cond_init(&s->work_cond, nullptr) != 0) {
        pthread_mutex_destroy(&s->mutex);
        return false;
    }
    if (pthread_cond_init(&s->ready_cond, nullptr) != 0) {
        pthread_cond_destroy(&s->work_cond);
        pthread_mutex_destroy(&s->mutex);
        return false;
    }
    s->sync_made = 1;
    return true;
}

// Both slot buffers, the mutex, the conditions and the thread.
bool start_thread(tarn_song_stream *s, void *(*work)(void *)) {
    size_t bytes = size_t(s->chunk_sectors) * s->sector_size;
    s->slot_a.buf = static_cast<uint8_t *>(tarn_alloc(bytes));
    s->slot_b.buf = static_cast<uint8_t *>(tarn_alloc(bytes));
    if (!s->slot_a.buf || !s->slot_b.buf || !make_sync(s)) return false;
    if (pthread_create(&s->thread, nullptr, work, s) != 0) return false;
    s->started = 1;
    return true;
}

// Source 1: the XA file in the game-data directory, read by the stream's thread.
tarn_song_stream *open_file(const char *data_dir, const char *disc_path, uint32_t channel) {
    tarn_song_stream *s = stream_new();
    if (!s) return nullptr;
    s->kind = TARN_SONG_STREAM_FILE;
    int n = snprintf(s->path, sizeof s->path, "%s/%s", data_dir, disc_path);
    bool ok = n > 0 && size_t(n) < sizeof s->path;
    if (ok) s->file = tarn_open_regular(s->path, UINT64_MAX, nullptr, nullptr, 0);
    uint64_t size = 0;
    uint8_t first[12] = {};
    if (ok && s->file && fseeko(s->file, 0, SEEK_END) == 0) {
        off_t end = ftello(s->file);
        size = end > 0 ? uint64_t(end) : 0;
        ok = size > 0 && fseeko(s->file, 0, SEEK_SET) == 0;
        if (ok && size >= 12) ok = fread(first, 1, 12, s->file) == 12;
    } else {
        ok = false;
    }
    if (ok) {
        s->raw = is_raw_image(first, size);
        s->sector_size = s->raw ? 2352 : 2048;
        uint64_t fs = size / s->sector_size;
        ok = fs > 0 && fs <= UINT32_MAX;
        s->file_sectors = uint32_t(fs);
    }
    if (ok) {
        s->xa_channel = channel;
        s->sectors = channel < s->file_sectors ? (s->file_sectors - channel + 7) / 8 : 0;
        s->chunk_sectors = file_chunk;
        s->chunks = int32_t((s->sectors + file_chunk - 1) / file_chunk);
        ok = s->sectors > 0;
    }
    if (ok) {
        s->chunk_start = static_cast<uint32_t *>(tarn_calloc(size_t(s->chunks) + 2, sizeof(uint32_t)));
        s->scratch = static_cast<uint8_t *>(tarn_alloc(s->sector_size));
        ok = s->chunk_start && s->scratch;
    }
    if (ok) {
        s->chunk_start[0] = channel;
        s->chunk_start_known = 1;
        ok = start_thread(s, file_work);
    }
    if (!ok) {
        src_free(s);
        return nullptr;
    }
    return s;
}

struct entry_range {
    tarn_pack *pack;
    uint64_t offset;
    uint64_t size;
};

size_t read_entry(void *user, uint64_t offset, void *buffer, size_t length) {
    const entry_range *r = static_cast<const entry_range *>(user);
    if (offset > r->size || length > r->size - offset) return 0;
    return tarn_pack_read_at(r->pack, r->offset + offset, buffer, length);
}

// Source 2: the song file "xa/song%02d.xac" of the pack, stored so that it can be read piecewise.
tarn_song_stream *open_song_file(tarn_pack *pack, int n) {
    char name[32];
    snprintf(name, sizeof name, "xa/song%02d.xac", n);
    entry_range r{pack, 0, 0};
    if (!tarn_pack_stored_range(pack, name, &r.offset, &r.size)) return nullptr;
    tarn_song_stream *s = stream_new();
    if (!s) return nullptr;
    s->kind = TARN_SONG_STREAM_PACK;
    s->pack = pack;
    s->entry_offset = r.offset;
    s->entry_size = r.size;
    memcpy(s->name, name, sizeof name);
    bool ok = tarn_song_file_open(&s->song, r.size, read_entry, &r) == 1;
    if (ok) {
        s->sectors = s->song.sectors;
        s->sector_size = s->song.sector_size;
        s->raw = s->sector_size == 2352;
        s->chunk_sectors = s->song.chunk_sectors;
        s->chunks = int32_t(s->song.chunks);
        uint32_t most = 1;
        for (uint32_t k = 0; k < s->song.chunks; k++)
            if (s->song.table[k].size > most) most = s->song.table[k].size;
        s->packed = static_cast<uint8_t *>(tarn_alloc(most));
        ok = s->packed && tarn_song_work_init(&s->work, &s->song);
    }
    if (ok && s->song.version == TARN_XAC3) {
        ok = start_thread(s, ahead_work);
    } else if (ok) {
        s->chunk_buf = static_cast<uint8_t *>(tarn_alloc(size_t(s->chunk_sectors) * s->sector_size));
        ok = s->chunk_buf != nullptr;
    }
    if (!ok) {
        src_free(s);
        return nullptr;
    }
    tarn_pack_read_ahead(pack, r.offset);
    return s;
}

// Source 3: the song's own sectors whole in the pack, raw or as 2048-byte user data.
tarn_song_stream *open_pack_sectors(tarn_pack *pack, int n) {
    static constexpr struct { const char *form; uint32_t size; } forms[] = {{"xa/song%02d.raw", 2352}, {"xa/song%02d.iso", 2048}};
    for (const auto &form : forms) {
        char name[32];
        snprintf(name, sizeof name, form.form, n);
        uint64_t size = 0;
        uint8_t *bytes = tarn_pack_get(pack, name, &size);
        if (!bytes) continue;
        if (size == 0 || size % form.size != 0 || size / form.size > UINT32_MAX) {
            tarn_free(bytes);
            continue;
        }
        tarn_song_stream *s = stream_new();
        if (!s) {
            tarn_free(bytes);
            return nullptr;
        }
        s->kind = TARN_SONG_STREAM_MEMORY;
        s->memory = bytes;
        s->sector_size = form.size;
        s->raw = form.size == 2352;
        s->sectors = uint32_t(size / form.size);
        return s;
    }
    return nullptr;
}

// A sector of an "XAC1" or "XAC2" song file, its chunk decoded on the caller's thread.
const uint8_t *chunk_sector(tarn_song_stream *s, uint32_t i) {
    uint32_t c = i / s->chunk_sectors;
    if (s->chunk_buf_chunk != c) {
        s->chunk_buf_chunk = -1;
        if (!pack_chunk(s, c, s->chunk_buf)) return nullptr;
        s->chunk_buf_chunk = c;
    }
    return s->chunk_buf + uint64_t(i % s->chunk_sectors) * s->sector_size;
}

// Source 4: the whole XA file through the asset lookup; the song's sectors are kept in memory.
tarn_song_stream *open_lookup(const tarn_song_sources *src, const char *disc_path, uint32_t channel) {
    size_t size = 0;
    uint8_t *file = src->read_file(src->read_user, disc_path, &size);
    if (!file) return nullptr;
    bool raw = size >= 12 && is_raw_image(file, size);
    size_t ss = raw ? 2352 : 2048;
    size_t file_sectors = size / ss;
    tarn_song_stream *s = nullptr;
    if (channel < file_sectors) {
        size_t room = (file_sectors - channel + 7) / 8;
        s = stream_new();
        if (s) s->memory = static_cast<uint8_t *>(tarn_alloc(room * ss));
        if (s && s->memory) {
            uint32_t kept = 0;
            for (size_t i = channel; i < file_sectors; i += 8) {
                const uint8_t *sector = file + i * ss;
                if (!keep_sector(sector, uint32_t(i), channel, raw)) continue;
                memcpy(s->memory + size_t(kept) * ss, sector, ss);
                kept++;
            }
            s->kind = TARN_SONG_STREAM_MEMORY;
            s->sectors = kept;
            s->raw = raw;
            s->sector_size = ss;
        }
    }
    tarn_free(file);
    if (s && s->sectors == 0) {
        src_free(s);
        s = nullptr;
    }
    return s;
}

}  // namespace

int keep_sector(const uint8_t *sector, uint32_t index, uint32_t channel, int raw) {
    if (!sector || index % 8 != channel) return 0;
    if (raw) {
        if (!(sector[18] & 0x04)) return 0;
        for (int k = 0; k < 18; k++)
            if (any_nonzero(sector + 40 + 128 * k, 112)) return 1;
        return 0;
    }
    for (int k = 0; k < 16; k++)
        if (any_nonzero(sector + 16 + 128 * k, 112)) return 1;
    return 0;
}

namespace {

uint8_t *assets_read(void *user, const char *disc_path, size_t *size) {
    return tarn_assets_read(static_cast<tarn_assets *>(user), disc_path, size);
}

}  // namespace

void tarn_song_sources_for(tarn_song_sources *out, const char *data_dir, tarn_assets *assets) {
    if (!out) return;
    out->data_dir = data_dir;
    out->pack = assets ? tarn_assets_pack(assets) : nullptr;
    out->read_file = assets ? assets_read : nullptr;
    out->read_user = assets;
}

tarn_song_stream *music_read_song(const tarn_song_sources *sources, int n) {
    const tarn_xa_song *song = tarn_xa_song_of(n);
    if (!sources || !song) return nullptr;
    const char *disc_path = tarn_xa_file_path(song->file);
    if (!disc_path || song->channel >= 8) return nullptr;
    tarn_song_stream *s = nullptr;
    if (sources->data_dir && sources->data_dir[0]) s = open_file(sources->data_dir, disc_path, song->channel);
    if (!s && sources->pack) s = open_song_file(sources->pack, n);
    if (!s && sources->pack) s = open_pack_sectors(sources->pack, n);
    if (!s && sources->read_file) s = open_lookup(sources, disc_path, song->channel);
    if (!s) tarn_log_at(TARN_LOG_WARN, "music: no %s\n", disc_path);
    return s;
}

const uint8_t *src_sector(tarn_song_stream *s, uint32_t i) {
    if (!s) return nullptr;
    if (s->kind == TARN_SONG_STREAM_MEMORY) return i < s->sectors ? s->memory + uint64_t(i) * s->sector_size : nullptr;
    if (!s->started) return i < s->sectors ? chunk_sector(s, i) : nullptr;
    locked hold(&s->mutex);
    if (i >= s->sectors) return nullptr;
    int64_t c = i / s->chunk_sectors;
    uint32_t f = i % s->chunk_sectors;
    if (s->slot_a.chunk != c && s->slot_b.chunk == c) {
        chunk_slot t = s->slot_a;
        s->slot_a = s->slot_b;
        s->slot_b = t;
        s->slot_b.chunk = -1;
    }
    // Signalled whenever slot A lacks the chunk, also when `wanted` already names it: a slot
    // emptied after a failure is then refilled instead of both sides waiting.
    if (s->wanted != c || s->slot_a.chunk != c) {
        s->wanted = c;
        pthread_cond_signal(&s->work_cond);
    }
    for (;;) {
        chunk_slot &a = s->slot_a;
        if (a.chunk == c && f < a.filled) return a.buf + uint64_t(f) * s->sector_size;
        if (a.chunk == c && a.failed) {
            a.chunk = -1;
            return nullptr;
        }
        if (i >= s->sectors) return nullptr;
        pthread_cond_wait(&s->ready_cond, &s->mutex);
    }
}

void src_free(tarn_song_stream *s) {
    if (!s) return;
    if (s->started) {
        pthread_mutex_lock(&s->mutex);
        s->stop.store(1);
        pthread_cond_signal(&s->work_cond);
        pthread_mutex_unlock(&s->mutex);
        pthread_join(s->thread, nullptr);
    }
    if (s->sync_made) {
        pthread_mutex_destroy(&s->mutex);
        pthread_cond_destroy(&s->work_cond);
        pthread_cond_destroy(&s->ready_cond);
    }
    if (s->file) fclose(s->file);
    tarn_free(s->memory);
    tarn_free(s->slot_a.buf);
    tarn_free(s->slot_b.buf);
    tarn_free(s->chunk_start);
    tarn_free(s->scratch);
    tarn_free(s->packed);
    tarn_free(s->chunk_buf);
    tarn_song_work_free(&s->work);
    tarn_song_file_free(&s->song);
    s->~tarn_song_stream();
    tarn_free(s);
}

uint32_t src_sectors(tarn_song_stream *s) {
    if (!s) return 0;
    if (!s->started) return s->sectors;
    locked hold(&s->mutex);
    return s->sectors;
}

uint32_t src_sector_size(const tarn_song_stream *s) { return s ? uint32_t(s->sector_size) : 0; }
int src_raw(const tarn_song_stream *s) { return s ? s->raw : 0; }
int src_kind(const tarn_song_stream *s) { return s ? s->kind : -1; }

int tarn_music_song_sectors(const tarn_song_sources *sources, int n, uint8_t **out_sectors, uint32_t *out_count,
                            int *out_raw) {
    if (n < 0 || n >= TARN_XA_SONGS || !sources || !out_sectors || !out_count || !out_raw) return 0;
    tarn_song_stream *s = music_read_song(sources, n);
    if (!s) return 0;
    size_t ss = s->sector_size;
    uint32_t cap = src_sectors(s);
    uint8_t *buf = static_cast<uint8_t *>(tarn_alloc(size_t(cap ? cap : 1) * ss));
    uint32_t count = 0;
    bool ok = buf != nullptr;
    while (ok) {
        const uint8_t *p = src_sector(s, count);
        if (!p) {
            ok = count >= src_sectors(s);  // the true end, or a sector that could not be had
            break;
        }
        if (count == cap) {  // the count only goes down, so this is never reached; kept as a bound
            ok = false;
            break;
        }
        memcpy(buf + size_t(count) * ss, p, ss);
        count++;
    }
    int raw = s->raw;
    src_free(s);
    if (!ok || count == 0) {
        tarn_free(buf);
        return 0;
    }
    *out_sectors = buf;
    *out_count = count;
    *out_raw = raw;
    return 1;
}
