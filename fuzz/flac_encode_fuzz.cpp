// Encodes arbitrary samples as FLAC (the first byte picks mono or stereo) and decodes them back:
// the decoder must accept the stream and give back exactly the samples encoded.
#include "format/flac.h"
#include "format/flac_encode.h"
#include "util/core.h"

#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 3) return 0;
    int channels = 1 + (data[0] & 1);
    std::vector<int16_t> samples((size - 1) / 2);
    memcpy(samples.data(), data + 1, samples.size() * 2);
    uint32_t frames = uint32_t(samples.size() / size_t(channels));
    if (frames == 0) return 0;
    size_t n = 0;
    uint8_t *file = tarn_flac_encode(samples.data(), frames, channels, 44100, &n);
    if (!file) abort();
    tarn_flac_pcm pcm;
    if (!tarn_flac_decode(file, n, &pcm) || pcm.frames != frames || pcm.channels != channels ||
        memcmp(pcm.samples, samples.data(), size_t(frames) * size_t(channels) * 2) != 0)
        abort();
    tarn_free(pcm.samples);
    tarn_free(file);
    return 0;
}
