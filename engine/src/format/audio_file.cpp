// Audio files: a FLAC the decoder accepts with one or two channels, else a RIFF WAVE walked chunk
// by chunk (odd sizes padded, a data chunk longer than the file cut to the bytes present, the last
// "fmt " and "data" chunks winning). Only PCM at 16 bits with one or two channels is taken.
#include "format/audio_file.h"

#include "format/flac.h"
#include "format/music.h"
#include "util/core.h"

#include <cstring>

namespace {

// Builds the value low byte first whatever the host's byte order or the pointer's alignment: 0x44
// 0xAC gives 0xAC44, which is 44100.
uint16_t u16(const uint8_t *p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t u32(const uint8_t *p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// Interleaved stereo frames from 1 or 2 channels of samples; null for none (ok stays true).
int16_t *to_stereo(const uint8_t *le, const int16_t *native, uint64_t frames, int channels, bool *ok) {
    *ok = true;
    // Success with a null pointer, so callers have to test ok and not the pointer.
    if (frames == 0) return nullptr;
    auto *out = static_cast<int16_t *>(tarn_alloc(size_t(frames) * 4));
    if (!out) {
        *ok = false;
        return nullptr;
    }
    for (uint64_t i = 0; i < frames; i++)
        for (int c = 0; c < 2; c++) {
            // Stereo keeps its order and mono is doubled: frame 3 reads samples 6 and 7 from
            // stereo, but sample 3 twice from mono.
            uint64_t at = i * uint64_t(channels) + uint64_t(channels == 2 ? c : 0);
            // le counts bytes where native counts samples, hence the doubled offset: sample 7 sits
            // at bytes 14 and 15.
            out[2 * i + uint64_t(c)] = native ? native[at] : int16_t(u16(le + 2 * at));
        }
    return out;
}

// Writes the outputs only on success, so after a failure decode_audio can still try the next
// format with them untouched.
int decode_flac(const uint8_t *bytes, size_t size, int16_t **out_frames, uint32_t *out_count, int32_t *out_rate) {
    tarn_flac_pcm pcm = {};
    if (!tarn_flac_decode(bytes, size, &pcm)) return 0;
    if (pcm.channels != 1 && pcm.channels != 2) {
        tarn_free(pcm.samples);
        return 0;
    }
    bool ok;
    int16_t *frames = to_stereo(nullptr, pcm.samples, pcm.frames, pcm.channels, &ok);
    // to_stereo has made its own copy, so the decoder's buffer goes before the test of ok and is
    // released on both paths.
    tarn_free(pcm.samples);
    if (!ok) return 0;
    *out_frames = frames;
    *out_count = pcm.frames;
    *out_rate = int32_t(pcm.rate);
    return 1;
}

int decode_wave(const uint8_t *bytes, size_t size, int16_t **out_frames, uint32_t *out_count, int32_t *out_rate) {
    // The size tests come before the comparisons they protect; 20 bytes is the 12-byte RIFF header
    // plus one chunk header.
    if (size < 12 || memcmp(bytes, "RIFF", 4) != 0 || size < 20 || memcmp(bytes + 8, "WAVE", 4) != 0) return 0;
    int channels = 0, bits = 0;
    uint32_t rate = 0;
    const uint8_t *data = nullptr;
    uint64_t data_size = 0;
    // The 64-bit offset cannot wrap when a chunk claims a length near 4 GiB; it passes size and
    // ends the walk.
    for (uint64_t at = 12; at + 8 <= size;) {
        const uint8_t *chunk = bytes + at;
        uint32_t length = u32(chunk + 4);
        // The fields read below end at byte 24 of the chunk, its 8-byte header included. A shorter
        // one is skipped like an unknown chunk.
        if (memcmp(chunk, "fmt ", 4) == 0 && length >= 16 && size - at >= 24) {
            if (u16(chunk + 8) != 1) return 0;
            channels = u16(chunk + 10);
            rate = u32(chunk + 12);
            bits = u16(chunk + 22);
        } else if (memcmp(chunk, "data", 4) == 0) {
            uint64_t left = size - at - 8;
            data = chunk + 8;
            data_size = length < left ? length : left;
        }
        // A length of 5 advances 8 + 5 + 1 = 14 bytes.
        at += 8 + uint64_t(length) + (length & 1);
    }
    // The rate must also fit the signed rate every caller takes.
    if (!data || bits != 16 || (channels != 1 && channels != 2) || rate == 0 || rate > INT32_MAX) return 0;
    // The division drops a trailing partial frame: 10 bytes of stereo give 2 frames.
    uint64_t frames = data_size / (uint64_t(channels) * 2);
    if (frames > UINT32_MAX) return 0;
    bool ok;
    int16_t *out = to_stereo(data, nullptr, frames, channels, &ok);
    if (!ok) return 0;
    *out_frames = out;
    *out_count = uint32_t(frames);
    *out_rate = int32_t(rate);
    return 1;
}

}  // namespace

int decode_audio(const uint8_t *bytes, size_t size, int16_t **out_frames, uint32_t *out_count, int32_t *out_rate) {
    if (!bytes || size < 4 || !out_frames || !out_count || !out_rate) return 0;
    // A FLAC that fails to decode falls through to decode_wave, which refuses it for lacking the
    // RIFF mark.
    if (memcmp(bytes, "fLaC", 4) == 0 && decode_flac(bytes, size, out_frames, out_count, out_rate)) return 1;
    return decode_wave(bytes, size, out_frames, out_count, out_rate);
}

int tarn_audio_file_decode(const char *path, int16_t **out_frames, uint32_t *out_count, int32_t *out_rate) {
    if (!path) return 0;
    tarn_blob blob = {};
    if (!blob_read_file(&blob, path)) return 0;
    int ok = decode_audio(reinterpret_cast<const uint8_t *>(blob.data), size_t(blob.length), out_frames, out_count,
                          out_rate);
    // The frames are a separate allocation, so they outlive the file's bytes and pass to the
    // caller.
    blob_free(&blob);
    return ok;
}

int tarn_music_play_file(tarn_music *player, const char *path) {
    if (!player || !path) return 0;
    tarn_blob blob = {};
    if (!blob_read_file(&blob, path)) {
        tarn_log_at(TARN_LOG_WARN, "music: cannot read %s\n", path);
        return 0;
    }
    int16_t *frames = nullptr;
    uint32_t count = 0;
    int32_t rate = 0;
    int ok = decode_audio(reinterpret_cast<const uint8_t *>(blob.data), size_t(blob.length), &frames, &count, &rate);
    blob_free(&blob);
    if (!ok) {
        tarn_log_at(TARN_LOG_WARN, "music: %s is neither a 16-bit FLAC nor a 16-bit PCM WAVE\n", path);
        return 0;
    }
    // A valid file without samples also gets here, with null frames and a count of 0.
    return tarn_music_play_pcm(player, frames, count, rate);
}
