// The console's pacing over an application record: the freeze and step requests (dropped on the
// front end, an unfreeze always applies), a mod installed from the request (its notice, and in a
// battle the content waits for the end of the round), the content loaded again on a menu with a
// new play key moving the save slots to that content's folder, a battle at ladder place 3, the
// requests cleared once served; the open console's line editing and where the freeze overlay
// is drawn.
#include "shell/console_pacing.h"

#include "shell/app.h"
#include "support/battle_world.h"
#include "devtools/console_edit.h"
#include "shell/round_start.h"
#include "shell/end_frame.h"
#include "settings/settings.h"
#include "frontend/slots.h"
#include "gfx/gfx.h"
#include "script/content.h"
#include "script/bdat.h"
#include "script/engine_tree.h"
#include "script/mod_settings.h"
#include "battle/battle.h"
#include "frontend/page_values.h"
#include "game/mods.h"
#include "script/play_key.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

std::unique_ptr<tarn_app> front_end_app() {
    auto a = std::make_unique<tarn_app>();
    a->headless = 1;
    a->front_end_on = 1;
    tarn_console_init(&a->dev_console);
    return a;
}

}  // namespace

TEST(ConsolePacing, FreezeAndStepOnlyOutsideTheFrontEnd) {
    auto a = front_end_app();
    tarn_console &c = a->dev_console;
    c.pause_request = 1;
    c.step_request = 3;
    pace_console(a.get());
    EXPECT_EQ(a->steps.frozen, 0);
    EXPECT_EQ(a->steps.step_count, 0);
    EXPECT_EQ(c.pause_request, -1);
    EXPECT_EQ(c.step_request, 0);
    // An unfreeze applies on the front end too.
    a->steps.frozen = 1;
    c.pause_request = 0;
    pace_console(a.get());
    EXPECT_EQ(a->steps.frozen, 0);
    // In a battle: freeze, then three frames that end frozen again, then resume.
    a->front_end_on = 0;
    c.pause_request = 1;
    pace_console(a.get());
    EXPECT_EQ(a->steps.frozen, 1);
    c.step_request = 3;
    pace_console(a.get());
    EXPECT_EQ(a->steps.frozen, 0);
    EXPECT_EQ(a->steps.step_count, 3);
    int ticks = 0;
    for (int turn = 0; turn < 6; turn++) ticks += a->steps.frozen ? 0 : tarn_turn_game_ticks(&a->steps, 2, 0);
    EXPECT_EQ(ticks, 3);
    EXPECT_EQ(a->steps.frozen, 1);
    c.pause_request = 0;
    pace_console(a.get());
    EXPECT_EQ(a->steps.frozen, 0);
    EXPECT_EQ(c.pause_request, -1);
}

TEST(ConsolePacing, ModInstalledInABattleWaitsForTheRound) {
    // The notice's words from the engine's own text table.
    engine_tree t;
    t.file("data/text.bdat", tt::read_text(std::string(TARN_SOURCE_SCRIPTS) + "/data/text.bdat"));
    tt::temp_dir dir;
    setenv("TARN_MODS", (dir / "mods").c_str(), 1);
    ASSERT_TRUE(tt::write_file(dir / "Shiny/mod.bdat", std::string("[mod]\nname = \"Shiny\"\nauthor = \"Ann\"\n")));
    ASSERT_TRUE(tt::write_file(dir / "Shiny/readme.txt", std::string("shiny\n")));
    auto a = front_end_app();
    tarn_console &c = a->dev_console;
    a->front_end_on = 0;
    snprintf(c.mod_path, sizeof c.mod_path, "%s", (dir / "Shiny").c_str());
    pace_console(a.get());
    EXPECT_STREQ(a->notice[0], "MOD INSTALLED");
    EXPECT_STREQ(a->notice[1], "Shiny.zip");
    EXPECT_STREQ(a->notice[2], "IT LOADS AFTER THIS ROUND");
    EXPECT_TRUE(tt::file_exists(dir / "mods/Shiny.zip"));
    EXPECT_EQ(c.mod_path[0], 0);
    EXPECT_EQ(c.mods_changed, 1);
    // Outside the title and the menus the content does not load again: the flag waits.
    pace_console(a.get());
    a->front_end_on = 1;
    a->fe.mode = 2;
    pace_console(a.get());
    EXPECT_EQ(c.mods_changed, 1);

    // On the front end the notice has no waiting line; a path that is no mod is refused.
    snprintf(c.mod_path, sizeof c.mod_path, "%s", (dir / "Shiny").c_str());
    pace_console(a.get());
    EXPECT_STREQ(a->notice[2], "");
    snprintf(c.mod_path, sizeof c.mod_path, "%s", (dir / "nothing.zip").c_str());
    pace_console(a.get());
    EXPECT_STREQ(a->notice[0], "NOT INSTALLED");
    EXPECT_STREQ(a->notice[1], "THE FILE IS NOT A MOD");
    EXPECT_STREQ(a->notice[2], "(A FOLDER OR A .ZIP WITH A MOD.BDAT)");
}

TEST(ConsolePacing, ReloadWithANewPlayKeySwitchesTheSlotsFolder) {
    engine_tree t;
    tt::temp_dir config;
    auto a = front_end_app();
    a->slots = tarn_slots_create();
    ASSERT_TRUE(tarn_slots_load(a->slots, config.path.c_str()));
    tarn_slots_select(a->slots, 2);
    EXPECT_EQ(a->slots->content_key, 0u);
    // A mod that changes what a save means: its stages of its own.
    t.mod("m", "m", 0);
    t.mod_file("m", "custom_stages.lua", "return {}\n");
    a->dev_console.mods_changed = 1;
    // Not on the dancer select: the reload waits for the title or a menu.
    a->fe.mode = 2;
    pace_console(a.get());
    EXPECT_EQ(a->dev_console.mods_changed, 1);
    EXPECT_EQ(a->slots->content_key, 0u);
    a->fe.mode = 1;
    tarn_mods stale{};
    tarn_mods_set(&stale, "giant", 1);
    tarn_battle_set_mods(&stale);  // the old slot's modifiers, in force before the reload
    uint32_t before = tarn_log_count();
    pace_console(a.get());
    EXPECT_EQ(a->dev_console.mods_changed, 0);
    uint64_t key = tarn_play_key();
    ASSERT_NE(key, 0u);
    EXPECT_EQ(a->slots->content_key, key);
    char dir[1024], want[1100];
    tarn_slots_dir(a->slots, config.path.c_str(), dir, sizeof dir);
    snprintf(want, sizeof want, "%s/content/%016llx", config.path.c_str(), (unsigned long long)key);
    EXPECT_STREQ(dir, want);
    EXPECT_EQ(logged_since(before, "slots: the content's own (modded)"), 1);
    EXPECT_EQ(a->current_slot, tarn_slots_current(a->slots));
    EXPECT_NE(a->current_slot, nullptr);
    // Everything that points into the current slot is pointed at the new one.
    EXPECT_EQ(tarn_mods_get(tarn_battle_mods(), "giant"), tarn_mods_get(&a->current_slot->mods, "giant"));
    EXPECT_EQ(tarn_mods_get(tarn_battle_mods(), "giant"), 0);
    EXPECT_EQ(tarn_page_values_rebind(), &a->current_slot->rebind);
    EXPECT_EQ(tarn_page_values_input(), &a->current_slot->input_map);
    EXPECT_EQ(tarn_page_values_settings(), a->settings);
    // The console's cheat reaches the slot's modifiers.
    char reply[256];
    tarn_console_remote(&a->dev_console, "cheat giant 1", reply, sizeof reply);
    EXPECT_STREQ(reply, "giant 1");
    EXPECT_EQ(tarn_mods_get(&a->current_slot->mods, "giant"), 1);
    EXPECT_EQ(tarn_mods_get(tarn_battle_mods(), "giant"), 1);
    tarn_battle_set_mods(nullptr);
    tarn_page_values_set_rebind(nullptr);
    tarn_page_values_set_input(nullptr);
    tarn_page_values_set_settings(nullptr);
    tarn_slots_destroy(a->slots);
}

// A mod installed while the program runs is read whole on the reload: its settings (the table
// was loaded before it came), and its data files over parses made before it.
TEST(ConsolePacing, ReloadReadsTheNewModsSettingsAndFiles) {
    engine_tree t;
    t.file("data/select_order.bdat", "[select]\nfrom = engine\n");
    EXPECT_EQ(tarn_modsetting("m.fast"), nullptr);  // the table is loaded now, without the mod
    const tarn_bdat *before = tarn_data_file("select_order");
    ASSERT_NE(before, nullptr);
    char from[32] = "";
    EXPECT_TRUE(bdat_text(before, bdat_section(before, "select"), "from", from, sizeof from));
    EXPECT_STREQ(from, "engine");
    t.mod("m", "m", 0);
    t.mod_file("m", "data/settings.bdat", "[setting]\nname = fast\nlabel = Fast\nchoices = off on\n");
    t.mod_file("m", "data/select_order.bdat", "[select]\nfrom = mod\n");
    auto a = front_end_app();
    a->fe.mode = 0;
    a->dev_console.mods_changed = 1;
    pace_console(a.get());
    EXPECT_EQ(a->dev_console.mods_changed, 0);
    EXPECT_NE(tarn_modsetting("m.fast"), nullptr);
    const tarn_bdat *after = tarn_data_file("select_order");
    ASSERT_NE(after, nullptr);
    EXPECT_TRUE(bdat_text(after, bdat_section(after, "select"), "from", from, sizeof from));
    EXPECT_STREQ(from, "mod");
    tarn_modsettings_reset();
}

// The battle request served from the front end: with ladder place 3 and no stage the human meets
// the third dancer of the ladder on that dancer's stage; the freeze and the console give way.
TEST(ConsolePacing, BattleAtLadderPlaceThree) {
    battle_world w(TARN_REGION_PAL);
    ASSERT_TRUE(w.loaded);
    tarn_app *a = tarn_app_get();
    memset(static_cast<void *>(a), 0, sizeof *a);
    a->headless = 1;
    a->music = -1;
    a->front_end_on = 1;
    a->gfx = tarn_gfx_create(320, 240);
    tarn_console &c = a->dev_console;
    tarn_console_init(&c);
    char reply[256];
    ASSERT_EQ(tarn_console_exec(&c, "battle 3", reply, sizeof reply), 1) << reply;
    c.open = 1;
    a->steps.frozen = 1;
    pace_console(a);
    EXPECT_EQ(c.battle_on, 0);
    EXPECT_EQ(a->front_end_on, 0);
    EXPECT_EQ(a->steps.frozen, 0);
    EXPECT_EQ(c.open, 0);
    tarn_battle *b = &a->fight;
    ASSERT_EQ(b->data.ladder_len[b->ladder.order < 4 ? b->ladder.order : 0] >= 3, true);
    int third = b->data.ladder_rows[b->ladder.order][2];
    EXPECT_EQ(b->ladder.dancers[0], 0);
    EXPECT_EQ(b->ladder.dancers[1], third);
    EXPECT_EQ(b->stage, tarn_dancer_stage(third));
    for (int i = 0; i < 400 && tarn_round_loading(); i++) loading_frame(a, 1);
    EXPECT_EQ(tarn_round_loading(), 0);
    tarn_battle_free(&a->fight);
    tarn_gfx_destroy(a->gfx);
    memset(static_cast<void *>(a), 0, sizeof *a);
}

// A change of the error_line setting turns the on-screen error line with it; no change leaves
// the line as the run set it.
TEST(ConsolePacing, ErrorLineFollowsItsSetting) {
    auto a = front_end_app();
    a->settings = tarn_settings_create();
    tarn_error_line *e = tarn_error_line_get();
    uint8_t was = e->on;
    tarn_settings_set_error_line(a->settings, 0);
    pace_console(a.get());
    e->on = 1;  // as --error-line on leaves it
    pace_console(a.get());
    EXPECT_EQ(e->on, 1);
    tarn_settings_set_error_line(a->settings, 1);
    pace_console(a.get());
    EXPECT_EQ(e->on, 1);
    tarn_settings_set_error_line(a->settings, 0);
    pace_console(a.get());
    EXPECT_EQ(e->on, 0);
    e->on = was;
    tarn_settings_destroy(a->settings);
}

// The open console takes the frame's keyboard: typed text, ENTER runs the line, PAGE UP and PAGE
// DOWN scroll by half its rows (6 of the 12 a 512 x 256 frame holds); a closed console takes none.
TEST(ConsolePacing, ConsoleEditFeedsTheOpenConsole) {
    auto a = front_end_app();
    a->gfx = tarn_gfx_create(512, 256);
    tarn_console &c = a->dev_console;
    tarn_platform &p = a->platform;
    snprintf(p.text, sizeof p.text, "speed 2");
    console_edit(a.get());
    EXPECT_EQ(c.input_len, 0);  // closed: nothing typed
    c.open = 1;
    console_edit(a.get());
    EXPECT_STREQ(c.input, "speed 2");
    p.text[0] = 0;
    p.keys_pressed[13 >> 3] = uint8_t(1u << (13 & 7));
    console_edit(a.get());
    EXPECT_EQ(c.speed, 2);
    EXPECT_EQ(c.input_len, 0);
    memset(p.keys_pressed, 0, sizeof p.keys_pressed);
    for (int i = 0; i < 40; i++) tarn_console_log(&c, "line");
    c.scroll = 0;
    p.edit_keys = TARN_EDIT_PAGE_UP;
    console_edit(a.get());
    EXPECT_EQ(c.scroll, 6);
    p.edit_keys = TARN_EDIT_PAGE_DOWN;
    console_edit(a.get());
    EXPECT_EQ(c.scroll, 0);
    tarn_gfx_destroy(a->gfx);
}

// The freeze overlay at the frame's end: drawn while frozen, unless hidden, held by the console
// or left out of the frozen turn's own bare redraw.
TEST(ConsolePacing, FreezeOverlayOnlyWhereItBelongs) {
    auto a = front_end_app();
    a->gfx = tarn_gfx_create(512, 256);
    const struct {
        const char *what;
        uint8_t frozen, hidden, console_pause, bare;
        bool drawn;
    } cases[] = {
        {"frozen", 1, 0, 0, 0, true},          {"not frozen", 0, 0, 0, 0, false},
        {"hidden", 1, 1, 0, 0, false},         {"the console holds the game", 1, 0, 1, 0, false},
        {"the bare redraw", 1, 0, 0, 1, false},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.what);
        a->steps.frozen = k.frozen;
        a->overlay_hidden = k.hidden;
        a->freeze.console_pause = k.console_pause;
        a->freeze.bare = k.bare;
        tarn_gfx_begin(a->gfx, 0);
        console_freeze_overlay(a.get(), a->gfx);
        tarn_gfx_end(a->gfx);
        const uint32_t *px = tarn_gfx_pixels(a->gfx);
        int lit = 0;
        for (int i = 0; i < 512 * 256; i++) lit += (px[i] & 0xffffff) != 0;
        EXPECT_EQ(lit > 100, k.drawn) << lit;
    }
    tarn_gfx_destroy(a->gfx);
}
