// Decodes arbitrary bytes as an audio file (FLAC first, then RIFF WAVE).
#include "format/audio_file.h"
#include "util/core.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    int16_t *frames = nullptr;
    uint32_t count = 0;
    int32_t rate = 0;
    if (decode_audio(data, size, &frames, &count, &rate)) tarn_free(frames);
    return 0;
}
