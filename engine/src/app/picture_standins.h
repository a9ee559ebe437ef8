// Drawers the battle picture calls whose modules are not in the engine yet: each draws nothing
// until its own module replaces it (the attack figures with the dancers' posing).
#pragma once

struct tarn_battle;
struct tarn_gfx;
struct tarn_setup;

void tarn_setup_draw_attacks(tarn_setup *setup, tarn_gfx *gfx, tarn_battle *battle);
