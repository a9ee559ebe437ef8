// The song codec's context model: a lossless re-coding of the ADPCM data of XA audio sectors.
// Each 4-bit sample nibble is predicted from the audio the previous nibbles decode to (an
// adaptive linear predictor over the side's own history and, in stereo, the other side) and
// coded through a range coder with a frequency table chosen by that prediction; the sound
// parameters are coded with tables chosen by the previous parameters. A model trained over a
// song is stored once; every coded run starts from it afresh, so runs decode independently.
// Records are plain and owned by one thread at a time; nothing here reads past the lengths given.
#pragma once
#include <cstddef>
#include <cstdint>

enum {
    TARN_XAC_PAYLOAD = 2160,   // one sector's sound: 18 groups of 8 parameters and 112 sample bytes
    TARN_XAC_TABLES = 784,     // 512 sample tables, 16 range tables, 256 filter tables
    TARN_XAC_MODEL_BYTES = 25192,
};

struct tarn_xac_table {
    uint16_t freq[16];
    uint16_t total;
};

struct tarn_xac_model {
    tarn_xac_table tables[TARN_XAC_TABLES];
    int32_t weights[2][12];   // in 1/65536, within -1048576..1048576
    int32_t history[2][8];    // newest first
    int32_t level[2];         // running mean of the error's size, in 1/256
    int32_t cross[32];        // 0..3 the previous left unit's last samples, 4..31 the current one
    uint8_t last_param[2];
};

struct tarn_xac_decoder {
    tarn_xac_model model;
    const uint8_t *pos;
    const uint8_t *end;
    uint32_t range;
    uint32_t code;
};

// What one training part saw: symbol counts per table, and per side the sums of the predictor's
// weights and level after each coded unit, with the unit count.
struct tarn_xac_stats {
    uint32_t counts[TARN_XAC_TABLES][16];
    int64_t weight_sum[2][12];
    int64_t level_sum[2];
    int64_t units[2];
};

// A model in its fresh state: every frequency 2, weights 0, levels 256.
void tarn_xac_model_fresh(tarn_xac_model *model);
// Adapts a table after coding `symbol`: +24, and every frequency halved (rounding up) once the
// total passes 6000.
void tarn_xac_freq_add(tarn_xac_table *table, int symbol);

int tarn_xac_train_part(const uint8_t *payloads, int count, const uint8_t *stereo_flags, tarn_xac_stats *stats);
void tarn_xac_train_finish(const tarn_xac_stats *stats, int parts, tarn_xac_model *model);

// The stored form: 25192 bytes, little-endian.
void tarn_xac_model_write(const tarn_xac_model *model, uint8_t *out);
int tarn_xac_model_read(tarn_xac_model *model, const uint8_t *bytes);

// Codes `count` payloads (stereo flags may be null: all mono) into a new buffer; a null model
// starts from a fresh one.
uint8_t *tarn_xac_encode(const uint8_t *payloads, int count, const uint8_t *stereo_flags,
                         const tarn_xac_model *model, size_t *out_size);

void tarn_xac_decode_begin(tarn_xac_decoder *decoder, const uint8_t *bytes, size_t length,
                           const tarn_xac_model *model);
// The next payload into the 2160 bytes of `out`; 0 when the decoder has no input.
int tarn_xac_decode_sector(tarn_xac_decoder *decoder, int stereo, uint8_t *out);
