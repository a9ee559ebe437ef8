// The song table, the XA subheader reader and the XA ADPCM decoder. The table in force is
// process-wide and written only by the content load on the main thread; the decoder's state is
// the caller's record.
#include "format/xa.h"

#include <cstring>

namespace {

constexpr uint16_t builtin_seconds[TARN_XA_SONGS] = {
    134, 130, 145, 115, 122, 149, 141, 146, 151, 150, 166, 129, 124, 149, 32,  147, 132, 127, 145, 114,
    122, 149, 141, 148, 158, 149, 164, 129, 124, 124, 124, 124, 124, 124, 124, 124, 124, 124, 124, 124,
};

constexpr const char *file_paths[TARN_XA_FILES] = {
    "XA/VIVIDAV1.XA", "XA/VIVIDAV2.XA", "XA/VIVIDAV3.XA", "XA/VIVIDAV4.XA", "XA/VIVIDAV5.XA",
};

// Song n lies in file n / 8 on channel n mod 8.
constexpr struct builtin_table_t {
    tarn_xa_song songs[TARN_XA_SONGS];
    constexpr builtin_table_t() : songs() {
        for (int n = 0; n < TARN_XA_SONGS; n++) songs[n] = {uint8_t(n / 8), uint8_t(n % 8), builtin_seconds[n]};
    }
} builtin;

tarn_xa_song custom[TARN_XA_SONGS];
int custom_count = -1;  // -1: the built-in table is in force

inline int32_t clamp16(int32_t v) { return v < -32768 ? -32768 : v > 32767 ? 32767 : v; }

// One 128-byte sound group of XA channel `c` into 112 left and 112 right samples.
void decode_group(tarn_xa_decoder *d, int c, const uint8_t *group, int16_t *left, int16_t *right) {
    for (int u = 0; u < 8; u++) {
        uint8_t p = group[4 + u];
        int range = p & 0x0F;
        int filter = (p >> 4) & 3;
        int shift = range > 12 ? 9 : range;
        int side = u & 1;
        int32_t k0 = tarn_xa_k0[filter], k1 = tarn_xa_k1[filter];
        int32_t s1 = d->s1[c][side], s2 = d->s2[c][side];
        int16_t *out = (side ? right : left) + (u / 2) * 28;
        const uint8_t *bytes = group + 16 + u / 2;
        int nib_shift = (u & 1) ? 4 : 0;
        for (int j = 0; j < 28; j++) {
            int n = (bytes[4 * j] >> nib_shift) & 0x0F;
            int32_t delta = (n >= 8 ? n - 16 : n) * 4096;
            int32_t sample = clamp16(((k1 * s2 + k0 * s1 + 32) >> 6) + (delta >> shift));
            s2 = s1;
            s1 = sample;
            out[j] = int16_t(sample);
        }
        d->s1[c][side] = s1;
        d->s2[c][side] = s2;
    }
}

// Decodes `groups` groups from `data`, writing at most max_frames frames.
int decode_groups(tarn_xa_decoder *d, int c, const uint8_t *data, int groups, int16_t *out, int max_frames) {
    int written = 0;
    for (int g = 0; g < groups; g++) {
        int16_t left[TARN_XA_GROUP_FRAMES], right[TARN_XA_GROUP_FRAMES];
        decode_group(d, c, data + g * TARN_XA_GROUP, left, right);
        for (int i = 0; i < TARN_XA_GROUP_FRAMES && written < max_frames; i++, written++) {
            out[2 * written] = left[i];
            out[2 * written + 1] = right[i];
        }
    }
    return written;
}

}  // namespace

const tarn_xa_song *tarn_xa_song_of(int n) {
    if (custom_count < 0) return n >= 0 && n < TARN_XA_SONGS ? &builtin.songs[n] : nullptr;
    return n >= 0 && n < custom_count ? &custom[n] : nullptr;
}

void tarn_xa_set_songs(const tarn_xa_song *entries, int count) {
    if (!entries || count < 0) {
        custom_count = -1;
        return;
    }
    if (count > TARN_XA_SONGS) count = TARN_XA_SONGS;
    memcpy(custom, entries, sizeof(tarn_xa_song) * size_t(count));
    custom_count = count;
}

const char *tarn_xa_file_path(int file) { return file >= 0 && file < TARN_XA_FILES ? file_paths[file] : nullptr; }

void tarn_xa_decoder_init(tarn_xa_decoder *decoder) {
    if (decoder) memset(decoder, 0, sizeof *decoder);
}

int tarn_xa_decode_sector(tarn_xa_decoder *decoder, const uint8_t *sector, int16_t *out, int max_frames) {
    if (!decoder || !sector || !out) return 0;
    if ((sector[18] & 0x24) != 0x24 || (sector[19] & 0x30) == 0x10) return 0;
    if (max_frames < 0) max_frames = 0;
    return decode_groups(decoder, sector[17] % TARN_XA_CHANNELS, sector + 24, 18, out, max_frames);
}

int tarn_xa_decode_logical(tarn_xa_decoder *decoder, int channel, const uint8_t *data, int16_t *out,
                           int max_frames) {
    if (!decoder || !data || !out) return 0;
    int c = ((channel % TARN_XA_CHANNELS) + TARN_XA_CHANNELS) % TARN_XA_CHANNELS;
    // The two groups missing from the user data break the prediction's continuity, so each
    // sector starts from silence.
    for (int side = 0; side < 2; side++) decoder->s1[c][side] = decoder->s2[c][side] = 0;
    if (max_frames < 0) max_frames = 0;
    return decode_groups(decoder, c, data, 16, out, max_frames);
}
