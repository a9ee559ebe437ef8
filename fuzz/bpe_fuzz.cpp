// Unpacks arbitrary bytes as a BPE file. Pair tables that nest deeply expand a few bytes
// exponentially; the run keeps the output under 4 MiB (the engine's limit is 256 MiB) so that
// each input stays quick.
#include <cstddef>
#include <cstdint>

#include "format/bpe.h"
#include "util/core.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    size_t n = 0;
    uint8_t *out = bpe_decode_limit(data, size, &n, (size_t)4 << 20);
    if (out && n) out[n - 1] ^= 1;
    tarn_free(out);
    return 0;
}
