// Drawing the open pause or question window over the frame: the console's fixed window for the
// battle and Duriv Ivod pauses, a window sized to its translated words for the prompts and
// questions; the subtractive window tile, the cursor tile, the lines in the disc's ASCII font, the
// UI record's nodes and the pointer regions of its rows. Main thread only.
#pragma once

struct tarn_gfx;
struct tarn_pause;
struct tarn_ascifont;

void tarn_pause_draw(const tarn_pause *p, tarn_gfx *gfx, const tarn_ascifont *font);
