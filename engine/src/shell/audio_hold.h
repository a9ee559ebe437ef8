// The holders of the mixer's hold. Three parts of the game may hold the sound at once: the
// console's hold of a round (pause), a tutorial page (duck or pause) and the question windows over
// a round (duck or pause). Each says what it wants here, and the mixer gets the strongest wish in
// force: pause over duck over none, and of two ducks the quieter level. Ending one wish hands the
// mixer straight to the next strongest, never through "no hold", so the voices held stay the ones
// that were playing when holding began. Main thread only; the record lives in the application.
#pragma once
#include <cstdint>

struct tarn_platform;

enum tarn_hold_holder {
    TARN_HOLD_CONSOLE = 0,
    TARN_HOLD_TUTORIAL = 1,
    TARN_HOLD_PROMPT = 2,
    TARN_HOLD_HOLDERS = 3,
};

struct tarn_audio_holds {
    uint8_t mode[TARN_HOLD_HOLDERS];   // 0 none, 1 duck, 2 pause
    uint8_t level[TARN_HOLD_HOLDERS];  // percent while ducking
};

// Records one holder's wish (mode 0 ends it; a level is clamped to 0..100) and sets the platform's
// hold to the strongest wish in force.
void tarn_audio_hold_want(tarn_audio_holds *holds, tarn_platform *platform, int holder, int mode, int level);
