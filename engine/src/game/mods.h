// The game modifiers: twelve one-byte fields that change the rules for fun (attacks, the meter's
// start, growth and limit, attacks that hit their sender, giant dancers) or that the front end
// reads, named and bounded by one static table. A save slot keeps them in two small forms, 'M'
// for the battle modifiers and 'G' for the fun ones; the battle applies them at each round start
// and after the rules of every tick of play.
#pragma once
#include <cstdint>

struct tarn_rules_ctx;

struct tarn_mods {
    uint8_t player_attacks;  // the human's attacks: 0 normal, 1 unlimited, 2 none
    uint8_t cpu_attacks;
    uint8_t player_start;    // 1: the meter starts full
    uint8_t cpu_start;
    uint8_t player_growth;   // 1: the meter never changes during play
    uint8_t cpu_growth;
    uint8_t limit;           // 1..6: both meters held at or below that level's threshold
    uint8_t broken;
    uint8_t self_attack;
    uint8_t free_play_curve;
    uint8_t stage_order;
    uint8_t giant;
};

void tarn_mods_default(tarn_mods *mods);
// A field by name: its value (-1 for an unknown name), a checked set, its count of values.
int tarn_mods_get(const tarn_mods *mods, const char *name);
int tarn_mods_set(tarn_mods *mods, const char *name, int value);
int tarn_mods_count(const char *name);
int tarn_mods_any(const tarn_mods *mods);
void tarn_mods_pack(const tarn_mods *mods, uint8_t out[8]);
void tarn_mods_unpack(tarn_mods *mods, const uint8_t in[8]);
void tarn_mods_pack_goofs(const tarn_mods *mods, uint8_t out[4]);
void tarn_mods_unpack_goofs(tarn_mods *mods, const uint8_t in[4]);
void tarn_mods_round_start(tarn_rules_ctx *ctx, const tarn_mods *mods, int human_side);
void tarn_mods_after_rules(tarn_rules_ctx *ctx, const tarn_mods *mods, int human_side, const int32_t meters_before[2]);
