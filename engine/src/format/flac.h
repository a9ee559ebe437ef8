// FLAC decoding of whole files in memory: the 16-bit, one- or two-channel subset, every frame's
// CRC-8 and CRC-16 checked, no resynchronisation (one bad frame fails the file).
#pragma once
#include <cstddef>
#include <cstdint>

struct tarn_flac_pcm {
    int16_t *samples;  // interleaved, frame by frame; the caller frees it with tarn_free
    uint32_t frames;
    int32_t channels;  // 1 or 2
    uint32_t rate;     // Hz, from STREAMINFO
};

// 1 and the decoded stream; 0 with the record holding null and zeros.
int tarn_flac_decode(const uint8_t *bytes, size_t length, tarn_flac_pcm *out);

// The CRC-16 of FLAC frames (polynomial 0x8005, initial 0, no reflection, no final inversion).
uint16_t crc16_update(const uint8_t *bytes, size_t length);

// A most-significant-bit-first reader; reading past the end gives 0 bits and sets failed.
struct flac_reader {
    const uint8_t *data;
    size_t size;
    uint64_t pos;  // in bits
    int failed;
};

// The next `bits` bits (0..32) as a two's-complement value.
int32_t rsigned(flac_reader *reader, int bits);
// 1 when a residual of block_size - order values was read into out.
int read_residual(flac_reader *reader, int order, int block_size, int32_t *out);
