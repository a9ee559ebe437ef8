// Unpacks arbitrary bytes as a BPE file. Pair tables that nest deeply expand a few bytes
// exponentially, and the decoder's first buffer is as large as the limit allows, up to 1 MiB: with
// the limit at 64 KiB each input stays quick (under a 4 MiB limit most inputs filled 4 MiB, a byte
// at a time, and a fresh megabyte was allocated for each), and the limit is still reached. The
// engine's own limit is 256 MiB.
#include <cstddef>
#include <cstdint>

#include "format/bpe.h"
#include "util/core.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    size_t n = 0;
    uint8_t *out = bpe_decode_limit(data, size, &n, (size_t)64 << 10);
    if (out && n) out[n - 1] ^= 1;
    tarn_free(out);
    return 0;
}
