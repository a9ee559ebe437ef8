// The content extraction over the game-shaped synthetic tree: the file set, golden stage, dancer
// and small files, the content loader taking the result without a data problem, the stops (one
// stop message and nothing written after it), and the failure paths of the language step.
// TARN_RECORD_GOLDEN=1 writes the golden files instead of comparing (read them through once).
#include "extract/content.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "extract/dancer_file.h"
#include "extract/fe_file.h"
#include "extract/stage_file.h"
#include "extract/ui.h"
#include "script/bdat.h"
#include "util/dirs.h"
#include "format/assets.h"
#include "game/edition.h"
#include "script/content.h"
#include "script/menus.h"
#include "script/content_fixture.h"
#include "support/test_support.h"
#include "util/core.h"
#include "game/exe.h"
#include "writers/clip_set.h"
#include "writers/console_formats.h"
#include "writers/psx_exe.h"
#include "writers/synth_dancer.h"
#include "writers/synth_routines.h"
#include "writers/synth_game.h"
#include "writers/synth_game_tree.h"

namespace fs = std::filesystem;

namespace {

std::set<std::string> files_under(const std::string &dir) {
    std::set<std::string> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, ec); it != fs::recursive_directory_iterator(); ++it)
        if (it->is_regular_file()) out.insert(fs::relative(it->path(), dir).string());
    return out;
}

int count_logged(const std::string &needle) {
    char line[TARN_LOG_LINE_BYTES + 8];
    int n = 0;
    uint32_t total = tarn_log_count();
    for (uint32_t i = total > TARN_LOG_RING_LINES ? total - TARN_LOG_RING_LINES : 0; i < total; i++)
        if (tarn_log_get(i, line, sizeof line, nullptr) && std::string(line).find(needle) != std::string::npos) n++;
    return n;
}

// A synthetic disc tree, its asset lookup, and an engine scripts folder with the descriptor fixture.
struct disc {
    content_state kept;
    tt::temp_dir root;
    std::string tree = root / "tree", content = root / "content", engine = root / "engine";
    tarn_assets *assets = nullptr;

    explicit disc(const tw::tree_spec &spec = tw::tree_default(), bool write_exe = true) {
        setenv("TARN_MODS", (root / "no_mods").c_str(), 1);
        EXPECT_TRUE(tw::synth_tree_write(tree, spec));
        if (!write_exe) fs::remove(tree + "/" + tw::synth_boot);
        EXPECT_TRUE(tw::synth_write_engine_scripts(engine));
        tarn_content_set_engine_scripts(engine.c_str());
        tarn_menu_files_reset();
        tarn_region_set(TARN_REGION_PAL);
        assets = tarn_assets_open(tree.c_str());
    }
    ~disc() { tarn_assets_close(assets); }
    disc(const disc &) = delete;
    disc &operator=(const disc &) = delete;
};

void golden(const std::string &name, const std::string &text) {
    std::string path = std::string(tt::data_dir()) + "/extract/" + name;
    const char *record = getenv("TARN_RECORD_GOLDEN");
    if (record && *record == '1') {
        ASSERT_TRUE(tt::write_file(path, text));
        return;
    }
    bool ok = false;
    std::string want = tt::read_text(path, &ok);
    ASSERT_TRUE(ok) << path;
    EXPECT_EQ(text, want) << name;
}

TEST(ContentExtract, FileSetGoldensAndTheLoader) {
    disc d;
    ASSERT_NE(d.assets, nullptr);
    uint32_t stops = uint32_t(count_logged("the extraction stopped"));
    tarn_region_set_stage(4);
    tarn_region_set_slot(6);
    ASSERT_EQ(tarn_content_extract_shared(d.assets, d.content.c_str()), 1);
    EXPECT_EQ(uint32_t(count_logged("the extraction stopped")), stops);
    EXPECT_EQ(tarn_region_stage(), 4);  // the mapping's stage and slot as they were
    EXPECT_EQ(tarn_region_slot(), 6);

    std::set<std::string> want = {"version.bdat", "edition.bdat", "music.bdat",        "moves.bdat",
                                  "rules.bdat",   "stages/stages.bdat", "dancers/dancers.bdat"};
    for (int s = 0; s < tw::tree_stages; s++) {
        std::string code = tw::tree_stage_code(s);
        std::transform(code.begin(), code.end(), code.begin(), ::tolower);
        want.insert("stages/" + code + ".bdat");
    }
    for (int i = 0; i < tw::tree_dancers; i++) {
        std::string code = tw::tree_dancer_code(i);
        std::transform(code.begin(), code.end(), code.begin(), ::tolower);
        want.insert("dancers/" + code + ".bdat");
    }
    EXPECT_EQ(files_under(d.content), want);

    for (const char *name : {"stages/toza.bdat", "stages/quib.bdat", "dancers/yust.bdat", "dancers/brup.bdat",
                             "music.bdat", "moves.bdat", "version.bdat", "edition.bdat", "stages/stages.bdat",
                             "dancers/dancers.bdat"}) {
        std::string file = name;
        std::replace(file.begin(), file.end(), '/', '_');
        golden(file, tt::read_text(d.content + "/" + name));
    }

    // The loader takes every file: twelve stages with floors, fourteen dancers with rigs.
    tarn_content_set_engine_scripts(d.engine.c_str());
    setenv("TARN_SCRIPTS", d.content.c_str(), 1);
    int problems = count_logged("DATA PROBLEM");
    ASSERT_EQ(tarn_content_ensure(d.assets, d.engine.c_str(), d.content.c_str()), 1);
    EXPECT_EQ(count_logged("DATA PROBLEM"), problems);
    ASSERT_EQ(tarn_content_stage_count(), 12);
    for (int s = 0; s < tw::tree_stages; s++) {
        const tarn_stage_def *st = tarn_content_stage(s);
        ASSERT_NE(st, nullptr) << s;
        EXPECT_STREQ(st->code, tw::tree_stage_code(s));
        EXPECT_EQ(st->floor.present, 1) << s;
        EXPECT_EQ(st->lights.present, tw::tree_stage_has_lights(s) ? 1 : 0) << s;
        EXPECT_EQ(st->master, tw::tree_master_volume(s));
        EXPECT_EQ(st->alt_volume, s == 3 ? 0xb0 : s == 10 ? 0xc8 : 0x90) << s;
        EXPECT_EQ(st->music[1], s | 0x10);
    }
    for (int i = 0; i < tw::tree_dancers; i++) {
        const tarn_character_def *c = tarn_content_character_id(i);
        ASSERT_NE(c, nullptr) << i;
        EXPECT_STREQ(c->code, tw::tree_dancer_code(i));
        EXPECT_EQ(c->scale, tw::tree_dancer_scale(i));
        EXPECT_GT(c->rig_count, 0) << i;
        EXPECT_EQ(c->has_node_map, 1);
        EXPECT_EQ(c->announce[0], int16_t(tw::tree_announce(i) & 0xffff));
    }
    // TOZA's descriptors reach the content as overlay bytes.
    const tarn_stage_def *toza = tarn_content_stage(1);
    ASSERT_NE(toza, nullptr);
    EXPECT_GT(toza->disc_run_count, 0);
}

// Each stop logs one stop message and writes nothing after it: no version.bdat, and only the
// files before the failing step.
TEST(ContentExtract, StopsWriteNothingAfterTheirMessage) {
    struct stop_case {
        const char *what;
        int stage = -1, dancer = -1;  // whose path is bent
        const char *path;
        bool exe = true;
    };
    const stop_case cases[] = {
        {"a stage name without ST_", 5, -1, "STAGEE\\XX_YUST.DFS"},
        {"a stage code of 8 characters", 3, -1, "STAGEE\\ST_ABCDEFGH.DFS"},
        {"a stage code that leaves the folder", 2, -1, "STAGEE\\ST_A/../../B.DFS"},
        {"a quote in a stage path", 11, -1, "STAG\"E\\ST_SOR.DFS"},
        {"a short P_ path", -1, 7, "PLAYER1E\\P_A.DFS"},
        {"an empty dancer code", -1, 4, "PLAYER1E\\P__A1.DFS"},
        {"a control byte in a dancer path", -1, 9, "PLAYER\x01\\P_CHUVA1.DFS"},
        {"no executable", -1, -1, nullptr, false},
    };
    for (const stop_case &k : cases) {
        SCOPED_TRACE(k.what);
        tw::tree_spec spec = tw::tree_default();
        if (k.stage >= 0) spec.stage_paths[k.stage] = k.path;
        if (k.dancer >= 0) spec.dancer_paths[k.dancer][0] = k.path;
        disc d(spec, k.exe);
        int stops = count_logged("the extraction stopped");
        EXPECT_EQ(tarn_content_extract(d.assets, d.content.c_str()), 0);
        EXPECT_EQ(count_logged("the extraction stopped"), stops + 1);
        std::set<std::string> files = files_under(d.content), want;
        if (k.dancer >= 0) {
            for (int s = 0; s < tw::tree_stages; s++) {
                std::string code = tw::tree_stage_code(s);
                std::transform(code.begin(), code.end(), code.begin(), ::tolower);
                want.insert("stages/" + code + ".bdat");
            }
            for (int i = 0; i < k.dancer; i++) {
                std::string code = tw::tree_dancer_code(i);
                std::transform(code.begin(), code.end(), code.begin(), ::tolower);
                want.insert("dancers/" + code + ".bdat");
            }
        }
        EXPECT_EQ(files, want);
    }
    // A null directory touches nothing and logs nothing.
    disc d;
    int stops = count_logged("the extraction stopped");
    EXPECT_EQ(tarn_content_extract(d.assets, nullptr), 0);
    EXPECT_EQ(count_logged("the extraction stopped"), stops);
}

// Without the rule tables the extraction still succeeds, without names, rule sections or
// rules.bdat; song lengths are cut at 65535, charts at 64 codes, and without the code that picks
// it every stage's alternate volume is 0xe1.
TEST(ContentExtract, NoRulesSongLengthsChartsAndVolumes) {
    tw::tree_spec spec = tw::tree_default();
    spec.rules = false;
    spec.song_seconds[3] = 0x10000;
    spec.song_seconds[4] = 0x80000005u;
    spec.song_seconds[5] = 0xffff;
    spec.chart_codes[0] = 70;
    spec.alt_volume_code = false;
    disc d(spec);
    ASSERT_EQ(tarn_content_extract_shared(d.assets, d.content.c_str()), 1);
    EXPECT_TRUE(logged("the EXE's rule tables cannot be read (the content has no rules)"));
    EXPECT_FALSE(tt::file_exists(d.content + "/rules.bdat"));
    std::string dancer = tt::read_text(d.content + "/dancers/toza.bdat");
    EXPECT_EQ(dancer.find("name ="), std::string::npos);
    EXPECT_EQ(dancer.find("[rules]"), std::string::npos);
    EXPECT_NE(dancer.find("[rig:"), std::string::npos);
    std::string music = tt::read_text(d.content + "/music.bdat");
    EXPECT_NE(music.find("\n3 0 3 65535\n4 0 4 65535\n5 0 5 65535\n6 0 6 118\n"), std::string::npos);
    EXPECT_NE(music.find("\n39 4 7 217\n"), std::string::npos);
    std::string quib = tt::read_text(d.content + "/stages/quib.bdat");
    size_t codes = quib.find("codes =");
    ASSERT_NE(codes, std::string::npos);
    std::string line = quib.substr(codes, quib.find('\n', codes) - codes);
    EXPECT_EQ(std::count(line.begin(), line.end(), 'x'), 64);
    for (int s = 0; s < tw::tree_stages; s++) {
        std::string code = tw::tree_stage_code(s);
        std::transform(code.begin(), code.end(), code.begin(), ::tolower);
        EXPECT_NE(tt::read_text(d.content + "/stages/" + code + ".bdat").find("alt_volume = 0xe1 "), std::string::npos);
    }
}

// The Japanese disc has 32 songs; the table is read at the edition's own address.
TEST(ContentExtract, SongTableOfTheEdition) {
    content_state kept;
    for (tarn_region r : {TARN_REGION_PAL, TARN_REGION_JA}) {
        tarn_region_set(r);
        tw::psx_exe exe;
        for (uint32_t i = 0; i < 40; i++) exe.poke32(tarn_ra(0x80059c40) + 4 * i, 0x20 + i);
        tarn_exe view{};
        ASSERT_EQ(tarn_exe_from_bytes(&view, exe.image.data(), exe.image.size()), 1);
        tarn_xa_song songs[64];
        int n = tarn_content_read_songs(&view, songs, 64);
        EXPECT_EQ(n, r == TARN_REGION_JA ? 32 : 40);
        EXPECT_EQ(songs[n - 1].file, (n - 1) / 8);
        EXPECT_EQ(songs[n - 1].channel, (n - 1) % 8);
        EXPECT_EQ(songs[n - 1].seconds, 0x20 + n - 1);
        EXPECT_EQ(tarn_content_read_songs(&view, songs, 3), 3);
        tw::psx_exe small(0x100);
        ASSERT_EQ(tarn_exe_from_bytes(&view, small.image.data(), small.image.size()), 1);
        EXPECT_EQ(tarn_content_read_songs(&view, songs, 64), -1);
    }
}

// Which overlay body bytes a descriptor reads (the body starts at 0x801e182c).
TEST(ContentExtract, DiscDescriptorMarks) {
    struct mark_case {
        const char *text;
        std::vector<size_t> marked;
    };
    auto span = [](size_t from, size_t n) {
        std::vector<size_t> v;
        for (size_t i = 0; i < n; i++) v.push_back(from + i);
        return v;
    };
    const mark_case cases[] = {
        {"@u16(0x801e1900,3)", span(0xd4, 6)},
        {"@imm(0x801e182c,wide)", span(0, 8)},
        {"@imm(0x801e182c, wide)", span(0, 4)},  // a blank before wide: an ordinary argument
        {"@u16(0x801e1830, wide,3)", span(4, 2)},  // ... which takes place 1, not valid: one element
        {"@u8(0x801e1830,2,stride=4)", {4, 8}},
        {"@u32(0x801e1834,2,stride=@u8(0x801e1840))", {8, 9, 10, 11, 12, 13, 14, 15, 0x14}},  // no stride
        {"@node(0x801e1840)", span(0x14, 4)},
        {"@shamt(0x801e1840,wide)", span(0x14, 4)},
        {"@s8(0x801e1840,3)", span(0x14, 3)},
        {"@u16(0x801e1800,2)", {}},                  // below the body
        {"@u32(0x801e1928)", span(252, 4)},          // the body's last word
        {"@u32(0x801e192a)", {}},                   // runs past the end of the 256-byte body
        {"@seq(@u8(0x801e1840),@u16(0x801e1850,2))", {0x14, 0x24, 0x25, 0x26, 0x27}},
        {"@u8(0x801e1840,0)", {0x14}},
        {"@u8(0x801e1840,x)", {0x14}},               // a word: skipped, the count stays 1
        {"@u8(1e1840)", {}},                         // not a whole number
        {"@toolongname(0x801e1840)", {}},
        {"@u8(0x801e1840", {}},
        {"u8(0x801e1840)", {}},
    };
    for (const mark_case &k : cases) {
        std::vector<uint8_t> marks(256, 0);
        tarn_stage_mark_descriptor(marks.data(), marks.size(), k.text);
        std::vector<size_t> got;
        for (size_t i = 0; i < marks.size(); i++)
            if (marks[i]) got.push_back(i);
        EXPECT_EQ(got, k.marked) << k.text;
    }
}

// Marked bytes become rows of at most 64 bytes, at most 32 rows and 512 bytes in all (the rest is
// logged); with nothing marked there is no section; the loader takes what is written.
TEST(ContentExtract, DiscByteRuns) {
    struct run_case {
        const char *descriptor;
        std::vector<std::pair<int, int>> rows;  // offset, bytes
        bool cut;
    };
    std::vector<std::pair<int, int>> forty, six_hundred;
    for (int i = 0; i < 32; i++) forty.push_back({0x1d4 + 2 * i, 1});
    for (int i = 0; i < 8; i++) six_hundred.push_back({0x1d4 + 64 * i, 64});
    const run_case cases[] = {
        {"@u8(0x801e1a00,100)", {{0x1d4, 64}, {0x214, 36}}, false},
        {"@u8(0x801e1a00,40,stride=2)", forty, true},
        {"@u8(0x801e1a00,600)", six_hundred, true},
        {"@u8(0x801e1800,4)", {}, false},
    };
    for (const run_case &k : cases) {
        SCOPED_TRACE(k.descriptor);
        disc d;
        ASSERT_TRUE(tt::write_file(d.engine + "/data/stages/toza.bdat", std::string("[disc]\nv = ") + k.descriptor + "\n"));
        tarn_exe view{};
        ASSERT_EQ(tarn_exe_open(&view, d.assets), 1);
        ASSERT_TRUE(tarn_make_dirs((d.content + "/stages").c_str()));
        int cuts = count_logged("disc descriptors read are left out");
        ASSERT_EQ(tarn_stage_file_write(d.assets, &view, d.content.c_str(), 1, "TOZA", "STAGEE/ST_TOZA.DFS"), 1);
        EXPECT_EQ(count_logged("disc descriptors read are left out"), cuts + (k.cut ? 1 : 0));
        char err[300] = "";
        tarn_bdat *f = bdat_load((d.content + "/stages/toza.bdat").c_str(), err, sizeof err);
        ASSERT_NE(f, nullptr) << err;
        int s = bdat_section(f, "disc_bytes");
        ASSERT_EQ(s >= 0, !k.rows.empty());
        std::vector<std::pair<int, int>> rows;
        for (int r = 0; s >= 0 && r < bdat_rows(f, s); r++) {
            int64_t offset = 0;
            char hex[200];
            bdat_row_value(f, s, r, 0, &offset, nullptr, 0);
            bdat_row_text(f, s, r, 1, hex, sizeof hex);
            rows.push_back({int(offset), int(strlen(hex) / 2)});
        }
        bdat_free(f);
        EXPECT_EQ(rows, k.rows);
        // The stage reader takes the rows.
        static tarn_stage_layers layers;
        static tarn_stage_def stage;
        static tarn_chart_def chart, alt;
        ASSERT_EQ(tarn_stage_layers_open(&layers, (d.content + "/stages/toza.bdat").c_str(), "TOZA", nullptr), 1);
        EXPECT_EQ(tarn_stage_parse(&layers, &stage, &chart, &alt, 1, 1, 0, 50.0), 1) << layers.error;
        EXPECT_EQ(stage.disc_run_count, int(k.rows.size()));
        tarn_stage_layers_close(&layers);
    }
}

// A front-end record of small regular values, with the options.
void fill_tables(tarn_fe_tables *t) {
    memset(t, 0, sizeof *t);
    t->loaded = 1;
    for (int k = 0; k < 4; k++) {
        t->font_cells[k] = uint8_t(8 + k);
        t->face_u[k] = int16_t(16 * k);
        t->face_v[k] = int16_t(200 + k);
        t->face_row[k] = int16_t(k - 1);
        for (int g = 0; g < 160; g++)
            for (int i = 0; i < 3; i++) t->font_glyphs[k][g][i] = uint8_t((k * 37 + g * 3 + i) % 251);
    }
    for (int g = 0; g < 96; g++)
        for (int i = 0; i < 4; i++) t->credit_glyphs[g][i] = uint8_t(g + i);
    for (int e = 0; e < 45; e++) t->credit_emblems[e][0] = int8_t(e - 20), t->credit_emblems[e][1] = int8_t(3 - e);
    for (int m = 0; m < TARN_FE_MOVES; m++) {
        snprintf(t->move_names[m], 32, "MOVE %02d", m);
        t->moves[m] = uint8_t(m);
        t->beats[m] = uint8_t(m % 5);
    }
    snprintf(t->move_names[1], 32, "%s", "A NAME OF THIRTY-ONE CHARACTERS");
    for (int i = 0; i < 8; i++) t->presets[i] = uint8_t(i * 3);
    for (int i = 0; i < 12; i++) snprintf(t->view_labels[i], 32, "LABEL %d", i);
    t->x_label = 10, t->x_display = 20, t->x_cross = -30, t->x_onoff = 40, t->x_onoff_free = 50;
    for (int i = 0; i < 10; i++) t->camera[i] = int16_t(100 + 7 * i);
    t->options = 1;
    t->prim_count = 3;
    for (int i = 0; i < 3; i++)
        t->prims[i] = {int16_t(10 * i), int16_t(20 + i), 16, 8, uint16_t(i), 2, uint16_t(16 + i), 10, 255, 0, uint8_t(0x80 | i)};
    t->text_count = 2;
    t->texts[0] = {12, 34, "ON", 1, 2};
    t->texts[1] = {56, 78, "OFF", 0, 3};
    t->page0[0] = {0, 2, 0, 1};
    t->page0[3] = {2, 1, 1, 1};
    t->page1[13] = {1, 1, 0, 0};
    t->page2[17] = {0, 3, 0, 2};
    for (int j = 0; j < TARN_FE_TRACKS; j++) {
        t->test_counts[j] = j == 0 ? 1 : 2;
        t->test_xa[j] = uint8_t(j + 1);
        for (int k = 0; k < 2; k++) t->tests[j][k] = {int16_t(j), int16_t(k), 4, 4, 0, 0, 4, 4, 3, uint8_t(j), 3};
    }
    for (int i = 0; i < TARN_FE_SFX; i++) {
        t->sfx[i] = {100, int16_t(50 + i), "", 3, 1};
        snprintf(t->sfx[i].text, 32, "SOUND %d", i);
    }
}

// frontend.bdat: its golden text, the loader's reading of it, and texts with a quote or a control
// byte, which are written with the byte replaced, counted, and load.
TEST(ContentExtract, FrontendFile) {
    content_dirs d(12, 14);
    d.write();
    static tarn_fe_tables t;
    fill_tables(&t);
    char lang[1100];
    tarn_content_language_dir(d.content.c_str(), lang, sizeof lang);
    std::string path = std::string(lang) + "/frontend.bdat";
    int left_out = -1;
    ASSERT_EQ(tarn_fe_write(path.c_str(), &t, &left_out), 1);
    EXPECT_EQ(left_out, 0);
    std::string text = tt::read_text(path);
    golden("frontend.bdat", text);
    EXPECT_NE(text.find("\"A NAME OF THIRTY-ONE CHARACTERS\" 1 1\n"), std::string::npos);
    EXPECT_NE(text.find("\n0 0 0 4 4 0 0 4 4 3 0 3\n1 1 0 4 4 0 0 4 4 3 1 3\n"), std::string::npos);

    int problems = count_logged("DATA PROBLEM");
    ASSERT_EQ(tarn_content_ensure(nullptr, d.engine.c_str(), d.content.c_str()), 1);
    EXPECT_EQ(count_logged("DATA PROBLEM"), problems);
    const tarn_content_frontend &fe = tarn_content_get()->frontend;
    EXPECT_EQ(fe.present, 1);
    EXPECT_EQ(fe.has_options, 1);
    EXPECT_STREQ(fe.view_move_names[1], "A NAME OF THIRTY-ONE CHARACTERS");
    EXPECT_EQ(fe.view_camera[9], 163);
    EXPECT_EQ(fe.option_prim_count, 3);
    EXPECT_EQ(fe.option_test_counts[0], 1);
    EXPECT_STREQ(fe.option_sfx[36].text, "SOUND 36");

    // A quote or a control byte is replaced, so every line keeps its fields and the file loads.
    snprintf(t.view_labels[3], 32, "%s", "SAY \"HI\"");
    snprintf(t.texts[1].text, 32, "%s", "TAB\tHERE");
    snprintf(t.move_names[2], 32, "%s", "MO\"E 3");
    ASSERT_EQ(tarn_fe_write(path.c_str(), &t, &left_out), 1);
    EXPECT_EQ(left_out, 3);
    text = tt::read_text(path);
    EXPECT_NE(text.find("\"SAY 'HI'\""), std::string::npos);
    EXPECT_NE(text.find("\n56 78 \"TAB HERE\" 0 3\n"), std::string::npos);
    EXPECT_NE(text.find("\nzoom_out = \"LABEL 9\"\n"), std::string::npos);
    problems = count_logged("DATA PROBLEM");
    ASSERT_EQ(tarn_content_ensure(nullptr, d.engine.c_str(), d.content.c_str()), 1);
    EXPECT_EQ(count_logged("DATA PROBLEM"), problems);
    EXPECT_STREQ(tarn_content_get()->frontend.view_move_names[2], "MO'E 3");
    EXPECT_EQ(tarn_fe_write((std::string(tw::synth_boot) + "/x/frontend.bdat").c_str(), &t, &left_out), 0);
}

// The language step: frontend.bdat, the art font and version.bdat (a font that cannot be cut is
// logged and survived); a failed front-end extraction leaves no frontend.bdat and no version.bdat,
// so the next start extracts again; a directory that cannot be made stops.
TEST(ContentExtract, LanguageStep) {
    {
        disc d;
        int fonts = count_logged("content: the fonts cannot be extracted");
        ASSERT_EQ(tarn_content_extract(d.assets, d.content.c_str()), 1);
        EXPECT_EQ(files_under(d.content + "/language-e"),
                  (std::set<std::string>{"frontend.bdat", "fonts/font.png", "fonts/font.txt", "version.bdat"}));
        EXPECT_EQ(count_logged("content: the fonts cannot be extracted"), fonts);
        int problems = count_logged("DATA PROBLEM");
        ASSERT_EQ(tarn_content_ensure(d.assets, d.engine.c_str(), d.content.c_str()), 1);
        EXPECT_EQ(count_logged("DATA PROBLEM"), problems);
        EXPECT_EQ(tarn_content_get()->frontend.present, 1);
        EXPECT_EQ(tarn_content_get()->frontend.has_options, 1);
    }
    {
        // Without its menu art words the font is not cut: logged, and the language step goes on.
        disc plain;
        ASSERT_TRUE(tt::write_file(plain.engine + "/assets/art/intl.bdat", "# none\n"));
        tarn_menu_files_reset();
        EXPECT_EQ(tarn_content_extract_language(plain.assets, (plain.content + "/language-e").c_str()), 1);
        EXPECT_TRUE(logged("content: the fonts cannot be extracted (the menus fall back to cutting them)"));
        EXPECT_FALSE(tt::file_exists(plain.content + "/language-e/fonts/font.png"));
        EXPECT_TRUE(tt::file_exists(plain.content + "/language-e/version.bdat"));
    }
    tw::tree_spec spec = tw::tree_default();
    spec.ending_marked = false;
    disc d(spec);
    std::string lang = d.content + "/language-e";
    EXPECT_EQ(tarn_content_extract_language(d.assets, lang.c_str()), 0);
    EXPECT_TRUE(logged("content: the frontend cannot be extracted"));
    EXPECT_FALSE(tt::file_exists(lang + "/frontend.bdat"));
    EXPECT_FALSE(tt::file_exists(lang + "/version.bdat"));
    ASSERT_TRUE(tt::write_file(d.root / "plain", "x"));
    int stops = count_logged("the extraction stopped");
    EXPECT_EQ(tarn_content_extract_language(d.assets, (d.root / "plain/language-e").c_str()), 0);
    EXPECT_EQ(count_logged("the extraction stopped"), stops + 1);
}

// The front-end tables from the synthetic overlays: fonts, view, credits, every option page state
// with its switches, the test tracks and the sound test; and the failures that stop them.
TEST(ContentExtract, FrontEndFromTheOverlays) {
    static tarn_fe_tables t;
    {
        disc d;
        ASSERT_EQ(tarn_extract_ui(d.assets, &t), 1);
    }
    EXPECT_EQ(t.loaded, 1);
    EXPECT_EQ(t.options, 1);
    for (int k = 0; k < 4; k++) {
        EXPECT_EQ(t.font_cells[k], 10 + k);
        EXPECT_EQ(t.face_u[k], 64 * k);
        EXPECT_EQ(t.face_row[k], k);
    }
    EXPECT_EQ(t.font_glyphs[2][17][0], 8);
    EXPECT_EQ(t.font_glyphs[2][17][1], 14);
    EXPECT_STREQ(t.move_names[1], "A MOVE NAME OF 31 CHARACTERS OK");
    EXPECT_EQ(t.moves[40], 4);
    EXPECT_EQ(t.beats[7], 3);
    EXPECT_STREQ(t.view_labels[11], "LABEL 11");
    EXPECT_EQ(t.x_display, 70);
    EXPECT_EQ(t.x_onoff_free, 250);
    EXPECT_EQ(t.camera[9], 199);
    EXPECT_EQ(t.credit_glyphs[95][3], (95 * 5 + 3) & 0xff);
    EXPECT_EQ(t.credit_emblems[1][1], int8_t(250 + 1));

    // Page 0 state 0: one sprite (its material from the material call) and the flat quad, whose
    // colour lies in u0, v0 and u1 with material 255.
    ASSERT_EQ(t.page0[0].prims, 2);
    const tarn_fe_prim &first = t.prims[t.page0[0].first_prim];
    EXPECT_EQ(first.text_material, 5);
    EXPECT_EQ(first.material, 0);
    const tarn_fe_prim &flat = t.prims[t.page0[0].first_prim + 1];
    EXPECT_EQ(flat.material, 255);
    EXPECT_EQ(flat.u0, 0x10);
    EXPECT_EQ(flat.v0, 0x20);
    EXPECT_EQ(flat.u1, 0x30);
    EXPECT_EQ(flat.w, 40);
    EXPECT_EQ(flat.text_material, 0);
    // The second sprite of a state is semi-transparent.
    ASSERT_EQ(t.page0[1].prims, 2);
    EXPECT_EQ(t.prims[t.page0[1].first_prim + 1].text_material, 0x80 | 1);
    // Page 1 record 13 is state 5 with switch A = 1 and switch B = 0.
    EXPECT_EQ(t.prims[t.page1[13].first_prim].x, 4 * 5 + 1);
    EXPECT_EQ(t.prims[t.page1[13].first_prim].y, 40);
    EXPECT_EQ(t.prims[t.page1[5].first_prim].x, 4 * 5);
    // The test-track label is left out where it lies at the excluded y, kept where switch B moved it.
    EXPECT_EQ(t.page1[3].prims, 2);
    EXPECT_EQ(t.page1[19].prims, 3);
    EXPECT_EQ(t.page1[0].texts, 1);
    EXPECT_STREQ(t.texts[t.page1[0].first_text].text, "P1 STATE 0");
    EXPECT_EQ(t.texts[t.page1[0].first_text].x, 40);
    EXPECT_EQ(t.texts[t.page1[0].first_text].y, 108);
    EXPECT_EQ(t.page2[17].prims, 2);  // W = 1, V = 2, state 2
    EXPECT_EQ(t.prims[t.page2[17].first_prim].x, 8 + 2);
    EXPECT_EQ(t.test_counts[0], 1);
    EXPECT_EQ(t.test_counts[11], 2);
    EXPECT_EQ(t.tests[3][0].text_material, 9);
    EXPECT_EQ(t.tests[3][1].x, 220);
    EXPECT_EQ(t.test_xa[7], 5);  // the low byte
    EXPECT_STREQ(t.sfx[36].text, "SE 0-36");
    EXPECT_EQ(t.sfx[0].font, 3);
    EXPECT_EQ(t.sfx[0].x, 150);

    tw::tree_spec spec = tw::tree_default();
    spec.ending_marked = false;
    {
        disc d(spec);
        EXPECT_EQ(tarn_extract_ui(d.assets, &t), 0);
        EXPECT_EQ(t.font_cells[3], 13);  // read before the credits failed
        EXPECT_STREQ(t.view_labels[0], "LABEL 0");
    }
    spec = tw::tree_default();
    spec.bad_track = 5;
    disc d(spec);
    EXPECT_EQ(tarn_extract_ui(d.assets, &t), 0);
    EXPECT_TRUE(logged("content: test track 5: 3 label sprites"));
}

// The NTSC-U edition loads the mode overlays 88 bytes below PAL's and draws its option pages 8
// lines lower: overlays made for that base, read under an address map that moves the overlays'
// PAL addresses onto it, give PAL's tables with every option page y (primitives, texts, test
// labels, the sound test's name) 8 greater.
TEST(ContentExtract, FrontEndOfTheNtscEditionSitsEightLinesLower) {
    static tarn_fe_tables pal, ntsc;
    {
        disc d;
        ASSERT_EQ(tarn_extract_ui(d.assets, &pal), 1);
    }
    constexpr uint32_t base = 0x8009cca8, ntsc_base = 0x8009cc50, high = 0x801da000;
    tw::tree_spec spec = tw::tree_default();
    spec.overlay_shift = int32_t(ntsc_base) - int32_t(base);
    disc d(spec);
    tarn_assets_close(d.assets);
    fs::rename(d.tree + "/" + tw::synth_boot, d.tree + "/" + tarn_region_exe_name(TARN_REGION_NTSC));
    d.assets = tarn_assets_open(d.tree.c_str());
    ASSERT_NE(d.assets, nullptr);
    tarn_region_set(TARN_REGION_NTSC);

    // The executable where PAL has it; each overlay's body moved to the NTSC base, the memory
    // above it left where it is.
    static const tarn_addr_range exe[] = {{0x80010000, 0x80200000, 0x80010000}};
    static const uint32_t bodies[3][2] = {{TARN_OVL_ADVER, 0x12400}, {TARN_OVL_VIEW, 0x4000}, {TARN_OVL_ENDING, 0x2400}};
    static tarn_addr_range overlays[3][2];
    struct saved_table {
        int table;
        const tarn_addr_range *ranges;
        size_t count;
    } saved[4];
    saved[0].table = TARN_MAP_EXE;
    for (int k = 0; k < 3; k++) {
        uint32_t end = base + bodies[k][1];
        overlays[k][0] = {base, end, ntsc_base};
        overlays[k][1] = {end, high, end};
        saved[k + 1].table = TARN_MAP_OVERLAY + int(bodies[k][0]);
    }
    for (saved_table &s : saved) s.ranges = tarn_region_table(TARN_REGION_NTSC, s.table, &s.count);
    ASSERT_EQ(tarn_region_set_table(TARN_REGION_NTSC, TARN_MAP_EXE, exe, 1), 1);
    for (int k = 0; k < 3; k++)
        ASSERT_EQ(tarn_region_set_table(TARN_REGION_NTSC, TARN_MAP_OVERLAY + int(bodies[k][0]), overlays[k], 2), 1);
    int extracted = tarn_extract_ui(d.assets, &ntsc);
    for (const saved_table &s : saved) tarn_region_set_table(TARN_REGION_NTSC, s.table, s.ranges, s.count);
    tarn_region_set(TARN_REGION_PAL);
    ASSERT_EQ(extracted, 1);

    EXPECT_STREQ(ntsc.move_names[1], pal.move_names[1]);
    EXPECT_EQ(ntsc.credit_glyphs[95][3], pal.credit_glyphs[95][3]);
    ASSERT_EQ(ntsc.prim_count, pal.prim_count);
    ASSERT_EQ(ntsc.text_count, pal.text_count);
    ASSERT_GT(pal.prim_count, 0);
    auto moved = [](tarn_fe_prim p) {
        p.y = int16_t(p.y + 8);
        return p;
    };
    for (int i = 0; i < pal.prim_count; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(memcmp(&ntsc.prims[i], &pal.prims[i], sizeof pal.prims[i]) == 0, false);
        tarn_fe_prim want = moved(pal.prims[i]);
        EXPECT_EQ(memcmp(&ntsc.prims[i], &want, sizeof want), 0);
    }
    for (int i = 0; i < pal.text_count; i++) {
        EXPECT_STREQ(ntsc.texts[i].text, pal.texts[i].text);
        EXPECT_EQ(ntsc.texts[i].x, pal.texts[i].x);
        EXPECT_EQ(ntsc.texts[i].y, pal.texts[i].y + 8);
    }
    EXPECT_EQ(memcmp(ntsc.page1, pal.page1, sizeof pal.page1), 0);
    EXPECT_EQ(memcmp(ntsc.test_counts, pal.test_counts, sizeof pal.test_counts), 0);
    EXPECT_EQ(ntsc.tests[3][1].y, pal.tests[3][1].y + 8);
    EXPECT_STREQ(ntsc.sfx[36].text, "SE 0-36");
    EXPECT_EQ(ntsc.sfx[0].y, pal.sfx[0].y + 8);
}

// The rig's commands: 1, 4 and 0x10001, then the kind-1 cue values in clip and cue order, each
// once, at most 256 in all; without a clip set only the first three.
TEST(ContentExtract, RigCommandList) {
    std::vector<tw::clip_spec> specs = tw::dancer_clip_specs(12, 2);
    uint16_t v = 0x2000;
    for (tw::clip_spec &s : specs) {
        s.cues.clear();
        for (uint16_t k = 0; k < 28; k++) s.cues.push_back({1, k, v++});
        s.cues.push_back({2, 1, 0x9999});
    }
    specs[1].cues[0].value = 0x2000;
    tw::bytes clips = tw::clip_set(specs);
    int32_t out[TARN_RIG_COMMANDS + 8];
    ASSERT_EQ(tarn_dancer_rig_commands(clips.data(), clips.size(), out), TARN_RIG_COMMANDS);
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[1], 4);
    EXPECT_EQ(out[2], 0x10001);
    EXPECT_EQ(out[3], 0x2000);
    EXPECT_EQ(out[3 + 27], 0x201b);
    EXPECT_EQ(out[3 + 28], 0x201d);  // clip 1's first cue repeats 0x2000
    EXPECT_EQ(out[TARN_RIG_COMMANDS - 1], 0x20fd);
    EXPECT_EQ(std::count(out, out + TARN_RIG_COMMANDS, 0x9999), 0);
    EXPECT_EQ(tarn_dancer_rig_commands(nullptr, 0, out), 3);
    const uint8_t junk[8] = {1, 2, 3};
    EXPECT_EQ(tarn_dancer_rig_commands(junk, sizeof junk, out), 3);
}

// Missing pieces are logged and written around: a stage archive without its overlay gives a stage
// file without floor or lights, a dancer without its mesh archive a file without rig, one without
// its texture file no routine tables and no voices; six voice banks list the first four.
TEST(ContentExtract, MissingPiecesAreWrittenAround) {
    disc d;
    ASSERT_TRUE(tt::write_file(d.tree + "/STAGEE/ST_ZEMB.DFS", tw::dfs({tw::bytes{}})));
    ASSERT_TRUE(tt::write_file(d.tree + "/PLAYER3E/P_MURLA1.DFS", tw::bytes{1, 2, 3}));
    ASSERT_TRUE(tt::write_file(d.tree + "/PLAYER1E/P_CHUVA1.DFS", tw::bytes{}));
    fs::remove(d.tree + "/STAGEE/ST_SOR.DFS");
    tw::dancer_routines six;
    six.id = 2;
    for (int k = 0; k < 6; k++) six.extra.push_back(tw::synth_sedt());
    ASSERT_TRUE(tt::write_file(d.tree + "/PLAYER1E/P_DRALA1.DFS", tw::build_dancer(six).tex));
    tarn_assets_close(d.assets);
    d.assets = tarn_assets_open(d.tree.c_str());
    ASSERT_EQ(tarn_content_extract_shared(d.assets, d.content.c_str()), 1);
    EXPECT_TRUE(logged("content: ZEMB: no floor (the overlay is missing)"));
    EXPECT_TRUE(logged("content: SOR: no floor (the overlay is missing)"));
    EXPECT_EQ(tt::read_text(d.content + "/stages/sor.bdat").find("[sounds]"), std::string::npos);
    std::string zemb = tt::read_text(d.content + "/stages/zemb.bdat");
    EXPECT_EQ(zemb.find("[floor"), std::string::npos);
    EXPECT_EQ(zemb.find("[lights]"), std::string::npos);
    EXPECT_NE(zemb.find("[chart]"), std::string::npos);
    std::string murl = tt::read_text(d.content + "/dancers/murl.bdat");
    EXPECT_EQ(murl.find("[rig:"), std::string::npos);
    EXPECT_NE(murl.find("node_map ="), std::string::npos);
    EXPECT_NE(tt::read_text(d.content + "/dancers/dral.bdat").find("\nvoices = 3 4 5 6   #"), std::string::npos);
    std::string chuv = tt::read_text(d.content + "/dancers/chuv.bdat");
    EXPECT_NE(chuv.find("voices =   #"), std::string::npos);
    EXPECT_EQ(chuv.find("node_map"), std::string::npos);
    EXPECT_NE(chuv.find("[costumes: costume player texture mesh]"), std::string::npos);
}

}  // namespace
