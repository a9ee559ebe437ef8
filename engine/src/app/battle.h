// The battle as far as the shell drives it: the battle record with its stage and dancers, the
// round-staging record and the shell's battle frame. No rules run, no
// round loads and nothing is drawn yet: a battle frame answers 0 (nothing drawn), so the shell
// keeps the previous picture. Main thread.
#pragma once
#include <cstdint>

#include "model/pano.h"
#include "model/stage.h"

struct tarn_assets;
struct tarn_gfx;
struct tarn_scene;

struct tarn_battle {
    uint8_t rules_loaded, round_running, autoplay;
    int32_t stage, p1, p2, difficulty;
    uint32_t seed, tick;
};

void tarn_battle_start(tarn_battle *battle, tarn_assets *assets, uint32_t seed, int p1, int difficulty, int stage);
void tarn_battle_free(tarn_battle *battle);
void tarn_battle_tick(tarn_battle *battle);
void tarn_battle_set_alt_song(int on);
// 0 outside the finale's skip (always, until the finale exists).
int tarn_battle_skip_fade(const tarn_battle *battle);

struct tarn_setup {
    tarn_assets *assets;
    tarn_gfx *gfx;
    tarn_scene *scene;
    uint8_t variant;  // 0, 'A' or 'B'
    uint8_t cam_given;
    float cam[6];
    char missing[128];  // the file a failed round load missed
    int32_t sound_lag;

    // The stage part of the round staging in its least form (app/round_stage.h loads it): the
    // stage with its uploaded TIMs and floor state, the panorama definition the scene points at
    // and the buffer of per-tile floor rows the stage's floor state may point into.
    tarn_battle *battle;
    tarn_stage stage;
    uint8_t stage_loaded;
    tarn_pano_def pano;
    uint8_t floor_row_buf[256];
};

void tarn_setup_init(tarn_setup *setup, tarn_assets *assets, tarn_gfx *gfx, tarn_scene *scene);
void tarn_setup_free(tarn_setup *setup);
// 1 when the round's files loaded (a round has no files to load yet).
int tarn_setup_load_round(tarn_setup *setup, tarn_battle *battle);

// Runs the battle's ticks and draws its frame; 0 when nothing was drawn.
int battle_frame(tarn_battle *battle, tarn_gfx *gfx, int game_ticks);
// "%d FPS" at the layout's place (the HUD font does not exist yet: nothing is drawn).
void tarn_hud_fps(tarn_gfx *gfx, int rate);
