// Compresses arbitrary bytes with the DEFLATE encoder, raw and in zlib framing, and decodes them
// back: the output must always decode to the input. When the first byte is odd the input is first
// stretched by repeating it with a changing byte mixed in, so that long matches, the 32 KiB
// window and blocks cut at the symbol buffer's size are reached from short fuzz inputs. The
// stretched input stops at 64 KiB, two windows and several blocks: uncapped, a 4 KiB input repeated
// 256 times gave a megabyte to compress and decode twice per run. Inputs of 2 MiB and more, cut
// into parallel parts, are left to the unit tests.
#include "pack/deflate.h"
#include "pack/inflate.h"
#include "util/core.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void round_trip(const uint8_t *in, size_t n) {
    size_t z = 0;
    uint8_t *raw = tarn_deflate(in, n, &z);
    if (!raw) std::abort();
    std::vector<uint8_t> back(n + 1);
    size_t got = 0, used = 0;
    if (!tarn_inflate(raw, z, back.data(), n, &got, &used) || got != n || used != z ||
        (n && std::memcmp(back.data(), in, n) != 0))
        std::abort();
    tarn_free(raw);
    uint8_t *framed = tarn_zlib_compress(in, n, &z);
    if (!framed) std::abort();
    if (!tarn_zlib_decompress(framed, z, back.data(), n, &got) || got != n || (n && std::memcmp(back.data(), in, n) != 0))
        std::abort();
    tarn_free(framed);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size >= 2 && (data[0] & 1)) {
        constexpr size_t cap = size_t(64) << 10;
        std::vector<uint8_t> big;
        big.reserve(cap);
        size_t copies = size_t(data[1]) + 1;
        for (size_t k = 0; k < copies && big.size() < cap; k++)
            for (size_t i = 2; i < size && big.size() < cap; i++) big.push_back(uint8_t(data[i] ^ (i % 7 == 0 ? k : 0)));
        round_trip(big.data(), big.size());
        return 0;
    }
    round_trip(data, size);
    return 0;
}
