// Decodes arbitrary bytes as a FLAC file.
#include <cstddef>
#include <cstdint>

#include "format/flac.h"
#include "util/core.h"

// Decodes the input in one call, then touches the end of the samples.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    tarn_flac_pcm pcm;
    // Zero frames must be excluded, since the unsigned index 0 * channels - 1 would wrap.
    if (tarn_flac_decode(data, size, &pcm) && pcm.frames) {
        volatile int16_t last = pcm.samples[(size_t)pcm.frames * pcm.channels - 1];
        (void)last;
    }
    tarn_free(pcm.samples);
    return 0;
}
