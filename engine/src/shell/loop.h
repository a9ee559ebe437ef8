// The window, the main loop and the shutdown of the shell. boot_window opens the presentation
// (Vulkan, OpenGL or software, shell/renderer.h), the loop runs
// one turn per frame at the edition's tick rate until a quit, --frames or a --shot frame, and the
// shutdown closes the window, saves the slots and frees what the start-up built. Main thread.
#pragma once
#include <cstdint>

#include "shell/renderer.h"

struct tarn_app;
struct tarn_gfx;
struct tarn_platform;
struct tarn_scene;
struct tarn_settings;

// -1 to go on into the loop, else the exit status.
int boot_window(tarn_app *app);
// Runs the loop until it ends.
void run_loop(tarn_app *app);
// Closes the presentation (nothing when headless).
void close_window(tarn_app *app);
// Releases everything else; the exit status of a normal end.
int app_close(tarn_app *app);

// The turn's notices, each once when raised: the first data problem of the run, the front end's
// versus refusal (no second player) and its finding no dancers; a save or autosave that failed,
// another copy of the game holding the saves, a slot another copy saved meanwhile.
void loop_notices(tarn_app *app);

// SIGINT and SIGTERM become a quit of the loop (the exit save and the shutdown run); before the
// loop runs they end the program as before, the control socket's files removed.
void loop_catch_stop_signals(void);
// The signal that asked the loop to quit, 0 none.
int loop_stop_signalled(void);

// The change of disc: the slots and the settings are written first, so the new process reads
// whole files, then the program starts again on the disc window. 1 when the new process started.
int loop_change_disc(tarn_app *app);

// Brings the running parts into line with the settings once a turn.
void loop_settings(tarn_app *app, int game_ticks);

// The turn's sound lag for the battle (the staging record's sound_lag, in game ticks) and, when the
// output's Bluetooth state changed since the last turn (the first turn counts as a change), the
// menus' Bluetooth conditions and the open option page's rows.
void loop_sound(tarn_app *app);

// The settings change handler (context: a tarn_change_context): bit 1 resizes the frame, bits 1
// and 2 set the view again; 1, or 0 without a context or settings.
int apply_settings(void *context, uint32_t bits);
// The drawing view and the scene's two projections for the frame's size.
void apply_view(tarn_gfx *gfx, tarn_scene *scene, int perspective, int enhanced);
// Hands the platform's display modes and output to the settings.
void give_display_modes(tarn_app *app, tarn_settings *settings);
// The renderer front's depth mode for the depth and projection settings: the depth buffer (1)
// gives 1, the refined sort (2) gives 3 under the enhanced projection and 2 otherwise, else 0.
int tarn_depth_mode_for(int depth_setting, int projection_setting);
