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
// The freeze overlay at the end of a frame: drawn while the game is frozen and the overlay is not
// hidden.
struct tarn_gfx;
void console_freeze_overlay(tarn_app *app, tarn_gfx *gfx);
