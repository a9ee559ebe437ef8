// Feeds arbitrary bytes to the song codec's model reader and range decoder. The first byte picks
// the form: bit 0 set, the next 25192 bytes are a stored model (decoding goes on only when the
// reader accepts it); bits 1 and 2 give the stereo flags of the two payloads decoded from the rest.
#include "format/xa_model.h"

#include <cstddef>
#include <cstdint>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    uint8_t form = data[0];
    data++;
    size--;
    auto model = std::make_unique<tarn_xac_model>();
    const tarn_xac_model *start = nullptr;
    if (form & 1) {
        if (size < TARN_XAC_MODEL_BYTES || !tarn_xac_model_read(model.get(), data)) return 0;
        start = model.get();
        data += TARN_XAC_MODEL_BYTES;
        size -= TARN_XAC_MODEL_BYTES;
    }
    auto d = std::make_unique<tarn_xac_decoder>();
    tarn_xac_decode_begin(d.get(), data, size, start);
    uint8_t out[TARN_XAC_PAYLOAD];
    for (int i = 0; i < 2; i++) tarn_xac_decode_sector(d.get(), (form >> (1 + i)) & 1, out);
    return 0;
}
