// ctest-timeout: 120
// The versus grid in the disc-art look on synthetic art and a content of thirty dancers: the
// cells of the shown page only, answering with their own indices, and no cursor for a side on
// another page; both tags on one cell placed by the same-cell key, side 1's a pixel lower, and the
// stage chooser's tag on the stage; the exit bar's marks for the sides that backed out, in their
// order; pictures pinned.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "support/disc_art_env.h"
#include "game/fe_select.h"
#include "game/fe_versus.h"
#include "game/records.h"
#include "script/content_fixture.h"
#include "support/poly_dump.h"
#include "writers/battle_rules.h"
#include "writers/png_writer.h"

namespace {

using polys = std::vector<tt::dumped_poly>;

std::string versus_layout() {
    std::string names = "names =";
    for (int side = 0; side < 2; side++)
        for (int k = 0; k < 5; k++) names += " 8 " + std::to_string(side * 80) + " " + std::to_string(14 * k) + " 80";
    return "[vs_intro]\nstart = 80 -200 712 712 -400 912\n"
           "[versus]\npanel = 0 0 96 110 0 110\n" + names + "\nnames_x = 8 408\nnames_y = 40\nname_pitch = 18\n"
           "name_h = 14\nname_extra = 48 80\nname_mark = 2 -2 15\nstage = 128\nstage_pic = 256 96 -2 97\n"
           "stage_text = 128 40\ncell_x = 32 64\ncell_y = 152 202\ncell = 56 44 -2 45\ncell_hit = 0 0 56 44\n"
           "cell_text = 28 18 52\ntag_stage = 4 220 4\ntag_cell = 2 30 2\ntag_same = 2 2 2\n"
           "tag_win = 0 32 200 24 12 216\nhead = 200 0 100 112 14\nheader_dy = 4\n"
           "[bar]\ntags = 0 0\n";
}

struct versus_env : disc_art_env {
    tarn_records records;
    explicit versus_env(int w = 512) : disc_art_env(w, versus_layout()) {
        file("data/text.bdat", "[text: id text]\nbar.exit \"EXIT\"\nbar.back \"BACK\"\n");
        engine_tree::reset();
        tw::commit_content(30, [](tarn_content &c) {
            c.stage_count = 12;
            for (int i = 0; i < c.stage_count; i++) {
                snprintf(c.stages[i].code, sizeof c.stages[i].code, "D%d", i);
                c.stages[i].id = i;
                c.stages[i].base = i;
                c.stages[i].needs_clear = -1;
            }
            for (int i = 0; i < 12; i++) c.characters[i].home_stage = i;
        });
        tarn_records_init(&records);
        art.vs_panel = art.menu_panel;
        art.vs_noise = art.menu_noise;
        art.vs_sheet = indexed(
            256, 240, 10, [](int x, int y) { return uint8_t(1 + ((x / 8 + y / 7) & 1)); },
            [](int r, int i) { return r == 8 ? c15(255, 255, 0) : r == 9 ? c15(255, 40, 40) : c15(100 + 60 * i, 160, 220); });
    }
    ~versus_env() { tw::unload_content(); }
    polys art_polys(const tarn_fe &fe) {
        return tt::poly_dump_polys_on(g, [&](tarn_gfx *gfx) { tarn_fe_draw(&fe, &art, gfx); });
    }
};

// A versus grid at rest with its columns, cells and stage in place.
tarn_fe versus_at(const versus_env &env) {
    tarn_fe fe{};
    tarn_fe_init(&fe, &env.records, 1);
    tarn_fe_open_versus(&fe);
    tarn_vs_intro &in = fe.vs_intro;
    in.state = in.prev_state = 4;
    in.names_x[0] = 8;
    in.names_x[1] = 408;
    in.stage_x = 40;
    in.header = 0;
    for (int k = 0; k < 14; k++) in.cell_x[k] = int16_t(32 + (k % 7) * 64);
    fe.stage_chooser = -1;
    fe.back_order[0] = fe.back_order[1] = -1;
    return fe;
}

TEST(FeDiscVersus, OnlyTheShownPageOfCells) {
    struct page_case {
        int page, first_index;
        bool side0_cursor;
    } cases[] = {{0, 0, true}, {1, 14, false}, {2, 28, false}};
    for (const page_case &c : cases) {
        SCOPED_TRACE(c.page);
        versus_env env;
        env.fresh_frame();
        tarn_fe fe = versus_at(env);
        fe.page = c.page;
        const polys ps = env.art_polys(fe);
        tarn_hit_begin();
        int kind = 0, index = -1;
        ASSERT_TRUE(tarn_hit_find(32 + 28, 152 + 20, &kind, &index));
        EXPECT_EQ(kind, TARN_HIT_VERSUS);
        EXPECT_EQ(index, c.first_index);
        // The third page holds two cells: the third cell's place answers nothing.
        EXPECT_EQ(tarn_hit_find(32 + 128 + 28, 152 + 20, &kind, &index) && kind == TARN_HIT_VERSUS, c.page < 2);
        const unsigned s = unsigned(tarn_fe_vs_cursor_shade(&fe, 0));
        int cursor = 0;
        for (const tt::dumped_poly &p : ps) cursor += p.tex == 0 && p.rgb[0] == (s << 16 | s << 8) && p.y[0] >= 140;
        EXPECT_EQ(cursor > 0, c.side0_cursor);
    }
}

TEST(FeDiscVersus, TagsOnOneCellAndOnTheStage) {
    struct tag_case {
        const char *name;
        int cell0, cell1, chooser;
        float x0, y0, x1, y1;  // the tags' places, side 0 and side 1
    } cases[] = {
        // Cells 1 and 2 of the first row at x 96 and 160, y 152.
        {"apart", 1, 2, -1, 96 + 2, 152 + 2, 160 + 30, 152 + 2},
        {"on one cell", 3, 3, -1, 224 + 2, 152 + 2, 224 + 2, 152 + 3},
        {"side 0 chooses the stage", 1, 2, 0, 128 + 4, 40 + 4, 160 + 30, 152 + 2},
    };
    for (const tag_case &c : cases) {
        SCOPED_TRACE(c.name);
        versus_env env;
        tarn_fe fe = versus_at(env);
        fe.cell[0] = c.cell0;
        fe.cell[1] = c.cell1;
        fe.stage_chooser = c.chooser;
        const polys ps = env.art_polys(fe);
        const tt::dumped_poly *tag[2] = {};
        for (const tt::dumped_poly &p : ps)
            if (p.tex == env.art.vs_sheet && (p.palette == 8 || p.palette == 9)) tag[p.palette - 8] = &p;
        ASSERT_NE(tag[0], nullptr);
        ASSERT_NE(tag[1], nullptr);
        EXPECT_FLOAT_EQ(tag[0]->x[0], c.x0);
        EXPECT_FLOAT_EQ(tag[0]->y[0], c.y0);
        EXPECT_FLOAT_EQ(tag[1]->x[0], c.x1);
        EXPECT_FLOAT_EQ(tag[1]->y[0], c.y1);
        // Side 0's piece from (0, 200), side 1's from (32, 216).
        EXPECT_FLOAT_EQ(tag[0]->u[0], 0);
        EXPECT_FLOAT_EQ(tag[0]->v[0], 200);
        EXPECT_FLOAT_EQ(tag[1]->u[0], 32);
        EXPECT_FLOAT_EQ(tag[1]->v[0], 216);
    }
}

TEST(FeDiscVersus, ExitBarMarksTheSidesThatBackedOut) {
    // "P" takes 10 squares, "1" 8 and "2" 11.
    struct mark_case {
        const char *name;
        int out0, out1, first, second;
        int yellow, red;
        float first_x_offset;  // side of the first slot: x of its "P" less the bar's right end
    } cases[] = {
        {"nobody", 0, 0, -1, -1, 0, 0, 0},
        {"side 1", 0, 1, 1, -1, 0, 21, -32},
        {"side 1, then side 0", 1, 1, 1, 0, 18, 21, -32},
    };
    for (const mark_case &c : cases) {
        SCOPED_TRACE(c.name);
        versus_env env;
        tarn_fe fe = versus_at(env);
        fe.backed_out[0] = uint8_t(c.out0);
        fe.backed_out[1] = uint8_t(c.out1);
        fe.back_order[0] = c.first;
        fe.back_order[1] = c.second;
        const polys ps = env.art_polys(fe);
        int yellow = 0, red = 0;
        float red_x = 1e9f, yellow_x = 1e9f;
        for (const tt::dumped_poly &p : ps) {
            if (p.tex || p.y[0] < 240 || p.x[1] - p.x[0] != 2 || p.y[2] - p.y[0] != 2) continue;
            if (p.rgb[0] == 0xffff00u) yellow++, yellow_x = std::min(yellow_x, p.x[0]);
            if (p.rgb[0] == 0xff0000u) red++, red_x = std::min(red_x, p.x[0]);
        }
        EXPECT_EQ(yellow, c.yellow);
        EXPECT_EQ(red, c.red);
        if (c.red) {
            EXPECT_FLOAT_EQ(red_x, float(tarn_fe_bar_right_x() - 32));
        }
        if (c.yellow) {
            EXPECT_FLOAT_EQ(yellow_x, float(tarn_fe_bar_right_x() - 32 + 18));
        }
    }
}

// Custom stages' select pictures, named by their definitions: a PNG and a JPEG decoded and
// uploaded once a run for their stage, each frame drawing the one texture; a picture that does
// not decode, a directory, a FIFO and a file past 16 MiB logged once and then shown by name,
// the FIFO never waited for.
TEST(FeDiscVersus, CustomStagePicturesOnceARun) {
    // The engine scripts of this content alone, whatever an earlier test of the program set.
    unsetenv("TARN_ENGINE_SCRIPTS");
    engine_tree::reset();
    content_dirs d(8, 8);
    tw::png_header h;
    h.width = 20;
    h.height = 10;
    h.colour = 2;
    tw::bytes rgb(20 * 10 * 3, 0x80);
    ASSERT_TRUE(tt::write_file(d.engine + "/pic.png", tw::png_file(h, tw::png_rows(rgb, 20, 10, 3))));
    ASSERT_TRUE(tt::write_file(d.engine + "/sel.jpg", tt::read_file(std::string(TARN_TEST_DATA_DIR) + "/jpeg/baseline.jpg")));
    ASSERT_TRUE(tt::write_file(d.engine + "/bad.png", std::string("\x89PNG not really")));
    ASSERT_EQ(mkdir((d.engine + "/dir.png").c_str(), 0755), 0);
    ASSERT_EQ(mkfifo((d.engine + "/fifo.png").c_str(), 0644), 0);
    {
        FILE *big = fopen((d.engine + "/big.png").c_str(), "wb");
        ASSERT_NE(big, nullptr);
        ASSERT_EQ(ftruncate(fileno(big), (16 << 20) + 1), 0);
        fclose(big);
    }
    const char *images[6] = {"pic.png", "sel.jpg", "bad.png", "dir.png", "fifo.png", "big.png"};
    std::string defs = "return {\n";
    for (int i = 0; i < 6; i++)
        defs += "  " + tw::synth_content_code(i) + " = { select_image = '" + images[i] + "' },\n";
    d.engine_file("custom_stages.lua", defs + "}\n");
    d.engine_file("data/layout/intl.bdat", versus_layout() + disc_art_layout());
    ASSERT_EQ(d.load(), 1);
    tarn_gfx *g = tarn_gfx_create(512, 256);
    tarn_fe_art art{};
    tarn_texture t{};
    t.width = t.height = 8;
    t.kind = TARN_TEXTURE_RGBA;
    t.pixels = static_cast<uint8_t *>(tarn_calloc(64, 4));
    art.vs_panel = art.vs_sheet = tarn_gfx_upload_texture(g, &t);
    tarn_records records;
    tarn_records_init(&records);
    tarn_fe fe{};
    tarn_fe_init(&fe, &records, 1);
    tarn_fe_open_versus(&fe);
    fe.vs_intro.state = fe.vs_intro.prev_state = 4;
    fe.vs_intro.stage_x = 40;
    const uint32_t log0 = tarn_log_count();
    for (int i = 0; i < 6; i++) {
        SCOPED_TRACE(images[i]);
        int index = -1;
        for (int k = 0; k < tarn_fe_vs_stage_count(); k++)
            if (std::string(tarn_stage_code(tarn_fe_vs_stage_id(k))) == tw::synth_content_code(i)) index = k;
        ASSERT_GE(index, 0);
        fe.stage = index;
        int drawn[2] = {};
        for (int pass = 0; pass < 2; pass++) {
            const polys ps = tt::poly_dump_polys_on(g, [&](tarn_gfx *gfx) { tarn_fe_draw(&fe, &art, gfx); });
            for (const tt::dumped_poly &p : ps)
                if (p.tex && p.tex != art.vs_panel && p.x[0] == 128 && p.y[0] == 40) drawn[pass] = p.tex;
        }
        EXPECT_EQ(drawn[0], drawn[1]);
        EXPECT_EQ(drawn[0] != 0, i < 2);
        const std::string why = "stage " + tw::synth_content_code(i) + ": select_image " + d.engine + "/" + images[i] +
                                " is not a readable PNG or JPEG";
        EXPECT_EQ(logged_since(log0, why), i < 2 ? 0 : 1);
    }
    tarn_gfx_destroy(g);
}

TEST(FeDiscVersus, ScreensPinned) {
    struct shot {
        const char *name;
        int width;
        uint64_t hash;
    } shots[] = {{"versus_512", 512, 0x8470d19f4b329d05ull}, {"versus_640", 640, 0x6221756886b3a5fcull}};
    const char *dir = getenv("TARN_TEST_SHOTS");
    for (const shot &s : shots) {
        SCOPED_TRACE(s.name);
        versus_env env(s.width);
        tarn_fe fe = versus_at(env);
        fe.stage_chooser = 0;
        fe.vs_state[0] = 1;
        env.fresh_frame();
        env.draw(fe);
        if (dir) env.write_png(std::string(dir) + "/" + s.name + ".png");
        EXPECT_EQ(env.hash(), s.hash);
    }
}

}  // namespace
