/*
 * Feeds the front-end table reader with text and checks what lands in the block. A test takes the
 * sample tables, may spoil or shorten some rows, and hands them to read(), which renders them as
 * text, parses that and fills a tarn_content_frontend. The tests then compare the block's fields,
 * or the message that read() answers. The view tests also run tarn_frontend_view_defaults
 * afterwards, since it works on whatever the read left in the block.
 */
#include "script/frontend.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "script/bdat.h"
#include "writers/frontend_writer.h"

namespace {

// Reads the tables' text into a fresh block; the answer is "" or the reader's message.
std::string read(const tw::frontend_tables &t, tarn_content_frontend *block) {
    std::string text = tw::frontend_text(t);
    char err[256] = "";
    tarn_bdat *f = bdat_parse(text.data(), text.size(), "frontend.bdat", err, sizeof err);
    // The prefix keeps the answer non-empty even if err was left blank, so a failed parse can't
    // pass for a successful read.
    if (!f) return std::string("parse: ") + err;
    int ok = tarn_frontend_read(block, f, err, sizeof err);
    // The parsed tree goes before a test looks at the block, so the names and texts compared later
    // have to stand without it.
    bdat_free(f);
    // Return value, message and the present flag must agree: 1 with an empty message, 0 with a
    // text. The refusal cases below get this check for free.
    EXPECT_EQ(ok, err[0] ? 0 : 1);
    EXPECT_EQ(block->present, ok);
    return err;
}

// make_unique value-initialises the block, so present and the row counts start at 0; the test
// without a file relies on that.
auto fresh() { return std::make_unique<tarn_content_frontend>(); }

TEST(Frontend, ReadsEveryTable) {
    auto b = fresh();
    ASSERT_EQ(read(tw::frontend_sample(true), b.get()), "");
    EXPECT_EQ(b->font_cells[3], 11);
    EXPECT_EQ(b->font_faces[2].row, 482);
    EXPECT_EQ(b->font_glyphs[161].u, 161);
    EXPECT_EQ(b->credit_glyphs[95].v, 190);
    EXPECT_EQ(b->credit_emblem_offsets[0].dx, -2);
    EXPECT_STREQ(b->view_move_names[40], "MOVE 40");
    EXPECT_EQ(b->view_move_numbers[40], 140);
    EXPECT_EQ(b->view_presets[7], 8);
    EXPECT_EQ(b->view_camera[9], 100);
    EXPECT_EQ(b->view_x[4], 221);
    EXPECT_STREQ(b->view_labels[8], "L cross_label");
    EXPECT_EQ(b->has_options, 1);
    EXPECT_EQ(b->test_xa[11], 15);
    EXPECT_EQ(b->option_prim_count, 12);
    EXPECT_EQ(b->option_prims[5].y, 10);
    EXPECT_EQ(b->option_prims[5].row, 5);
    EXPECT_EQ(b->option_text_count, 4);
    EXPECT_STREQ(b->option_texts[3].text, "TEXT 3");
    EXPECT_EQ(b->option_pages[4 + 31].sprite_start, 7);
    // Sprites are grouped by track, and a track may have two at most. The sample gives two to the
    // first track and one to the last.
    EXPECT_EQ(b->option_test_counts[0], 2);
    EXPECT_EQ(b->option_test_counts[11], 1);
    EXPECT_EQ(b->option_tests[0][1].x, 9);
    EXPECT_EQ(b->option_tests[11][0].text_material, 0);
    EXPECT_STREQ(b->option_sfx[36].text, "SFX 36");

    // The option tables may be missing as a group: the read still succeeds, with has_options at 0.
    auto plain = fresh();
    ASSERT_EQ(read(tw::frontend_sample(false), plain.get()), "");
    EXPECT_EQ(plain->has_options, 0);
    EXPECT_EQ(plain->option_prim_count, 0);
}

TEST(Frontend, RefusesBrokenTables) {
    struct bad {
        const char *what;
        // A lambda without captures converts to this plain function pointer; it edits the case's
        // own copy of the sample in place.
        void (*change)(tw::frontend_tables &);
        const char *message;
    };
    // The number after the file name is a line of the generated text, so a change to the sample's
    // row counts or the writer's layout moves 650, 812 and 791.
    const bad cases[] = {
        {"no fonts", [](tw::frontend_tables &t) { t.fonts.clear(); }, "frontend.bdat: [fonts] has 0 rows (4 are required)"},
        {"glyph out of font order", [](tw::frontend_tables &t) { t.font_glyphs[160][0] = "0"; },
         "frontend.bdat: [font_glyphs]: the fonts' glyphs in font order are required"},
        {"word in an integer column", [](tw::frontend_tables &t) { t.credit_glyphs[2][1] = "x"; },
         "frontend.bdat:650: [credit_glyphs]: column 2 is an integer"},
        {"integer in the text column", [](tw::frontend_tables &t) { t.view_moves[0][0] = "7"; },
         "frontend.bdat:812: [view_moves]: column 1 is a text"},
        {"a view key short", [](tw::frontend_tables &t) { t.view[0].second = "1 2 3"; },
         "frontend.bdat:791: presets: 8 integers are required"},
        {"a label missing", [](tw::frontend_tables &t) { t.view_labels.pop_back(); },
         "frontend.bdat: [view_labels]: a label is missing"},
        {"too many view moves", [](tw::frontend_tables &t) { t.view_moves.push_back({"X", "1", "1"}); },
         "frontend.bdat: [view_moves] has 67 rows (66 at most)"},
        {"a channel past 15", [](tw::frontend_tables &t) { t.test_xa = "0 1 2 3 4 5 6 7 8 9 10 16"; },
         "test_xa: a channel is 0..15"},
        {"three sprites for one track",
         [](tw::frontend_tables &t) {
             // Puts all the sprite rows on one track, which takes it past the limit of two.
             for (auto &r : t.option_tests) r[0] = "5";
         },
         "frontend.bdat: [option_tests]: 12 tracks of up to two sprites (none: the song title in text)"},
        {"a state past the sprites", [](tw::frontend_tables &t) { t.option_page0[1] = {"10", "5", "0", "0"}; },
         "frontend.bdat: [option_page0]: a state outside the lists"},
        {"a negative state", [](tw::frontend_tables &t) { t.option_page2[0] = {"-1", "1", "0", "0"}; },
         "frontend.bdat: [option_page2]: a state outside the lists"},
        {"option_sfx short", [](tw::frontend_tables &t) { t.option_sfx.pop_back(); },
         "frontend.bdat: [option_sfx] has 36 rows (37 are required)"},
    };
    for (const bad &c : cases) {
        SCOPED_TRACE(c.what);
        // A new sample and a new block for each case keep one case's damage out of the next.
        tw::frontend_tables t = tw::frontend_sample(true);
        c.change(t);
        auto b = fresh();
        std::string got = read(t, b.get());
        // A substring search, because some expected messages, such as the test_xa one, are given
        // without their leading file name.
        EXPECT_NE(got.find(c.message), std::string::npos) << got << " / " << c.message;
    }
    // The view tables are required even when the option tables are absent, and here the whole
    // message is compared.
    auto b = fresh();
    tw::frontend_tables t = tw::frontend_sample(false);
    t.view.clear();
    EXPECT_EQ(read(t, b.get()), "frontend.bdat: [view] and [view_labels] are required");
}

// A shorter view table (a mod's) reads with its own row count; the rows past it stay empty.
TEST(Frontend, ShortViewTableKeepsItsCount) {
    tw::frontend_tables t = tw::frontend_sample(false);
    // Keeps 12 of the sample's 66 moves.
    t.view_moves.resize(12);
    auto b = fresh();
    ASSERT_EQ(read(t, b.get()), "");
    EXPECT_EQ(b->view_move_count, 12);
    // The built-in table has 66 moves too, so this shows that filling in defaults does not extend
    // a shorter table: row 12 stays empty.
    tarn_frontend_view_defaults(b.get());
    EXPECT_STREQ(b->view_move_names[11], "MOVE 11");
    EXPECT_STREQ(b->view_move_names[12], "");
    // Reading into the used block must replace the count of 12, not keep it.
    EXPECT_EQ(read(tw::frontend_sample(false), b.get()), "");
    EXPECT_EQ(b->view_move_count, 66);
}

TEST(Frontend, ViewDefaults) {
    // No file: the built-in tables whole.
    auto b = fresh();
    tarn_frontend_view_defaults(b.get());
    // Filling in the built-in tables doesn't count as having read a file.
    EXPECT_EQ(b->present, 0);
    EXPECT_EQ(b->option_prim_count, 0);
    EXPECT_STREQ(b->view_move_names[0], "NEUTRAL");
    EXPECT_STREQ(b->view_move_names[28], "ZZZ");
    EXPECT_STREQ(b->view_move_names[29], "FINISH 1");
    EXPECT_EQ(b->view_move_beats[35], 8);
    EXPECT_STREQ(b->view_move_names[65], "FEVER 2");
    EXPECT_EQ(b->view_move_numbers[65], 161);
    EXPECT_EQ(b->view_move_beats[65], 32);
    EXPECT_EQ(b->view_presets[7], 29);
    EXPECT_STREQ(b->view_labels[1], "NO.%2d");
    EXPECT_STREQ(b->view_labels[10], "ZOOM IN");
    EXPECT_EQ(b->view_x[0], 364);
    EXPECT_EQ(b->view_camera[4], 340);

    // A file's empty move name takes the built-in name of the row's move number.
    tw::frontend_tables t = tw::frontend_sample(false);
    // The quotes are part of the cell, so the column still reads as a text, an empty one. The row
    // is name, move number, beats.
    t.view_moves[40] = {"\"\"", "170", "4"};
    t.view_moves[41] = {"\"\"", "250", "4"};  // no built-in move of that number
    auto f = fresh();
    ASSERT_EQ(read(t, f.get()), "");
    tarn_frontend_view_defaults(f.get());
    // The name is found through the number 170, not through row 40; a row with its own name, such
    // as 39, keeps it.
    EXPECT_STREQ(f->view_move_names[40], "DODGE");
    EXPECT_STREQ(f->view_move_names[41], "");
    EXPECT_STREQ(f->view_move_names[39], "MOVE 39");
    EXPECT_STREQ(f->view_labels[0], "L route");
}

}  // namespace
