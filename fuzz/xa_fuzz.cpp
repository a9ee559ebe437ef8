// Feeds arbitrary bytes to the CD-XA readers on their own: each 2352 bytes as a raw sector through
// the ADPCM decoder with one state carried across the sectors, and each 2048 bytes as cooked user
// data decoded for the channel its first byte names.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "format/xa.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static std::vector<int16_t> out(2 * 4096);
    tarn_xa_decoder d;
    tarn_xa_decoder_init(&d);
    for (size_t at = 0; at + 2352 <= size; at += 2352) {
        tarn_xa_decode_sector(&d, data + at, out.data(), int(data[at] % 2 ? 4096 : 100));
    }
    if (size >= 2049) {
        tarn_xa_decoder l;
        tarn_xa_decoder_init(&l);
        tarn_xa_decode_logical(&l, data[0] % 8, data + 1, out.data(), 4096);
    }
    return 0;
}
