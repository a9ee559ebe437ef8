// Cue sink, crowd envelope and music fade. The envelope's steps are integer lines in 4096ths of
// the change's length, as the console computes them, so a level can jump where a swell turns.
#include "game/cues.h"

#include "util/core.h"

namespace {

struct {
    tarn_cue_sink_fn fn;
    void *user;
    int debug;
} sink;

uint8_t level_byte(int v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

// Takes the level now in force as the starting point, so a change can replace a running one
// midway.
void change(tarn_ambience *a, int mode, int ticks, int target, int end) {
    if (!a) return;
    a->mode = static_cast<int16_t>(mode);
    a->count = 0;
    a->length = static_cast<int16_t>(ticks);
    a->target = level_byte(target);
    a->from = a->current;
    a->end = level_byte(end);
}

}  // namespace

void tarn_cue_set_sink(tarn_cue_sink_fn fn, void *user) {
    sink.fn = fn;
    sink.user = user;
}

static void tarn_cue_sink_dispatch(const tarn_cue *cue) {
    if (cue && sink.fn) sink.fn(sink.user, cue);
}

void tarn_cue_set_debug(int on) { sink.debug = on != 0; }
int tarn_cue_debug(void) { return sink.debug; }

void tarn_cue_play(const tarn_cue *cue) {
    if (!cue) return;
    // Logged before the sink is looked at, so cues show up even when none is installed.
    if (sink.debug)
        tarn_log_at(1, "cue: slot %d id 0x%x vol %d +%d ticks\n", cue->slot, static_cast<unsigned>(cue->sound),
                    cue->volume, cue->delay);
    tarn_cue_sink_dispatch(cue);
}

void tarn_cue_send(int32_t slot, int32_t sound) {
    tarn_cue c = {slot, sound, -1, 0, 0, 0};
    tarn_cue_play(&c);
}

void tarn_ambience_init(tarn_ambience *a) {
    if (!a) return;
    a->mode = TARN_AMB_IDLE;
    a->count = 0;
    a->length = 0;
    a->target = a->current = a->from = a->end = 7;
}

void tarn_ambience_rise(tarn_ambience *a, int ticks, int goal) { change(a, TARN_AMB_RISE, ticks, goal, 0); }
void tarn_ambience_fall(tarn_ambience *a, int ticks, int goal) { change(a, TARN_AMB_FALL, ticks, goal, 0); }
void tarn_ambience_swell(tarn_ambience *a, int ticks, int peak, int end) {
    change(a, TARN_AMB_SWELL, ticks, peak, end);
}

// Returns the new level, or -1 when there is none to apply. The tick where count equals length
// still belongs to the change; the next one goes idle.
int tarn_ambience_update(tarn_ambience *a) {
    if (!a || a->mode == TARN_AMB_IDLE) return -1;
    a->count = static_cast<int16_t>(a->count + 1);
    int count = a->count, length = a->length;
    if (length <= 0 || count > length) {
        a->mode = TARN_AMB_IDLE;
        return -1;
    }
    int from = a->from, goal = a->target, end = a->end, level;
    if (a->mode == TARN_AMB_RISE) {
        if (a->current >= goal) {
            a->mode = TARN_AMB_IDLE;
            return -1;
        }
        level = from + (count * 4096 / length) * (goal - from) / 4096;
    } else if (a->mode == TARN_AMB_FALL) {
        // The line falls towards end, which is 0 here, and goal is only where it stops: from 100
        // with goal 50 over 10 ticks, tick 5 gives 50 and tick 6 goes idle.
        if (goal >= a->current) {
            a->mode = TARN_AMB_IDLE;
            return -1;
        }
        level = end + (4096 - count * 4096 / length) * (from - end) / 4096;
    } else {
        int half = length / 2;
        // A length of 1 makes half 0; the rising branch then avoids dividing by it.
        if (count < half || half == 0) {
            // No level is given at or above the peak, but the mode stays, so the count runs on to
            // the falling half.
            if (a->current >= goal) return -1;
            level = from + (count * 4096 / length) * (goal - from) / 4096;
        } else {
            // With length 10, from 0, peak 100 and end 20, tick 4 gives 39, tick 5 gives 100 and
            // tick 10 gives 20.
            level = end + (4096 - (count - half) * 4096 / half) * (goal - end) / 4096;
        }
    }
    a->current = level_byte(level);
    return a->current;
}

void tarn_music_fade_start(tarn_music_fade *fade, int ticks) {
    if (!fade) return;
    uint8_t n = static_cast<uint8_t>(ticks);
    // A fade of no ticks would divide by its length: it is no fade at all.
    if (!n) {
        tarn_music_fade_reset(fade);
        return;
    }
    fade->length = fade->left = n;
    fade->running = 1;
}

void tarn_music_fade_reset(tarn_music_fade *fade) {
    if (fade) fade->length = fade->left = fade->running = 0;
}

// Returns 0 when no fade runs, 1 with a level in out, and 2 once, on the tick after the last
// level. Each level is scaled from volume afresh, so pass the unfaded one: length 4 and volume 100
// give 75, 50, 25, 0.
int tarn_music_fade_tick(tarn_music_fade *fade, int volume, int *out) {
    if (!fade || !fade->running) return 0;
    if (!fade->left || !fade->length) {
        tarn_music_fade_reset(fade);
        return 2;
    }
    fade->left = static_cast<uint8_t>(fade->left - 1);
    if (out) *out = (fade->left * volume * 4096 / fade->length) >> 12;
    return 1;
}
