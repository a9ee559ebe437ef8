// The front end as far as the shell drives it: its frame, the notices and the input turn that
// presents each frame. Its record, state machines and the song each screen wants are game/fe.h's;
// their drawing is not built yet: the front end draws a plain frame (a dark backdrop with the
// title band); the input turn presents, pumps the events and reports a quit. Main thread.
#pragma once
#include <cstdint>

#include "game/fe.h"

struct tarn_app;
struct tarn_gfx;

// Draws the front end's picture into the frame begun by the caller.
void tarn_fe_draw(tarn_fe *fe, tarn_gfx *gfx);

// The frame's last overlays, then the end of the frame.
void end_frame(tarn_gfx *gfx);
// The four-line notice ("%.71s" each) shown for 7 s and logged.
void notice_set(tarn_app *app, const char *line1, const char *line2, const char *line3);
// Serves console and control-socket requests (none exist yet).
void pace_console(tarn_app *app);
// 1 while a menu or a prompt window is up.
int menus_up(const tarn_app *app);
// Presents the frame (unless the battle drew nothing), pumps the events and maps the input;
// 1 on quit.
int loop_input(tarn_app *app, int game_ticks);
