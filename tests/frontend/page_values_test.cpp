#include "frontend/page_values.h"
#include "support/input_maps.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <cstdlib>
#include <memory>
#include <string>

#include "frontend/options.h"
#include "settings/settings.h"
#include "render/shaders.h"
#include "game/mods.h"
#include "game/rebind.h"
#include "script/content.h"
#include "script/engine_tree.h"
#include "script/frontend.h"
#include "script/mod_settings.h"
#include "support/test_support.h"
#include "util/core.h"

namespace {

// The configuration directory (where the shader choice is saved) is one of this run.
const bool config_set = (tt::config_dir(), true);

struct record_deleter {
    void operator()(tarn_settings *s) const { tarn_settings_destroy(s); }
};

struct values_env : ::testing::Test {
    std::unique_ptr<tarn_settings, record_deleter> s{tarn_settings_create()};
    tarn_rebind rb{};
    void SetUp() override {
        tarn_rebind_default(&rb);
        tarn_page_values_set_settings(s.get());
        tarn_page_values_set_rebind(&rb);
        tarn_page_values_set_input(nullptr);
    }
    void TearDown() override {
        tarn_page_values_set_settings(nullptr);
        tarn_page_values_set_rebind(nullptr);
        tarn_page_values_set_input(nullptr);
    }
};

}  // namespace

TEST_F(values_env, OptionsGoThroughTheTable) {
    EXPECT_EQ(tarn_page_value_count("vsync"), 2);
    tarn_page_value_set(nullptr, "lighting", 1);
    EXPECT_EQ(tarn_settings_lighting(s.get()), 2);  // position 1 stores 2
    EXPECT_EQ(tarn_page_value_get(nullptr, "lighting", 9), 1);
    EXPECT_EQ(tarn_page_value_get(nullptr, "pad_square", 9), 2);  // the binding's square is the west face
    EXPECT_EQ(tarn_page_value_text("vsync", 0), nullptr);

    // Without a settings record an option keeps the fallback and takes nothing.
    tarn_page_values_set_settings(nullptr);
    EXPECT_EQ(tarn_page_value_count("vsync"), 0);
    EXPECT_EQ(tarn_page_value_get(nullptr, "lighting", 9), 9);
    tarn_page_value_set(nullptr, "lighting", 0);
    EXPECT_EQ(tarn_settings_lighting(s.get()), 2);
}

TEST_F(values_env, InputMapSetOrTheSettingsOwn) {
    EXPECT_EQ(tarn_page_values_input(), tarn_settings_input_map(s.get()));
    tarn_input_map mine;
    input_map_clear(&mine);
    tarn_input_map other;
    input_map_clear(&other);
    tarn_input_map_set(&other, 3, 'w', -1);
    tarn_page_values_put_input(&other);  // no map set: the settings take it
    EXPECT_EQ(tarn_input_map_key(tarn_settings_input_map(s.get()), 3, 0), 'w');

    tarn_page_values_set_input(&mine);
    EXPECT_EQ(tarn_page_values_input(), &mine);
    tarn_input_map_set(&other, 3, 'e', -1);
    tarn_page_values_put_input(&other);
    EXPECT_EQ(tarn_input_map_key(&mine, 3, 0), 'e');
    EXPECT_EQ(tarn_input_map_key(tarn_settings_input_map(s.get()), 3, 0), 'w');
    // The option table reads the page values' map when its context names none.
    tarn_option_ctx ctx{};
    ctx.settings = s.get();
    char b[32];
    tarn_option_text(&ctx, 42, -1, b, sizeof b);
    EXPECT_STREQ(b, "E");

    tarn_page_values_set_input(nullptr);
    tarn_page_values_set_settings(nullptr);
    EXPECT_EQ(tarn_page_values_input(), nullptr);
    tarn_page_values_put_input(&other);  // nowhere to go: ignored
}

TEST_F(values_env, ModifiersNeedAModsRecord) {
    ASSERT_GT(tarn_mods_count("limit"), 0);
    EXPECT_EQ(tarn_page_value_count("limit"), tarn_mods_count("limit"));
    EXPECT_EQ(tarn_page_value_get(nullptr, "limit", 42), 42);
    tarn_page_value_set(nullptr, "limit", 2);  // nothing to write into
    tarn_mods mods;
    tarn_mods_default(&mods);
    tarn_page_value_set(&mods, "limit", 2);
    EXPECT_EQ(mods.limit, 2);
    EXPECT_EQ(tarn_page_value_get(&mods, "limit", 42), 2);
    // A name no modifier has keeps the fallback.
    EXPECT_EQ(tarn_page_value_get(&mods, "no_such_thing", 42), 42);
    EXPECT_EQ(tarn_page_value_count("no_such_thing"), 0);
    EXPECT_EQ(tarn_page_value_count(nullptr), 0);
}

TEST_F(values_env, ShaderParametersOfTheChosenEffect) {
    engine_tree tree;
    tree.file("shaders/two.lua",
              "return { screen = 'x', params = { { id = 'a', values = { 0, 1, 2 } }, { id = 'b', values = { 0, 1 } } } }");
    ASSERT_EQ(tarn_shaders_scan(), 1);
    EXPECT_EQ(tarn_page_value_count("shader_q0"), 0);  // nothing chosen yet
    tarn_shaders_choose(tarn_shaders_find("two"));
    ASSERT_EQ(tarn_shaders_current_of(1), tarn_shaders_find("two"));
    EXPECT_EQ(tarn_page_value_count("shader_q0"), 3);
    EXPECT_EQ(tarn_page_value_count("shader_q1"), 2);
    EXPECT_EQ(tarn_page_value_count("shader_q2"), 0);
    EXPECT_EQ(tarn_page_value_count("shader_p0"), 0);  // no scene effect
    EXPECT_EQ(tarn_page_value_count("shader_x"), 0);
    EXPECT_EQ(tarn_page_value_count("shader_q"), 0);
    tarn_page_value_set(nullptr, "shader_q1", 1);
    EXPECT_EQ(tarn_shaders_param_of(1, 1), 1);
    EXPECT_EQ(tarn_page_value_get(nullptr, "shader_q1", 9), 1);
    tarn_shaders_choose_off(1);
    engine_tree::reset();
    tarn_shaders_scan();
}

// The sound test: nothing without the content's flag, then 12 songs and 37 sounds.
TEST_F(values_env, SoundTestRows) {
    EXPECT_EQ(tarn_page_value_count("test_song"), 0);
    EXPECT_EQ(tarn_page_value_count("test_sfx"), 0);
    EXPECT_STREQ(tarn_page_value_text("test_sfx", 0), "?");
    tarn_option_sprite art[2];
    EXPECT_EQ(tarn_page_value_art("test_song", 0, art), 0);
    // The test choices are kept even while the rows have no values.
    tarn_page_value_set(nullptr, "test_song", 3);
    EXPECT_EQ(tarn_page_value_get(nullptr, "test_song", -1), 3);

    auto staged = std::make_unique<tarn_content>();
    staged->frontend.has_options = 1;
    snprintf(staged->frontend.option_sfx[36].text, sizeof staged->frontend.option_sfx[36].text, "CLAP");
    staged->frontend.option_test_counts[4] = 2;
    staged->frontend.option_tests[4][1].w = 77;
    tarn_content_commit(staged.get());
    EXPECT_EQ(tarn_page_value_count("test_song"), 12);
    EXPECT_EQ(tarn_page_value_count("test_sfx"), 37);
    EXPECT_STREQ(tarn_page_value_text("test_sfx", 36), "CLAP");
    EXPECT_STREQ(tarn_page_value_text("test_sfx", 37), "?");
    EXPECT_STREQ(tarn_page_value_text("test_song", -1), "?");
    EXPECT_STREQ(tarn_page_value_text("test_song", 2), tarn_content_song_title(2));
    ASSERT_EQ(tarn_page_value_art("test_song", 4, art), 2);
    EXPECT_EQ(art[1].w, 77);
    EXPECT_EQ(tarn_page_value_art("test_song", 5, art), 0);
    EXPECT_EQ(tarn_page_value_art("test_sfx", 4, art), 0);

    auto empty = std::make_unique<tarn_content>();
    tarn_content_commit(empty.get());
}

// tarn.settings.get reads the engine's readable settings as the option pages show them; an option
// outside that list, a name of nothing, and every engine setting without the pages' record are nil.
TEST_F(values_env, ScriptsReadTheEngineSettings) {
    lua_State *L = luaL_newstate();
    luaL_openlibs(L);
    tarn_settings_api_install(L);
    auto get = [L](const char *name) {
        lua_getglobal(L, "tarn");
        lua_getfield(L, -1, "settings");
        lua_getfield(L, -1, "get");
        lua_pushstring(L, name);
        EXPECT_EQ(lua_pcall(L, 1, 1, 0), LUA_OK);
        std::string v = lua_isnil(L, -1) ? "nil" : lua_tostring(L, -1);
        lua_pop(L, 3);
        return v;
    };
    tarn_page_value_set(nullptr, "difficulty", 2);
    tarn_page_value_set(nullptr, "lighting", 1);
    const std::string volume_before = get("music_volume");
    tarn_page_value_set(nullptr, "music_volume", 3);
    EXPECT_EQ(get("difficulty"), "2");
    EXPECT_EQ(get("lighting"), "1");  // the page's position, not the stored 2
    EXPECT_EQ(get("music_volume"), std::to_string(tarn_page_value_get(nullptr, "music_volume", -1)));
    EXPECT_NE(get("music_volume"), volume_before);
    EXPECT_NE(get("language"), "nil");
    EXPECT_NE(get("sfx_volume"), "nil");
    EXPECT_EQ(get("volume"), "nil");
    EXPECT_EQ(get("vsync"), "nil");  // an option, but not one scripts may read
    tarn_page_values_set_settings(nullptr);
    EXPECT_EQ(get("difficulty"), "nil");
    lua_close(L);
}
