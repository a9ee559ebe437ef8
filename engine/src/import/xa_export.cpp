// The XA track cutter and the WAV export. A frame is sound when either side lies outside -4..4;
// a track ends at its last sound frame once more than a second of silence follows, and candidates
// shorter than two seconds are dropped without taking a track number.
#include "import/xa_export.h"

#include "format/file_out.h"

#include <cstdio>
#include <cstring>

#include "format/xa.h"
#include "util/core.h"
#include "util/dirs.h"

namespace {

constexpr uint32_t rate = 37800;
constexpr uint32_t gap_frames = 37799;     // a cut needs more silence than this after the last sound
constexpr uint32_t track_frames = 75600;   // the shortest track kept
// The first block holds 1048576 frames, 4 MiB at 4 bytes each. It must not be zero, because append
// reaches larger sizes by doubling it.
constexpr uint32_t first_frames = 0x100000;

// One channel's sound, joined from the sectors that carry it. count and room are in frames, so a
// frame index is doubled to reach its left sample; run_file frees the block.
struct channel_buf {
    int16_t *frames;  // stereo
    uint32_t count;
    uint32_t room;
};

bool append(channel_buf *c, const int16_t *frames, uint32_t n) {
    // The sum is taken in 64 bits, as count plus n could wrap in 32. Doubling from 2^20 would in
    // the end reach 2^32, which the check below refuses, so room stops at 2^31 frames.
    if (c->count + (uint64_t)n > c->room) {
        uint64_t room = c->room ? c->room : first_frames;
        while (room < c->count + (uint64_t)n) room *= 2;
        if (room > 0xFFFFFFFFu) return false;
        // The result is held apart until it is known to be good: on failure frames, count and room
        // stay as they were for run_file to clean up.
        auto *grown = static_cast<int16_t *>(tarn_realloc(c->frames, (size_t)room * 4));
        if (!grown) return false;
        c->frames = grown;
        c->room = (uint32_t)room;
    }
    std::memcpy(c->frames + (size_t)c->count * 2, frames, (size_t)n * 4);
    c->count += n;
    return true;
}

inline bool sound(const int16_t *f, uint32_t i) {
    int l = f[2 * i], r = f[2 * i + 1];
    return l < -4 || l > 4 || r < -4 || r > 4;
}

struct run_state {
    tarn_xa_track_fn callback;
    void *user;
    FILE *manifest;
    int count;
};

// The song-table index placed on this file and channel, or -1.
int song_on(int file, int channel) {
    // The lowest index wins when two songs name the same place. The table counts files from 0
    // while run_xa counts from 1, so cut_channel passes k - 1.
    for (int l = 0; l < TARN_XA_SONGS; l++) {
        const tarn_xa_song *s = tarn_xa_song_of(l);
        if (s && s->file == file && s->channel == channel) return l;
    }
    return -1;
}

void cut_channel(run_state *st, int k, int ch, const int16_t *f, uint32_t end) {
    // This extra pass feeds the manifest's summary line alone. A wholly silent channel reports its
    // last sound at 0.0 s.
    if (st->manifest) {
        uint32_t loud = 0, last = 0;
        for (uint32_t i = 0; i < end; i++)
            if (sound(f, i)) {
                loud++;
                last = i;
            }
        std::fprintf(st->manifest, "# XA %d channel %d: %.1f s decoded, %.1f s of sound, last sound at %.1f s\n", k,
                     ch, end / (double)rate, loud / (double)rate, last / (double)rate);
    }
    int song = song_on(k - 1, ch);
    uint32_t j = 0, m = 0;
    while (m < end) {
        // o is the last sound frame seen and t the scan. With sound in frames 0 to 99999 and again
        // from 150000, the scan breaks at t = 137799, stop becomes 100000 and the next candidate
        // starts at 150000. As o starts at m, a silent opening of up to one second stays in the
        // first track, while a longer one makes a candidate of a single frame, which is dropped.
        uint32_t o = m, t = m;
        for (; t < end; t++) {
            if (sound(f, t))
                o = t;
            else if (t - o > gap_frames)
                break;
        }
        if (t >= end) t = end > m + 1 ? end : m + 1;
        uint32_t stop = o + 1 < end ? o + 1 : end;
        uint32_t length = stop - m;
        // A short candidate moves neither j nor the count, so a click before the music cannot take
        // the song's name: j is still 0 when the first long track arrives.
        if (length >= track_frames) {
            char name[64];
            // Song 7 gives song07. Extras carry j, so a channel with a song numbers its extras
            // from t1 and one without starts at t0, as in extra_xa2_ch3_t0.
            bool is_song = j == 0 && song >= 0;
            if (is_song)
                std::snprintf(name, sizeof name, "song%02d", song);
            else
                std::snprintf(name, sizeof name, "extra_xa%d_ch%d_t%u", k, ch, j);
            st->callback(st->user, name, f + (size_t)m * 2, length, rate);
            if (st->manifest)
                std::fprintf(st->manifest, "%s, %d, %d, %u, %.1f, %.1f, %s\n", name, k, ch, j, m / (double)rate,
                             length / (double)rate, is_song ? "song" : "extra");
            st->count++;
            j++;
        }
        while (t < end && !sound(f, t)) t++;
        // t now stands on a sound frame or at end, so later candidates open with sound.
        m = t;
    }
}

// Decodes one XA file and cuts its channels; false when the file cannot be read or memory runs out.
bool run_file(run_state *st, int k, const uint8_t *bytes, size_t size) {
    channel_buf chans[TARN_XA_CHANNELS] = {};
    static thread_local int16_t sector[TARN_XA_SECTOR_FRAMES * 2];
    tarn_xa_decoder dec;
    tarn_xa_decoder_init(&dec);
    bool ok = true;
    // The decoder is set up once per file and given the sectors in file order, so any state it
    // holds carries over between them. A partial sector at the end of the file is left out.
    for (size_t at = 0; ok && at + TARN_XA_RAW_SECTOR <= size; at += TARN_XA_RAW_SECTOR) {
        const uint8_t *s = bytes + at;
        int n = tarn_xa_decode_sector(&dec, s, sector, TARN_XA_SECTOR_FRAMES);
        // Byte 17, the channel number in the CD-ROM XA subheader, picks the buffer; the mask turns
        // 0x0A into channel 2. A sector that yields no frames is passed over without failing the
        // file.
        if (n > 0) ok = append(&chans[s[17] & 7], sector, (uint32_t)n);
    }
    if (!ok) tarn_log_at(TARN_LOG_ERROR, "xa: out of memory decoding XA file %d\n", k);
    // Cutting waits for the whole file, since a track spans many sectors. After a failed append no
    // channel is cut, but the buffers are still freed below.
    for (int ch = 0; ok && ch < TARN_XA_CHANNELS; ch++)
        if (chans[ch].count) cut_channel(st, k, ch, chans[ch].frames, chans[ch].count);
    for (channel_buf &c : chans) tarn_free(c.frames);
    return ok;
}

int run_xa(const char *tree, tarn_xa_track_fn callback, void *user, FILE *manifest) {
    run_state st{callback, user, manifest, 0};
    for (int k = 1; k <= TARN_XA_FILES; k++) {
        char path[1200];
        if (std::snprintf(path, sizeof path, "%s/XA/VIVIDAV%d.XA", tree ? tree : "", k) >= (int)sizeof path)
            return -1;
        tarn_blob b{};
        int got = blob_read_file_max(&b, path, TARN_BLOB_MAX, nullptr, 0);
        // A missing file ends the run: with file 3 absent, the files after it are not tried and
        // the count from 1 and 2 is the result.
        if (got == 0) return k == 1 ? -1 : st.count;
        if (got < 0) return -1;
        bool ok = run_file(&st, k, reinterpret_cast<const uint8_t *>(b.data), (size_t)b.length);
        blob_free(&b);
        // Tracks of earlier files have already gone to the callback by now, so -1 does not mean
        // that nothing was delivered.
        if (!ok) return -1;
    }
    return st.count;
}

struct export_ctx {
    const char *dir;
};

void write_wav_track(void *user, const char *name, const int16_t *samples, uint32_t frames, uint32_t r) {
    auto *ctx = static_cast<export_ctx *>(user);
    char path[1300];
    if (std::snprintf(path, sizeof path, "%s/music/%s.wav", ctx->dir, name) >= (int)sizeof path) return;
    // A track whose file cannot be written still counts: the manifest lists it.
    if (!tarn_wav_write(path, samples, frames, r)) tarn_log_at(TARN_LOG_ERROR, "xa: cannot write %s\n", path);
}

}  // namespace

int tarn_wav_write(const char *path, const int16_t *samples, uint32_t frames, uint32_t r) {
    return write_wav(path, samples, frames, r);
}

int tarn_audio_for_each_xa_track(const char *tree, tarn_xa_track_fn callback, void *user) {
    if (!callback) return -1;
    return run_xa(tree, callback, user, nullptr);
}

int tarn_audio_export_xa(const char *tree, const char *dir) {
    if (!dir || !*dir) return -1;
    // Tested before any directory is made, so a refused export creates nothing in that tree.
    if (tarn_in_engine_scripts(dir)) {
        tarn_log_at(TARN_LOG_ERROR, "xa: %s lies in the engine's own scripts tree, which the engine never writes: "
                    "export somewhere else\n", dir);
        return -1;
    }
    char path[1300];
    if (std::snprintf(path, sizeof path, "%s/music", dir) >= (int)sizeof path) return -1;
    if (!tarn_make_dirs(path)) {
        tarn_log_at(TARN_LOG_ERROR, "xa: cannot make %s\n", path);
        return -1;
    }
    std::snprintf(path, sizeof path, "%s/music/manifest.txt", dir);
    FILE *manifest = std::fopen(path, "w");
    if (!manifest) {
        tarn_log_at(TARN_LOG_ERROR, "xa: cannot write %s\n", path);
        return -1;
    }
    std::fputs("# name, XA file, channel, track, start (s), length (s), song-table index or extra\n", manifest);
    export_ctx ctx{dir};
    int n = run_xa(tree, write_wav_track, &ctx, manifest);
    // Writes are buffered, so a full disk may first show at the close. That is logged, and the
    // track count is still returned.
    if (std::fclose(manifest) != 0) tarn_log_at(TARN_LOG_ERROR, "xa: cannot write %s\n", path);
    return n;
}
