// Duriv Ivod inside the application: the frame's input turned into its button word (or handed to
// its window), its tick in the frame driver, the camera it places, leaving it for the dancer
// select, and the --dview start. The state is the application record's; main thread only.
#pragma once
#include <cstdint>

struct tarn_app;

// The frame's presses while Duriv Ivod runs: START opens its window, the open window takes the
// presses (its quit row asks to leave), else the held buttons become Duriv Ivod's word.
void dview_input(tarn_app *app);
// One tick of the frame driver in Duriv Ivod; 1 when Duriv Ivod asked to leave.
int dview_tick(tarn_app *app);
// After the frame's ticks: the camera Duriv Ivod places itself.
void dview_place_camera(tarn_app *app);
// The window's quit row asks Duriv Ivod to leave (nothing when it does not run).
void dview_request_exit(tarn_app *app);
// 1 when Duriv Ivod runs and its leaving was asked for (by its window or its tick).
int dview_leaving(const tarn_app *app);
// The button word the last frame's input gave Duriv Ivod's ticks (without what they gathered).
uint32_t dview_word(void);
// Leaves Duriv Ivod for the front end's Duriv Ivod dancer select.
void dview_leave(tarn_app *app);
// --dview ID: the dancer's round loads and Duriv Ivod starts on it; 1 when it began.
int dview_from_command_line(tarn_app *app, int dancer);
