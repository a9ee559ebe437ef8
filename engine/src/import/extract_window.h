// The small window start-up shows while the content is made from the disc for the first time (or
// for a new build of the engine), which can take some seconds: one still frame saying so. Main
// thread, before the game's own window opens.
#pragma once

struct tarn_assets;
struct tarn_gfx;

// Draws the window's one frame into a 512 x 96 front: begin, the two lines, end.
void tarn_extract_window_draw(tarn_gfx *gfx);
// Makes the content ready (the content loader's default extraction). Shows the window meanwhile
// unless `quiet` (a headless or checking run), the content is up to date, or no window opens.
// 1 when the content is ready.
int tarn_extract_window_run(tarn_assets *assets, int quiet);
