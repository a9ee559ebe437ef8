// Sound cues: every sound the battle and the stage scripts ask for leaves as one `tarn_cue`
// through the one cue sink that the application installs. Least form until the battle's cue
// queue exists: a cue goes straight to the sink, and without a sink it is dropped. Main thread.
#pragma once
#include <cstdint>

struct tarn_cue {
    int32_t slot;   // voice slot, -1 the first free one
    uint16_t id;    // sound id
    int32_t volume; // -1 the cue's own
    int32_t delay;  // ticks
    uint8_t extended;
    int32_t extended_value;
};

typedef void (*tarn_cue_sink)(const tarn_cue *cue, void *user);

// Installs the sink (null: cues are dropped).
void tarn_cue_set_sink(tarn_cue_sink sink, void *user);
void tarn_cue_play(const tarn_cue *cue);
