// The console's pacing: console commands only leave requests in the console record; once a
// main-loop turn, before the frame clock, the pacing serves one waiting control-socket request and
// then carries the requests out on the main thread: freeze and step, start a battle, follow the
// error-line setting, reset the debug aids, install a mod and reload the content, end the battle
// by force. Each request is served once and cleared. Main thread.
#pragma once
#include <cstddef>

struct tarn_app;

// Once a main-loop turn.
void pace_console(tarn_app *app);
// The control socket's command runner (user: the tarn_app): one line through the console,
// echoed "net> "; answers the reply's length.
int console_cmd(void *user, const char *line, char *reply, size_t size);
// The freeze overlay at the end of a frame: drawn while the game is frozen, the overlay is not
// hidden, the console does not hold the game and the frozen turn is not drawing its bare still.
struct tarn_gfx;
void console_freeze_overlay(tarn_app *app, tarn_gfx *gfx);
// The freeze overlay of the game as it stands, drawn into the frame begun on gfx.
void freeze_overlay_draw(tarn_app *app, tarn_gfx *gfx);
// The open console's line editing from this frame's keyboard: typed text, ENTER, BACKSPACE, UP and
// DOWN, TAB for completion, PAGE UP and PAGE DOWN scrolling by half the console's rows.
void console_edit(tarn_app *app);
