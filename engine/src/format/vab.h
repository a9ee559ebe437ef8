// The console's sound formats: "pBAV" bank headers (programs, tones and the VAG size table) and
// VAG ADPCM clips in 16-byte blocks. Every reader works in place over the caller's bytes and
// checks each field it reads against their size.
#pragma once
#include <cstddef>
#include <cstdint>

struct tarn_vab {
    size_t offset;            // of the header within the bytes
    uint32_t program_count;
    uint32_t vag_count;
    size_t tone_offset;       // offset + 2080: 16 tones of 32 bytes per program
    size_t size_table_offset; // tone table + 512 x programs: 256 u16 sizes in units of 8 bytes
};

int vab_parse(const uint8_t *bytes, size_t size, size_t offset, tarn_vab *out);
// The size of VAG i in bytes; 0 past 255 or past the bytes.
uint32_t vab_vag_size(const uint8_t *bytes, size_t size, const tarn_vab *vab, uint32_t i);
// The sum of all 256 sizes in bytes.
uint64_t vab_body_size(const uint8_t *bytes, size_t size, const tarn_vab *vab);
// The centre note of the first tone that plays VAG `vag`, else 72.
int vab_center_note(const uint8_t *bytes, size_t size, const tarn_vab *vab, int vag);
// The sampling rate of a clip whose centre note is `note` (44100 Hz at note 60).
uint32_t vab_vag_rate(int note);

// Decodes VAG blocks into at most `capacity` samples: the count written, with the loop start
// (-1 when the clip does not loop) when out_loop is given.
int vag_decode_loop(const uint8_t *bytes, size_t size, int16_t *out, size_t capacity, int *out_loop);
int vag_decode(const uint8_t *bytes, size_t size, int16_t *out, size_t capacity);
// The sample count and loop start of the blocks without decoding them.
int vag_measure(const uint8_t *bytes, size_t size, int *out_loop);
