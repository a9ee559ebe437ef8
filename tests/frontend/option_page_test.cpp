// ctest-timeout: 120
#include "frontend/option_page.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ui/ascii_font.h"
#include "frontend/options.h"
#include "frontend/page_values.h"
#include "settings/settings.h"
#include "render/shaders.h"
#include "format/asset_lang.h"
#include "game/mods.h"
#include "game/records.h"
#include "game/roster.h"
#include "script/content_fixture.h"
#include "script/engine_tree.h"
#include "script/host.h"
#include "script/menus.h"
#include "script/mod_settings.h"
#include "support/test_support.h"
#include "util/core.h"

namespace {

// The configuration directory (mod settings, the shader choice) is one of this run.
const bool config_set = (tt::config_dir(), true);

struct record_deleter {
    void operator()(tarn_settings *s) const { tarn_settings_destroy(s); }
};

// Live settings on a desktop with keyboard and pad, the page values pointing at them, and one page.
struct page_env : ::testing::Test {
    std::unique_ptr<tarn_settings, record_deleter> live{tarn_settings_create()};
    tarn_rebind rb{};
    std::unique_ptr<tarn_option_page> page = std::make_unique<tarn_option_page>();
    void SetUp() override {
        tarn_settings_set_has_input(live.get(), 1, 1);
        tarn_rebind_default(&rb);
        tarn_page_values_set_settings(live.get());
        tarn_page_values_set_rebind(&rb);
        tarn_page_values_set_input(nullptr);
        tarn_option_page_set_check(0);
    }
    void TearDown() override {
        tarn_option_page_abandon(page.get());
        tarn_staging_release(&page->staging);
        tarn_page_values_set_settings(nullptr);
        tarn_page_values_set_rebind(nullptr);
        tarn_option_page_set_check(-1);
    }
    int press(uint32_t buttons) { return tarn_option_page_input(page.get(), buttons, nullptr, 0); }
    int keys(std::vector<int> codes) {
        uint8_t set[TARN_KEY_CODES / 8 + 1] = {};
        for (int k : codes) set[k / 8] |= static_cast<uint8_t>(1 << (k % 8));
        return tarn_option_page_input(page.get(), 0, set, TARN_KEY_CODES);
    }
    // The row of the current tab with that label or option key, -1 when none.
    int row(const std::string &name) const {
        for (int i = 0; i < page->count; i++)
            if (name == page->rows[i].label || name == page->rows[i].option) return i;
        return -1;
    }
    std::vector<std::string> labels() const {
        std::vector<std::string> out;
        for (int i = 0; i < page->count; i++) out.push_back(page->rows[i].label);
        return out;
    }
    std::vector<std::string> asking() const {
        tarn_option_ask_row rows[TARN_ASK_ROWS];
        int lines = 0, n = tarn_option_page_asking_rows(page.get(), rows, nullptr, 0, &lines);
        std::vector<std::string> out;
        for (int i = 0; i < n; i++) out.push_back(rows[i].text);
        return out;
    }
    int renderer_now() const { return tarn_settings_renderer(live.get()); }
};

// The shipped engine scripts tree as the engine tree of one test.
struct shipped_tree {
    engine_tree env;
    shipped_tree() {
        setenv("TARN_ENGINE_SCRIPTS", (std::string(tt::source_dir()) + "/engine/scripts").c_str(), 1);
        engine_tree::reset();
    }
    ~shipped_tree() { unsetenv("TARN_ENGINE_SCRIPTS"); }
};

// A temporary engine tree holding one page file "menus/t.bdat" and the shipped texts.
struct fixture_tree {
    engine_tree env;
    explicit fixture_tree(const std::string &page) {
        env.file("data/text.bdat", tt::read_text(std::string(tt::source_dir()) + "/engine/scripts/data/text.bdat"));
        put(page);
    }
    void put(const std::string &page) const {
        env.file("data/menus/t.bdat", page);
        tarn_menu_files_reset();
    }
};

using OptionPage = page_env;

TEST_F(OptionPage, ShippedPagesOpenWithTheirTabs) {
    shipped_tree tree;
    uint32_t from = tarn_log_count();
    struct shipped {
        const char *name;
        std::vector<std::string> tabs;
        bool settings_list;
    };
    const shipped pages[] = {
        {"system", {"Graphics", "Display", "Interface", "System"}, true},
        {"controls", {"Keys", "Pad"}, true},
        {"sound", {}, false},
        {"game", {"Rules", "Show", "Modifiers"}, false},
    };
    tarn_mods mods;
    tarn_mods_default(&mods);
    for (const shipped &s : pages) {
        SCOPED_TRACE(s.name);
        ASSERT_EQ(tarn_option_page_open(page.get(), s.name, &mods, nullptr), 1);
        EXPECT_EQ(page->settings_list, s.settings_list);
        std::vector<std::string> tabs(page->tab_names, page->tab_names + page->tab_count);
        EXPECT_EQ(tabs, s.tabs);
        for (int t = 0; t < std::max(1, page->tab_count); t++) {
            SCOPED_TRACE(t);
            if (t) {
                ASSERT_EQ(tarn_option_page_tab(page.get(), t), 1);
            }
            ASSERT_GT(page->count, 1);
            // The back row closes every tab; every shown row has a label in words.
            EXPECT_STREQ(page->rows[page->count - 1].action, "back");
            for (int i = 0; i < page->count; i++) {
                if (page->rows[i].kind != TARN_PAGE_LEGEND) {
                    EXPECT_NE(page->rows[i].label[0], 0) << i;
                }
                EXPECT_EQ(std::string(page->rows[i].label).find("settings."), std::string::npos) << page->rows[i].label;
            }
            // Every value shows words, not a text id.
            tarn_option_ctx c = tarn_option_page_ctx(page.get());
            for (int i = 0; i < page->count; i++) {
                if (!page->rows[i].listed) continue;
                char text[96];
                tarn_option_text(&c, page->rows[i].option_index, -1, text, sizeof text);
                EXPECT_EQ(std::string(text).find("settings."), std::string::npos) << page->rows[i].option;
            }
        }
        tarn_option_page_close(page.get());
    }
    EXPECT_EQ(logged_since(from, "text: "), 0);
    EXPECT_EQ(logged_since(from, "page: "), 0);
    EXPECT_EQ(logged_since(from, "menus/"), 0);
}

// The renderer is staged; applying it asks whether to keep it, counting down only once the
// chosen renderer draws.
TEST_F(OptionPage, RendererChangeAsksToKeepIt) {
    shipped_tree tree;
    tarn_settings_set_preset(live.get(), TARN_PRESET_CUSTOM);  // the original look locks the renderer
    tarn_settings_set_renderer(live.get(), TARN_RENDERER_SOFTWARE);
    tarn_settings_set_active_renderer(live.get(), TARN_RENDERER_SOFTWARE);
    auto stage_opengl = [&] {
        ASSERT_EQ(tarn_option_page_open(page.get(), "system", nullptr, nullptr), 1);
        int r = row("renderer");
        ASSERT_GE(r, 0);
        ASSERT_TRUE(page->rows[r].available);
        page->cursor = r;
        EXPECT_EQ(press(TARN_PAGE_RIGHT), 1);
        EXPECT_EQ(page->sound, TARN_SOUND_MOVE);
        EXPECT_EQ(renderer_now(), TARN_RENDERER_SOFTWARE);  // staged, not yet live
        EXPECT_EQ(tarn_option_page_pending(page.get()), 1);
    };

    // Start applies and asks; the countdown waits for the new renderer.
    stage_opengl();
    EXPECT_EQ(press(TARN_PAGE_START), 1);
    EXPECT_EQ(page->sound, TARN_SOUND_CONFIRM);
    ASSERT_TRUE(page->asking);
    EXPECT_EQ(page->question, TARN_ASK_KEEP);
    EXPECT_EQ(renderer_now(), TARN_RENDERER_OPENGL);
    EXPECT_EQ(asking(), (std::vector<std::string>{"Reverting in 10", "Revert", "Keep"}));
    for (int i = 0; i < 30; i++) tarn_option_page_tick(page.get(), 100);
    EXPECT_EQ(page->countdown, 10000);
    EXPECT_EQ(asking()[0], "Reverting in 10");
    tarn_settings_set_active_renderer(live.get(), TARN_RENDERER_OPENGL);
    tarn_option_page_tick(page.get(), 100);  // the new renderer is up: the count starts
    tarn_option_page_tick(page.get(), 100);
    EXPECT_EQ(page->countdown, 9900);
    EXPECT_EQ(asking()[0], "Reverting in 10");
    for (int i = 0; i < 9; i++) tarn_option_page_tick(page.get(), 100);
    EXPECT_EQ(asking()[0], "Reverting in 9");
    for (int i = 0; i < 89; i++) tarn_option_page_tick(page.get(), 100);
    EXPECT_TRUE(page->asking);
    EXPECT_EQ(page->countdown, 100);
    tarn_option_page_tick(page.get(), 250);  // clamped to 100: the last step
    EXPECT_FALSE(page->asking);
    EXPECT_TRUE(page->open);
    EXPECT_EQ(renderer_now(), TARN_RENDERER_SOFTWARE);
    tarn_option_page_close(page.get());

    // Keeping after start keeps the page open.
    tarn_settings_set_active_renderer(live.get(), TARN_RENDERER_SOFTWARE);
    stage_opengl();
    press(TARN_PAGE_START);
    ASSERT_EQ(page->question, TARN_ASK_KEEP);
    press(TARN_PAGE_RIGHT);
    EXPECT_EQ(page->answer_cursor, 1);
    EXPECT_EQ(press(TARN_PAGE_CROSS), 1);
    EXPECT_EQ(page->sound, TARN_SOUND_MENU);
    EXPECT_TRUE(page->open);
    EXPECT_FALSE(page->asking);
    EXPECT_EQ(renderer_now(), TARN_RENDERER_OPENGL);
    EXPECT_EQ(tarn_option_page_pending(page.get()), 0);
    tarn_option_page_close(page.get());

    // Keeping after the way out's "Apply" closes the page.
    tarn_settings_set_renderer(live.get(), TARN_RENDERER_SOFTWARE);
    stage_opengl();
    EXPECT_EQ(press(TARN_PAGE_CIRCLE), 1);
    ASSERT_EQ(page->question, TARN_ASK_APPLY);
    EXPECT_EQ(asking(), (std::vector<std::string>{"Apply", "Discard", "Cancel"}));
    press(TARN_PAGE_CROSS);  // "Apply"
    ASSERT_TRUE(page->asking);
    EXPECT_EQ(page->question, TARN_ASK_KEEP);
    EXPECT_TRUE(page->close_after_keep);
    press(TARN_PAGE_DOWN);
    press(TARN_PAGE_CROSS);
    EXPECT_FALSE(page->open);
    EXPECT_EQ(renderer_now(), TARN_RENDERER_OPENGL);
}

TEST_F(OptionPage, HeadingAndTabAloneDoNotOpen) {
    fixture_tree tree("[menu]\n[header]\nlabel = \"H\"\n[tab]\nlabel = \"T\"\n");
    EXPECT_EQ(tarn_option_page_open(page.get(), "t", nullptr, nullptr), 0);
    EXPECT_FALSE(page->open);
    EXPECT_EQ(tarn_option_page_open(page.get(), "no_such_page", nullptr, nullptr), 0);
}

TEST_F(OptionPage, TabsMergeByNameAndUnlabelledTabsShareTheirRows) {
    auto action = [](const char *label) { return std::string("[row]\nlabel = \"") + label + "\"\naction = calibrate\n"; };
    fixture_tree tree("[menu]\n" + action("first") + "[tab]\nlabel = \"Video\"\n" + action("v1") +
                      "[tab]\nlabel = \"Audio\"\n" + action("a1") + "[tab]\nlabel = \"Video\"\n" + action("v2") +
                      "[tab]\n" + action("everywhere"));
    ASSERT_EQ(tarn_option_page_open(page.get(), "t", nullptr, nullptr), 1);
    ASSERT_EQ(page->tab_count, 2);
    EXPECT_STREQ(page->tab_names[0], "Video");
    EXPECT_STREQ(page->tab_names[1], "Audio");
    EXPECT_EQ(labels(), (std::vector<std::string>{"first", "v1", "v2", "everywhere"}));
    EXPECT_EQ(press(TARN_PAGE_R1), 1);
    EXPECT_EQ(page->tab, 1);
    EXPECT_EQ(page->sound, TARN_SOUND_MOVE);
    EXPECT_EQ(labels(), (std::vector<std::string>{"first", "a1", "everywhere"}));
    press(TARN_PAGE_R1);  // wraps
    EXPECT_EQ(page->tab, 0);
    press(TARN_PAGE_L1);
    EXPECT_EQ(page->tab, 1);
    EXPECT_EQ(tarn_option_page_tab(page.get(), 1), 0);  // the same tab
    EXPECT_EQ(tarn_option_page_tab(page.get(), 2), 0);  // no such tab
}

// The row under the cursor disappears (the unlock record makes it hidden): the cursor goes on to
// the next selectable row at the next frame.
TEST_F(OptionPage, HiddenCursorRowMovesTheCursorOn) {
    fixture_tree tree(
        "[menu]\n[row]\nlabel = \"A\"\naction = calibrate\n[row]\nlabel = \"B\"\naction = calibrate\n"
        "visible = not all_unlocked\n[row]\nlabel = \"Off\"\naction = calibrate\navailable = all_unlocked\n"
        "[row]\nlabel = \"C\"\naction = calibrate\n");
    tarn_records rec{};
    ASSERT_EQ(tarn_option_page_open(page.get(), "t", nullptr, &rec), 1);
    EXPECT_EQ(labels(), (std::vector<std::string>{"A", "B", "Off", "C"}));
    press(TARN_PAGE_DOWN);
    EXPECT_EQ(page->cursor, 1);
    press(TARN_PAGE_DOWN);  // "Off" is neither available nor locked with a reason
    EXPECT_EQ(page->cursor, 3);
    press(TARN_PAGE_DOWN);  // wraps to the top
    EXPECT_EQ(page->cursor, 0);
    press(TARN_PAGE_UP);
    EXPECT_EQ(page->cursor, 3);
    press(TARN_PAGE_UP);
    EXPECT_EQ(page->cursor, 1);
    for (uint8_t &f : rec.flags) f = 1;
    tarn_option_page_follow(page.get());
    EXPECT_EQ(labels(), (std::vector<std::string>{"A", "Off", "C"}));
    EXPECT_EQ(page->cursor, 1);
    EXPECT_STREQ(page->rows[page->cursor].label, "Off");  // available now
}

TEST_F(OptionPage, LanguageAndBluetoothReloadAtTheNextFrame) {
    fixture_tree tree("[menu]\n[row]\nlabel = \"A\"\naction = calibrate\n");
    ASSERT_EQ(tarn_option_page_open(page.get(), "t", nullptr, nullptr), 1);
    int reloads = page->reloads;
    tarn_option_page_follow(page.get());
    EXPECT_EQ(page->reloads, reloads);
    tarn_menu_set_bluetooth(1, 1);
    tarn_option_page_follow(page.get());
    EXPECT_EQ(page->reloads, reloads + 1);
    tarn_option_page_follow(page.get());
    EXPECT_EQ(page->reloads, reloads + 1);
    tarn_menu_set_bluetooth(0, 0);
    tarn_lang_choose(2);
    tarn_option_page_follow(page.get());
    EXPECT_EQ(page->reloads, reloads + 2);
    tarn_lang_choose(0);
    tarn_option_page_follow(page.get());
    EXPECT_EQ(page->reloads, reloads + 3);
}

// Rows that change while nothing of their key does: logged once a run under the strict check,
// and read again.
TEST_F(OptionPage, StrictCheckLogsUnkeyedChangesOnce) {
    fixture_tree tree("[menu]\n[row]\nlabel = \"A\"\naction = calibrate\n");
    ASSERT_EQ(tarn_option_page_open(page.get(), "t", nullptr, nullptr), 1);
    const char *line = "page: menus.t: its rows changed with nothing in its key changed (tarn_option_page_follow)";
    uint32_t from = tarn_log_count();
    tree.put("[menu]\n[row]\nlabel = \"B\"\naction = calibrate\n");
    tarn_option_page_follow(page.get());  // the check is off
    EXPECT_EQ(labels(), (std::vector<std::string>{"A"}));
    tarn_option_page_set_check(1);
    tarn_option_page_follow(page.get());
    EXPECT_EQ(labels(), (std::vector<std::string>{"B"}));
    EXPECT_EQ(logged_since(from, line), 1);
    tarn_option_page_follow(page.get());  // nothing changed since
    tree.put("[menu]\n[row]\nlabel = \"C\"\naction = calibrate\n");
    tarn_option_page_follow(page.get());
    EXPECT_EQ(labels(), (std::vector<std::string>{"C"}));
    EXPECT_EQ(logged_since(from, line), 1);
}

TEST_F(OptionPage, UnknownAndTwiceListedSettingsAreDroppedWithOneMessageARun) {
    fixture_tree tree("[menu]\n[rows]\nrows = vsync no_such_setting vsync lighting debug_tools\n");
    tarn_settings_set_preset(live.get(), TARN_PRESET_ORIGINAL);
    uint32_t from = tarn_log_count();
    ASSERT_EQ(tarn_option_page_open(page.get(), "t", nullptr, nullptr), 1);
    std::vector<std::string> keys;
    for (int i = 0; i < page->count; i++) keys.push_back(page->rows[i].option);
    EXPECT_EQ(keys, (std::vector<std::string>{"vsync", "lighting"}));
    EXPECT_STREQ(page->rows[0].label, "Vertical sync");
    EXPECT_EQ(page->rows[0].option_index, 5);
    EXPECT_EQ(page->rows[0].available, 1);
    // The original preset owns the lighting: locked, with its reason, and still selectable.
    EXPECT_EQ(page->rows[1].available, 0);
    EXPECT_STREQ(page->rows[1].lock_reason, "graphics_type");
    EXPECT_EQ(tarn_option_page_selectable(page.get(), 1), 1);
    const char *line = "is no setting, or is listed twice";
    EXPECT_EQ(logged_since(from, line), 1);
    tarn_option_page_close(page.get());
    ASSERT_EQ(tarn_option_page_open(page.get(), "t", nullptr, nullptr), 1);
    EXPECT_EQ(logged_since(from, line), 1);
}

TEST_F(OptionPage, BackWithAndWithoutPendingChanges) {
    fixture_tree tree("[menu]\n[rows]\nrows = vsync\n");
    ASSERT_EQ(tarn_option_page_open(page.get(), "t", nullptr, nullptr), 1);
    EXPECT_EQ(press(TARN_PAGE_CIRCLE), 1);
    EXPECT_FALSE(page->open);
    EXPECT_EQ(page->sound, TARN_SOUND_BACK);

    int before = tarn_settings_vsync(live.get());
    ASSERT_EQ(tarn_option_page_open(page.get(), "t", nullptr, nullptr), 1);
    press(TARN_PAGE_RIGHT);
    EXPECT_EQ(tarn_option_page_pending(page.get()), 1);
    press(TARN_PAGE_CIRCLE);
    ASSERT_TRUE(page->asking);
    EXPECT_EQ(page->question, TARN_ASK_APPLY);
    EXPECT_EQ(page->sound, TARN_SOUND_CONFIRM);
    EXPECT_EQ(tarn_option_page_pending(page.get()), 0);  // not while a question shows
    press(TARN_PAGE_CIRCLE);  // circle on the question means cancel
    EXPECT_FALSE(page->asking);
    EXPECT_TRUE(page->open);
    EXPECT_EQ(page->sound, TARN_SOUND_BACK);
    EXPECT_EQ(tarn_option_page_pending(page.get()), 1);
    press(TARN_PAGE_TRIANGLE);  // the stop press leaves as well on a row that plays nothing
    ASSERT_TRUE(page->asking);
    press(TARN_PAGE_LEFT);  // cyclic: from "Apply" to "Cancel"
    EXPECT_EQ(page->answer_cursor, 2);
    press(TARN_PAGE_UP);
    EXPECT_EQ(page->answer_cursor, 1);
    press(TARN_PAGE_CROSS);  // "Discard"
    EXPECT_FALSE(page->open);
    EXPECT_EQ(page->sound, TARN_SOUND_BACK);
    EXPECT_EQ(tarn_settings_vsync(live.get()), before);
}

TEST_F(OptionPage, SecondBackWithinTheStopGuardIsIgnored) {
    fixture_tree tree("[menu]\n[row]\nlabel = \"Song\"\naction = play_song\n[row]\nlabel = \"Sfx\"\naction = play_sfx\n");
    ASSERT_EQ(tarn_option_page_open(page.get(), "t", nullptr, nullptr), 1);
    press(TARN_PAGE_CROSS);
    EXPECT_EQ(page->request, TARN_PAGE_REQ_PLAY_SONG);
    EXPECT_EQ(page->sound, TARN_SOUND_CONFIRM);
    EXPECT_EQ(tarn_option_page_playing(page.get()), 1);
    page->request = 0;
    press(TARN_PAGE_TRIANGLE);
    EXPECT_EQ(page->request, TARN_PAGE_REQ_STOP_SONG);
    EXPECT_EQ(page->sound, TARN_SOUND_MOVE);
    EXPECT_TRUE(page->open);
    EXPECT_EQ(tarn_option_page_playing(page.get()), 0);
    EXPECT_EQ(press(TARN_PAGE_CIRCLE), 0);
    for (int i = 0; i < 4; i++) tarn_option_page_tick(page.get(), 100);
    tarn_option_page_tick(page.get(), 99);
    EXPECT_EQ(press(TARN_PAGE_CIRCLE), 0);
    EXPECT_TRUE(page->open);
    tarn_option_page_tick(page.get(), 1);
    // A sound effect that plays: circle stops it and leaves at once.
    press(TARN_PAGE_DOWN);
    press(TARN_PAGE_CROSS);
    EXPECT_EQ(page->request, TARN_PAGE_REQ_PLAY_SFX);
    page->sound_ms = 700;  // set by the screen flow from the sound's length
    EXPECT_EQ(press(TARN_PAGE_CIRCLE), 1);
    EXPECT_EQ(page->request, TARN_PAGE_REQ_STOP_ALL);
    EXPECT_FALSE(page->open);
}

// Reset puts every row of every tab back, the preset last so that it rewrites its group.
TEST_F(OptionPage, ResetSetsThePresetLast) {
    fixture_tree tree("[menu]\n[tab]\nlabel = \"A\"\n[row]\nlabel = \"Look\"\noption = graphics_type\n"
                      "choices = a b c d e\nreset = 0\n[tab]\nlabel = \"B\"\n"
                      "[row]\nlabel = \"Light\"\noption = lighting\nchoices = a b c\nreset = 1\n[rows]\nrows = vsync\n"
                      "[row]\nlabel = \"Roam\"\noption = dancer_roam\nchoices = a b c\nreset = false\n"
                      "[row]\nlabel = \"Giant\"\noption = giant\nchoices = off on\n"
                      "[tab]\n[row]\nlabel = \"Reset\"\naction = reset\n");
    tarn_settings_set_preset(live.get(), TARN_PRESET_CUSTOM);
    tarn_settings_set_lighting(live.get(), 1);
    tarn_settings_set_vsync(live.get(), 1 - tarn_settings_vsync(live.get()));
    tarn_settings_set_dancer_roam(live.get(), 2);
    tarn_mods mods;
    tarn_mods_default(&mods);
    mods.giant = 1;
    std::unique_ptr<tarn_settings, record_deleter> defaults(tarn_settings_defaults(live.get()));
    std::unique_ptr<tarn_settings, record_deleter> original(tarn_settings_clone(live.get()));
    tarn_settings_choose_preset(original.get(), nullptr, TARN_PRESET_ORIGINAL);
    ASSERT_NE(tarn_settings_lighting(original.get()), 2);
    ASSERT_EQ(tarn_option_page_open(page.get(), "t", &mods, nullptr), 1);
    int r = row("Reset");
    ASSERT_GE(r, 0);
    page->cursor = r;
    press(TARN_PAGE_CROSS);
    EXPECT_TRUE(page->save_needed);
    tarn_option_ctx c = tarn_option_page_ctx(page.get());
    // Lighting took its own reset value first (light_soft, stored 2, making the preset custom);
    // the preset's own reset value, last, brought the original look back with its lighting.
    EXPECT_EQ(tarn_settings_preset(c.settings), TARN_PRESET_ORIGINAL);
    EXPECT_EQ(tarn_settings_lighting(c.settings), tarn_settings_lighting(original.get()));
    EXPECT_EQ(tarn_settings_vsync(c.settings), tarn_settings_vsync(defaults.get()));
    EXPECT_EQ(tarn_settings_dancer_roam(c.settings), 2);  // "reset = false"
    EXPECT_EQ(mods.giant, 0);
}

TEST_F(OptionPage, ShaderActionsChooseByNumber) {
    fixture_tree tree("[menu]\n[row]\nlabel = \"Three\"\naction = shader_3\n[row]\nlabel = \"Letters\"\naction = shader_x\n"
                      "[row]\nlabel = \"Off\"\naction = shader_soff\n[row]\nlabel = \"Odd\"\naction = no_such_action\n");
    for (const char *name : {"a", "b", "c", "d"}) tree.env.file(std::string("shaders/") + name + ".lua", "return { screen = 'x' }");
    ASSERT_EQ(tarn_shaders_scan(), 4);
    ASSERT_EQ(tarn_option_page_open(page.get(), "t", nullptr, nullptr), 1);
    press(TARN_PAGE_CROSS);
    EXPECT_EQ(tarn_shaders_current_of(1), 3);
    press(TARN_PAGE_DOWN);
    press(TARN_PAGE_CROSS);
    EXPECT_EQ(tarn_shaders_current_of(1), 0);
    press(TARN_PAGE_DOWN);
    press(TARN_PAGE_CROSS);
    EXPECT_EQ(tarn_shaders_current_of(1), -1);
    uint32_t from = tarn_log_count();
    press(TARN_PAGE_DOWN);
    press(TARN_PAGE_CROSS);
    EXPECT_EQ(logged_since(from, "page: menus.t: unknown action \"no_such_action\""), 1);
    EXPECT_TRUE(page->open);
    engine_tree::reset();
    tarn_shaders_scan();
}

// A row's page script may drop it, lock it with a sentence of its own, and hears its changes. The
// strict check reads such rows again without seeing a change.
TEST_F(OptionPage, PageScriptsDropLockAndHearTheirRows) {
    content_dirs d;
    d.engine_file("lock.lua", "local M = {}\nfunction M.locked(v) if v == 0 then return 'needs stereo' end end\n"
                              "function M.changed(v) changed_to = v end\nreturn M\n");
    d.engine_file("hide.lua", "local M = {}\nfunction M.listed(v) return false end\nreturn M\n");
    d.engine_file("data/menus/t.bdat",
                  "[menu]\n[row]\nlabel = \"Songs\"\noption = alt_song\nchoices = Off On\nscript = lock\n"
                  "[row]\nlabel = \"Gone\"\noption = dancer_roam\nchoices = a b c\nscript = hide\n"
                  "[row]\nlabel = \"Mono\"\noption = mono\nchoices = a b\nscript = lock\n");
    ASSERT_EQ(d.load(), 1);
    setenv("TARN_ENGINE_SCRIPTS", d.engine.c_str(), 1);
    tarn_menu_files_reset();
    tarn_settings_set_alt_song(live.get(), 0);
    tarn_settings_set_mono(live.get(), 1);
    ASSERT_EQ(tarn_option_page_open(page.get(), "t", nullptr, nullptr), 1);
    EXPECT_EQ(labels(), (std::vector<std::string>{"Songs", "Mono"}));
    EXPECT_EQ(page->rows[0].available, 0);
    EXPECT_STREQ(page->rows[0].lock_reason, "needs stereo");
    EXPECT_EQ(page->rows[0].lock_reason, page->rows[0].lock_text);
    EXPECT_EQ(page->cursor, 0);  // locked rows hold the cursor to show why
    EXPECT_EQ(press(TARN_PAGE_RIGHT), 0);
    EXPECT_EQ(page->rows[1].available, 1);

    uint32_t from = tarn_log_count();
    tarn_option_page_set_check(1);
    int reloads = page->reloads;
    tarn_option_page_follow(page.get());
    EXPECT_EQ(page->reloads, reloads);
    EXPECT_EQ(logged_since(from, "its rows changed"), 0);

    press(TARN_PAGE_DOWN);
    EXPECT_EQ(press(TARN_PAGE_RIGHT), 1);
    EXPECT_EQ(tarn_settings_mono(live.get()), 0);
    lua_State *L = tarn_host_state();
    ASSERT_NE(L, nullptr);
    lua_getglobal(L, "changed_to");
    EXPECT_EQ(lua_tointeger(L, -1), 0);
    lua_pop(L, 1);
    EXPECT_EQ(page->rows[1].available, 0);  // its script locks it now
    tarn_option_page_close(page.get());
    unsetenv("TARN_ENGINE_SCRIPTS");
    tarn_menu_files_reset();
}

// Actions leave their requests; a first confirm text asks first; the disc row changes the disc.
TEST_F(OptionPage, ActionsLeaveRequestsAndAskWhenTheyHaveAConfirmText) {
    fixture_tree tree("[menu]\n[rows]\nrows = disc import_game_data\n"
                      "[row]\nlabel = \"Cal\"\naction = calibrate\n[row]\nlabel = \"Sfx\"\naction = play_sfx\n"
                      "[row]\nlabel = \"Touch\"\naction = touch_layout\n[row]\nlabel = \"Imp\"\naction = import\n"
                      "[row]\nlabel = \"Ask\"\naction = calibrate\nconfirm = \"Sure?\" \"\" \"Really\"\n"
                      "[row]\nlabel = \"Unlock\"\naction = unlock_all\n");
    tarn_roster_set_code(0, "TOZA");
    tarn_roster_set_code(2, "KEMO");
    tarn_records rec{};
    ASSERT_EQ(tarn_option_page_open(page.get(), "t", nullptr, &rec), 1);
    // Importing is offered on one mobile platform only; the disc row is an action with a question.
    ASSERT_STREQ(page->rows[0].option, "disc");
    EXPECT_STREQ(page->rows[0].label, "Disc");
    EXPECT_STREQ(page->rows[0].action, "change_disc");
    EXPECT_EQ(row("import_game_data"), -1);
    const struct {
        const char *label;
        int request;
    } runs[] = {{"Cal", TARN_PAGE_REQ_CALIBRATE}, {"Sfx", TARN_PAGE_REQ_PLAY_SFX}, {"Touch", TARN_PAGE_REQ_TOUCH_LAYOUT},
                {"Imp", TARN_PAGE_REQ_IMPORT}};
    for (const auto &r : runs) {
        SCOPED_TRACE(r.label);
        page->request = 0;
        page->cursor = row(r.label);
        ASSERT_GE(page->cursor, 0);
        EXPECT_EQ(press(TARN_PAGE_CROSS), 1);
        EXPECT_EQ(page->request, r.request);
        EXPECT_EQ(page->sound, TARN_SOUND_CONFIRM_MENU);  // a page that lists settings
    }
    page->request = 0;
    page->cursor = row("Ask");
    press(TARN_PAGE_CROSS);
    ASSERT_TRUE(page->asking);
    EXPECT_EQ(page->question, TARN_ASK_ACTION);
    char title[40];
    tarn_option_ask_row rows[TARN_ASK_ROWS];
    int lines = 0;
    ASSERT_EQ(tarn_option_page_asking_rows(page.get(), rows, title, sizeof title, &lines), 3);
    EXPECT_STREQ(title, "Sure?");
    EXPECT_EQ(lines, 1);
    EXPECT_STREQ(rows[0].text, "Really");
    EXPECT_FALSE(rows[0].enabled);
    EXPECT_STREQ(rows[1].text, "No");
    EXPECT_TRUE(rows[2].enabled);
    press(TARN_PAGE_CROSS);  // "No"
    EXPECT_EQ(page->request, 0);
    press(TARN_PAGE_CROSS);
    press(TARN_PAGE_DOWN);
    press(TARN_PAGE_CROSS);  // "Yes"
    EXPECT_EQ(page->request, TARN_PAGE_REQ_CALIBRATE);
    page->cursor = 0;
    press(TARN_PAGE_CROSS);
    ASSERT_TRUE(page->asking);
    tarn_option_page_asking_rows(page.get(), rows, title, sizeof title, &lines);
    EXPECT_STREQ(title, "Play another disc?");
    tarn_option_page_answer(page.get(), 1);
    EXPECT_EQ(page->request, TARN_PAGE_REQ_CHANGE_DISC);

    // Everything opens: the four progress flags and every roster dancer's clear.
    EXPECT_EQ(tarn_option_page_all_unlocked(&rec), 0);
    page->cursor = row("Unlock");
    press(TARN_PAGE_CROSS);
    EXPECT_EQ(tarn_option_page_all_unlocked(&rec), 1);
    EXPECT_EQ(rec.cleared[0], 1);
    EXPECT_EQ(rec.cleared[1], 0);  // an empty slot
    EXPECT_EQ(rec.cleared[2], 1);
    EXPECT_TRUE(page->save_needed);
    rec.cleared[2] = 0;
    EXPECT_EQ(tarn_option_page_all_unlocked(&rec), 0);
    EXPECT_EQ(tarn_option_page_all_unlocked(nullptr), 0);
    tarn_roster_set_code(0, nullptr);
    tarn_roster_set_code(2, nullptr);
}

// A range 0..100 step 5: stepping rounds to the nearest step and stops at the ends. A step of 0
// or less (a mod's setting may declare one) counts as 1.
TEST_F(OptionPage, RangeStepsRoundToTheStep) {
    fixture_tree tree("[menu]\n[row]\nlabel = \"Music\"\noption = music_volume\nrange = 0 100 5\n");
    ASSERT_EQ(tarn_option_page_open(page.get(), "t", nullptr, nullptr), 1);
    struct step_case {
        int from, direction, to, moved;
    };
    const step_case cases[] = {{42, 1, 45, 1}, {42, -1, 35, 1}, {100, 1, 100, 0}, {0, -1, 0, 0}, {3, -1, 0, 1}, {98, 1, 100, 1}};
    for (const step_case &c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " by " + std::to_string(c.direction));
        tarn_settings_set_music_volume(live.get(), c.from);
        EXPECT_EQ(press(c.direction > 0 ? TARN_PAGE_RIGHT : TARN_PAGE_LEFT), c.moved);
        EXPECT_EQ(tarn_settings_music_volume(live.get()), c.to);
        EXPECT_EQ(page->sound, c.moved ? TARN_SOUND_MOVE : 0);
    }
    // Sliders land on the nearest step.
    EXPECT_EQ(tarn_option_page_slide(page.get(), 0, 423), 1);
    EXPECT_EQ(tarn_settings_music_volume(live.get()), 40);
    tarn_option_page_slide(page.get(), 0, 1000);
    EXPECT_EQ(tarn_settings_music_volume(live.get()), 100);

    tarn_page_row zero = page->rows[0];
    for (int step : {0, -5}) {
        SCOPED_TRACE(step);
        zero.range_step = step;
        tarn_settings_set_music_volume(live.get(), 42);
        EXPECT_EQ(tarn_option_page_step(page.get(), &zero, 1, 1), 1);
        EXPECT_EQ(tarn_settings_music_volume(live.get()), 43);
        EXPECT_EQ(tarn_option_page_step(page.get(), &zero, -1, 1), 1);
        EXPECT_EQ(tarn_settings_music_volume(live.get()), 42);
        page->rows[0].range_step = step;
        EXPECT_EQ(tarn_option_page_slide(page.get(), 0, 500), 1);
        EXPECT_EQ(tarn_settings_music_volume(live.get()), 50);
        page->rows[0].range_step = 5;
    }
}

// The widest label, choice and range texts of the rows that show their own choices, in the big
// (2) and small (1) list fonts; listed settings and rows with an action are not measured.
TEST_F(OptionPage, MeasuresTheWidestTexts) {
    fixture_tree tree("[menu]\n[rows]\nrows = window_type\n"
                      "[row]\nlabel = \"Wait\"\noption = bt_delay\nrange = -200 500 350\nunit = \"ms\"\n"
                      "[row]\nlabel = \"Music volume\"\noption = music_volume\nrange = 0 100 50\nunit = \"%\"\n"
                      "[row]\nlabel = \"A\"\noption = mono\nchoices = Stereo Mono\n"
                      "[row]\nlabel = \"An action with a long label\"\noption = giant\naction = calibrate\n");
    ASSERT_EQ(tarn_option_page_open(page.get(), "t", nullptr, nullptr), 1);
    auto widest = [](std::vector<std::string> texts, int font) {
        int w = 0;
        for (const std::string &t : texts) w = std::max(w, tarn_ascifont_width(t.c_str(), font));
        return w;
    };
    for (int f = 0; f < 2; f++) {
        SCOPED_TRACE(f);
        int font = f == 0 ? 2 : 1;
        EXPECT_EQ(page->widths[f], widest({"Wait", "Music volume", "A"}, font));
        EXPECT_EQ(page->widths[2 + f], widest({"Stereo", "Mono"}, font));
        EXPECT_EQ(page->widths[4 + f], widest({"-200 ms", "150 ms", "500 ms", "0%", "50%", "100%"}, font));
    }
    EXPECT_GT(page->widths[4], 0);
}

// Square confirms and start applies on a page that lists settings; elsewhere start confirms.
TEST_F(OptionPage, SquareAndStartByPageKind) {
    const std::string song = "[row]\nlabel = \"Songs\"\noption = alt_song\nchoices = Off On\n";
    {
        fixture_tree tree("[menu]\n[rows]\nrows = vsync\n" + song);
        ASSERT_EQ(tarn_option_page_open(page.get(), "t", nullptr, nullptr), 1);
        ASSERT_TRUE(page->settings_list);
        int before = tarn_settings_vsync(live.get());
        EXPECT_EQ(press(TARN_PAGE_SQUARE), 1);  // confirm: the setting steps (staged)
        EXPECT_EQ(tarn_settings_vsync(live.get()), before);
        EXPECT_EQ(press(TARN_PAGE_START), 1);  // apply: no display change, no question
        EXPECT_FALSE(page->asking);
        EXPECT_TRUE(page->open);
        EXPECT_EQ(tarn_settings_vsync(live.get()), 1 - before);
        EXPECT_EQ(press(TARN_PAGE_START), 0);  // nothing pending
        // A setting that is not staged takes effect at once.
        press(TARN_PAGE_DOWN);
        int songs = tarn_settings_alt_song(live.get());
        press(TARN_PAGE_CROSS);
        EXPECT_EQ(tarn_settings_alt_song(live.get()), 1 - songs);
        EXPECT_EQ(tarn_option_page_pending(page.get()), 0);
        tarn_option_page_close(page.get());
    }
    fixture_tree tree("[menu]\n" + song);
    ASSERT_EQ(tarn_option_page_open(page.get(), "t", nullptr, nullptr), 1);
    ASSERT_FALSE(page->settings_list);
    int songs = tarn_settings_alt_song(live.get());
    EXPECT_EQ(press(TARN_PAGE_SQUARE), 0);
    EXPECT_EQ(tarn_settings_alt_song(live.get()), songs);
    EXPECT_EQ(press(TARN_PAGE_START), 1);
    EXPECT_EQ(tarn_settings_alt_song(live.get()), 1 - songs);
    EXPECT_EQ(page->sound, TARN_SOUND_MOVE);
}

struct key_case {
    std::vector<int> keys;
    int slot0, slot1;  // the confirm action's keys afterwards
    int asking, capturing, sound;
};

// Key capture for the menu's confirm action (keys 13 and 99 by default; key 8 is back's).
TEST_F(OptionPage, KeyCaptureTakesTheFirstAcceptedKey) {
    fixture_tree tree("[menu]\n[rows]\nrows = confirm\n");
    const key_case cases[] = {
        {{256, 258}, 258, 99, 0, 0, TARN_SOUND_CONFIRM},  // the mouse's left button is refused for menus
        {{13, 65}, 13, 99, 0, 0, TARN_SOUND_CONFIRM},     // already here: nothing changes
        {{8}, 13, 99, 1, 0, TARN_SOUND_CONFIRM},          // back holds it: asks
        {{27, 65}, 13, 99, 0, 0, TARN_SOUND_BACK},        // Escape ends it
        {{127}, -1, 99, 0, 0, TARN_SOUND_MOVE},           // Delete clears the slot
        {{}, 13, 99, 0, 1, 0},                            // no key: goes on
        {{256}, 13, 99, 0, 1, 0},
    };
    for (const key_case &c : cases) {
        SCOPED_TRACE(c.keys.empty() ? -1 : c.keys[0]);
        ASSERT_EQ(tarn_option_page_open(page.get(), "t", nullptr, nullptr), 1);
        EXPECT_EQ(tarn_option_page_key_row(page.get(), 0), 1);
        press(TARN_PAGE_CROSS);
        EXPECT_EQ(page->capture_action, 0);
        EXPECT_EQ(page->key_slot, 0);
        EXPECT_EQ(page->sound, TARN_SOUND_MOVE);
        EXPECT_EQ(tarn_option_page_pointer_shut(page.get(), 0), 1);
        EXPECT_EQ(keys(c.keys), 1);
        EXPECT_EQ(tarn_input_map_key(&page->input, 0, 0), c.slot0);
        EXPECT_EQ(tarn_input_map_key(&page->input, 0, 1), c.slot1);
        EXPECT_EQ(page->asking, c.asking);
        EXPECT_EQ(page->capture_action >= 0, c.capturing);
        EXPECT_EQ(page->sound, c.sound);
        tarn_option_page_abandon(page.get());
    }

    // Answering yes moves the key from back to confirm.
    ASSERT_EQ(tarn_option_page_open(page.get(), "t", nullptr, nullptr), 1);
    press(TARN_PAGE_CROSS);
    keys({8});
    ASSERT_EQ(page->question, TARN_ASK_REPLACE);
    EXPECT_EQ(page->replace_key, 8);
    EXPECT_EQ(asking(), (std::vector<std::string>{"The key BACKSPACE", "is bound to BACK.", "Bind it here instead?", "No", "Yes"}));
    press(TARN_PAGE_RIGHT);
    press(TARN_PAGE_CROSS);
    EXPECT_EQ(tarn_input_map_key(&page->input, 0, 0), 8);
    EXPECT_FALSE(tarn_input_map_has(&page->input, 1, 8));
    // The pointer waits for a release after the capture.
    EXPECT_EQ(tarn_option_page_pointer_shut(page.get(), 1), 1);
    EXPECT_EQ(tarn_option_page_pointer_shut(page.get(), 0), 0);
    // The edited keys are pending until applied.
    EXPECT_EQ(tarn_option_page_pending(page.get()), 1);
    press(TARN_PAGE_START);
    EXPECT_EQ(tarn_input_map_key(tarn_settings_input_map(live.get()), 0, 0), 8);
    EXPECT_TRUE(page->save_needed);
}

TEST_F(OptionPage, InputRowSlots) {
    fixture_tree tree("[menu]\n[rows]\nrows = confirm\n");
    ASSERT_EQ(tarn_option_page_open(page.get(), "t", nullptr, nullptr), 1);
    page->key_slot = 1;
    EXPECT_EQ(press(TARN_PAGE_RIGHT), 0);
    EXPECT_EQ(page->key_slot, 1);
    EXPECT_EQ(page->sound, 0);
    EXPECT_EQ(press(TARN_PAGE_LEFT), 1);
    EXPECT_EQ(page->key_slot, 0);
    EXPECT_EQ(page->sound, TARN_SOUND_MOVE);
    EXPECT_EQ(press(TARN_PAGE_LEFT), 0);
    page->key_slot = -1;
    press(TARN_PAGE_RIGHT);
    EXPECT_EQ(page->key_slot, 1);
    // Delete outside a capture clears the chosen slot.
    EXPECT_EQ(keys({127}), 1);
    EXPECT_EQ(tarn_input_map_key(&page->input, 0, 1), -1);
    EXPECT_EQ(tarn_input_map_key(&page->input, 0, 0), 13);
    // A click on a key cell starts a capture that lets its own tick pass.
    EXPECT_EQ(tarn_option_page_choose(page.get(), 0, 1), 1);
    EXPECT_EQ(page->key_slot, 1);
    keys({256});
    EXPECT_EQ(page->capture_action, 0);
    keys({258});
    EXPECT_EQ(tarn_input_map_key(&page->input, 0, 1), 258);
    tarn_option_page_point_place(page.get(), 0, 7);
    EXPECT_EQ(page->key_slot, -1);
}

TEST_F(OptionPage, SliderSoundAtMostEvery180ms) {
    fixture_tree tree("[menu]\n[row]\nlabel = \"A\"\naction = calibrate\n");
    ASSERT_EQ(tarn_option_page_open(page.get(), "t", nullptr, nullptr), 1);
    const int64_t t0 = 5000000;
    const struct {
        int64_t at;
        int sounds;
    } ticks[] = {{t0, 1}, {t0 + 100000, 0}, {t0 + 179999, 0}, {t0 + 180000, 1}, {t0 + 200000, 0}, {t0 + 360000, 1}};
    for (const auto &t : ticks) {
        SCOPED_TRACE(t.at);
        page->sound = 0;
        EXPECT_EQ(tarn_option_page_slide_sound(page.get(), t.at), t.sounds);
        EXPECT_EQ(page->sound, t.sounds ? TARN_SOUND_MOVE : 0);
    }
}

TEST_F(OptionPage, PointerTapsAndChoices) {
    fixture_tree tree("[menu]\n[row]\nlabel = \"Songs\"\noption = alt_song\nchoices = Off On\n"
                      "[row]\nlabel = \"Giant\"\noption = giant\naction = calibrate\n"
                      "[row]\nlabel = \"Go\"\naction = calibrate\n[row]\nlabel = \"Pick\"\naction = shader_off\n"
                      "[row]\nlabel = \"Off\"\naction = calibrate\navailable = all_unlocked\n");
    tarn_mods mods;
    tarn_mods_default(&mods);
    ASSERT_EQ(tarn_option_page_open(page.get(), "t", &mods, nullptr), 1);
    page->rows[3].radio = 1;  // a choice of a set, as the shader rows are
    EXPECT_EQ(tarn_option_page_point(page.get(), 2), 1);
    EXPECT_EQ(page->cursor, 2);
    EXPECT_EQ(tarn_option_page_point(page.get(), 4), 0);  // not selectable
    EXPECT_EQ(tarn_option_page_tap(page.get(), 4, 0), 0);
    // Clicks act at once; taps act on the row already holding the cursor.
    EXPECT_EQ(tarn_option_page_tap(page.get(), 0, 0), 1);
    EXPECT_EQ(page->cursor, 0);
    EXPECT_EQ(tarn_option_page_tap(page.get(), 2, 1), 0);
    EXPECT_EQ(tarn_option_page_tap(page.get(), 2, 1), 0);  // an action row that is no choice of a set
    EXPECT_EQ(tarn_option_page_tap(page.get(), 3, 1), 0);
    EXPECT_EQ(tarn_option_page_tap(page.get(), 3, 1), 1);
    EXPECT_EQ(tarn_option_page_tap(page.get(), 0, 1), 0);
    EXPECT_EQ(tarn_option_page_tap(page.get(), 0, 1), 1);
    // A row with a value and an action steps its value on the second tap.
    EXPECT_EQ(tarn_option_page_tap(page.get(), 1, 0), 1);
    EXPECT_EQ(mods.giant, 0);
    EXPECT_EQ(tarn_option_page_tap(page.get(), 1, 0), 0);
    EXPECT_EQ(mods.giant, 1);
    EXPECT_EQ(page->sound, TARN_SOUND_MOVE);
    // A choice cell sets the value.
    page->sound = 0;
    EXPECT_EQ(tarn_option_page_choose(page.get(), 0, 1), 1);
    EXPECT_EQ(tarn_settings_alt_song(live.get()), 1);
    EXPECT_EQ(page->cursor, 0);
    EXPECT_EQ(page->sound, TARN_SOUND_MOVE);
    page->sound = 0;
    EXPECT_EQ(tarn_option_page_choose(page.get(), 0, 1), 1);
    EXPECT_EQ(page->sound, 0);  // unchanged
    EXPECT_EQ(tarn_option_page_choose(page.get(), 0, 2), 0);
    EXPECT_EQ(tarn_option_page_choose(page.get(), 4, 0), 0);
    EXPECT_EQ(tarn_option_page_slide(page.get(), 0, 500), 0);  // no range
    // With a question up, the pointer picks answers.
    page->asking = 1;
    page->question = TARN_ASK_APPLY;
    EXPECT_EQ(tarn_option_page_point(page.get(), 2), 1);
    EXPECT_EQ(page->answer_cursor, 2);
    EXPECT_EQ(tarn_option_page_tap(page.get(), 0, 0), 1);
    EXPECT_EQ(page->answer_cursor, 0);
    EXPECT_EQ(tarn_option_page_tap(page.get(), 3, 0), 0);
    EXPECT_EQ(tarn_option_page_choose(page.get(), 0, 0), 0);
    page->asking = 0;
}

}  // namespace
