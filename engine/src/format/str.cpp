// Movie reading and playback. The sectors are untrusted: only whole sectors are accepted, every
// header field read lies inside its sector, frame assembly appends whole 2016-byte pieces into a
// buffer that grows by doubling, and picture sizes are capped before a pixel buffer is made.
// With a fill thread (packed movies), the reader touches a video sector's payload only once the
// ready count, guarded by the reader's mutex, has passed it; the fill thread writes nothing else.
#include "format/str.h"

#include "format/mdec.h"
#include "format/xa.h"
#include "pack/mov.h"
#include "util/core.h"

#include <pthread.h>

#include <cstring>

struct tarn_str {
    uint8_t *sectors;
    uint64_t length;
    uint32_t count;
    uint32_t cursor;
    uint8_t *frame;
    uint64_t frame_cap;
    // Packed "MOV1" source only.
    uint8_t *packed;
    tarn_movie_fill *fill;
    pthread_mutex_t lock;
    pthread_cond_t filled;
    pthread_t thread;
    int thread_runs;
    int stop;
    uint32_t ready;       // sectors before it are complete; written by the fill thread
    uint32_t ready_seen;  // the reader's own copy
};

namespace {

uint32_t le16(const uint8_t *p) { return p[0] | (uint32_t)p[1] << 8; }
uint32_t le32(const uint8_t *p) { return p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24; }

bool is_video(const uint8_t *s) {
    const uint8_t submode = s[18];
    return (submode & 0x08) && !(submode & 0x04) && le16(s + 24) == 0x0160 && le16(s + 26) == 0x8001;
}

tarn_str *make_reader(uint8_t *bytes, uint64_t length) {
    if (length == 0 || length % TARN_STR_SECTOR != 0 || length / TARN_STR_SECTOR > 0xFFFFFFFFu) {
        tarn_free(bytes);
        return nullptr;
    }
    tarn_str *r = (tarn_str *)tarn_calloc(1, sizeof(tarn_str));
    if (!r) {
        tarn_free(bytes);
        return nullptr;
    }
    r->sectors = bytes;
    r->length = length;
    r->count = (uint32_t)(length / TARN_STR_SECTOR);
    r->ready = r->ready_seen = r->count;
    return r;
}

// Waits until the fill thread has completed sector `index`.
void wait_ready(tarn_str *r, uint32_t index) {
    if (index < r->ready_seen || !r->thread_runs) return;
    pthread_mutex_lock(&r->lock);
    while (r->ready <= index) pthread_cond_wait(&r->filled, &r->lock);
    r->ready_seen = r->ready;
    pthread_mutex_unlock(&r->lock);
}

bool grow_frame(tarn_str *r, uint64_t need) {
    if (need <= r->frame_cap) return true;
    uint64_t cap = r->frame_cap ? r->frame_cap : 65536;
    while (cap < need) cap *= 2;
    uint8_t *p = (uint8_t *)tarn_realloc(r->frame, (size_t)cap);
    if (!p) return false;
    r->frame = p;
    r->frame_cap = cap;
    return true;
}

}  // namespace

// The fill thread: one frame's payloads at a time, outside the lock, then the new ready count
// for the reader under it.
void *fill_main(void *arg) {
    tarn_str *r = (tarn_str *)arg;
    for (;;) {
        pthread_mutex_lock(&r->lock);
        const int stop = r->stop;
        pthread_mutex_unlock(&r->lock);
        if (stop) break;
        uint32_t ready = r->count;
        const int more = tarn_movie_fill_next(r->fill, r->sectors, &ready);
        pthread_mutex_lock(&r->lock);
        r->ready = ready;
        pthread_cond_broadcast(&r->filled);
        pthread_mutex_unlock(&r->lock);
        if (!more) break;
    }
    return nullptr;
}

tarn_str *tarn_str_open(const char *path) {
    tarn_blob blob;
    if (!path || !blob_read_file(&blob, path)) return nullptr;
    // The blob's buffer is a tarn_alloc block, so the reader can own it.
    return make_reader((uint8_t *)blob.data, blob.length);
}

tarn_str *tarn_str_open_owned(uint8_t *bytes, uint64_t length) {
    if (!bytes) return nullptr;
    return make_reader(bytes, length);
}

tarn_str *tarn_str_open_entry(uint8_t *packed, uint64_t length) {
    if (!packed) return nullptr;
    size_t n = 0;
    tarn_movie_fill *fill = nullptr;
    uint8_t *sectors = tarn_movie_unpack_begin(packed, (size_t)length, &n, &fill);
    if (!sectors || n == 0 || n % TARN_STR_SECTOR != 0) {
        tarn_movie_fill_end(fill);
        tarn_free(sectors);
        tarn_free(packed);
        return nullptr;
    }
    tarn_str *r = make_reader(sectors, n);
    if (!r) {
        tarn_movie_fill_end(fill);
        tarn_free(packed);
        return nullptr;
    }
    if (!fill) {  // CDS1: every sector is complete already
        tarn_free(packed);
        return r;
    }
    r->packed = packed;
    r->fill = fill;
    pthread_mutex_init(&r->lock, nullptr);
    pthread_cond_init(&r->filled, nullptr);
    r->ready = r->ready_seen = 0;
    r->thread_runs = 1;
    if (pthread_create(&r->thread, nullptr, fill_main, r) != 0) {
        // No thread to be had: fill everything now, on the caller's thread.
        r->thread_runs = 0;
        uint32_t ready;
        while (tarn_movie_fill_next(r->fill, r->sectors, &ready)) {
        }
        pthread_mutex_destroy(&r->lock);
        pthread_cond_destroy(&r->filled);
        r->ready = r->ready_seen = r->count;
    }
    return r;
}

void tarn_str_close(tarn_str *r) {
    if (!r) return;
    if (r->thread_runs) {
        pthread_mutex_lock(&r->lock);
        r->stop = 1;
        pthread_mutex_unlock(&r->lock);
        pthread_join(r->thread, nullptr);
        pthread_mutex_destroy(&r->lock);
        pthread_cond_destroy(&r->filled);
    }
    tarn_movie_fill_end(r->fill);
    tarn_free(r->packed);
    tarn_free(r->sectors);
    tarn_free(r->frame);
    tarn_free(r);
}

uint32_t tarn_str_sector_count(const tarn_str *r) { return r ? r->count : 0; }

void tarn_str_rewind(tarn_str *r) {
    if (r) r->cursor = 0;
}

int tarn_str_next_frame(tarn_str *r, tarn_str_frame *out) {
    if (!r || !out) return 0;
    bool begun = false;
    uint32_t number = 0, pieces_wanted = 0, pieces = 0;
    uint64_t length = 0;
    tarn_str_frame f{};
    while (r->cursor < r->count) {
        const uint32_t index = r->cursor++;
        const uint8_t *s = r->sectors + (uint64_t)index * TARN_STR_SECTOR;
        if (!is_video(s)) continue;
        const uint32_t piece = le16(s + 28), total = le16(s + 30), frame_no = le32(s + 32);
        if (!begun) {
            if (piece != 0) continue;
            begun = true;
            number = frame_no;
            pieces_wanted = total;
            length = le32(s + 36);
            f.number = frame_no;
            f.width = le16(s + 40);
            f.height = le16(s + 42);
            f.first_sector = index;
        } else if (frame_no != number) {
            // Another frame began before this one was whole: drop it and let that one start.
            r->cursor--;
            begun = false;
            pieces = 0;
            continue;
        }
        wait_ready(r, index);
        if (!grow_frame(r, (uint64_t)(pieces + 1) * TARN_STR_PIECE)) return 0;
        memcpy(r->frame + (uint64_t)pieces * TARN_STR_PIECE, s + 56, TARN_STR_PIECE);
        pieces++;
        if (pieces >= pieces_wanted) {
            uint64_t have = (uint64_t)pieces * TARN_STR_PIECE;
            f.data = r->frame;
            f.length = length < have ? length : have;
            *out = f;
            return 1;
        }
    }
    return 0;
}

int16_t *tarn_str_decode_audio(tarn_str *r, uint32_t *frames, uint32_t *rate) {
    if (frames) *frames = 0;
    if (rate) *rate = 0;
    if (!r) return nullptr;
    uint64_t audio = 0;
    for (uint32_t i = 0; i < r->count; i++)
        if (r->sectors[(uint64_t)i * TARN_STR_SECTOR + 18] & 0x04) audio++;
    if (audio == 0) return nullptr;
    const uint64_t room = audio * 4032;
    if (room > 0x7FFFFFFFu) return nullptr;
    int16_t *out = (int16_t *)tarn_alloc((size_t)room * 4);
    if (!out) return nullptr;
    tarn_xa_decoder dec;
    tarn_xa_decoder_init(&dec);
    uint64_t used = 0;
    uint32_t hz = 37800;
    for (uint32_t i = 0; i < r->count; i++) {
        const uint8_t *s = r->sectors + (uint64_t)i * TARN_STR_SECTOR;
        if (!(s[18] & 0x04)) continue;
        // Audio sectors are never touched by the fill thread: no wait is needed.
        used += (uint64_t)tarn_xa_decode_sector(&dec, s, out + used * 2, (int)(room - used));
        hz = (s[19] & 0x04) ? 18900 : 37800;
    }
    if (frames) *frames = (uint32_t)used;
    if (rate) *rate = hz;
    return out;
}

int tarn_fmv_play_str(tarn_str *r, tarn_fmv_frame_fn callback, void *user, tarn_fmv_stats *stats) {
    if (!r) return 0;
    tarn_str_rewind(r);
    tarn_fmv_stats local;
    if (!stats) stats = &local;
    memset(stats, 0, sizeof *stats);
    stats->seconds = r->count / 150.0;
    uint32_t *pixels = nullptr;
    uint64_t capacity = 0;
    tarn_str_frame f;
    while (tarn_str_next_frame(r, &f)) {
        const uint64_t count = (uint64_t)f.width * f.height;
        const uint32_t index = stats->frames++;
        // A picture the console could not show is counted, never decoded.
        if (count == 0 || count > TARN_FMV_MAX_PIXELS) continue;
        if (count > capacity) {
            uint32_t *bigger = (uint32_t *)tarn_alloc((size_t)count * 4);
            if (!bigger) break;
            tarn_free(pixels);
            pixels = bigger;
            capacity = count;
        }
        stats->width = f.width;
        stats->height = f.height;
        if (tarn_mdec_decode(f.data, (size_t)f.length, f.width, f.height, pixels) == TARN_MDEC_OK)
            stats->frames_decoded++;
        if (callback && !callback(user, pixels, f.width, f.height, index, f.first_sector / 150.0)) break;
    }
    tarn_free(pixels);
    uint32_t frames = 0, rate = 0;
    int16_t *audio = tarn_str_decode_audio(r, &frames, &rate);
    stats->audio_frames = frames;
    stats->audio_rate = rate;
    tarn_free(audio);
    return 1;
}

int tarn_fmv_play(const char *path, tarn_fmv_frame_fn callback, void *user, tarn_fmv_stats *stats) {
    tarn_str *r = tarn_str_open(path);
    if (!r) return 0;
    tarn_fmv_play_str(r, callback, user, stats);
    tarn_str_close(r);
    return 1;
}

int16_t *tarn_fmv_audio_str(tarn_str *r, uint32_t *frames, uint32_t *rate) {
    return tarn_str_decode_audio(r, frames, rate);
}

int16_t *tarn_fmv_audio(const char *path, uint32_t *frames, uint32_t *rate) {
    if (frames) *frames = 0;
    if (rate) *rate = 0;
    tarn_str *r = tarn_str_open(path);
    if (!r) return nullptr;
    int16_t *audio = tarn_str_decode_audio(r, frames, rate);
    tarn_str_close(r);
    return audio;
}
