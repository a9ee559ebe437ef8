// The frame trace: with TARN_TRACE naming a file, one tab-separated line per main-loop turn with
// the screen in focus and, during a battle, the round's clock, phase, scores, both dancers'
// animation state, the camera and (with TARN_TRACE_DRAW) the dancers' measured screen boxes, so
// that runs can be compared line by line. The file is opened on the first call and stays open
// for the run; one that cannot be created turns the trace off for the run. Main thread.
#pragma once
#include <cstdint>

struct tarn_battle;
struct tarn_gfx;
struct tarn_setup;

// What the main loop keeps for the trace each turn: the previous picture was shown again, the
// round-staging record while a battle is staged (else null), TARN_TRACE_DRAW is set, the
// renderer and the frame-buffer size.
extern int g_trace_held;
extern tarn_setup *g_trace_setup;
extern int g_trace_draw;
extern tarn_gfx *g_trace_r;
extern int32_t g_trace_fb[2];

// Writes the turn's line: loop the turn counter, frames the turn's ticks, screen the name of the
// screen in focus, battle the battle record (null while the front end shows), music the music
// position in seconds (-1 without music).
void trace_loop(int loop, int frames, const char *screen, const tarn_battle *battle, double music);
// Closes the trace file; the next call looks TARN_TRACE up again.
void trace_loop_close(void);
