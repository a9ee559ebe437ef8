// Practice rounds and the battle's queries for the HUD, the practice screen and the tutorial:
// the level select before the first beat, each bar judged alone with the practice turn update,
// the level that climbs when a long chain ends in a special, the playhead over the shown bar, the
// running counts, how far a prompt has been entered and whether an attack could be launched.
// Main thread; every query accepts a null battle.
#pragma once
#include <cstdint>

struct tarn_assets;
struct tarn_battle;

void tarn_battle_start_practice(tarn_battle *battle, tarn_assets *disc, uint32_t seed, int dancer, int level);
// The level select's input: a UI sound id (31 moved, 36 chosen) or 0.
int tarn_battle_practice_input(tarn_battle *battle, uint32_t buttons);
int tarn_practice_select_shown(const tarn_battle *battle);
// 0..170 over the practice bar.
int tarn_practice_playhead(const tarn_battle *battle);
int tarn_practice_playhead_at(const tarn_battle *battle, float fraction);
int tarn_practice_rate(const tarn_battle *battle);
int tarn_practice_total(const tarn_battle *battle);
int tarn_battle_steps_entered(const tarn_battle *battle, int side, int k);
// The face-button bit that enters the code for the side's dancer, 0 when none.
uint32_t tarn_battle_code_face(const tarn_battle *battle, int side, int code);
int tarn_battle_attack_ready(const tarn_battle *battle, int side);
int tarn_battle_attack_button_side(const tarn_battle *battle, int side);
