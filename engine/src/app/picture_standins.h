// Drawers the battle picture calls whose modules are not in the engine yet: each draws nothing
// until its own module replaces it (the attack figures with the dancers' posing, the HUD art and
// the HUD drawing with the HUD).
#pragma once

struct tarn_battle;
struct tarn_gfx;
struct tarn_hud_art;
struct tarn_scene;
struct tarn_settings;
struct tarn_setup;

void tarn_setup_draw_attacks(tarn_setup *setup, tarn_gfx *gfx, tarn_battle *battle);
void tarn_hud_art_draw(const tarn_hud_art *art, tarn_gfx *gfx, const tarn_battle *battle, const tarn_settings *settings);
void tarn_hud_draw_text(tarn_gfx *gfx, const tarn_battle *battle, const tarn_settings *settings);
void tarn_hud_art_draw_fx_rings(tarn_gfx *gfx, const tarn_scene *scene, const tarn_battle *battle);
void tarn_hud_art_draw_fx(const tarn_hud_art *art, tarn_gfx *gfx, const tarn_scene *scene, const tarn_battle *battle);
void tarn_hud_draw(tarn_gfx *gfx, const tarn_battle *battle, const tarn_settings *settings);
