// ctest-labels: window slow
// ctest-timeout: 300
// The program started again on a slot that holds modifiers and a clear: a battle asked for at start
// plays by the modifiers from its first round, and the saves screen asked for at the same start is
// closed by the battle request (tests/auto/slot_start.lua checks both as the round plays). Started
// once more, the ladder's select shows the dancer the clear opened, where a fresh slot shows it
// locked (tests/auto/slot_select.lua reads the select's rows).
#include "frontend/slots.h"
#include "game/mods.h"
#include "support/battle_game.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

bool has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

// The engine's own scripts with a rule file for dancer SB: it opens with the first clear.
std::string scripts_with_a_lock(const battle_game &g) {
    const std::string dir = g.root / "engine_scripts";
    std::filesystem::copy(std::string(tt::source_dir()) + "/engine/scripts", dir,
                          std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
    EXPECT_TRUE(tt::write_file(dir + "/data/dancers/sb.bdat", std::string("[dancer]\nneeds_clear = 0\n")));
    return dir;
}

std::vector<std::string> run_env(const battle_game &g) {
    return {"SDL_AUDIODRIVER=dummy", "SDL_VIDEODRIVER=x11", "TARN_NO_PICKER=", "TARN_RENDERER=software",
            "TARN_ENGINE_SCRIPTS=" + scripts_with_a_lock(g)};
}

// The program from its title to the ladder's select, expecting these codes open and locked there.
tt::run_result run_to_select(const battle_game &g, const std::string &open, const std::string &locked) {
    std::vector<std::string> env = run_env(g);
    env.push_back("TARN_SELECT_OPEN=" + open);
    env.push_back("TARN_SELECT_LOCKED=" + locked);
    const std::string script = std::string(tt::source_dir()) + "/tests/auto/slot_select.lua";
    return tt::run_program({"--disc", g.disc, "--auto", script, "--speed", "max", "--frames", "3000"}, g.home.path,
                           env);
}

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
        // A first clear, won with SA: it opens SB.
        slot->records.flags[0] = 1;
        slot->records.cleared[0] = 1;
        ASSERT_EQ(tarn_slots_autosave(slots), 1);
        tarn_slots_destroy(slots);
    }
    const std::string script = std::string(tt::source_dir()) + "/tests/auto/slot_start.lua";
    tt::run_result r = g.run({"--auto", script, "--pick-slot", "--speed", "max", "--frames", "4000"}, run_env(g));
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_FALSE(has(r.err, "auto: FAIL")) << r.err;
    EXPECT_TRUE(has(r.err, "auto: slot start: done")) << r.err;
    // The console reads the slot's modifiers from the first frame.
    EXPECT_TRUE(has(r.out, "console: cheat player_start: player_start 1")) << r.out;
    EXPECT_TRUE(has(r.out, "console: cheat cpu_attacks: cpu_attacks 2")) << r.out;
    // Started again, the select shows the dancer the slot's clear opened.
    r = run_to_select(g, "SA SB", "");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_FALSE(has(r.err, "auto: FAIL")) << r.err;
    EXPECT_TRUE(has(r.err, "auto: slot select: done")) << r.err;
    EXPECT_TRUE(has(r.err, "auto: select: row SB open")) << r.err;
}

TEST(SlotStartRun, AFreshSlotShowsTheLockedDancerLocked) {
    battle_game g;
    const tt::run_result r = run_to_select(g, "SA", "SB");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_FALSE(has(r.err, "auto: FAIL")) << r.err;
    EXPECT_TRUE(has(r.err, "auto: slot select: done")) << r.err;
    EXPECT_TRUE(has(r.err, "auto: select: row SB locked")) << r.err;
}
