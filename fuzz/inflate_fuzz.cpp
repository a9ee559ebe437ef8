// Feeds arbitrary bytes to the raw DEFLATE and zlib decoders with output buffers of a size taken
// from the first input byte, so short and roomy buffers are both exercised.
#include "pack/inflate.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    size_t cap = size_t(data[0]) << 10;
    std::vector<uint8_t> out(cap);
    size_t n = 0, used = 0;
    tarn_inflate(data + 1, size - 1, out.data(), cap, &n, &used);
    tarn_zlib_decompress(data + 1, size - 1, out.data(), cap, &n);
    return 0;
}
