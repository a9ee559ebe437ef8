// Stand-ins that draw nothing; each goes when its own module lands.
#include "app/picture_standins.h"

void tarn_setup_draw_attacks(tarn_setup *, tarn_gfx *, tarn_battle *) {}
void tarn_hud_art_draw(const tarn_hud_art *, tarn_gfx *, const tarn_battle *, const tarn_settings *) {}
void tarn_hud_draw_text(tarn_gfx *, const tarn_battle *, const tarn_settings *) {}
void tarn_hud_art_draw_fx_rings(tarn_gfx *, const tarn_scene *, const tarn_battle *) {}
void tarn_hud_art_draw_fx(const tarn_hud_art *, tarn_gfx *, const tarn_scene *, const tarn_battle *) {}
void tarn_hud_draw(tarn_gfx *, const tarn_battle *, const tarn_settings *) {}
