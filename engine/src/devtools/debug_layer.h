// The DEBUG FREEZE overlay: while the game is frozen it shows the key help at the bottom and, from
// the top, the frame and screen on the front end or, in a battle, the stage, tick, beat, phase,
// both players and the camera. Text in the HUD's 5 x 7 font, each line outlined in near black.
// Main thread.
#pragma once

struct tarn_battle;
struct tarn_gfx;
struct tarn_scene;

// Draws the overlay into the frame begun by the caller (battle and scene may be null; in_battle
// clear or no battle draws the front-end lines). Answers the y below the last line of the top
// blocks.
int tarn_debug_layer_draw(tarn_gfx *gfx, const tarn_battle *battle, const tarn_scene *scene, int in_battle,
                          int screen, int frame);
