// The attack effects' retained drawing sets (tarn.draw): billboards, sprites, quads, bands, discs
// and ripples that belong to one effect (their owner) and become the battle's screen-space attack
// quads each frame. Sets are made and changed only while the owner is bound (during its hooks);
// they are copied with their effect and freed with it. Main thread only.
#pragma once
#include <cstdint>

#include "script/attack.h"

struct lua_State;

enum {
    TARN_FX_BILLBOARDS = 0,
    TARN_FX_RIPPLES = 1,
    TARN_FX_SPRITES = 2,
    TARN_FX_QUADS = 3,
    TARN_FX_BANDS = 4,
    TARN_FX_DISCS = 5,
};

// Registers the 24 tarn.draw functions.
void tarn_objects_register_draw(lua_State *L);
// The owner that tarn.draw works on; null (or on 0) unbinds.
void tarn_objects_bind_fx(const void *owner, int on);
void tarn_objects_fx_free(const void *owner);
// Gives dst sets equal to src's, reusing dst's storage where kinds and counts agree.
void tarn_objects_fx_copy(const void *dst, const void *src);
// Fills attack quads into out from record start on, never beyond capacity; answers the new count.
int tarn_objects_fx_draw(const void *owner, tarn_attack_project_fn project, tarn_attack_project_fn project_view,
                         void *attack, tarn_attack_quad *out, int start, int capacity);
// The number of sets the owner has.
int tarn_objects_fx_count(const void *owner);
