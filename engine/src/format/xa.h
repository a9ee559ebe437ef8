// The song table (which XA file, channel and length each of the game's songs has), the reader of
// a CD-XA sector's subheader, and the XA ADPCM decoder that turns sound groups into 16-bit stereo
// frames. The decoder keeps the prediction state of each of the eight XA channels apart, so the
// sectors of interleaved songs may be fed in any order of channels. Nothing here reads past the
// 2352 (raw) or 2048 (user data) bytes a caller hands in.
#pragma once
#include <cstdint>

// One entry of the song table: file 0..4 names "XA/VIVIDAV1.XA".."XA/VIVIDAV5.XA".
struct tarn_xa_song {
    uint8_t file;
    uint8_t channel;
    uint16_t seconds;
};
static_assert(sizeof(tarn_xa_song) == 4);

enum { TARN_XA_SONGS = 40, TARN_XA_FILES = 5, TARN_XA_CHANNELS = 8 };
enum { TARN_XA_RAW_SECTOR = 2352, TARN_XA_USER_SECTOR = 2048 };
enum { TARN_XA_GROUP = 128, TARN_XA_GROUP_FRAMES = 112 };
enum { TARN_XA_SECTOR_FRAMES = 18 * 112, TARN_XA_LOGICAL_FRAMES = 16 * 112 };

// ADPCM state: per XA channel and side (0 left or mono, 1 right) the newest sample and the one
// before it. Zeroed it is silence.
struct tarn_xa_decoder {
    int32_t s1[TARN_XA_CHANNELS][2];
    int32_t s2[TARN_XA_CHANNELS][2];
};

// The song table in force: the built-in one until the content sets its own.
const tarn_xa_song *tarn_xa_song_of(int n);
// Null or a negative count restores the built-in table; otherwise the first min(count, 40)
// entries become the table (0 leaves no songs). Main thread only.
void tarn_xa_set_songs(const tarn_xa_song *entries, int count);
// The disc path of XA file 0..4, or null.
const char *tarn_xa_file_path(int file);

void tarn_xa_decoder_init(tarn_xa_decoder *decoder);
// A raw 2352-byte sector as 4-bit stereo at 37800 Hz: at most max_frames interleaved frames
// written (the state still advances over the whole sector); 0 for anything else.
int tarn_xa_decode_sector(tarn_xa_decoder *decoder, const uint8_t *sector, int16_t *out, int max_frames);
// 2048 bytes of user data (16 sound groups) of the given channel, decoded from a zero state.
int tarn_xa_decode_logical(tarn_xa_decoder *decoder, int channel, const uint8_t *data, int16_t *out,
                           int max_frames);

// The ADPCM filter coefficients in 1/64, shared with the song codec's predictor.
inline constexpr int32_t tarn_xa_k0[4] = {0, 60, 115, 98};
inline constexpr int32_t tarn_xa_k1[4] = {0, 0, -52, -55};
