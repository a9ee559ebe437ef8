// Reads arbitrary bytes as a VAB header (at offset 0 and 1) and as VAG ADPCM data.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "format/vab.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    for (size_t offset = 0; offset < 2; offset++) {
        tarn_vab v;
        if (!vab_parse(data, size, offset, &v)) continue;
        vab_body_size(data, size, &v);
        for (int vag = 0; vag < 4; vag++) vab_center_note(data, size, &v, vag);
        vab_vag_size(data, size, &v, 300);
    }
    std::vector<int16_t> out(4096);
    int loop = 0;
    vag_decode_loop(data, size, out.data(), out.size(), &loop);
    vag_measure(data, size, &loop);
    vab_vag_rate(data && size ? data[0] : 0);
    return 0;
}
