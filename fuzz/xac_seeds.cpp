// Writes seeds for the song codec fuzzer: payloads of the test kit's XA writer coded from a fresh
// model, and from a trained model stored in front of them.
#include "format/xa_model.h"
#include "support/xac_train.h"
#include "util/core.h"
#include "writers/xa.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

// The file is laid out as the fuzzer reads it: form byte, model bytes, coded stream. The bytes and
// the model pointer must agree: empty bytes with null, or the stored bytes with the model they
// hold.
static void seed(const std::string &path, uint8_t form, const std::vector<uint8_t> &model_bytes,
                 const std::vector<uint8_t> &payloads, const std::vector<uint8_t> &stereo, const tarn_xac_model *model) {
    size_t n = 0;
    uint8_t *coded = tarn_xac_encode(payloads.data(), int(stereo.size()), stereo.data(), model, &n);
    if (!coded) return;
    FILE *f = std::fopen(path.c_str(), "wb");
    if (f) {
        std::fputc(form, f);
        std::fwrite(model_bytes.data(), 1, model_bytes.size(), f);
        std::fwrite(coded, 1, n, f);
        std::fclose(f);
    }
    // The encoder's buffer is the caller's to free, also when the file could not be opened.
    tarn_free(coded);
}

int main(int argc, char **argv) {
    if (argc < 2) return 1;
    std::string dir = argv[1];
    std::vector<uint8_t> sectors = xaw::song_sectors(2, true, 3);
    std::vector<uint8_t> payloads, stereo;
    for (int i = 0; i < 2; i++) {
        std::vector<uint8_t> one(sectors.begin() + i * 2352, sectors.begin() + (i + 1) * 2352);
        std::vector<uint8_t> p = xaw::payload(one);
        payloads.insert(payloads.end(), p.begin(), p.end());
        stereo.push_back(i % 2 ? 0 : 1);
    }
    auto model = std::make_unique<tarn_xac_model>();
    if (!tt::xac_train(payloads.data(), 2, stereo.data(), model.get())) return 1;
    std::vector<uint8_t> stored(TARN_XAC_MODEL_BYTES);
    tarn_xac_model_write(model.get(), stored.data());
    auto back = std::make_unique<tarn_xac_model>();
    // Coding starts from the model read back from the stored bytes, since the fuzzer's decoder
    // starts from those too.
    tarn_xac_model_read(back.get(), stored.data());
    // Stereo flags 1 and 0 set form bit 1 and leave bit 2 clear, giving 0x02; the stored model
    // adds bit 0, giving 0x03.
    seed(dir + "/fresh", 0x02, {}, payloads, stereo, nullptr);
    seed(dir + "/trained", 0x03, stored, payloads, stereo, back.get());
    return 0;
}
