// The front end's disc-art look: the title with its two pictures, legal line and push prompt, and
// the script menus over their noise with art-font or sheet lettering, the cursor frame, scroll
// cues, header band and back bar. Without a screen's art the backdrop (and the menu panel's tiles)
// stand behind the text look, which the main loop draws right after (frontend/fe_text.h); a missing
// piece of art is skipped, never an error. The drawer only reads the front-end record, through its
// drawn-state copies; it writes the frame's pointer hit regions of the menu rows and cues, the
// help-button request and a few module values. Main thread; nothing is allocated.
#pragma once
#include <cstdint>

#include "gfx/gfx.h"

struct tarn_fe;
struct tarn_fe_art;

// The art's upkeep before a front-end frame: menu words and headings use the art font in English
// only (the text language 0), and the screen art released for a round is loaded again.
void tarn_fe_art_frame(tarn_fe_art *art, tarn_gfx *gfx);
// Draws the current front-end screen in the disc-art look.
void tarn_fe_draw(const tarn_fe *fe, const tarn_fe_art *art, tarn_gfx *gfx);
// Whether the art look drew the current screen, so the text look draws only what it leaves.
int tarn_fe_art_drawn(const tarn_fe *fe, const tarn_fe_art *art);
// The dancer select in the disc-art look, drawn by tarn_fe_draw at the exit fade's shade.
void draw_select_art_inner(const tarn_fe *fe, const tarn_fe_art *art, tarn_gfx *gfx, int width);
// The versus grid in the disc-art look, drawn by tarn_fe_draw.
void draw_versus_art(const tarn_fe *fe, const tarn_fe_art *art, tarn_gfx *gfx, int width);
// The name a player knows a dancer by on the select and versus screens: its select name, else its
// name (the one the loading page and the battle's plates show), else its roster code; "" for an
// id out of range.
const char *tarn_fe_dancer_name(int dancer);
// How far the select's body is lifted this frame so that its frames clear the bottom bar.
int tarn_fe_sel_lift(void);
// A dancer shown on a name plate for want of a portrait, side 0 and side 1: the corner at which
// the text look right-aligns the dancer's caption. Written by the select each frame.
struct tarn_fe_author_mark {
    uint8_t shown;
    int32_t dancer, x, y;
};
extern tarn_fe_author_mark g_author_mark[2];
