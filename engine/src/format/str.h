// Movie files: runs of raw 2352-byte CD sectors in which video sectors carry pieces of frame
// bitstreams under a 32-byte movie header and XA audio sectors carry the sound. The reader
// assembles one frame at a time and decodes the whole soundtrack at once; the player decodes
// every frame to pixels and hands it to the caller's callback with its time. A reader belongs to
// the thread that opened it; for a packed "MOV1" source one fill thread of its own re-creates the
// video payloads ahead of the reader.
#pragma once
#include <cstddef>
#include <cstdint>

enum { TARN_STR_SECTOR = 2352, TARN_STR_PIECE = 2016 };

// The largest picture the player decodes (the console's whole frame buffer is 1024 x 512).
constexpr uint64_t TARN_FMV_MAX_PIXELS = 1024 * 1024;

struct tarn_str;

// A frame as the reader assembled it; data lies in the reader's frame buffer and stays valid
// until the next call.
struct tarn_str_frame {
    uint32_t number;
    uint32_t width;
    uint32_t height;
    uint32_t first_sector;
    const uint8_t *data;
    uint64_t length;
};

// Playback totals, zeroed by the player.
struct tarn_fmv_stats {
    uint32_t frames;
    uint32_t frames_decoded;
    double seconds;  // sector count / 150
    uint32_t width;  // of the last frame
    uint32_t height;
    uint32_t audio_frames;
    uint32_t audio_rate;
};

// Receives each frame: width x height 0xFFRRGGBB pixels, the frame index from 0 and its time in
// seconds. Nonzero to go on, 0 to stop.
typedef int (*tarn_fmv_frame_fn)(void *user, const uint32_t *pixels, uint32_t width, uint32_t height,
                                 uint32_t index, double time);

// A reader over the whole file, or null (missing, empty or not whole sectors).
tarn_str *tarn_str_open(const char *path);
// A reader that owns the bytes (allocated with tarn_alloc); on failure the bytes are freed.
tarn_str *tarn_str_open_owned(uint8_t *bytes, uint64_t length);
// A reader over a packed "CDS1" or "MOV1" entry; owns and frees the packed bytes in every case.
tarn_str *tarn_str_open_entry(uint8_t *packed, uint64_t length);
void tarn_str_close(tarn_str *reader);

uint32_t tarn_str_sector_count(const tarn_str *reader);
void tarn_str_rewind(tarn_str *reader);
// 1 with the next complete frame, 0 at the end.
int tarn_str_next_frame(tarn_str *reader, tarn_str_frame *frame);
// The soundtrack as 16-bit stereo frames (caller frees), or null when there is no audio.
int16_t *tarn_str_decode_audio(tarn_str *reader, uint32_t *frames, uint32_t *rate);

// Plays every frame through the callback (none: decode only); 1 when there is a reader.
int tarn_fmv_play_str(tarn_str *reader, tarn_fmv_frame_fn callback, void *user, tarn_fmv_stats *stats);
// Opens, plays and closes; 0 when the file cannot be opened.
int tarn_fmv_play(const char *path, tarn_fmv_frame_fn callback, void *user, tarn_fmv_stats *stats);
int16_t *tarn_fmv_audio_str(tarn_str *reader, uint32_t *frames, uint32_t *rate);
int16_t *tarn_fmv_audio(const char *path, uint32_t *frames, uint32_t *rate);
