// Stand-ins that draw nothing; each goes when its own module lands.
#include "app/picture_standins.h"

void tarn_setup_draw_attacks(tarn_setup *, tarn_gfx *, tarn_battle *) {}
