// The round's camera: a fixed camera (--cam), the stage's own camera path, or the camera
// director fed with the round (its cut lists, its hooks and its environment record, refilled
// before every step) and smoothed between its two-tick steps; stage scripts may take the camera
// for a frame, the override parameters replace it while their flag is set, the debug free camera
// may hold it, and Duriv Ivod picks cuts on request. The state lives in the round-staging record;
// the view is built into the scene's frame view. Main thread.
#pragma once
#include <cstdint>

struct tarn_setup;

// Chooses and starts the round's camera and builds the view once.
void tarn_setup_reset_camera(tarn_setup *setup);
// Advances the camera by this frame's game ticks and builds the view.
void tarn_setup_step_camera(tarn_setup *setup, int ticks);
// 1 when the director is not running or is not playing a path, else 0.
int tarn_setup_camera_path_done(const tarn_setup *setup);
// Duriv Ivod's cut choice: 0 the director's default view, 1..21 a generic cut, 22..b the stage's
// Duriv Ivod cuts, above b a random one of them that is never *last again; *last is kept in step.
void tarn_setup_dview_camera(tarn_setup *setup, int choice, int *last);

// Refills the director's environment from the round (elapsed: the ticks handed to dancer 0's
// traits); values that reach the director one fill late are swapped with the saved ones.
void tarn_setup_fill_camera_env(tarn_setup *setup, int elapsed);
