// Reads arbitrary bytes as a SEDT effect table: pairing, the whole sound bank, and each clip's PCM.
#include <cstddef>
#include <cstdint>

#include "format/sedt.h"
#include "format/sound.h"
#include "util/core.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    tarn_sedt s;
    if (sedt_open(&s, data, size)) {
        int heads[8], bodies[8];
        sedt_pair_vabs(&s, heads, bodies, 8);
        sedt_close(&s);
    }
    tarn_sound_bank b;
    if (tarn_sound_decode_sedt(&b, data, size)) {
        for (int i = 0; i < b.clip_count; i++) {
            int16_t *owned = nullptr;
            const int16_t *pcm = tarn_sound_samples(&b.clips[i], &owned);
            if (pcm && b.clips[i].frames > 0) {
                volatile int16_t last = pcm[b.clips[i].frames - 1];
                (void)last;
            }
            tarn_free(owned);
        }
        // A cue names a clip of its own bank or none.
        for (int i = 0; i < b.cue_count; i++)
            if (b.cues[i].clip >= b.clip_count) __builtin_trap();
        tarn_sound_bank_free(&b);
    }
    return 0;
}
