// Unpacking of "BPE_" files: byte-pair encoded blocks, each a pair table and a run of packed
// bytes. The result is a new buffer the caller frees with tarn_free.
#pragma once
#include <cstddef>
#include <cstdint>

// The unpacked bytes and their count, or null when the bytes are not a BPE file, the expansion
// overflows its stack or the output would pass 256 MiB. A file cut off inside a block gives what
// was unpacked before the cut.
uint8_t *bpe_decode(const uint8_t *bytes, size_t size, size_t *out_size);
// The same with another output limit in bytes (the fuzzer keeps each run small with it).
uint8_t *bpe_decode_limit(const uint8_t *bytes, size_t size, size_t *out_size, size_t limit);
