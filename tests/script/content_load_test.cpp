#include "script/content_load.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <cstring>
#include <memory>
#include <vector>

#include "format/xa.h"
#include "game/roster.h"
#include "script/content.h"
#include "script/rules.h"
#include "script/script.h"
#include "content_fixture.h"

namespace {

std::vector<uint8_t> snapshot() {
    const auto *p = reinterpret_cast<const uint8_t *>(tarn_content_get());
    return std::vector<uint8_t>(p, p + sizeof(tarn_content));
}

// The whole tree loads: the record, the charts, the dancers, the songs, the rules, the roster and
// the new script state all come from it, and the generations rise by one.
TEST(ContentLoad, LoadsSyntheticTree) {
    content_dirs d;
    int32_t gen = tarn_content_generation(), rgen = tarn_content_runtime_gen();
    ASSERT_EQ(d.load(), 1);
    EXPECT_EQ(tarn_content_generation(), gen + 1);
    EXPECT_EQ(tarn_content_runtime_gen(), rgen + 1);
    ASSERT_NE(tarn_content_runtime(), nullptr);

    EXPECT_EQ(tarn_content_stage_count(), 12);
    EXPECT_STREQ(tarn_stage_code(1), "SB");
    EXPECT_EQ(tarn_content_stage(2), nullptr);
    const tarn_stage_def *s = tarn_content_stage(1);
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s->file, "DFS1/ST_SB.DFS");
    EXPECT_EQ(s->music[1], 0x11);
    EXPECT_EQ(s->master, 0x50);
    EXPECT_EQ(s->floor.present, 1);
    EXPECT_EQ(s->floor.tile_bin[3], 3);
    EXPECT_EQ(s->lights.present, 1);
    EXPECT_EQ(s->lights.lights[2].has_dir, 1);
    EXPECT_EQ(s->sounds.pick_count, 2);
    ASSERT_EQ(s->disc_run_count, 2);
    EXPECT_EQ(s->disc_runs[1].offset, 0x40);
    EXPECT_EQ(s->disc_bytes[s->disc_runs[1].start], 0xff);
    const tarn_content *c = tarn_content_get();
    EXPECT_EQ(c->charts[s->chart].start_tick, 101u);
    EXPECT_EQ(c->charts[s->alt_chart].start_tick, 113u);
    EXPECT_EQ(c->charts[1].code_count, 3u);
    int count = 0;
    const uint16_t *t16 = tarn_content_table16("SB", "steps", &count);
    ASSERT_EQ(count, 4);
    EXPECT_EQ(t16[3], 300);
    const tarn_light_retarget *rows = nullptr;
    ASSERT_EQ(tarn_content_light_retargets("SB", &rows), 1);
    EXPECT_EQ(rows[0].stage_code, c->stages[1].code);
    EXPECT_EQ(rows[0].trigger, 2);
    EXPECT_EQ(rows[0].blends, 3u);

    const tarn_character_def *sb = tarn_content_character("SB");
    ASSERT_NE(sb, nullptr);
    EXPECT_EQ(sb->scale, 4097);
    EXPECT_STREQ(sb->costume_meshes[1][0], "m_sbB1");
    EXPECT_EQ(sb->rig_count, 2);
    EXPECT_EQ(sb->frame_rands, 3);
    EXPECT_EQ(tarn_dancer_stage(1), 1);
    EXPECT_EQ(tarn_stage_dancer(0), 0);
    EXPECT_EQ(tarn_roster_id("SB"), 1);
    EXPECT_TRUE(tarn_rules_present());
    EXPECT_TRUE(tarn_rules_dancer(1));

    EXPECT_EQ(c->moves.present, 1);
    EXPECT_EQ(c->moves.states[79], 79);
    EXPECT_EQ(c->moves.alternates[14][3], 17);
    EXPECT_EQ(c->frontend.present, 1);
    ASSERT_NE(tarn_xa_song_of(39), nullptr);
    EXPECT_EQ(tarn_xa_song_of(39)->seconds, 99);

    lua_State *L = tarn_script_state(tarn_content_runtime());
    lua_getglobal(L, "package");
    lua_getfield(L, -1, "loaded");
    lua_getfield(L, -1, "character_modules");
    EXPECT_EQ(lua_type(L, -1), LUA_TTABLE);
    lua_settop(L, 0);

    // Loading again runs in a fresh state that replaces this one; both generations rise again.
    ASSERT_TRUE(tarn_script_run_string(tarn_content_runtime(), "marked = true", nullptr));
    ASSERT_EQ(d.load(), 1);
    EXPECT_EQ(tarn_content_generation(), gen + 2);
    EXPECT_EQ(tarn_content_runtime_gen(), rgen + 2);
    L = tarn_script_state(tarn_content_runtime());
    EXPECT_EQ(lua_getglobal(L, "marked"), LUA_TNIL);
    lua_settop(L, 0);
}

struct breaker {
    const char *name;
    const char *file;  // relative to the content directory, or "engine:" + relative
    const char *text;
    const char *message;
};

// Each file that can fail a whole load does so, and the previous content, song table, script state
// and generations stay exactly as they were.
TEST(ContentLoad, FailedLoadChangesNothing) {
    static const breaker cases[] = {
        {"moves", "moves.bdat", nullptr, "states: 80 bytes are required"},
        {"moves section", "moves.bdat", "# empty\n", "a [moves] section is required"},
        {"frontend", "language-e/frontend.bdat", "[view]\npresets = 1\n", "fonts"},
        {"rules", "rules.bdat", "[moves]\n", "a [rules] section is required"},
        {"character module", "engine:data/dancers/sa.bdat", "[dancer]\n\n[dangle]\nkind = rope\n",
         "character_modules.SA.dangle.kind"},
        {"module table", "engine:data/stages/sa.bdat", "[module]\nsky = 3\n", "[module] without its name"},
    };
    for (const breaker &b : cases) {
        SCOPED_TRACE(b.name);
        content_dirs d;
        ASSERT_EQ(d.load(), 1);
        int gen = tarn_content_generation(), rgen = tarn_content_runtime_gen();
        tarn_script *runtime = tarn_content_runtime();
        std::vector<uint8_t> before = snapshot();
        tarn_xa_song song = *tarn_xa_song_of(5);

        std::string text = b.text ? b.text : "";
        if (!b.text) {
            text = d.tree.files["moves.bdat"];
            size_t at = text.find("states = 0 ");
            text.replace(at, 11, "states = ");
        }
        if (strncmp(b.file, "engine:", 7) == 0)
            d.engine_file(b.file + 7, text);
        else
            d.tree.files[b.file] = text;
        d.tree.files["music.bdat"] = tw::synth_music_file(3);
        EXPECT_EQ(d.load(), 0);
        EXPECT_TRUE(logged(b.message)) << b.message;
        EXPECT_EQ(tarn_content_generation(), gen);
        EXPECT_EQ(tarn_content_runtime_gen(), rgen);
        EXPECT_EQ(tarn_content_runtime(), runtime);
        EXPECT_TRUE(before == snapshot());
        EXPECT_EQ(tarn_xa_song_of(5)->seconds, song.seconds);
        EXPECT_TRUE(tarn_content_get()->loaded);
        // A reload that fails keeps the accessors answering from the last content.
        EXPECT_EQ(tarn_content_reload(nullptr), 0);
        EXPECT_STREQ(tarn_stage_code(0), "SA");
    }
}

// The reported line of a short key is the key's own line.
TEST(ContentLoad, MovesErrorNamesTheKeyLine) {
    content_dirs d;
    std::string &m = d.tree.files["moves.bdat"];
    m.replace(m.find("states = 0 "), 11, "states = ");
    int line = 1;
    for (size_t i = 0; i < m.find("states ="); i++) line += m[i] == '\n';
    EXPECT_EQ(d.load(), 0);
    EXPECT_TRUE(logged("moves.bdat:" + std::to_string(line) + ": states: 80 bytes are required"));
}

// Per-item problems leave the item out, name the file and line, and the load goes on.
TEST(ContentLoad, BadRowsAreLeftOut) {
    content_dirs d(3, 3);
    d.tree.files["stages/stages.bdat"] += "12 SX\n0 SY\n";
    d.tree.files["dancers/dancers.bdat"] += "20 SQ\n";
    std::string &sc = d.tree.files["dancers/sc.bdat"];
    sc.replace(sc.find("code = SC"), 9, "code = SZ");
    std::string &stb = d.tree.files["stages/sb.bdat"];
    stb.replace(stb.find("shadows = all"), 13, "shadows = most");
    ASSERT_EQ(d.load(), 1);
    EXPECT_TRUE(logged("stages.bdat:5: a new id 0 .. 11 is required (the row is left out)"));
    EXPECT_TRUE(logged("stages.bdat:6: a new id 0 .. 11 is required"));
    EXPECT_TRUE(logged("dancers.bdat:5: a new id 0 .. 13 is required"));
    EXPECT_TRUE(logged("content: dancer SC is left out:"));
    EXPECT_TRUE(logged("content: stage SB is left out: [stage] shadows: all, none or special"));
    EXPECT_EQ(tarn_content_stage_count(), 12);
    EXPECT_EQ(tarn_content_stage(1), nullptr);
    EXPECT_STREQ(tarn_stage_code(1), "");
    EXPECT_NE(tarn_content_stage(2), nullptr);
    EXPECT_EQ(tarn_content_character_id(2), nullptr);
    EXPECT_NE(tarn_content_character_id(1), nullptr);
}

// Without "music.bdat" the song table stays the built-in one; a table whose first row is not
// song 0 leaves no songs.
TEST(ContentLoad, SongTable) {
    content_dirs d;
    tarn_xa_song builtin = *tarn_xa_song_of(7);
    d.tree.files.erase("music.bdat");
    ASSERT_EQ(d.load(), 1);
    EXPECT_EQ(tarn_xa_song_of(7)->seconds, builtin.seconds);
    d.tree.files["music.bdat"] = "[songs: song file channel seconds]\n1 0 0 60\n";
    ASSERT_EQ(d.load(), 1);
    EXPECT_EQ(tarn_xa_song_of(0), nullptr);
}

// Without "moves.bdat" the engine's table is built from clip slot names and logged; a missing
// front end still commits with the built-in view tables.
TEST(ContentLoad, BuiltInMovesAndMissingFrontEnd) {
    content_dirs d;
    d.tree.files.erase("moves.bdat");
    d.tree.files.erase("language-e/frontend.bdat");
    ASSERT_EQ(d.load(), 1);
    const tarn_content *c = tarn_content_get();
    EXPECT_EQ(c->moves.present, 1);
    // The built-in table names its slots by label.
    EXPECT_EQ(c->moves.commands[0], 0);   // NEUTRAL
    EXPECT_EQ(c->moves.commands[5], 5);   // E
    EXPECT_EQ(c->moves.commands[6], 7);   // F
    EXPECT_EQ(c->moves.states[6], 60);    // WAIT
    EXPECT_EQ(c->moves.states[33], 74);   // DOWN2b
    EXPECT_TRUE(logged("content: no moves.bdat: the engine's move table"));
    EXPECT_TRUE(logged("content: no frontend"));
    EXPECT_EQ(c->frontend.present, 0);
    EXPECT_STREQ(c->frontend.view_move_names[0], "NEUTRAL");
}

// "data/names.bdat" names dancers (cut to 23 characters) and songs; an unknown code is logged.
TEST(ContentLoad, NamesFile) {
    content_dirs d;
    d.engine_file("data/names.bdat",
                  "[dancers: code name]\nSA \"abcdefghijklmnopqrstuvwxyz0123\"\nNOPE x\n\n[songs: code title]\nSB \"Song B\"\n");
    ASSERT_EQ(d.load(), 1);
    EXPECT_STREQ(tarn_content_character("SA")->name, "abcdefghijklmnopqrstuvw");
    EXPECT_STREQ(tarn_content_song_title(1), "Song B");
    EXPECT_TRUE(logged("names.bdat:3: no dancer NOPE (the row is left out)"));
}

}  // namespace
