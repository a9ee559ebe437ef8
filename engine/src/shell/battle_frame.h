// The battle frame driver: once a main-loop turn while a battle is on screen it turns the frame
// clock's ticks into battle ticks, nudged toward the music actually heard, runs each tick with the
// live settings and the round services, keeps the music attached, detached or skipped as the
// game's speed and the round's music start ask, and decides whether the frame is drawn. Its state
// is one record for the run. Main thread only; the heard position and the mixer are reached
// through the platform layer.
#pragma once
#include <cstdint>

struct tarn_battle;
struct tarn_host_round_view;
struct tarn_setup;

struct tarn_driver {
    uint8_t held_was;       // the console's hold is in force
    uint32_t held_tick;     // the beat clock's tick when the hold began
    uint8_t clock_moving;   // the battle clock advanced in the last frame that ran ticks
    int32_t heard_ahead;    // the game clock's last measured lead over the heard music, in ticks
    int32_t ticks_run;      // ticks the last frame ran
    double heard_last;      // the heard position the nudge saw last, in seconds
    int32_t heard_still;    // game ticks given since the heard position last moved
};

tarn_driver *tarn_driver_get(void);

// Replaces the heard-music lookup (null restores the platform's): fn answers 1 with the heard
// position in seconds, 0 when it is not known.
void tarn_driver_heard_hook(int (*fn)(double *seconds));

// The heard-music nudge: heard ticks = trunc((heard - shift - latency) x rate), ahead = beat tick
// + ticks - music start - heard ticks (into *ahead); 2 or more ahead drops up to ahead - 1 ticks,
// -2 or less adds one. The ticks to run.
int tarn_heard_nudge(int ticks, uint32_t beat_tick, uint32_t music_start, double heard, double shift,
                     double latency, double rate, int *ahead);

// The console look's drawing decision: on an edition below 55 Hz with a render rate of 45 Hz or
// more only every (rate + 15) / 30 frames are drawn; at 55 Hz or more a frame whose clock moved to
// an odd tick is not drawn. 1 when the frame is drawn.
int tarn_console_look_draws(double vblank_hz, int render_rate, uint32_t frame_counter, int clock_moved,
                            uint32_t beat_tick);

// The dancers' flash bytes (the scene's dim bytes, 128 black) fall by 5 a tick given (negative
// counts as 0), never below 0; outside the tutorial they are 0.
void tarn_flash_decay(uint8_t flash[2], int ticks, int tutorial);

// Runs the frame's ticks (already multiplied by the speed; 0 while paused) and draws the battle
// picture. 1 when a picture was drawn, 0 when the frame is left undrawn (the caller presents the
// previous picture again).
int battle_frame(int ticks);

// The script host's view of the round: the staging's camera and dancers, the battle's clock,
// scores and section. Installed with tarn_host_set_round_reader.
void tarn_round_view_read(const tarn_setup *setup, const tarn_battle *battle, tarn_host_round_view *view);
