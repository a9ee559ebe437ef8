// The credits roll after a completed story run: the table of credit lines read from the ending
// overlay "BIN1/ENDING.DBI" (the caller reads the file), its scroll ticked once a game tick, and
// its drawing: each line in the disc's credit font (or a TrueType face without it) over the
// credit pictures, which fade in and out one after another. Main thread.
#pragma once
#include <cstddef>
#include <cstdint>

#include "gfx/gfx.h"

struct tarn_fe_art;

enum { TARN_CREDIT_LINES = 256, TARN_CREDIT_TEXT = 48 };

struct tarn_credit_line {
    int32_t x;  // from a signed 16-bit value
    int32_t y;  // from an unsigned 16-bit value
    char text[TARN_CREDIT_TEXT];  // at most 47 characters
};

struct tarn_credits {
    tarn_credit_line lines[TARN_CREDIT_LINES];
    int32_t count;
    int32_t scroll;  // the scroll tick
    uint8_t skipped, ended;
};

// Clears the record and reads the table of the ending overlay's bytes ("DBI_", the data's size b
// at offset 4, the data from offset 12 at the edition's overlay base): 12-byte rows from the
// table's mapped address, each {x, y, -, text address}, until the first row that lies past the
// data or whose text lies outside it. 1 when at least one line was read; 0 for a null buffer, a
// size below 12, another magic or a file shorter than its data.
int tarn_credits_load(tarn_credits *c, const uint8_t *data, size_t size);
// One game tick: the scroll moves on and the roll ends past tick 6252 (7580 on NTSC); a skip
// marks it skipped, after which nothing moves.
void tarn_credits_tick(tarn_credits *c, int skip);
// Line i's y on screen: its y + "credits_scroll.from" - the scroll tick / the edition's credits
// speed (1, or 2 on the Japanese edition; 0 does not scroll).
int tarn_credits_line_y(const tarn_credits *c, int i);

// One line from x with the top at y: characters 32..127 from the credit font's glyph cells,
// 177..181 the five credit emblems at their offsets, 10 pixels a character (11 after "W" and
// "M"); without the credit font in TrueType face 2 at size 10 in white.
void tarn_fe_draw_credit_text(const tarn_fe_art *art, tarn_gfx *gfx, int x, const char *text, int y);
// The credit picture's shade at a tick, 0..128: each picture of a period (550 ticks, 660 on NTSC)
// fades in over 50 ticks (60), holds and fades out over its last 50 (60).
int tarn_fe_credit_shade(int tick);
// Picture tick / period (12 of them) at "credits.picture", at its shade.
void tarn_fe_draw_credit_picture(const tarn_fe_art *art, tarn_gfx *gfx, int tick);
// The roll's picture: the credit picture, then every line at its scrolled place less the frame's
// fraction of a tick (divided by the speed), where it lies in -11..256, at the column's origin x
// + 162 + the line's x.
void tarn_credits_draw(const tarn_credits *c, const tarn_fe_art *art, tarn_gfx *gfx, float fraction);
// The edition's credits speed (0 when the edition record has none).
int tarn_credits_speed(void);
