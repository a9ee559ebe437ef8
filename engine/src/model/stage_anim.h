// Stage animation: the stage's textures animated the way the console game did, without touching
// geometry. Palette animation items swap rows of an image's palette through a sequence of frames;
// texel moves copy a rectangle of an image onto another place of the same image at set frames.
// Both tables come from the stage's content definition (the palette items are its cyclers); the
// palette rows the items cycle through are read once, at init, from the stage archive's images.
// The state points into the content record, which must stay loaded while it is used. Main thread.
#pragma once
#include <cstdint>

#include "model/mesh.h"

struct tarn_gfx;
struct tarn_stage;
struct tarn_stage_cycler;
struct tarn_texel_move;

enum { TARN_ANIM_ITEMS = 64, TARN_ANIM_FRAMES = 64 };

struct tarn_stage_anim {
    const tarn_stage_cycler *items;  // the content's palette animation items
    int32_t item_count;
    uint16_t *rows;  // owned: rows of 16 console colours
    int32_t rows_used;
    int32_t slots[TARN_ANIM_ITEMS][TARN_ANIM_FRAMES];  // a frame's first buffer row, -1 when not all found
    const tarn_texel_move *moves;
    int32_t move_count;
    int32_t start_frame;  // -1 until the tier first exceeds 1
    uint8_t stopped;      // bit 0: the palette items do not run (a stage script drives the rows)
    int32_t last_frame;   // -1 before the first frame
};

// The stage's palette animation items and their count (0 and null when none or no content).
int32_t tarn_stage_anim_for(const char *code, const tarn_stage_cycler **out_items);

// Zeroes the state, takes both tables of the stage and reads every frame's palette rows from the
// stage archive; 0 only when the row buffer cannot be allocated (the items are dropped), else 1.
int tarn_stage_anim_init(tarn_stage_anim *anim, const char *code, const tarn_stage *stage);
// Sends what is due at frame (half the battle's tick count) and the stage tier to the renderer.
void tarn_stage_anim_frame(tarn_stage_anim *anim, const tarn_stage *stage, tarn_gfx *gfx, int32_t frame, int32_t tier);
void tarn_stage_anim_free(tarn_stage_anim *anim);
