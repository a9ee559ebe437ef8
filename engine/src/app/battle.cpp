// The battle record and the staging record, kept plain so that the shell's start-up, loop and
// shutdown call every operation they will call once battles play.
#include "app/battle.h"

#include "app/round_stage.h"

#include "script/content.h"

#include <cstring>

void tarn_battle_start(tarn_battle *battle, tarn_assets *, uint32_t seed, int p1, int difficulty, int stage) {
    if (!battle) return;
    memset(battle, 0, sizeof *battle);
    // Seeds 0 and 1 both become 1, so the record never holds a zero seed.
    battle->seed = seed < 2 ? 1 : seed;
    battle->p1 = p1;
    battle->difficulty = difficulty;
    battle->stage = stage;
    // A negative stage means none is chosen, and the second dancer is then -1 without a lookup.
    battle->p2 = stage >= 0 ? tarn_stage_dancer(stage) : -1;
}

void tarn_battle_free(tarn_battle *battle) {
    if (battle) memset(battle, 0, sizeof *battle);
}

void tarn_battle_tick(tarn_battle *battle) {
    if (battle) battle->tick++;
}

void tarn_battle_set_alt_song(int) {}

int tarn_battle_skip_fade(const tarn_battle *) { return 0; }

void tarn_setup_init(tarn_setup *setup, tarn_assets *assets, tarn_gfx *gfx, tarn_scene *scene) {
    if (!setup) return;
    memset(setup, 0, sizeof *setup);
    setup->assets = assets;
    setup->gfx = gfx;
    setup->scene = scene;
}

void tarn_setup_free(tarn_setup *setup) {
    if (!setup) return;
    // The stage is released while the record still holds its fields; clearing first would wipe
    // what the release has to work from.
    tarn_round_stage_free(setup);
    memset(setup, 0, sizeof *setup);
}

int tarn_setup_load_round(tarn_setup *setup, tarn_battle *battle) {
    if (!setup || !battle) return 0;
    // Drops the file name left by an earlier failed load, so a success never carries an old
    // message.
    setup->missing[0] = 0;
    battle->round_running = 1;
    return 1;
}

int battle_frame(tarn_battle *battle, tarn_gfx *, int game_ticks) {
    // A zero or negative game_ticks advances nothing, and a null battle passes through because the
    // tick checks for it.
    for (int i = 0; i < game_ticks; i++) tarn_battle_tick(battle);
    return 0;
}

void tarn_hud_fps(tarn_gfx *, int) {}
