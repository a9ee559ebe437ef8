// The text side of the developer console: the input line and its editing keys, the scrollback
// (which also takes the log), the command history kept in a file between runs, and tab
// completion of commands and their words. Everything works on the tarn_console record; every
// change of what the console shows bumps its serial (text_changes). Main thread.
#pragma once
#include "devtools/console.h"

#include <cstddef>
#include <cstdint>

// Appends a line to the scrollback (cut to 119 characters; a full scrollback drops its oldest).
void tarn_console_log(tarn_console *console, const char *text);
// Appends the printable characters (32..126) of text to the input line while it holds fewer than 119.
void tarn_console_type(tarn_console *console, const char *text);
// The editing keys of one frame.
void tarn_console_key(tarn_console *console, int enter, int backspace, int up, int down);
// Scrolls by n lines (positive: older), kept within the scrollback.
void tarn_console_scroll(tarn_console *console, int n);
// One press of the completion key.
void tarn_console_complete(tarn_console *console);
// Runs a line from the control socket as a console command, echoed "net> ", its reply into reply.
int tarn_console_remote(tarn_console *console, const char *line, char *reply, size_t size);
// Remembers the history file (none for an empty path), loads its newest 64 lines and rewrites it
// with them (a missing file is an empty history). 0 only without a record.
int tarn_console_history_file(tarn_console *console, const char *path);

struct tarn_console_layout {
    int half, scale, margin, line_height, columns, rows;
};
// The console's layout for an output of width x height pixels.
tarn_console_layout tarn_console_geometry(int width, int height);
// Draws the console over the top half of a software frame of 0xRRGGBB pixels: that half darkened
// to a quarter with a blue tint, the band under it, the prompt and the newest lines.
void tarn_console_compose(const tarn_console *console, uint32_t *pixels, int width, int height);
// Draws the console on the renderer's screen layer over a window of width x height pixels: the
// top half darkened as in the software frame, the text from a texture rebuilt only when the
// renderer, the console's text or the size changed. 1 when drawn; 0 without a screen layer.
struct tarn_gfx;
int tarn_console_draw(const tarn_console *console, tarn_gfx *gfx, int width, int height);
