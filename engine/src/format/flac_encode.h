// The FLAC encoder: 16-bit PCM, one or two channels, into a standard FLAC file in memory, with
// fixed choices (blocks of 4096 frames, the fixed polynomial predictors, Rice coding with a searched
// partition order, a stereo decorrelation picked per block by a cheap estimate). Runs on the
// caller's thread and keeps only one block's values.
#pragma once
#include <cstddef>
#include <cstdint>

// The file (caller frees with tarn_free) and its size; null for 0 frames, a channel count other
// than 1 or 2, or when memory runs out.
uint8_t *tarn_flac_encode(const int16_t *samples, uint32_t frames, int channels, uint32_t rate, size_t *out_size);
