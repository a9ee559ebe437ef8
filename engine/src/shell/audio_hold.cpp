// The strongest of the holders' wishes goes to the platform's audio hold (see the header).
#include "shell/audio_hold.h"

#include "platform/audio.h"

void tarn_audio_hold_want(tarn_audio_holds *h, tarn_platform *p, int holder, int mode, int level) {
    if (!h || holder < 0 || holder >= TARN_HOLD_HOLDERS) return;
    if (mode < 0 || mode > 2) mode = 0;
    h->mode[holder] = (uint8_t)mode;
    h->level[holder] = (uint8_t)(mode == 1 ? (level < 0 ? 0 : level > 100 ? 100 : level) : 0);
    int best = 0, best_level = 0;
    for (int k = 0; k < TARN_HOLD_HOLDERS; k++) {
        int m = h->mode[k], l = h->level[k];
        if (m > best || (m == 1 && best == 1 && l < best_level)) {
            best = m;
            best_level = l;
        }
    }
    tarn_platform_set_audio_hold(p, best, best_level);
}
