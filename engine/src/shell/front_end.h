// The front end as far as the shell drives it: the input turn that presents each frame. Its
// record, state machines and the song each screen wants are game/fe.h's; its picture is the
// disc-art look (frontend/fe_disc.h) under the text look (frontend/fe_text.h), and every frame ends
// through shell/end_frame.h; the input turn presents, pumps the events and reports
// a quit. Main thread.
#pragma once
#include <cstdint>

#include "shell/end_frame.h"
#include "game/fe.h"

struct tarn_app;
struct tarn_gfx;
struct tarn_input_map;
struct tarn_pause;

// The disc import failed: the import question opens on its first row (yes: try again), its
// message lines naming the reason (a text id, or none) and where the game data can be imported.
void import_failed(tarn_app *app, const char *reason);
// The frame's key bindings: the current slot's, else the settings'.
tarn_input_map *frame_bindings(tarn_app *app);
// The window on top this frame, the one the frame's end draws: the first up of the two
// questions, the end prompt, the view's pause, the shown free (or tutorial) and versus prompts,
// the loss prompt outside the front end and the pause with the manual closed; null when none.
tarn_pause *top_window(tarn_app *app);
// The current slot taken (again): both current-slot pointers, the battle's records and modifiers,
// the console's modifiers and the pages' bindings point into it.
void take_current_slot(tarn_app *app);
// 1 while a menu or a prompt window is up.
int menus_up(const tarn_app *app);
// Presents the frame (unless the battle drew nothing), pumps the events and maps the input;
// 1 on quit.
int loop_input(tarn_app *app, int game_ticks);
// Runs an automation frame's console lines (each ended by a newline) one by one, printing
// "console: <line>: <reply>".
void run_console_lines(tarn_app *app, const char *lines);
// The automation's view of the frame as every screen shows it: the turn, the screen's name, the
// battle and scene outside the front end, the renderer and the menu-help setting.
struct tarn_auto_view;
void automation_view(tarn_app *app, tarn_auto_view *view);
