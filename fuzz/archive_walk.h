// Asks an open archive for each of its first entries in every form: its kind, its raw bytes (the
// last one touched), its sound bank, its texture and its TIM place, freeing what comes back.
#pragma once
#include <cstddef>
#include <cstdint>

#include "format/assets.h"
#include "format/sound.h"
#include "format/texture.h"

inline void fuzz_walk_archive(tarn_archive *ar, uint32_t most) {
    for (uint32_t i = 0; ar && i < tarn_archive_count(ar) && i < most; i++) {
        tarn_archive_kind(ar, i);
        size_t n = 0;
        const uint8_t *raw = tarn_archive_raw(ar, i, &n);
        if (raw && n) {
            volatile uint8_t last = raw[n - 1];
            (void)last;
        }
        tarn_sound_bank b;
        if (tarn_archive_sounds(ar, i, &b)) tarn_sound_bank_free(&b);
        tarn_texture t;
        if (tarn_archive_texture(ar, i, &t)) tarn_texture_free(&t);
        uint32_t flags;
        tarn_vram_rect r;
        tarn_archive_tim_place(ar, i, &flags, &r);
    }
}
