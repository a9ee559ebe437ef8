// ctest-timeout: 300
// The round staging: a round loaded from a disc tree of the test kit's archives under a content
// made for each case (banner texts, the debug stage, banks, markers, caches, palette blocks), and
// a whole round from the synthetic disc imported into a pack by the engine, with a GLB dancer.
#include "round/round_setup.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "battle/battle.h"
#include "import/disc_import.h"
#include "format/file_out.h"
#include "scene/pose.h"
#include "render/projection.h"
#include "scene/scene.h"
#include "format/assets.h"
#include "format/sfx.h"
#include "format/sound.h"
#include "game/edition.h"
#include "gfx/gfx.h"
#include "script/content.h"
#include "script/content_dir.h"
#include "support/test_support.h"
#include "util/core.h"
#include "util/dirs.h"
#include "util/sink.h"
#include "writers/console_formats.h"
#include "writers/glb.h"
#include "writers/iso9660.h"
#include "writers/synth_dancer.h"
#include "writers/synth_game_tree.h"

namespace {

std::vector<uint16_t> grey_clut(int colours, int rows, uint16_t base) {
    std::vector<uint16_t> c(size_t(colours) * size_t(rows));
    for (size_t i = 0; i < c.size(); i++) c[i] = uint16_t(base + i);
    return c;
}

tw::bytes small_tim(uint16_t base, uint16_t x = 0, uint16_t y = 0) {
    return tw::tim_indexed(4, 16, 16, std::vector<uint8_t>(256, 1), 16, grey_clut(16, 1, base), x, y);
}

// A sound bank of n VAB tables in the thirds layout, table t holding one cue 0x100 + t.
tw::bytes bank_of_tables(int n) {
    std::vector<int16_t> s(56);
    for (size_t i = 0; i < s.size(); i++) s[i] = int16_t(i * 40 - 1000);
    const tw::bytes v = tw::vag_clip(s);
    const tw::vab_program p{127, 64, {{127, 64, 60, 0, 127, 1}}};
    std::vector<tw::bytes> entries;
    for (int t = 0; t < n; t++) entries.push_back(tw::vab_header({p}, {uint32_t(v.size())}));
    for (int t = 0; t < n; t++) entries.push_back(v);
    for (int t = 0; t < n; t++) entries.push_back(tw::cue_table({{uint16_t(0x100 + t), 100, 60}}));
    return tw::sedt(entries);
}

// A stage mesh whose last node holds two marker points.
tw::bytes marker_mesh(int16_t x0, int16_t x1) {
    std::vector<tw::mesh_node> nodes = tw::stage_nodes(20);
    tw::mesh_node points;
    points.kind = 3;
    points.points = {{x0, -200, 300, 0}, {x1, 100, -300, 0}};
    nodes.push_back(points);
    nodes[0].next_root = int32_t(nodes.size() - 1);
    return tw::disc_mesh(nodes);
}

constexpr int STAGE_IMAGES = 6;

// A disc tree of stage, dancer and announcer archives and a content over it:
// stage 0 "ABCD" (six TIMs, a mesh with markers, a 5-table sound bank), stage 1 without a code,
// stage 2 "NOME" (no mesh), stage 3 "MISS" (no archive), stage 4 "DBUG" (marked DEBUG) when asked;
// dancers 0 and 1 with body and sheet archives (a 256 x 256 atlas, three voice banks).
struct fixture {
    tt::temp_dir tree;
    std::unique_ptr<tarn_content> content = std::make_unique<tarn_content>();
    tarn_assets *assets = nullptr;
    std::unique_ptr<tarn_scene> scene = std::make_unique<tarn_scene>();
    std::unique_ptr<tarn_setup> setup = std::make_unique<tarn_setup>();
    std::unique_ptr<tarn_battle> battle = std::make_unique<tarn_battle>();
    tarn_gfx *gfx = tarn_gfx_create(512, 240);

    explicit fixture(bool debug_stage = false) {
        std::vector<tw::bytes> stage;
        for (int i = 0; i < STAGE_IMAGES; i++) stage.push_back(small_tim(uint16_t(0x100 * (i + 1)), uint16_t(64 * i)));
        stage.push_back(marker_mesh(-1000, 1000));
        stage.push_back(bank_of_tables(5));
        EXPECT_TRUE(tt::write_file(tree / "STAGEE/ST_ABCD.DFS", tw::dfs(stage)));
        EXPECT_TRUE(tt::write_file(tree / "STAGEE/ST_NOME.DFS", tw::dfs({small_tim(5)})));
        EXPECT_TRUE(tt::write_file(tree / "STAGEE/ST_DBUG.DFS", tw::dfs({small_tim(7), tw::stage_mesh(10)})));
        EXPECT_TRUE(tt::write_file(tree / "DFS1/DEZORE_E.DFS", tw::dfs({bank_of_tables(1)})));
        for (int d = 0; d < 2; d++) {
            const std::string n = std::to_string(d);
            EXPECT_TRUE(tt::write_file(tree / ("DANCER/BODY" + n + ".DFS"),
                                       tw::dfs({tw::dancer_mesh(3), tw::dancer_clips(61, 1)})));
            std::vector<uint8_t> idx(256 * 256);
            for (size_t i = 0; i < idx.size(); i++) idx[i] = uint8_t(i * 7 + d);
            EXPECT_TRUE(tt::write_file(
                tree / ("DANCER/SHEET" + n + ".DFS"),
                tw::dfs({small_tim(1), tw::tim_indexed(8, 256, 256, idx, 256, grey_clut(256, 2, 0)), small_tim(2),
                         small_tim(3), bank_of_tables(1), bank_of_tables(2), bank_of_tables(3)})));
        }
        memset(content.get(), 0, sizeof(tarn_content));
        const char *codes[] = {"ABCD", "", "NOME", "MISS", "DBUG"};
        for (int i = 0; i < 5; i++) {
            tarn_stage_def &s = content->stages[i];
            s.id = i;
            s.base = i;
            s.floor_sort = -1;
            snprintf(s.code, sizeof s.code, "%s", codes[i]);
        }
        tarn_stage_def &a = content->stages[0];
        a.has_markers = 1;
        a.markers[0] = 4;
        a.markers[1] = 8192;
        a.sounds.present = 1;
        a.sounds.entry = STAGE_IMAGES + 1;
        a.sounds.always[0] = 0;
        a.sounds.always_count = 1;
        for (int k = 0; k < 4; k++) a.sounds.pick[k] = k + 1;
        a.sounds.pick_count = 4;
        content->stages[4].debug = debug_stage ? 1 : 0;
        content->stage_count = 5;
        for (int d = 0; d < 2; d++) {
            tarn_character_def &c = content->characters[d];
            tarn_dancer_defaults(&c, d);
            snprintf(c.code, sizeof c.code, "DAN%d", d);
            snprintf(c.select_name, sizeof c.select_name, "Dancer %d", d);
            for (int side = 0; side < 2; side++)
                for (int b = 0; b < 2; b++) {
                    snprintf(c.costume_meshes[b][side], sizeof c.costume_meshes[b][side], "DANCER/BODY%d.DFS", d);
                    snprintf(c.costume_textures[b][side], sizeof c.costume_textures[b][side], "DANCER/SHEET%d.DFS", d);
                }
            c.voices[0] = 4, c.voices[1] = 5, c.voices[2] = 6;
            c.voice_count = 3;
        }
        tarn_content_commit(content.get());
        assets = tarn_assets_open(tree.path.c_str());
        tarn_scene_init(scene.get());
        tarn_setup_init(setup.get(), assets, gfx, scene.get());
        battle->ladder.dancers[0] = 0;
        battle->ladder.dancers[1] = 1;
        battle->human_side = 0;
    }
    // Commits the content again after a case changed it.
    void commit() { tarn_content_commit(content.get()); }
    ~fixture() {
        tarn_setup_free(setup.get());
        tarn_scene_free(scene.get());
        tarn_gfx_destroy(gfx);
        tarn_assets_close(assets);
        memset(content.get(), 0, sizeof(tarn_content));
        tarn_content_commit(content.get());
    }
    int load(int stage) {
        battle->stage = stage;
        return tarn_setup_load_round(setup.get(), battle.get());
    }
};

// A log line since the count, as the ring keeps it (without its newline).
bool logged(uint32_t since, std::string text) {
    if (!text.empty() && text.back() == '\n') text.pop_back();
    char line[512];
    for (uint32_t i = since; i < tarn_log_count(); i++)
        if (tarn_log_get(i, line, sizeof line, nullptr) && text == line) return true;
    return false;
}

TEST(RoundSetup, LoadsStageDancersBanksAndMarkers) {
    fixture f;
    ASSERT_EQ(f.load(0), 1);
    EXPECT_STREQ(f.setup->banner, "");
    EXPECT_EQ(f.setup->stage_loaded, 1);
    EXPECT_EQ(f.scene->stage, &f.setup->stage);
    EXPECT_EQ(f.setup->stage_index, 0);
    EXPECT_EQ(f.scene->dancer_count, 2);
    for (int side = 0; side < 2; side++) {
        SCOPED_TRACE(side);
        const tarn_actor &a = f.scene->dancers[side];
        EXPECT_EQ(std::string(a.code), "DAN" + std::to_string(side));
        EXPECT_GT(a.mesh.node_count, 1);
        EXPECT_EQ(a.clips.clip_count, 61);
        // The atlas is entry 1: sheets 0 and 1 are entries 1 and 2, and entry 2 is kept for blinks.
        tarn_texture *sheet = tarn_gfx_texture(f.gfx, a.textures[0]);
        ASSERT_NE(sheet, nullptr);
        EXPECT_EQ(sheet->width, 256u);
        EXPECT_EQ(sheet->indices[1], uint8_t(7 + side));
        EXPECT_NE(a.textures[1], 0);
        EXPECT_EQ(f.setup->sheets[side][1].width, 16u);
        // Three voice entries, two banks.
        EXPECT_EQ(f.setup->bank_count[side], 2);
        EXPECT_EQ(f.setup->dancer_ids[side], side);
        // The figures use the common sheet, which the tree lacks.
        EXPECT_EQ(f.setup->figure_tex[side], 0);
    }
    // Bank order: announcer, side 0's two, side 1's two, the stage; the stage bank is active.
    const tarn_sfx *sfx = f.setup->sfx;
    ASSERT_NE(sfx, nullptr);
    ASSERT_EQ(sfx->bank_count, 6);
    const tarn_sound_bank *order[] = {f.setup->announcer,   f.setup->banks[0][0], f.setup->banks[0][1],
                                      f.setup->banks[1][0], f.setup->banks[1][1], f.setup->stage_bank};
    const int32_t ids[] = {-1, 0, 0, 1, 1, -1};
    for (int i = 0; i < 6; i++) {
        EXPECT_EQ(sfx->banks[i], order[i]) << i;
        EXPECT_EQ(sfx->bank_ids[i], ids[i]) << i;
    }
    EXPECT_EQ(sfx->active_bank, f.setup->stage_bank);
    // Markers: the points times 8192 / 4096.
    EXPECT_EQ(f.battle->markers_set, 1);
    EXPECT_EQ(f.battle->markers[0][0], -2000);
    EXPECT_EQ(f.battle->markers[1][0], 2000);
    EXPECT_EQ(f.battle->markers[0][2], 600);
    EXPECT_EQ(f.battle->anims[0], &f.scene->dancers[0].clips);
    EXPECT_EQ(f.battle->running, 1);
}

TEST(RoundSetup, BlinkOpenFramesPaletteCopiesAndCompanion) {
    struct row {
        bool costume_b, blink_b;
        bool blinked;
    };
    for (const row &r : {row{false, false, true}, row{true, false, false}, row{true, true, true}}) {
        SCOPED_TRACE(testing::Message() << r.costume_b << r.blink_b);
        fixture f;
        tarn_character_def &c = f.content->characters[0];
        // Blink command 101 copies a 4 x 2 block of the kept copy of the sheet after the atlas
        // (indices 1) to (10, 20) of sheet 0; command 102 (a closed frame) is not applied.
        c.blinks[0] = {101, 1, 0, 0, 0, 4, 2, 10, 20};
        c.blinks[1] = {102, 1, 0, 0, 0, 4, 2, 30, 20};
        c.blink_count = 2;
        c.blink_b = r.blink_b ? 1 : 0;
        c.palette_copies[0] = {0, 0, 1};
        c.palette_copy_count = 1;
        c.companion.present = 1;
        c.companion.entry = 0;
        snprintf(c.companion.rig, sizeof c.companion.rig, "COMP");
        f.commit();
        f.battle->ladder.mirror[0] = r.costume_b ? 1 : 0;
        ASSERT_EQ(f.load(0), 1);
        const tarn_actor &a = f.scene->dancers[0];
        const tarn_texture *sheet = tarn_gfx_texture(f.gfx, a.textures[0]);
        ASSERT_NE(sheet, nullptr);
        auto original = [](int x, int y) { return uint8_t((y * 256 + x) * 7); };
        for (int y = 20; y < 22; y++)
            for (int x = 10; x < 14; x++) EXPECT_EQ(sheet->indices[y * 256 + x], r.blinked ? 1 : original(x, y));
        EXPECT_EQ(sheet->indices[20 * 256 + 14], original(14, 20));
        EXPECT_EQ(sheet->indices[20 * 256 + 30], original(30, 20));
        // Row 0's first 16 colours copied into row 1, the rest of row 1 kept.
        for (int i = 0; i < 16; i++) EXPECT_EQ(sheet->palettes[256 + i], i) << i;
        EXPECT_EQ(sheet->palettes[256 + 16], 256 + 16);
        // The companion: its mesh from the named entry, the dancer's clips, sheet 0, and its base
        // 80 units outward of the side's marker.
        const tarn_actor &comp = f.scene->companions[0];
        EXPECT_GT(comp.mesh.node_count, 1);
        EXPECT_EQ(comp.clips.clip_count, 61);
        EXPECT_STREQ(comp.code, "COMP");
        EXPECT_EQ(comp.textures[0], a.textures[0]);
        EXPECT_EQ(f.setup->comp[0].base[0], f.battle->markers[0][0] - 80);
        EXPECT_EQ(f.setup->comp[0].shown[0], f.setup->comp[0].base[0]);
        EXPECT_EQ(f.scene->companions[1].mesh.node_count, 0);
    }
}

TEST(RoundSetup, VoiceBanksAnnouncerAndCommonSheet) {
    fixture f;
    tarn_setup *s = f.setup.get();
    struct row {
        int dancer;
        const char *path;
        int max, loaded;
    };
    for (const row &r : {row{0, "DANCER/SHEET0.DFS", 2, 2}, row{0, "DANCER/SHEET0.DFS", 4, 3}, row{64, "DANCER/SHEET0.DFS", 4, 0},
                         row{1, "", 4, 0}, row{1, "DANCER/NONE.DFS", 4, 0}}) {
        SCOPED_TRACE(testing::Message() << r.dancer << " " << r.path << " " << r.max);
        tarn_sound_bank banks[4] = {};
        const int n = tarn_setup_load_voices(s, r.dancer, r.path, banks, r.max);
        EXPECT_EQ(n, r.loaded);
        // Entries 4, 5 and 6 hold banks of 1, 2 and 3 tables.
        for (int i = 0; i < n; i++) EXPECT_EQ(banks[i].cue_count, i + 1) << i;
        for (tarn_sound_bank &b : banks) tarn_sound_bank_free(&b);
    }
    // The announcer loads once from the disc's bank; the reload makes a new one.
    tarn_sound_bank *first = tarn_setup_load_announcer(s);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->cue_count, 1);
    EXPECT_EQ(tarn_setup_load_announcer(s), first);
    tarn_sound_bank *again = tarn_setup_reload_announcer(s);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->cue_count, 1);
    EXPECT_EQ(s->announcer_loaded, 1);

    // The common sheet: entry 1 with its first 16 colours of each palette from entry 4's block,
    // uploaded once and kept.
    auto sheet_with_block = [](fixture &into, uint16_t rows) {
        std::vector<uint16_t> block = grey_clut(16, rows, 0x7000);
        const tw::bytes tim = tw::tim_indexed(8, 16, 16, std::vector<uint8_t>(256, 3), 256, grey_clut(256, 2, 0));
        const tw::bytes pal = tw::tim_indexed(4, 16, 16, std::vector<uint8_t>(256, 0), 16, block);
        EXPECT_TRUE(tt::write_file(into.tree / "DFS1/G_COMM_E.DFS", tw::dfs({small_tim(1), tim, small_tim(2), small_tim(3), pal})));
    };
    sheet_with_block(f, 2);
    const tarn_texture_id common = tarn_setup_common_texture(s);
    ASSERT_NE(common, 0);
    EXPECT_EQ(tarn_setup_common_texture(s), common);
    const tarn_texture *t = tarn_gfx_texture(f.gfx, common);
    ASSERT_EQ(t->palette_count, 2u);
    EXPECT_EQ(t->palettes[0], 0x7000);
    EXPECT_EQ(t->palettes[15], 0x700f);
    EXPECT_EQ(t->palettes[16], 16);
    EXPECT_EQ(t->palettes[256], 0x7010);
    tarn_setup_free(s);
    EXPECT_EQ(tarn_gfx_texture(f.gfx, common), nullptr);
    // A block with more rows than the sheet has palettes leaves the palettes alone.
    fixture g;
    sheet_with_block(g, 3);
    const tarn_texture *u = tarn_gfx_texture(g.gfx, tarn_setup_common_texture(g.setup.get()));
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(u->palettes[0], 0);
}

TEST(RoundSetup, StageSoundPickFollowsRoundAndStage) {
    struct pick {
        int round, stage;
        int32_t kept;  // the picked table beside table 0
    };
    // pick[(round + 7 x stage) mod 4]: tables 1..4.
    for (const pick &p : {pick{2, 3, 4}, pick{0, 0, 1}, pick{1, 0, 2}, pick{5, 1, 1}}) {
        SCOPED_TRACE(testing::Message() << p.round << " " << p.stage);
        fixture f;
        // Every stage slot names the stage archive of "ABCD" with its sounds.
        for (int i = 0; i < 4; i++) {
            f.content->stages[i] = f.content->stages[0];
            snprintf(f.content->stages[i].code, sizeof f.content->stages[i].code, "ABC%d", i);
            snprintf(f.content->stages[i].file, sizeof f.content->stages[i].file, "STAGEE/ST_ABCD.DFS");
        }
        f.commit();
        f.battle->round = p.round;
        ASSERT_EQ(f.load(p.stage), 1);
        const tarn_sound_bank *b = f.setup->stage_bank;
        ASSERT_NE(b, nullptr);
        ASSERT_EQ(b->cue_count, 2);
        EXPECT_EQ(b->cues[0].id, 0x100);
        EXPECT_EQ(b->cues[1].id, 0x100 + p.kept);
    }
}

TEST(RoundSetup, BannerTextsOfMissingFiles) {
    struct row {
        const char *name;
        int stage;
        void (*bend)(fixture &);
        const char *banner;
    };
    const row rows[] = {
        {"no code", 1, nullptr, "NO STAGE 1 IN THE CONTENT"},
        {"no archive", 3, nullptr, "NO STAGE FILE STAGEE/ST_MISS.DFS"},
        {"no mesh", 2, nullptr, "STAGE FILE STAGEE/ST_NOME.DFS DOES NOT LOAD"},
        {"past the stages", 5, nullptr, ""},
        {"no body file", 0,
         [](fixture &f) { snprintf(f.content->characters[0].costume_meshes[0][0], 32, "DANCER/NONE.DFS"); },
         "NO DANCER FILE DANCER/NONE.DFS"},
        {"no roster path", 0, [](fixture &f) { f.content->characters[1].costume_meshes[0][1][0] = 0; },
         "NO DANCER 1 IN THE CONTENT"},
        {"body without a mesh", 0,
         [](fixture &f) { snprintf(f.content->characters[0].costume_meshes[0][0], 32, "STAGEE/ST_NOME.DFS"); },
         "DANCER DAN0 DOES NOT LOAD"},
        {"no glTF model", 0,
         [](fixture &f) { snprintf(f.content->characters[1].model_path, 256, "/nowhere/model/dancer.glb"); },
         "NO DANCER FILE dancer.glb"},
        {"both dancers fail: the first wins", 0,
         [](fixture &f) {
             snprintf(f.content->characters[0].costume_meshes[0][0], 32, "DANCER/GONE0.DFS");
             snprintf(f.content->characters[1].costume_meshes[0][1], 32, "DANCER/GONE1.DFS");
         },
         "NO DANCER FILE DANCER/GONE0.DFS"},
        {"no stage named", -1, nullptr, "Dancer 1"},
        {"no stage named, no select name", -1, [](fixture &f) { f.content->characters[1].select_name[0] = 0; },
         "DAN1"},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        fixture f;
        if (r.bend) {
            r.bend(f);
            f.commit();
        }
        EXPECT_EQ(f.load(r.stage), r.banner[0] ? 0 : 1);
        EXPECT_STREQ(f.setup->banner, r.banner);
        EXPECT_EQ(f.setup->debug_stage, 0);
    }
}

TEST(RoundSetup, MissingStageFallsBackToTheDebugStage) {
    struct row {
        int stage;
        const char *warning;
    };
    for (const row &r : {row{-1, "setup: Dancer 1; the round plays on the debug stage\n"},
                         row{3, "setup: NO STAGE FILE STAGEE/ST_MISS.DFS; the round plays on the debug stage\n"}}) {
        SCOPED_TRACE(r.stage);
        fixture f(true);
        const uint32_t since = tarn_log_count();
        EXPECT_EQ(f.load(r.stage), 1);  // the round can play: the loading page lets it
        EXPECT_TRUE(logged(since, r.warning));
        EXPECT_STREQ(f.setup->banner, "");
        EXPECT_EQ(f.setup->no_stage, 0);
        EXPECT_EQ(f.setup->debug_stage, 1);
        EXPECT_EQ(f.setup->stage_index, 4);
        EXPECT_EQ(f.battle->stage, 4);
        EXPECT_EQ(f.setup->stage_loaded, 1);
        EXPECT_EQ(f.scene->dancer_count, 2);
    }
    // On the debug stage a dancer that does not load still fails the round.
    {
        fixture f(true);
        snprintf(f.content->characters[1].costume_meshes[0][1], 32, "DANCER/GONE1.DFS");
        f.commit();
        EXPECT_EQ(f.load(3), 0);
        EXPECT_EQ(f.setup->debug_stage, 1);
        EXPECT_STREQ(f.setup->banner, "NO DANCER FILE DANCER/GONE1.DFS");
    }
    // Without a debug stage the round goes on with no stage.
    fixture f;
    const uint32_t since = tarn_log_count();
    EXPECT_EQ(f.load(-1), 0);
    EXPECT_FALSE(logged(since, "setup: Dancer 1; the round plays on the debug stage\n"));
    EXPECT_EQ(f.setup->no_stage, 1);
    EXPECT_EQ(f.setup->stage_loaded, 0);
}

TEST(RoundSetup, ReplayedRoundReadsNoFile) {
    fixture f;
    ASSERT_EQ(f.load(0), 1);
    const tarn_texture_id sheet = f.scene->dancers[0].textures[0];
    const tarn_sfx *sfx = f.setup->sfx;
    // A change to the live sheet is undone by the reset, from memory.
    uint16_t red[16] = {0x1f};
    ASSERT_EQ(tarn_gfx_texture_set_clut_row(f.gfx, sheet, 0, red, 16), 1);
    // What the last round's stage scripts changed goes back to the stage's own: the panorama's
    // band form and the palette cyclers.
    f.scene->pano_form_on = 1;
    f.setup->cyclers_stopped = 1;
    const uint32_t reads = tarn_assets_reads(f.assets);
    f.battle->round = 1;
    EXPECT_EQ(tarn_setup_reset_round(f.setup.get(), f.battle.get()), 1);
    EXPECT_EQ(tarn_assets_reads(f.assets), reads);
    EXPECT_EQ(f.scene->pano_form_on, 0);
    EXPECT_EQ(f.setup->cyclers_stopped, 0);
    EXPECT_EQ(f.scene->dancers[0].textures[0], sheet);
    EXPECT_EQ(f.setup->sfx, sfx);
    EXPECT_EQ(tarn_gfx_texture(f.gfx, sheet)->palettes[0], 0);
    EXPECT_EQ(f.setup->round, 0);  // the pick of the last full load stays
    // A costume change forces a full load, which reads the archives again.
    f.battle->ladder.mirror[1] = 1;
    EXPECT_EQ(tarn_setup_reset_round(f.setup.get(), f.battle.get()), 1);
    EXPECT_GT(tarn_assets_reads(f.assets), reads);
    EXPECT_EQ(f.setup->costume_b[1], 1);
    EXPECT_EQ(f.setup->round, 1);
}

TEST(RoundSetup, FileListOfTheRound) {
    fixture f;
    f.battle->stage = 0;
    char names[12][TARN_SETUP_FILE];
    int32_t ids[2] = {-1, -1};
    char sheets[2][TARN_SETUP_FILE];
    ASSERT_EQ(tarn_setup_round_files(f.setup.get(), f.battle.get(), names, 12, ids, sheets), 7);
    const char *want[] = {"STAGEE/ST_ABCD.DFS", "DANCER/SHEET0.DFS", "DANCER/BODY0.DFS", "DANCER/SHEET1.DFS",
                          "DANCER/BODY1.DFS",   "DFS1/G_COMM_E.DFS", "DFS1/DEZORE_E.DFS"};
    for (int i = 0; i < 7; i++) EXPECT_STREQ(names[i], want[i]) << i;
    EXPECT_EQ(ids[0], 0);
    EXPECT_EQ(ids[1], 1);
    EXPECT_STREQ(sheets[1], "DANCER/SHEET1.DFS");
    ASSERT_NE(tarn_setup_load_announcer(f.setup.get()), nullptr);
    EXPECT_EQ(tarn_setup_round_files(f.setup.get(), f.battle.get(), names, 12, ids, sheets), 6);
    // A stage index past the stage count lists stage 0; the maximum is kept.
    f.battle->stage = 15;
    EXPECT_EQ(tarn_setup_round_files(f.setup.get(), f.battle.get(), names, 3, ids, sheets), 3);
    EXPECT_STREQ(names[0], "STAGEE/ST_ABCD.DFS");
}

TEST(RoundSetup, TextureCachesHoldFourAndRefuseLongNames) {
    fixture f;
    ASSERT_EQ(f.load(0), 1);
    tarn_setup *s = f.setup.get();
    tarn_texture_id composed[4];
    for (int i = 0; i < 4; i++) {
        composed[i] = tarn_setup_composed_texture(s, 0, i + 1);
        ASSERT_NE(composed[i], 0) << i;
        // A's indices under B's palette.
        EXPECT_EQ(tarn_gfx_texture(f.gfx, composed[i])->palettes[0], uint16_t(0x100 * (i + 2))) << i;
    }
    EXPECT_EQ(tarn_setup_composed_texture(s, 5, 0), 0);
    for (int i = 0; i < 4; i++) EXPECT_EQ(tarn_setup_composed_texture(s, 0, i + 1), composed[i]) << i;
    EXPECT_EQ(tarn_setup_composed_texture(s, 0, STAGE_IMAGES), 0);  // outside the list

    // Names: 47 characters are looked up, 48 refused before the archive is touched.
    const std::string dir = "DANCER/" + std::string(28, 'X');
    const std::string n47 = dir + "/SHEET47.DFS", n48 = dir + "/SHEET048.DFS";
    ASSERT_EQ(n47.size(), 47u);
    ASSERT_EQ(n48.size(), 48u);
    const tw::bytes sheet = tw::dfs({small_tim(9), small_tim(10), small_tim(11), small_tim(12), small_tim(13)});
    ASSERT_TRUE(tt::write_file(f.tree / n47, sheet));
    ASSERT_TRUE(tt::write_file(f.tree / n48, sheet));
    const uint32_t reads = tarn_assets_reads(f.assets);
    EXPECT_EQ(tarn_setup_archive_texture(s, n48.c_str(), 0), 0);
    EXPECT_EQ(tarn_assets_reads(f.assets), reads);
    tarn_texture_id named[4];
    for (int i = 0; i < 4; i++) {
        named[i] = tarn_setup_archive_texture(s, n47.c_str(), i);
        ASSERT_NE(named[i], 0) << i;
    }
    EXPECT_EQ(tarn_setup_archive_texture(s, n47.c_str(), 4), 0);
    for (int i = 0; i < 4; i++) EXPECT_EQ(tarn_setup_archive_texture(s, n47.c_str(), i), named[i]) << i;
}

// Palette blocks whose sizes overflow 32 bits: a width x rows block that would need gigabytes, in
// an entry of a few hundred bytes.
TEST(RoundSetup, PaletteBlocksAreCheckedIn64Bits) {
    auto block = [](uint16_t width, uint16_t rows, size_t size) {
        tw::bytes b(size, 0);
        b[0] = 0x10;
        b[4] = 0x08;
        b[16] = uint8_t(width), b[17] = uint8_t(width >> 8);
        b[18] = uint8_t(rows), b[19] = uint8_t(rows >> 8);
        for (size_t i = 20; i < size; i++) b[i] = uint8_t(i);
        return b;
    };
    fixture f;
    std::vector<tw::bytes> stage;
    stage.push_back(small_tim(0x100));
    stage.push_back(small_tim(0x200));
    stage.push_back(tw::stage_mesh(10));
    EXPECT_TRUE(tt::write_file(f.tree / "STAGEE/ST_ABCD.DFS", tw::dfs(stage)));
    ASSERT_EQ(f.load(0), 1);
    tarn_setup *s = f.setup.get();
    ASSERT_EQ(s->stage.image_count, 2);
    uint16_t row[16];
    EXPECT_EQ(tarn_setup_stage_clut_row(s, 1, 0, row), 1);
    EXPECT_EQ(row[0], 0x200);
    EXPECT_EQ(tarn_setup_stage_clut_row(s, 1, 1, row), 0);  // one row

    // 2 x 65534 x 32769 + 52 is 48 past 2^32; 2 x 65535 x 32769 + 20 is 131554 past it.
    struct crafted {
        uint16_t width, rows;
        int row;
        size_t size;
    };
    for (const crafted &c : {crafted{32769, 65535, 65534, 64}, crafted{65535, 32769, -1, 131560}}) {
        SCOPED_TRACE(c.width);
        const tw::bytes bad = block(c.width, c.rows, c.size);
        EXPECT_TRUE(tt::write_file(f.tree / "STAGEE/ST_ABCD.DFS",
                                   tw::dfs({small_tim(0x100), bad, tw::stage_mesh(10)})));
        ASSERT_EQ(f.load(0), 1);
        ASSERT_EQ(s->stage.image_count, 2);
        if (c.row >= 0) {
            EXPECT_EQ(tarn_setup_stage_clut_row(s, 1, c.row, row), 0);
        }
        EXPECT_EQ(tarn_setup_composed_texture(s, 0, 1), 0);
    }
    // A block wider than 256 colours gives each palette its first 256.
    const tw::bytes wide = block(300, 2, 20 + 2 * 300 * 2);
    EXPECT_TRUE(tt::write_file(f.tree / "STAGEE/ST_ABCD.DFS", tw::dfs({small_tim(0x100), wide, tw::stage_mesh(10)})));
    ASSERT_EQ(f.load(0), 1);
    const tarn_texture_id id = tarn_setup_composed_texture(s, 0, 1);
    ASSERT_NE(id, 0);
    const tarn_texture *t = tarn_gfx_texture(f.gfx, id);
    ASSERT_EQ(t->palette_count, 2u);
    const tw::bytes &w = wide;
    auto colour = [&](size_t at) { return uint16_t(w[at] | w[at + 1] << 8); };
    EXPECT_EQ(t->palettes[255], colour(20 + 2 * 255));
    EXPECT_EQ(t->palettes[256], colour(20 + 2 * 300));
    EXPECT_EQ(tarn_setup_stage_clut_row(s, 1, 1, row), 1);
    EXPECT_EQ(row[3], colour(20 + 2 * 300 + 6));
}

TEST(RoundSetup, MarkerPositionsAreClampedToSixteenBits) {
    fixture f;
    f.content->stages[0].markers[1] = 0x7fffffff;  // a mod's scale
    f.commit();
    ASSERT_EQ(f.load(0), 1);
    EXPECT_EQ(f.battle->markers[0][0], -32768);
    EXPECT_EQ(f.battle->markers[1][0], 32767);
    EXPECT_EQ(f.battle->markers[1][1], 32767);
    // 300 x 0x7fffffff / 4096 in 64 bits, then clamped.
    EXPECT_EQ(f.battle->markers[1][2], -32768);
}

// ---- the whole road: the synthetic disc imported into a pack, content from it, a GLB dancer ----

// A battle record as the staging reads it: dancers 0 and 1 on the stage.
std::unique_ptr<tarn_battle> two_dancers(int stage) {
    auto battle = std::make_unique<tarn_battle>();
    battle->ladder.dancers[0] = 0;
    battle->ladder.dancers[1] = 1;
    battle->stage = stage;
    return battle;
}

struct road {
    tt::temp_dir scripts, images, packs, content, models;
    tarn_assets *assets = nullptr;
    road() {
        EXPECT_TRUE(tw::synth_write_engine_scripts(scripts.path));
        tarn_content_set_engine_scripts(scripts.path.c_str());
        setenv("TARN_MODS", (scripts / "no_mods").c_str(), 1);
        setenv("TARN_PACKS_DIR", packs.path.c_str(), 1);
        std::vector<tw::iso_file> files = tw::synth_tree();
        EXPECT_TRUE(tt::write_file(images / "game.bin", tw::iso_raw(files)));
        EXPECT_TRUE(tt::write_file(images / "game.cue", tw::cue_sheet("game.bin")));
        char pack[1100] = "", error[512] = "";
        EXPECT_EQ(tarn_disc_import((images / "game.cue").c_str(), nullptr, pack, sizeof pack, error, sizeof error), 0)
            << error;
        assets = tarn_assets_open_pack_file(pack);
        EXPECT_NE(assets, nullptr);
        tarn_region_set(TARN_REGION_PAL);
        EXPECT_EQ(tarn_content_ensure(assets, scripts.path.c_str(), content.path.c_str()), 1);
        EXPECT_TRUE(tt::write_file(models / "dancer.glb", tw::glb_dancer()));
    }
    ~road() {
        tarn_assets_close(assets);
        unsetenv("TARN_MODS");
        unsetenv("TARN_PACKS_DIR");
    }
};

TEST(RoundSetup, RoundFromTheImportedPackWithAGlbDancer) {
    road r;
    ASSERT_NE(r.assets, nullptr);
    // Dancer 1 wears a glTF body.
    snprintf(tarn_content_get()->characters[1].model_path, 256, "%s", (r.models / "dancer.glb").c_str());
    tarn_gfx *gfx = tarn_gfx_create(512, 240);
    auto scene = std::make_unique<tarn_scene>();
    tarn_scene_init(scene.get());
    auto setup = std::make_unique<tarn_setup>();
    auto battle = two_dancers(1);
    tarn_setup_init(setup.get(), r.assets, gfx, scene.get());
    char names[12][TARN_SETUP_FILE];
    EXPECT_EQ(tarn_setup_round_files(setup.get(), battle.get(), names, 12, nullptr, nullptr), 7);

    EXPECT_EQ(tarn_setup_load_round(setup.get(), battle.get()), 1) << setup->banner;
    EXPECT_STREQ(setup->banner, "");
    EXPECT_EQ(setup->stage_loaded, 1);
    EXPECT_GE(setup->stage.image_count, 3);
    for (int i = 0; i < setup->stage.image_count; i++) EXPECT_NE(setup->stage.textures[i], 0) << i;
    EXPECT_NE(setup->stage.floor, nullptr);
    EXPECT_EQ(scene->dancer_lights_on, tw::tree_stage_has_lights(1) ? 1 : 0);
    EXPECT_EQ(scene->dancer_count, 2);
    const tarn_actor &disc = scene->dancers[0], &gltf = scene->dancers[1];
    EXPECT_STREQ(disc.code, tw::tree_dancer_code(0));
    EXPECT_GT(disc.mesh.node_count, 1);
    EXPECT_GT(disc.clips.clip_count, 0);
    EXPECT_EQ(disc.mesh.gltf, 0);
    EXPECT_EQ(gltf.mesh.gltf, 1);
    EXPECT_STREQ(setup->model_names[1], "dancer.glb");
    EXPECT_NE(setup->sfx, nullptr);
    EXPECT_NE(setup->stage_bank, nullptr);
    EXPECT_EQ(setup->sfx->active_bank, setup->stage_bank);
    EXPECT_EQ(tarn_setup_round_files(setup.get(), battle.get(), names, 12, nullptr, nullptr), 6);

    const uint32_t reads = tarn_assets_reads(r.assets);
    EXPECT_EQ(tarn_setup_reset_round(setup.get(), battle.get()), 1);
    EXPECT_EQ(tarn_assets_reads(r.assets), reads);
    EXPECT_GT(scene->dancers[0].mesh.node_count, 1);

    tarn_setup_free(setup.get());
    EXPECT_EQ(scene->stage, nullptr);
    EXPECT_EQ(scene->dancer_count, 0);
    tarn_scene_free(scene.get());
    tarn_gfx_destroy(gfx);
    tarn_content_get()->characters[1].model_path[0] = 0;
}

struct shot {
    int32_t w, h;
    bool enhanced;
    uint64_t hash;
};

// Recorded from the PNGs the test writes into the build directory, after looking at them; they are
// the pictures the stage and dancer loads of the earlier, simpler staging gave for the same scene.
const shot shots[] = {
    {512, 240, false, 0x8567a775fba65b15},
    {1280, 720, true, 0x18e7622c86264631},
};

// The staged round drawn: the stage with its TIMs, floor and lights and both disc dancers with the
// sheets the staging uploaded, each posed on its last clip (the synthetic clip sets are shorter
// than the WAIT slot) at its own size, under the stage's first camera path; in the console's look
// and in the enhanced projection, the same at 1 and 16 raster threads.
TEST(RoundSetup, StagedRoundPictures) {
    road r;
    ASSERT_NE(r.assets, nullptr);
    for (const shot &s : shots) {
        SCOPED_TRACE(testing::Message() << s.w << " x " << s.h);
        tarn_gfx *gfx = tarn_gfx_create(s.w, s.h);
        tarn_gfx_set_view(gfx, 512, 240);
        auto scene = std::make_unique<tarn_scene>();
        tarn_scene_init(scene.get());
        if (s.enhanced) {
            tarn_projection_destroy(&scene->projection);
            scene->projection = tarn_projection_enhanced();
            scene->original = 0;
            scene->camera.original = 0;
        }
        auto setup = std::make_unique<tarn_setup>();
        auto battle = two_dancers(1);
        tarn_setup_init(setup.get(), r.assets, gfx, scene.get());
        EXPECT_EQ(tarn_setup_load_round(setup.get(), battle.get()), 1) << setup->banner;
        for (int a = 0; a < 2; a++) {
            tarn_actor *d = &scene->dancers[a];
            ASSERT_GT(d->clips.clip_count, 0);
            d->scale = 4096;
            tarn_actor_apply_pose(d, d->clips.clip_count - 1, 0, 1, 4096, 0.0f);
            scene->dancer_pos[a][0] = a ? 180.0f : -180.0f;
            scene->dancer_pos[a][1] = 0.0f;  // on the floor
            scene->dancer_yaw[a] = 315.0f;  // turned so both bodies show faces
        }
        tarn_camera_params cam{};
        ASSERT_TRUE(tarn_cam_sample(&setup->stage.cams, 0, 0.0f, cam.eye, cam.target, &cam.roll));
        ASSERT_TRUE(tarn_camera_build(&scene->view, &scene->camera, &cam));
        uint64_t hashes[2] = {};
        for (int pass = 0; pass < 2; pass++) {
            setenv("TARN_RASTER_THREADS", pass ? "16" : "1", 1);
            tarn_gfx_begin(gfx, 0x102030);
            tarn_scene_render(scene.get(), gfx);
            tarn_gfx_end(gfx);
            const uint32_t *px = tarn_gfx_pixels(gfx);
            const int32_t pw = tarn_gfx_pixel_width(gfx), ph = tarn_gfx_pixel_height(gfx);
            hashes[pass] = tarn_fnv64(TARN_FNV64_BASIS, px, size_t(pw) * size_t(ph) * 4);
            if (pass == 0) {
                const std::string name = "round_setup_" + std::to_string(s.w) + "x" + std::to_string(s.h) + ".png";
                EXPECT_EQ(write_png((std::string(tt::build_dir()) + "/" + name).c_str(), px, pw, ph), 1);
            }
        }
        unsetenv("TARN_RASTER_THREADS");
        EXPECT_EQ(hashes[0], hashes[1]);
        EXPECT_EQ(hashes[0], s.hash) << std::hex << "0x" << hashes[0];
        tarn_setup_free(setup.get());
        tarn_scene_free(scene.get());
        tarn_gfx_destroy(gfx);
    }
}

}  // namespace
