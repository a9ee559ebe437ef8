// The console's command interpreter: parsing, refusals that change nothing, switches and requests.
#include "devtools/console.h"

#include "scene/pano_draw.h"
#include "format/sfx.h"
#include "game/mods.h"
#include "game/roster.h"
#include "script/mods.h"
#include "script/profiler.h"
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <algorithm>
#include <cstdlib>
#include <string>

namespace {

// Runs one command line and hands back its reply as a string; the interpreter's return value (1
// accepted, 0 refused) goes to ok when the caller passes one. Replies longer than 1023 characters
// would be cut by the buffer.
std::string run(tarn_console *c, const char *line, int *ok = nullptr) {
    char reply[1024];
    int r = tarn_console_exec(c, line, reply, sizeof reply);
    if (ok) *ok = r;
    return reply;
}

}  // namespace

TEST(Console, ParsesLinesAndRefusesWithTheirWords) {
    tarn_console c;
    tarn_console_init(&c);
    // The rows share one console and run in order, so later rows see what earlier ones set:
    // "speed" answers 4 because "speed 17" was refused and left the 4 of the first row. Moving a
    // row can change the replies after it and the fields checked below the loop.
    struct {
        const char *line, *reply;
        int ok;
    } cases[] = {
        {"  \t speed 4 \t\r\n", "speed 4", 1},
        {"speed 17", "speed: 1..16 or max", 0},
        {"speed", "speed 4", 1},
        {"speed max", "speed max (a game frame a loop)", 1},
        {"", "", 1},
        {" \t ", "", 1},
        {"hud", "hud: only in a battle (help battle)", 0},
        {"end win", "end: only in a battle (help battle)", 0},
        {"pause", "paused", 1},
        {"step", "stepping 1 frame", 1},
        {"step 3", "stepping 3 frames", 1},
        {"step 0", "step: 1..100000 frames", 0},
        {"step 100001", "step: 1..100000 frames", 0},
        {"frobnicate now", "unknown command: frobnicate (help)", 0},
        {"battle 13", "battle: stage 1..12 of the run", 0},
        {"battle announcer maybe", "battle: announcer on or off", 0},
        {"battle p1 zz", "battle: no dancer ZZ", 0},
        {"live", "live on", 1},
        {"live maybe", "live: on or off", 0},
        {"lua return 1", "no Lua state", 0},
        {"audio", "music on  sfx on  crowd on", 1},
        {"audio music off", "music off", 1},
        {"audio loud", "audio: music, sfx, crowd or cue ID", 0},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.line);
        int ok = -1;
        // The reply is compared whole, so a change to the wording of a refusal has to be made here
        // too.
        EXPECT_EQ(run(&c, k.line, &ok), k.reply);
        EXPECT_EQ(ok, k.ok);
    }
    EXPECT_EQ(c.speed, 0);  // the last good speed (max); 17 changed nothing
    EXPECT_EQ(c.pause_request, 1);
    // The last accepted count replaces the one before it: "step" and then "step 3" leave 3, not 4,
    // and the refused 0 and 100001 do not touch it.
    EXPECT_EQ(c.step_request, 3);
    EXPECT_EQ(c.battle_on, 0);  // every battle line above was refused
    EXPECT_EQ(c.live, 1);
    // The field holds the opposite of the word typed: "music off" sets the mute to 1, and the
    // refused "audio loud" leaves it so.
    EXPECT_EQ(c.mute_music, 1);
    EXPECT_EQ(run(&c, "resume"), "resumed");
    EXPECT_EQ(c.pause_request, 0);
}

TEST(Console, HelpListsItsLines) {
    tarn_console c;
    tarn_console_init(&c);
    std::string all = run(&c, "help");
    EXPECT_EQ(all.substr(0, all.find('\n')), "help battle | help menu | battle ... (help menu) | audio ... | cheat ... | system ...");
    EXPECT_EQ(std::count(all.begin(), all.end(), '\n'), 3);
    // An unknown topic is answered with the general help, not with a refusal.
    EXPECT_EQ(run(&c, "help nonsense"), all);
    std::string battle = run(&c, "help battle");
    EXPECT_EQ(battle.substr(0, 13), "in a battle: ");
    EXPECT_EQ(std::count(battle.begin(), battle.end(), '\n'), 3);
    char small[10];
    // Called directly because run's buffer is large enough to hide the cut: 10 bytes leave room
    // for 9 characters and the terminator.
    tarn_console_exec(&c, "help", small, sizeof small);
    EXPECT_EQ(std::string(small), "help batt");  // cut to the buffer
}

TEST(Console, BattleRequestTakesCodesInAnyCase) {
    // The battle line looks dancers up by these codes and stores their roster index, so SA becomes
    // 0 and SB becomes 1 below. The roster is not part of the console and keeps the codes after
    // this test.
    tarn_roster_set_code(0, "SA");
    tarn_roster_set_code(1, "SB");
    tarn_console c;
    tarn_console_init(&c);
    // Options are words in a row, and a bare number among them is the stage's place in the run:
    // the final 3 goes to battle_stage_index while battle_stage_id stays at -1.
    EXPECT_EQ(run(&c, "battle p1 sa p2 Sb single announcer off 3"), "battle: starting");
    EXPECT_EQ(c.battle_on, 1);
    EXPECT_EQ(c.battle_p1, 0);
    EXPECT_EQ(c.battle_p2, 1);
    EXPECT_EQ(c.battle_single, 1);
    EXPECT_EQ(c.battle_announcer, 0);
    EXPECT_EQ(c.battle_stage_index, 3);
    EXPECT_EQ(c.battle_stage_id, -1);
    // Cleared by hand so that the check after the refused line can tell whether that line raised
    // the request again.
    c.battle_on = 0;
    EXPECT_EQ(run(&c, "battle p1 sa p2 qq"), "battle: no dancer QQ");
    EXPECT_EQ(c.battle_on, 0);
    EXPECT_EQ(c.battle_p1, 0);  // a refused request leaves the last one as it was
    // An accepted request starts from the defaults and not from the one before: p1 returns to -1
    // and single to 0, though the first line had set both.
    EXPECT_EQ(run(&c, "battle tutorial"), "battle: starting");
    EXPECT_EQ(c.battle_p1, -1);
    EXPECT_EQ(c.battle_tutorial, 1);
    EXPECT_EQ(c.battle_single, 0);
}

TEST(Console, SwitchesInABattle) {
    tarn_console c;
    tarn_console_init(&c);
    // Without this flag the battle switches are refused with "only in a battle", as the table in
    // the first test shows for hud and end.
    c.in_battle = 1;
    EXPECT_EQ(run(&c, "dancers 1"), "dancer 1 hidden");
    EXPECT_EQ(c.hide_p1, 1);
    EXPECT_EQ(run(&c, "dancers 1"), "dancer 1 shown");
    EXPECT_EQ(c.hide_p1, 0);
    EXPECT_EQ(run(&c, "dancers"), "dancers off");  // dancer 2 shown: both switch to hidden
    EXPECT_EQ(run(&c, "dancers"), "dancers on");   // dancer 1 hidden: both shown
    EXPECT_EQ(run(&c, "dancers 3"), "dancers: on, off, 1 or 2");
    EXPECT_EQ(run(&c, "hud off"), "hud off");
    EXPECT_EQ(c.hud_off, 1);
    // The switch words include "true" for on; the field is again the inverse, so on stores 0.
    EXPECT_EQ(run(&c, "hud true"), "hud on");
    EXPECT_EQ(c.hud_off, 0);
    EXPECT_EQ(run(&c, "fog"), "fog off");  // no word toggles
    EXPECT_EQ(c.fog_off, 1);
    EXPECT_EQ(run(&c, "shadows dim"), "shadows: on or off");
    EXPECT_EQ(c.shadows_off, 0);
    EXPECT_EQ(run(&c, "end fever"), "ending the battle: fever");
    // The request is kept as a number, 3 for fever, and the refused "end draw" below must leave it
    // standing.
    EXPECT_EQ(c.end_request, 3);
    EXPECT_EQ(run(&c, "end draw"), "end: win, lose or fever");
    EXPECT_EQ(c.end_request, 3);
}

TEST(Console, LuaChunksRunInTheContentState) {
    lua_State *L = luaL_newstate();
    luaL_openlibs(L);
    tarn_console c;
    tarn_console_init(&c);
    // The console only borrows the state: the test creates it, and closes it after the last
    // command has run.
    c.lua = L;
    int ok = 0;
    // Several results are joined by a tab, and strings are printed without quotes.
    EXPECT_EQ(run(&c, "lua return 1, 'a'", &ok), "1\ta");
    EXPECT_EQ(ok, 1);
    // A returned nil counts as a result and is printed; only a chunk that returns nothing, such as
    // the empty one below, gives "(no results)".
    EXPECT_EQ(run(&c, "lua return nil"), "nil");
    EXPECT_EQ(run(&c, "lua"), "(no results)");
    // Level 0 keeps Lua from putting the chunk's name and line before the message, so the reply
    // can be compared exactly.
    EXPECT_EQ(run(&c, "lua error('no', 0)", &ok), "error: no");
    EXPECT_EQ(ok, 0);
    // A chunk's reply is one line of at most 240 characters.
    EXPECT_EQ(run(&c, "lua return string.rep('x', 300)").size(), 240u);
    // Each command has to leave the stack as it found it, after a failed chunk as well; values
    // left behind would pile up in a state that lives on between commands.
    EXPECT_EQ(lua_gettop(L), 0);
    lua_close(L);
}

TEST(Console, CommandsOverTheApplicationsSwitches) {
    tarn_console c;
    tarn_console_init(&c);
    c.in_battle = 1;
    // Not filled in by the application: refused in their own words.
    EXPECT_EQ(run(&c, "tier 1"), "tier: not available here");
    EXPECT_EQ(run(&c, "freecam on"), "freecam: not available here");
    EXPECT_EQ(run(&c, "errors"), "errors: not available");
    EXPECT_EQ(run(&c, "cheat"), "no save loaded: no cheats");

    // The console holds pointers to these variables, so they must outlive its use. Checking the
    // locals directly shows that the commands write through the pointers and keep no copy.
    uint8_t autoplay = 0, freecam = 0, error_line = 0;
    int32_t level = 0, tier_override = -1;
    tarn_mods mods;
    tarn_mods_default(&mods);
    c.autoplay = &autoplay;
    c.autoplay_level = &level;
    c.free_camera = &freecam;
    c.error_line = &error_line;
    c.tier_override = &tier_override;
    c.slot_mods = &mods;
    // An override of -1 means none, which is reported as off; 0 to 2 force a tier.
    EXPECT_EQ(run(&c, "tier"), "tier off (by the score)");
    EXPECT_EQ(run(&c, "tier 2"), "tier 2");
    EXPECT_EQ(run(&c, "tier 3"), "tier: off, 0, 1 or 2");
    EXPECT_EQ(tier_override, 2);
    // Naming a level does two things: it stores the level, 2 for good, and switches autoplay on.
    EXPECT_EQ(run(&c, "auto good"), "auto on (good)");
    EXPECT_EQ(level, 2);
    EXPECT_EQ(autoplay, 1);
    EXPECT_EQ(run(&c, "freecam"), "freecam on");
    EXPECT_EQ(run(&c, "errors on"), "errors on");
    EXPECT_EQ(error_line, 1);

    int ok = -1;
    // The range is checked before anything is stored, so the refused 5 leaves giant at 0.
    EXPECT_EQ(run(&c, "cheat giant 5", &ok), "cheat: giant takes 0..1");
    EXPECT_EQ(ok, 0);
    EXPECT_EQ(mods.giant, 0);
    EXPECT_EQ(run(&c, "cheat giant 1"), "giant 1");
    EXPECT_EQ(mods.giant, 1);
    // Values may be typed in hexadecimal but are reported in decimal.
    EXPECT_EQ(run(&c, "cheat limit 0x3"), "limit 3");
    EXPECT_EQ(run(&c, "cheat speedy 1"), "cheat: no speedy (cheat lists them)");
    std::string all = run(&c, "cheat");
    // Newlines stand between the rows and not after the last, so 9 of them mean 10 cheats, and the
    // text after the last newline is the whole row for giant.
    EXPECT_EQ(std::count(all.begin(), all.end(), '\n'), 9);
    EXPECT_EQ(all.substr(all.rfind('\n') + 1), "giant 1 (0..1)");

    EXPECT_EQ(run(&c, "audio crowd off"), "crowd off");
    // The crowd switch covers two cues, 12 and 13. Mutes are held by the sound code and not by the
    // console, so a fresh console does not clear them.
    EXPECT_TRUE(tarn_sfx_cue_muted(12) && tarn_sfx_cue_muted(13));
    EXPECT_EQ(run(&c, "audio cue 0x15 off"), "cue 0x15 off");
    EXPECT_TRUE(tarn_sfx_cue_muted(0x15));
    EXPECT_EQ(run(&c, "audio cue x"), "audio cue: an id (0x15)");
    EXPECT_EQ(run(&c, "sky halves flip"), "halves flip (first to last: each half over the one after it)");
    EXPECT_EQ(tarn_scene_pano_halves_flip, 1);
    EXPECT_EQ(run(&c, "sky interleave maybe"), "sky interleave: on or off");

    // Gives the reset two more changes to undo, one switch and one value, besides those made
    // through the pointers above.
    run(&c, "hud off");
    run(&c, "speed 8");
    EXPECT_EQ(run(&c, "reset").substr(0, 7), "reset: ");
    EXPECT_EQ(c.hud_off, 0);
    EXPECT_EQ(c.speed, 1);
    EXPECT_EQ(tier_override, -1);
    EXPECT_EQ(autoplay, 0);
    EXPECT_EQ(freecam, 0);
    EXPECT_EQ(tarn_scene_pano_halves_flip, 0);
    EXPECT_FALSE(tarn_sfx_cue_muted(12) || tarn_sfx_cue_muted(13));
    EXPECT_TRUE(tarn_sfx_cue_muted(0x15));  // muted one by one: kept
    // The reset keeps this mute and it outlives the console, so it is lifted by hand to keep it
    // from reaching later tests.
    tarn_sfx_mute_cue(0x15, 0);
}

TEST(Console, ModToolsReportTheirFindings) {
    tt::temp_dir dir;
    tarn_console c;
    tarn_console_init(&c);
    int ok = -1;
    std::string reply = run(&c, ("mod check " + dir.path + "/missing").c_str(), &ok);
    EXPECT_EQ(ok, 0);
    EXPECT_EQ(reply, "error: no mod.bdat: not a mod");
    // The path is the rest of the line, blanks kept: the folder "my mod" is found.
    ASSERT_TRUE(tt::write_file(dir / "my mod/mod.bdat", "not a table"));
    // Were the path cut at the blank, the check would look in "my" and report a missing mod.bdat.
    // The file's content is no valid table, so only the absence of that message is tested.
    reply = run(&c, ("mod check " + dir.path + "/my mod").c_str(), &ok);
    EXPECT_EQ(reply.find("no mod.bdat"), std::string::npos) << reply;
    EXPECT_EQ(run(&c, "mod"), "mod list | check PATH | install PATH | pack DIR [ZIP]");
    EXPECT_EQ(run(&c, ("mod install " + dir.path + "/nothing.zip").c_str(), &ok).substr(0, 5), "mod: ");
    EXPECT_EQ(ok, 0);
    // The flag stays clear when an install fails.
    EXPECT_EQ(c.mods_changed, 0);
}

// "mod list" names each mod found under the mods root with its author and licence, then its
// credit rows; with none it names the root it looked in.
TEST(Console, ModListNamesTheModsAndTheirCredits) {
    tt::temp_dir root;
    const char *old_mods = getenv("TARN_MODS");
    // Copied before setenv, which may invalidate the text getenv returned; afterwards the old
    // pointer is used only to tell whether the variable was set.
    const std::string kept = old_mods ? old_mods : "";
    setenv("TARN_MODS", root.path.c_str(), 1);
    // Called after every change to the root or to the files in it, before the next listing depends
    // on them.
    tarn_modfiles_reset();
    tarn_console c;
    tarn_console_init(&c);
    int ok = -1;
    EXPECT_EQ(run(&c, "mod list", &ok), "no mods (" + root.path + ")");
    EXPECT_EQ(ok, 1);
    ASSERT_TRUE(tt::write_file(root / "a/mod.bdat", "[mod]\nname = Alpha\nauthor = \"Ann Example\"\nlicense = CC0\n"
                                                    "[credits: what who license]\nsong \"Someone Else\" CC-BY\n"
                                                    "floor Ann \"\"\n"));
    ASSERT_TRUE(tt::write_file(root / "b/mod.bdat", "[mod]\nname = Beta\norder = 5\n"));
    tarn_modfiles_reset();
    // Beta, with order 5, comes before Alpha, which gives no order. Missing parts take their
    // punctuation with them: Beta has no author or licence and prints its name alone, and the
    // empty licence of "floor" leaves no trailing comma.
    EXPECT_EQ(run(&c, "mod list", &ok), "Beta\nAlpha by Ann Example, CC0\n  song: Someone Else, CC-BY\n  floor: Ann");
    EXPECT_EQ(ok, 1);
    // A variable that was set but empty is restored as empty, while one that was not set is
    // removed again.
    if (old_mods)
        setenv("TARN_MODS", kept.c_str(), 1);
    else
        unsetenv("TARN_MODS");
    tarn_modfiles_reset();
}

// "prof" switches the script profiler, says whether it runs and prints its rows; "reset" empties
// them and an unknown word changes nothing.
TEST(Console, ProfSwitchesAndReportsTheScriptProfiler) {
    tarn_console c;
    tarn_console_init(&c);
    int ok = -1;
    std::string reply = run(&c, "prof on", &ok);
    EXPECT_EQ(ok, 1);
    // Searching backwards from position 0 can match only at the start, so this tests the prefix
    // and leaves the rest of the report open.
    EXPECT_EQ(reply.rfind("script profile on\nmodule", 0), 0u) << reply;
    // One measured span, taken while the profiler is on, gives the report a row to find.
    tarn_script_prof_measure m = tarn_script_prof_begin();
    tarn_script_prof_end(m, "stage_fire", "frame");
    reply = run(&c, "prof");
    // The newline before the name and the blank after it pin the match to the start of a row and
    // to the full name.
    EXPECT_NE(reply.find("\nstage_fire "), std::string::npos) << reply;
    EXPECT_EQ(run(&c, "prof loud", &ok), "prof [on|off|reset]");
    EXPECT_EQ(ok, 0);
    reply = run(&c, "prof off");
    EXPECT_EQ(reply.rfind("script profile off (prof on)\n", 0), 0u) << reply;
    EXPECT_NE(reply.find("\nstage_fire "), std::string::npos) << reply;  // turning it off keeps the rows
    reply = run(&c, "prof reset");
    EXPECT_EQ(reply.find("stage_fire"), std::string::npos) << reply;
    // The profiler's switch lies outside the console, so it is left off for the tests that follow.
    tarn_script_prof_set(0);
}
