// ctest-labels: window slow
// ctest-timeout: 300
// The program started again on a slot that holds modifiers: a battle asked for at start plays by
// them from its first round, and the saves screen asked for at the same start is closed by the
// battle request (tests/auto/slot_start.lua checks both as the round plays).
#include "frontend/slots.h"
#include "game/mods.h"
#include "support/battle_game.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <string>

namespace {

bool has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

}  // namespace

TEST(SlotStartRun, TheSlotsModifiersHoldFromTheFirstRound) {
    battle_game g;
    const std::string config = g.home / "config/tarn_a_wimble";
    {
        // The slot as an earlier run left it: full meter that never moves, a CPU without attacks.
        tarn_slots *slots = tarn_slots_create();
        ASSERT_TRUE(tarn_slots_load(slots, config.c_str()));
        ASSERT_TRUE(tarn_slots_select(slots, 0));
        tarn_slot *slot = tarn_slots_current(slots);
        ASSERT_TRUE(slot);
        ASSERT_TRUE(tarn_mods_set(&slot->mods, "player_start", 1));
        ASSERT_TRUE(tarn_mods_set(&slot->mods, "player_growth", 1));
        ASSERT_TRUE(tarn_mods_set(&slot->mods, "cpu_attacks", 2));
        slot->songs_played = 3;
        ASSERT_EQ(tarn_slots_autosave(slots), 1);
        tarn_slots_destroy(slots);
    }
    const std::string script = std::string(tt::source_dir()) + "/tests/auto/slot_start.lua";
    tt::run_result r = g.run({"--auto", script, "--pick-slot", "--speed", "max", "--frames", "4000"},
                             {"SDL_AUDIODRIVER=dummy", "SDL_VIDEODRIVER=x11", "TARN_NO_PICKER=",
                              "TARN_RENDERER=software"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_FALSE(has(r.err, "auto: FAIL")) << r.err;
    EXPECT_TRUE(has(r.err, "auto: slot start: done")) << r.err;
    // The console reads the slot's modifiers from the first frame.
    EXPECT_TRUE(has(r.out, "console: cheat player_start: player_start 1")) << r.out;
    EXPECT_TRUE(has(r.out, "console: cheat cpu_attacks: cpu_attacks 2")) << r.out;
}
