// The music player. Frames reach the ring from one of two sources: a PCM track held whole, or a
// song stream whose sectors are decoded one at a time. A loop window replays a span of the song
// with an optional crossfade into the frames before its start; a jump back in a song restarts
// decoding from a saved sector and decoder state and drops frames up to the loop start. The ring
// is filled a sector at a time: a read that finds it short decodes until it has its frames, and
// each read decodes one sector ahead while a sector's room remains.
#include "format/music.h"

#include "format/assets.h"
#include "format/flac.h"
#include "format/song_stream.h"
#include "pack/pack.h"
#include "util/core.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// Holds the player's hook lock for a scope.
struct held {
    tarn_music *p;
    explicit held(tarn_music *player) : p(player) {
        if (p->hook) p->hook(p->hook_user, p, 0);
    }
    ~held() {
        if (p->hook) p->hook(p->hook_user, p, 1);
    }
    held(const held &) = delete;
    held &operator=(const held &) = delete;
};

// Frames of a time in seconds, rounded; bounded so that no conversion overflows.
uint64_t frames_of(double seconds) {
    double f = seconds * TARN_MUSIC_RATE + 0.5;
    if (!(f > 0)) return 0;
    return f >= 1e15 ? uint64_t(1e15) : uint64_t(f);
}

void reset_playback(tarn_music *p) {
    p->next_sector = 0;
    p->position = 0;
    p->playing = 1;
    p->produced = 0;
    p->restart_set = 0;
    p->skipping = 0;
    p->fade_have = 0;
    p->ring_avail = p->ring_read = p->ring_written = 0;
    p->ended = 0;
    p->looping = 0;
    tarn_xa_decoder_init(&p->xa);
}

void stop_locked(tarn_music *p) {
    p->playing = 0;
    p->song = -1;
    p->position = 0;
    p->ring_avail = p->ring_read = p->ring_written = 0;
    p->produced = 0;
    p->looping = 0;
    p->restart_set = 0;
    p->skipping = 0;
    p->fade_have = 0;
}

int16_t keep16(int32_t v) { return int16_t(uint16_t(uint32_t(v))); }

// One frame into the ring; 1 when the loop end is reached.
int ring_put(tarn_music *p, int16_t left, int16_t right, bool skip) {
    uint64_t c = p->produced++;
    if (p->looping) {
        if (!skip) {
            if (p->fade && c < p->loop_start && p->loop_start <= c + p->fade_frames) {
                uint32_t at = uint32_t(c + p->fade_frames - p->loop_start);
                p->fade[2 * at] = left;
                p->fade[2 * at + 1] = right;
                if (p->fade_have < at + 1) p->fade_have = at + 1;
            }
        } else if (c < p->loop_start) {
            return 0;
        }
        if (c >= p->loop_end) return 1;
        if (p->fade && p->fade_frames && p->fade_have == p->fade_frames && c + p->fade_frames >= p->loop_end) {
            uint32_t k = uint32_t(c + p->fade_frames - p->loop_end);
            int32_t m = int32_t((uint64_t(k) + 1) * 4096 / (uint64_t(p->fade_frames) + 1));
            left = keep16((p->fade[2 * k] * m + (4096 - m) * left) >> 12);
            right = keep16((p->fade[2 * k + 1] * m + (4096 - m) * right) >> 12);
        }
    }
    uint32_t w = p->ring_written % TARN_MUSIC_RING;
    p->ring[2 * w] = left;
    p->ring[2 * w + 1] = right;
    p->ring_written++;
    p->ring_avail++;
    return p->looping && c + 1 == p->loop_end;
}

// Up to one sector's worth of PCM frames into the ring; false when nothing was put.
bool step_pcm(tarn_music *p) {
    uint32_t remaining = p->pcm_frames - p->pcm_next;
    if (remaining == 0) {
        p->ended = 1;
        return false;
    }
    uint32_t n = remaining < TARN_MUSIC_SECTOR_FRAMES ? remaining : TARN_MUSIC_SECTOR_FRAMES;
    uint32_t put = 0;
    bool hit = false;
    while (put < n && !hit) {
        const int16_t *f = p->pcm + 2 * uint64_t(p->pcm_next + put);
        hit = ring_put(p, f[0], f[1], false);
        put++;
    }
    p->pcm_next += put;
    if (hit) {
        uint32_t start = p->loop_start < p->pcm_frames ? uint32_t(p->loop_start) : p->pcm_frames;
        p->pcm_next = start;
        p->produced = start;
    }
    return true;
}

// The next sector of the song into the ring; false when the song has ended.
bool step_song(tarn_music *p) {
    bool skip = p->skipping;
    if (p->looping && !p->restart_set && p->produced + TARN_MUSIC_SECTOR_FRAMES > p->loop_start) {
        p->restart_set = 1;
        p->restart_sector = p->next_sector;
        p->restart_produced = p->produced;
        p->restart_xa = p->xa;
    }
    const uint8_t *sector = p->current ? src_sector(p->current, p->next_sector) : nullptr;
    p->next_sector++;
    int n = 0;
    if (sector) {
        n = src_raw(p->current)
                ? tarn_xa_decode_sector(&p->xa, sector, p->sector_frames, TARN_MUSIC_SECTOR_FRAMES)
                : tarn_xa_decode_logical(&p->xa, p->channel, sector, p->sector_frames, TARN_MUSIC_SECTOR_FRAMES);
    }
    if (n <= 0) {
        p->ended = 1;
        return false;
    }
    bool hit = false;
    for (int i = 0; i < n && !hit; i++) hit = ring_put(p, p->sector_frames[2 * i], p->sector_frames[2 * i + 1], skip);
    skip = skip && p->produced < p->loop_start;
    if (hit && p->restart_set) {
        p->next_sector = p->restart_sector;
        p->produced = p->restart_produced;
        p->xa = p->restart_xa;
        skip = true;
    }
    p->skipping = skip;
    return true;
}

// One step of decoding while the ring has room for a whole step; false when none was taken.
bool refill_step(tarn_music *p) {
    if (p->playing != 1 || p->ended || p->ring_avail + TARN_MUSIC_SECTOR_FRAMES > TARN_MUSIC_RING) return false;
    if (p->pcm) return step_pcm(p);
    if (p->current) return step_song(p);
    p->ended = 1;
    return false;
}

// Decoding is spread over the reads: a read that finds the ring short decodes only until it has
// its frames, and every read then decodes one step ahead while there is room, so the ring stays
// near full and no read on the audio thread decodes seconds of music at once.
int read_frames(tarn_music *p, int16_t *out, int frames) {
    int written = 0;
    while (written < frames) {
        if (p->ring_avail == 0) {
            while (p->ring_avail < uint32_t(frames - written) && refill_step(p)) {
            }
            if (p->ring_avail == 0) break;
        }
        uint32_t n = uint32_t(frames - written);
        if (n > p->ring_avail) n = p->ring_avail;
        for (uint32_t i = 0; i < n; i++) {
            uint32_t r = (p->ring_read + i) % TARN_MUSIC_RING;
            out[2 * (written + int(i))] = p->ring[2 * r];
            out[2 * (written + int(i)) + 1] = p->ring[2 * r + 1];
        }
        p->ring_read = (p->ring_read + n) % TARN_MUSIC_RING;
        p->ring_avail -= n;
        p->position += double(n) / TARN_MUSIC_RATE;
        written += int(n);
    }
    refill_step(p);
    return written;
}

double duration_locked(const tarn_music *p) {
    if (p->song == -2) return double(p->pcm_frames) / TARN_MUSIC_RATE;
    if (p->song >= 0 && p->song < TARN_XA_SONGS) {
        const tarn_xa_song *entry = tarn_xa_song_of(p->song);
        if (entry) return entry->seconds;
    }
    return 0;
}

bool can_open(const tarn_music *p) { return p->data_dir[0] || p->assets; }

tarn_song_stream *open_song(tarn_music *p, int n) {
    tarn_song_sources sources;
    tarn_song_sources_for(&sources, p->data_dir, p->assets);
    return music_read_song(&sources, n);
}

}  // namespace

tarn_music *tarn_music_create(const char *dir) {
    if (!dir) return nullptr;
    tarn_music *p = static_cast<tarn_music *>(tarn_calloc(1, sizeof(tarn_music)));
    if (!p) return nullptr;
    snprintf(p->data_dir, sizeof p->data_dir, "%s", dir);
    size_t len = strlen(p->data_dir);
    while (len > 1 && p->data_dir[len - 1] == '/') p->data_dir[--len] = 0;
    p->ring = static_cast<int16_t *>(tarn_alloc(size_t(TARN_MUSIC_RING) * 4));
    p->sector_frames = static_cast<int16_t *>(tarn_alloc(size_t(TARN_MUSIC_SECTOR_FRAMES) * 4));
    if (!p->ring || !p->sector_frames) {
        tarn_free(p->ring);
        tarn_free(p->sector_frames);
        tarn_free(p);
        return nullptr;
    }
    tarn_xa_decoder_init(&p->xa);
    p->song = -1;
    p->current_song = -1;
    p->prepared_song = -1;
    return p;
}

tarn_music *tarn_music_create_assets_disc(tarn_assets *assets, const char *dir) {
    tarn_music *p = tarn_music_create(dir ? dir : "");
    if (p) p->assets = assets;
    return p;
}

void tarn_music_set_hook(tarn_music *p, tarn_music_hook hook, void *user) {
    if (!p) return;
    p->hook = hook;
    p->hook_user = user;
}

void tarn_music_destroy(tarn_music *p) {
    if (!p) return;
    if (p->hook) p->hook(p->hook_user, p, 2);
    tarn_free(p->pcm);
    src_free(p->current);
    src_free(p->prepared);
    tarn_free(p->ring);
    tarn_free(p->fade);
    tarn_free(p->sector_frames);
    tarn_free(p);
}

int tarn_music_prepare(tarn_music *p, int n) {
    if (!p || n < 0 || n >= TARN_XA_SONGS || !can_open(p)) return 0;
    {
        held lock(p);
        if ((p->current && p->current_song == n) || (p->prepared && p->prepared_song == n)) return 1;
    }
    // Opening may read and start a stream thread: done outside the lock, then handed over under it.
    tarn_song_stream *opened = open_song(p, n);
    if (!opened) return 0;
    tarn_song_stream *old;
    {
        held lock(p);
        if (p->prepared && p->prepared_song == n) {
            old = opened;
        } else {
            old = p->prepared;
            p->prepared = opened;
            p->prepared_song = n;
        }
    }
    src_free(old);
    return 1;
}

int tarn_music_play(tarn_music *p, int n) {
    if (!p || n < 0 || n >= TARN_XA_SONGS) return 0;
    const tarn_xa_song *entry = tarn_xa_song_of(n);
    if (!entry) return 0;
    bool stays = false;
    tarn_song_stream *taken = nullptr;
    {
        held lock(p);
        stays = p->current && p->current_song == n;
        if (!stays && p->prepared && p->prepared_song == n) {
            taken = p->prepared;
            p->prepared = nullptr;
        }
    }
    if (!stays && !taken && can_open(p)) taken = open_song(p, n);
    tarn_flac_pcm flac = {};
    if (!stays && !taken) {
        tarn_pack *pack = p->assets ? tarn_assets_pack(p->assets) : nullptr;
        char name[64];
        snprintf(name, sizeof name, "audio/music/song%02d.flac", n);
        int ok = 0;
        if (pack) {
            uint64_t size = 0;
            uint8_t *bytes = tarn_pack_get(pack, name, &size);
            ok = bytes && tarn_flac_decode(bytes, size_t(size), &flac);
            tarn_free(bytes);
            if (!ok) tarn_log_at(TARN_LOG_WARN, "music: no %s in the pack\n", name);
        }
        if (ok && flac.channels != 2) {
            tarn_free(flac.samples);
            ok = 0;
        }
        if (!ok) {
            tarn_music_stop(p);
            return 0;
        }
    }
    int16_t *old_pcm;
    tarn_song_stream *old_stream = nullptr;
    {
        held lock(p);
        old_pcm = p->pcm;
        p->pcm = flac.samples;
        p->pcm_frames = flac.samples ? flac.frames : 0;
        p->pcm_next = 0;
        if (!stays) {
            old_stream = p->current;
            p->current = taken;
            p->current_song = taken ? n : -1;
        }
        p->song = n;
        p->channel = entry->channel;
        reset_playback(p);
    }
    tarn_free(old_pcm);
    src_free(old_stream);
    return 1;
}

int tarn_music_resample(const int16_t *frames, uint32_t count, int32_t rate, int16_t **out, uint32_t *out_count) {
    *out = nullptr;
    *out_count = 0;
    if (!frames || count == 0 || rate <= 0) return 1;
    uint64_t want = uint64_t(count) * TARN_MUSIC_RATE / uint64_t(rate);
    if (want > TARN_MUSIC_MAX_FRAMES) {
        tarn_log_at(TARN_LOG_WARN, "music: the track is cut at %u frames\n", TARN_MUSIC_MAX_FRAMES);
        want = TARN_MUSIC_MAX_FRAMES;
    }
    if (want == 0) return 1;
    int16_t *dst = static_cast<int16_t *>(tarn_alloc(size_t(want) * 4));
    if (!dst) return 0;
    if (rate == TARN_MUSIC_RATE) {
        memcpy(dst, frames, size_t(want) * 4);
    } else {
        for (uint64_t i = 0; i < want; i++) {
            double x = double(rate) * double(i) / TARN_MUSIC_RATE;
            uint64_t c = uint64_t(x);
            if (c >= count) c = count - 1;
            double f = x - double(c);
            uint64_t d = c + 1 < count ? c + 1 : c;
            for (int s = 0; s < 2; s++) {
                double v = std::round(double(frames[2 * c + s]) * (1 - f) + f * double(frames[2 * d + s]));
                dst[2 * i + s] = int16_t(v < -32768 ? -32768 : v > 32767 ? 32767 : v);
            }
        }
    }
    *out = dst;
    *out_count = uint32_t(want);
    return 1;
}

int tarn_music_play_pcm(tarn_music *p, int16_t *frames, uint32_t count, int32_t rate) {
    if (!p || !frames) {
        tarn_free(frames);
        return 0;
    }
    int16_t *track;
    uint32_t track_frames;
    int ok = tarn_music_resample(frames, count, rate, &track, &track_frames);
    tarn_free(frames);
    if (!ok) return 0;
    int16_t *old_pcm;
    tarn_song_stream *old_stream;
    {
        held lock(p);
        old_pcm = p->pcm;
        p->pcm = track;
        p->pcm_frames = track_frames;
        p->pcm_next = 0;
        old_stream = p->current;
        p->current = nullptr;
        p->current_song = -1;
        p->song = -2;
        p->channel = 0;
        reset_playback(p);
    }
    tarn_free(old_pcm);
    src_free(old_stream);
    return 1;
}

void tarn_music_stop(tarn_music *p) {
    if (!p) return;
    held lock(p);
    stop_locked(p);
}

void tarn_music_set_loop(tarn_music *p, double start_s, double end_s, double fade_s) {
    if (!p) return;
    held lock(p);
    tarn_free(p->fade);
    p->fade = nullptr;
    p->fade_have = 0;
    p->restart_set = 0;
    p->looping = start_s >= 0 && end_s > start_s;
    if (!p->looping) return;
    p->loop_start = frames_of(start_s);
    p->loop_end = frames_of(end_s);
    // Times closer than half a frame round to one frame: an empty window would drop every frame
    // and jump back for ever, so it is no loop.
    if (p->loop_end <= p->loop_start) {
        p->looping = 0;
        return;
    }
    uint64_t fade = 0;
    if (fade_s > 0) {
        fade = uint64_t(std::fmin(fade_s * TARN_MUSIC_RATE, 1e15));
        if (fade > p->loop_start) fade = p->loop_start;
        // A fade longer than the ring is of no use and would only cost memory.
        if (fade > TARN_MUSIC_RING) fade = TARN_MUSIC_RING;
        if (p->produced + fade > p->loop_start) fade = 0;
    }
    p->fade_frames = uint32_t(fade);
    if (p->fade_frames) {
        p->fade = static_cast<int16_t *>(tarn_calloc(p->fade_frames, 4));
        if (!p->fade) p->fade_frames = 0;
    }
    if (!p->pcm && p->produced + TARN_MUSIC_SECTOR_FRAMES > p->loop_start) {
        p->restart_set = 1;
        p->restart_sector = 0;
        p->restart_produced = 0;
        tarn_xa_decoder_init(&p->restart_xa);
    }
}

void tarn_music_skip_to(tarn_music *p, double target_s) {
    if (!p) return;
    held lock(p);
    static thread_local int16_t scratch[4096 * 2];
    while (p->position < target_s) {
        double ahead = std::floor((target_s - p->position) * TARN_MUSIC_RATE) + 1;
        int want = ahead < 4096 ? int(ahead) : 4096;
        if (read_frames(p, scratch, want) == 0) break;
    }
}

int tarn_music_read(tarn_music *p, int16_t *out, int frames) {
    if (!p || !out || frames <= 0) return 0;
    return read_frames(p, out, frames);
}

int tarn_music_rate(void) { return TARN_MUSIC_RATE; }

double tarn_music_position(tarn_music *p) {
    if (!p) return 0;
    held lock(p);
    return p->position;
}

double tarn_music_duration(tarn_music *p) {
    if (!p) return 0;
    held lock(p);
    return duration_locked(p);
}

int tarn_music_finished(tarn_music *p) {
    if (!p) return 1;
    held lock(p);
    if (p->ended) return 1;
    return !p->looping && duration_locked(p) <= p->position;
}

int tarn_music_is_raw(tarn_music *p) {
    if (!p) return 0;
    held lock(p);
    if (p->song < 0) return 0;
    if (p->pcm) return 1;
    return src_raw(p->current);
}
