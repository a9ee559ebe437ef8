// The battle's sound out: every sound of a round leaves as a `tarn_cue` through the one
// process-wide cue sink that the application installs (the rules never play sound themselves);
// the crowd's loudness as an envelope (`tarn_ambience`) that the frame driver turns into the crowd
// loops' volume; and the small counter through which a round asks the frame driver for a music
// fade. Main thread only.
#pragma once
#include <cstdint>

struct tarn_cue {
    int32_t slot;      // -1 any free voice, 23 the announcer's
    int32_t sound;     // 16 bits used
    int32_t volume;    // -1 the cue's default
    int32_t delay;     // ticks
    int32_t extended;  // extended flag
    int32_t ext_value;
};

typedef void (*tarn_cue_sink_fn)(void *user, const tarn_cue *cue);

// Installs the sink, replacing any earlier one; a null fn drops cues.
void tarn_cue_set_sink(tarn_cue_sink_fn fn, void *user);
// Logs the cue when cue debugging is on, then dispatches it; a null cue does nothing.
void tarn_cue_play(const tarn_cue *cue);
// A cue as the battle sends it: the slot and sound, default volume, no delay, no extension.
void tarn_cue_send(int32_t slot, int32_t sound);
void tarn_cue_set_debug(int on);
int tarn_cue_debug(void);

enum { TARN_AMB_IDLE = -1, TARN_AMB_SWELL = 0, TARN_AMB_RISE = 1, TARN_AMB_FALL = 2 };

struct tarn_ambience {
    int16_t mode;    // TARN_AMB_*
    int16_t count;   // ticks since the change began
    int16_t length;  // ticks
    uint8_t target;  // the peak of a swell, the goal of a rise or fall
    uint8_t current;
    uint8_t from;    // the level when the change began
    uint8_t end;     // where a swell settles
};

void tarn_ambience_init(tarn_ambience *a);
void tarn_ambience_rise(tarn_ambience *a, int ticks, int goal);
void tarn_ambience_fall(tarn_ambience *a, int ticks, int goal);
void tarn_ambience_swell(tarn_ambience *a, int ticks, int peak, int end);
// One tick: the new level 0..255, or -1 when nothing changed.
int tarn_ambience_update(tarn_ambience *a);

struct tarn_music_fade {
    uint8_t length, left, running;
};

// A fade over `ticks` ticks (taken as a byte); a length of 0 is no fade and leaves it reset.
void tarn_music_fade_start(tarn_music_fade *fade, int ticks);
void tarn_music_fade_reset(tarn_music_fade *fade);
// 0 when not running; 1 while fading with *out the volume for this tick; 2 on the call after the
// last step, which also resets the counter (the caller then stops the music).
int tarn_music_fade_tick(tarn_music_fade *fade, int volume, int *out);
