// Game modifiers: the named fields, the two save forms and their effect on a round.
#include "game/mods.h"

#include <gtest/gtest.h>

#include "game/rules_world.h"
#include "game/scoring.h"

namespace {

TEST(GameMods, NamedFieldsAndBounds) {
    tarn_mods m;
    tarn_mods_default(&m);
    // The curve is the one field checked here whose default is not 0. The next line shows that
    // this non-zero default does not count as a modifier being on.
    EXPECT_EQ(tarn_mods_get(&m, "free_play_curve"), 1);
    EXPECT_EQ(tarn_mods_any(&m), 0);
    struct {
        const char *name;
        int count;
    } fields[] = {{"player_attacks", 3}, {"cpu_attacks", 3}, {"player_start", 2}, {"cpu_start", 2},
                  {"player_growth", 2},  {"cpu_growth", 2},  {"limit", 7},        {"broken", 2},
                  {"self_attack", 2},    {"free_play_curve", 3}, {"stage_order", 2}, {"giant", 2}};
    // A count of n means the values 0 to n - 1: limit, with 7, takes 6 and refuses both 7 and -1.
    // A set returns 1 when the value is taken and 0 when it is refused.
    for (const auto &f : fields) {
        SCOPED_TRACE(f.name);
        EXPECT_EQ(tarn_mods_count(f.name), f.count);
        EXPECT_EQ(tarn_mods_set(&m, f.name, f.count), 0);
        EXPECT_EQ(tarn_mods_set(&m, f.name, -1), 0);
        EXPECT_EQ(tarn_mods_set(&m, f.name, f.count - 1), 1);
        EXPECT_EQ(tarn_mods_get(&m, f.name), f.count - 1);
    }
    EXPECT_EQ(tarn_mods_get(&m, "speed"), -1);
    EXPECT_EQ(tarn_mods_count("speed"), 0);
    EXPECT_EQ(tarn_mods_set(&m, nullptr, 0), 0);
    // Only the battle modifiers and self attack count as "any".
    tarn_mods_default(&m);
    // The loop above left each field at its highest value, self_attack included, so without the
    // reset to defaults the 0 expected below would fail.
    tarn_mods_set(&m, "giant", 1);
    tarn_mods_set(&m, "broken", 1);
    EXPECT_EQ(tarn_mods_any(&m), 0);
    tarn_mods_set(&m, "self_attack", 1);
    EXPECT_EQ(tarn_mods_any(&m), 1);
}

TEST(GameMods, SaveForms) {
    tarn_mods m;
    tarn_mods_default(&m);
    tarn_mods_set(&m, "cpu_attacks", 2);
    tarn_mods_set(&m, "player_growth", 1);
    tarn_mods_set(&m, "limit", 4);
    tarn_mods_set(&m, "giant", 1);
    uint8_t out[8];
    tarn_mods_pack(&m, out);
    // After the mark come the attacks, starts and growths, each as a player and cpu pair, then the
    // limit. Here cpu_attacks 2 lands in byte 2, player_growth 1 in byte 5 and limit 4 in byte 7.
    // giant has no byte in this form.
    const uint8_t want[8] = {'M', 0, 2, 0, 0, 1, 0, 4};
    EXPECT_EQ(memcmp(out, want, 8), 0);
    // Left uninitialised on purpose of the checks: the giant and curve values expected below can
    // only come from the unpack writing them itself.
    tarn_mods back;
    tarn_mods_unpack(&back, out);
    EXPECT_EQ(back.cpu_attacks, 2);
    EXPECT_EQ(back.player_growth, 1);
    EXPECT_EQ(back.limit, 4);
    EXPECT_EQ(back.giant, 0);  // the fun modifiers stay at their defaults
    EXPECT_EQ(back.free_play_curve, 1);

    struct {
        uint8_t in[8];
        tarn_mods want;
    } forms[] = {
        {{'M', 3, 1, 7, 0, 0, 0, 9}, {0, 1, 1, 0, 0, 0, 0, 0, 0, 1, 0, 0}},
        {{'M', 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0}},
        {{'X', 1, 1, 1, 1, 1, 1, 1}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0}},
    };
    for (const auto &f : forms) {
        // A stale limit goes in before each form, so an unpack that returned early on the wrong
        // mark 'X' would leave 6 behind and fail the comparison of the whole struct.
        tarn_mods_set(&back, "limit", 6);
        tarn_mods_unpack(&back, f.in);
        EXPECT_EQ(memcmp(&back, &f.want, sizeof back), 0) << f.in[0] << int(f.in[7]);
    }

    uint8_t g[4];
    tarn_mods_default(&m);
    tarn_mods_set(&m, "broken", 1);
    tarn_mods_set(&m, "giant", 1);
    tarn_mods_set(&m, "free_play_curve", 2);
    tarn_mods_pack_goofs(&m, g);
    // Byte 2 holds 1 for self_attack and 2 for giant, and byte 3 is the curve plus one, so curve 2
    // is saved as 3.
    const uint8_t gw[4] = {'G', 1, 2, 3};
    EXPECT_EQ(memcmp(g, gw, 4), 0);
    tarn_mods_default(&back);
    tarn_mods_unpack_goofs(&back, g);
    EXPECT_EQ(back.broken, 1);
    EXPECT_EQ(back.giant, 1);
    EXPECT_EQ(back.self_attack, 0);
    EXPECT_EQ(back.free_play_curve, 2);
    // A wrong mark still sets the curve; a curve byte out of 1..3 gives the default.
    const uint8_t wrong[4] = {'Q', 1, 3, 1};
    // The flags are still 1 from the form before, so the zeros show that a wrong mark clears them.
    tarn_mods_unpack_goofs(&back, wrong);
    EXPECT_EQ(back.broken, 0);
    EXPECT_EQ(back.giant, 0);
    EXPECT_EQ(back.free_play_curve, 0);
    const uint8_t odd[4] = {'G', 0, 1, 9};
    tarn_mods_unpack_goofs(&back, odd);
    EXPECT_EQ(back.self_attack, 1);
    EXPECT_EQ(back.free_play_curve, 1);
}

TEST(GameMods, RoundStartAndAfterRules) {
    rules_world w;
    tarn_mods m;
    tarn_mods_default(&m);
    m.player_attacks = 2;  // the human (side 1) has none
    m.cpu_attacks = 1;
    m.cpu_start = 1;
    m.limit = 4;
    m.self_attack = 1;
    // The last argument is the human's side: the player fields act on side 1 and the cpu fields on
    // side 0.
    tarn_mods_round_start(w.ctx.get(), &m, 1);
    EXPECT_EQ(w.ctx->self_attack, 1);
    EXPECT_EQ(w.pl(1).stock, 0);
    EXPECT_EQ(w.pl(0).stock, 2);
    EXPECT_EQ(w.ctx->meter[0], w.data.level_thresh[4]);  // started full, held at the limit
    EXPECT_EQ(w.pl(0).level, 4);

    // With growth on, a human who scores keeps the meter of the tick before.
    m = {};
    m.player_growth = 1;
    w.ctx->meter[1] = 300;
    // The copy must be taken before the scorer runs, since tarn_mods_after_rules puts the human's
    // meter back from it.
    int32_t before[2] = {w.ctx->meter[0], w.ctx->meter[1]};
    w.tick(true);
    tarn_score_move_result(w.ctx.get(), 1, 1);
    EXPECT_GT(w.ctx->meter[1], 300);
    // Emptied by hand so that the refill to 2 under cpu_attacks 1 can be seen.
    w.pl(0).stock = 0;
    tarn_mods_after_rules(w.ctx.get(), &m, 1, before);
    EXPECT_EQ(w.ctx->meter[1], 300);
    EXPECT_EQ(w.pl(0).stock, 0);  // normal attacks: the stock is left alone
    m.cpu_attacks = 1;
    tarn_mods_after_rules(w.ctx.get(), &m, 1, before);
    EXPECT_EQ(w.pl(0).stock, 2);
}

}  // namespace
