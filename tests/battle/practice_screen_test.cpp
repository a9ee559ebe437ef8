// The practice screen's words and pictures: the labels against the executable's words by
// edition, the level select's number and arrows, the play overlay's banners and step bar, and
// the result page's highlight and pointer regions, drawn in software with the list screens'
// in-memory ASCII font (the 5 x 7 HUD letters) and a small icon page.
#include "battle/practice_screen.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "battle/battle.h"
#include "battle/hud_art.h"
#include "game/exe.h"
#include "support/list_env.h"
#include "writers/psx_exe.h"

namespace {

const char *const practice_layout =
    "[hud_art]\nglyph = 12 12\n"
    "[practice]\n"
    "words_x = 40 40 40 100 20 40\n"
    "play_x = 20 280 200 350 360 100 110 120\n"
    "level_rows = 20 40 250 100\n"
    "level_arrows = 300 200 100 3 5 12\n"
    "level_hits = 290 320 190 220 240 270 90 120\n"
    "bar = 40 260 200 170 14\n"
    "bar_marks = 0 0 170 2 126 0 2 14\n"
    "stats = 0 300 400 20 20 40 40 60 60\n"
    "msg_y = 180\n"
    "banners = 100 140 170\n"
    "result_rows = 10 40 60 80 100 40 300\n"
    "result_choice = 200 16 256 160 202 4 196 220 -8\n";

const char *const practice_labels =
    "[labels: key text]\n"
    "practice.title \"PRACTICE\"\npractice.select \"PICK\"\npractice.result \"RESULT\"\n"
    "practice.level \"LV\"\npractice.points \"PTS\"\npractice.rest \"REST\"\n"
    "practice.level_up \"UP\"\npractice.max_level \"MAX\"\npractice.great \"GREAT\"\n"
    "pause.retry \"RETRY\"\npause.quit \"QUIT\"\n";

struct screen_env : list_env {
    tarn_practice_screen screen{};
    tarn_hud_art hud{};
    screen_env() : list_env(512, 256, practice_layout) {
        file("data/labels.bdat", practice_labels);
        tarn_practice_screen_init(&screen, nullptr);
        hud.icon_page = icon_page();
    }
    // Row 0 of the icon page: cell 3 (the rising arrow) red, cell 5 (the falling one) green.
    tarn_texture_id icon_page() {
        tarn_texture tex{};
        tex.width = 256;
        tex.height = 16;
        tex.kind = TARN_TEXTURE_INDEXED;
        tex.indices = (uint8_t *)tarn_calloc(256 * 16, 1);
        tex.palettes = (uint16_t *)tarn_calloc(256, 2);
        tex.palette_count = 1;
        tex.palettes[1] = 0x001F | 0x8000;
        tex.palettes[2] = 0x03E0 | 0x8000;
        for (int y = 0; y < 12; y++)
            for (int x = 0; x < 12; x++) {
                tex.indices[y * 256 + 36 + x] = 1;
                tex.indices[y * 256 + 60 + x] = 2;
            }
        return tarn_gfx_upload_texture(g, &tex);
    }
    void draw(const std::function<void()> &fn) {
        tarn_gfx_begin(g, 0x000000);
        tarn_gfx_flat_begin(g);
        fn();
        tarn_gfx_flat_end(g);
        tarn_gfx_end(g);
        tarn_hit_begin();
        tt::look_png("TARN_LOOK", "practice_" + std::to_string(++drawn) + ".png", tarn_gfx_pixels(g),
                     tarn_gfx_pixel_width(g), tarn_gfx_pixel_height(g));
    }
    int drawn = 0;
    // Pixels of the rectangle for which the test holds.
    int count(int x0, int y0, int x1, int y1, const std::function<bool(uint32_t)> &test) const {
        int n = 0;
        for (int y = y0; y < y1; y++)
            for (int x = x0; x < x1; x++) n += test(at(x, y)) ? 1 : 0;
        return n;
    }
};

bool white(uint32_t p) { return p == 0xFFFFFF; }
bool red(uint32_t p) { return (p >> 16 & 0xFF) > 0xC0 && (p & 0xFFFF) == 0; }
bool green(uint32_t p) { return (p >> 8 & 0xFF) > 0xC0 && (p & 0xFF00FF) == 0; }
// The font's fifth ink (0x2108): the banners' colour row.
bool banner(uint32_t p) { return p != 0 && (p >> 16 & 0xFF) < 0x60 && (p >> 16 & 0xFF) == (p & 0xFF); }
bool lit(uint32_t p) { return p != 0; }

// The lit cells of the 5 x 7 letter whose box starts at the first lit pixel found in the area,
// against the HUD glyph that the test font was cut from.
bool shows_letter(const screen_env &e, int x0, int y0, int x1, int y1, char letter) {
    int left = x1, top = y1;
    for (int y = y0; y < y1; y++)
        for (int x = x0; x < x1; x++)
            if (white(e.at(x, y))) {
                left = std::min(left, x);
                top = std::min(top, y);
            }
    if (left == x1) return false;
    const uint8_t *cols = tarn_hud_glyph5x7(letter);
    int first_col = 0;
    while (first_col < 5 && !cols[first_col]) first_col++;
    int first_row = 7;
    for (int c = 0; c < 5; c++)
        for (int r = 0; r < 7; r++)
            if (cols[c] >> r & 1) first_row = std::min(first_row, r);
    for (int c = 0; c < 5; c++)
        for (int r = 0; r < 7; r++) {
            bool want = cols[c] >> r & 1;
            if (white(e.at(left - first_col + c, top - first_row + r)) != want) return false;
        }
    return true;
}

std::unique_ptr<tarn_battle> playing(int level) {
    auto b = std::make_unique<tarn_battle>();
    b->practice = 1;
    b->phase = TARN_PHASE_PLAY;
    b->ctx.players[0].level = int16_t(level);
    b->mark_shown = -1;
    b->practice_bar_beat = 4;
    return b;
}

}  // namespace

TEST(PracticeScreen, LabelsUnlessTheEditionCarriesItsOwnWords) {
    // Executables with a title pointer for language 0 and the title's x, one with the practice
    // tables' last word (the gate) and one that ends before it; every other word is missing.
    tw::psx_exe with_words(0x40000), without_gate(0x40000);
    for (tw::psx_exe *exe : {&with_words, &without_gate}) {
        exe->poke16(0x80055a50, 77);
        exe->poke32(0x8005567c, 0x80050000);
        exe->str(0x80050000, "EXE PRACTICE");
        // A pointer into nothing leaves the label.
        exe->poke32(0x80055690, 0x9f000000);
    }
    with_words.poke16(0x80055a8c, 1);
    const struct {
        tarn_region region;
        tw::psx_exe *exe;
        const char *title;
        int title_x, message_x;  // the executable's places replace the layout's, zero or not
    } cases[] = {
        {TARN_REGION_PAL, &with_words, "EXE PRACTICE", 77, 0},
        {TARN_REGION_JA, &with_words, "PRACTICE", 40, 120},
        {TARN_REGION_PAL, &without_gate, "PRACTICE", 40, 120},
        {TARN_REGION_PAL, nullptr, "PRACTICE", 40, 120},
    };
    screen_env e;
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "region " << c.region << (c.exe ? " exe" : " none"));
        tarn_region_set(c.region);
        tarn_lay_reset();
        tarn_exe view{};
        const tarn_exe *exe = nullptr;
        if (c.exe) {
            ASSERT_TRUE(tarn_exe_from_bytes(&view, c.exe->image.data(), c.exe->image.size()));
            exe = &view;
        }
        tarn_practice_screen s;
        memset(&s, 0x55, sizeof s);
        tarn_practice_screen_init(&s, exe);
        EXPECT_STREQ(s.title, c.title);
        EXPECT_EQ(s.word_x[0], c.title_x);
        EXPECT_STREQ(s.select, "PICK");
        EXPECT_STREQ(s.retry, "RETRY");
        EXPECT_STREQ(s.miss, "");  // no label: empty
        EXPECT_EQ(s.play_x[7], c.message_x);
    }
}

TEST(PracticeScreen, LevelSelectShowsTheNumberAndTheArrowsItCanMoveBy) {
    screen_env e;
    const struct {
        int level;
        char number;
        bool rising, falling;
    } cases[] = {{0, '1', true, false}, {3, '4', true, true}, {6, '7', false, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.level);
        e.draw([&] { tarn_practice_screen_draw_level(&e.screen, e.g, &e.art.ascii, &e.hud, c.level); });
        EXPECT_TRUE(shows_letter(e, 245, 95, 270, 115, c.number));
        EXPECT_EQ(e.count(300, 100, 312, 112, red), c.rising ? 144 : 0);
        EXPECT_EQ(e.count(200, 100, 212, 112, green), c.falling ? 144 : 0);
        EXPECT_GT(e.count(40, 15, 140, 35, white), 0);  // the title
        int kind = 0, index = 0;
        ASSERT_TRUE(tarn_hit_find(300, 100, &kind, &index));
        EXPECT_EQ(kind, TARN_HIT_PAD);
        EXPECT_EQ(index, 0x80);
        ASSERT_TRUE(tarn_hit_find(200, 100, &kind, &index));
        EXPECT_EQ(index, 0x40);
        ASSERT_TRUE(tarn_hit_find(250, 100, &kind, &index));
        EXPECT_EQ(index, 0x100);
    }
}

// The banners in the font's colour row 4: below the top the level-up word blinks with the
// banner's count; a level that passed the top shows the max-level and great words steadily.
TEST(PracticeScreen, BannersAfterALevelRise) {
    screen_env e;
    const struct {
        int level, countdown;
        bool up, top;
    } cases[] = {{3, 53, true, false}, {3, 57, false, false}, {7, 57, false, true}, {7, 52, false, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.level << " " << c.countdown);
        auto b = playing(c.level);
        b->levelup_shown = 1;
        b->levelup_countdown = c.countdown;
        e.draw([&] { tarn_practice_screen_draw_play(&e.screen, e.g, &e.art.ascii, b.get()); });
        EXPECT_EQ(e.count(20, 95, 60, 115, banner) > 0, c.up);    // level up, side 0
        EXPECT_EQ(e.count(200, 135, 240, 155, banner) > 0, c.top);  // max level
        EXPECT_EQ(e.count(350, 165, 400, 185, banner) > 0, c.top);  // great, side 0
    }
    // Without the banner flag nothing of the kind shows.
    auto b = playing(7);
    e.draw([&] { tarn_practice_screen_draw_play(&e.screen, e.g, &e.art.ascii, b.get()); });
    EXPECT_EQ(e.count(0, 90, 512, 190, banner), 0);
}

TEST(PracticeScreen, TheLevelStatReadsSevenFromLevelSixOn) {
    screen_env e;
    for (int level : {5, 6, 7}) {
        SCOPED_TRACE(level);
        auto b = playing(level);
        e.draw([&] { tarn_practice_screen_draw_play(&e.screen, e.g, &e.art.ascii, b.get()); });
        EXPECT_TRUE(shows_letter(e, 395, 15, 420, 35, level == 5 ? '6' : '7'));
    }
    // Outside the play phase nothing is drawn.
    auto b = playing(3);
    b->phase = TARN_PHASE_RESULT;
    e.draw([&] { tarn_practice_screen_draw_play(&e.screen, e.g, &e.art.ascii, b.get()); });
    EXPECT_EQ(e.count(0, 0, 512, 256, lit), 0);
}

// Beats 16 ticks apart: the bar of beat 4 spans ticks 0..64 and its last beat is at 48. With no
// press shift and a window of 10 the green window runs from (43 x 4096 / 64) x 170 / 4096 = 114
// to (53 x 4096 / 64) x 170 / 4096 = 140, plus 4 pixels.
TEST(PracticeScreen, StepBarPlacesTheWindowThePressAndThePlayhead) {
    screen_env e;
    auto b = playing(0);
    b->beat.span_beats = 8;
    b->beat.span_ticks = 128;
    b->beat.tick = 32;  // half way: the playhead at 85
    b->ctx.window = 10;
    b->ctx.press_early = 0;
    b->press_playhead = 30;
    e.draw([&] { tarn_practice_screen_draw_bar(e.g, b.get(), 10); });
    const int x = 40, y = 210 + 6;  // a row inside the bar, clear of its top and bottom lines
    auto is_green = [](uint32_t p) { return (p >> 8 & 0xFF) > 0x90 && (p >> 16 & 0xFF) == 0; };
    int first = -1, last = -1;
    for (int i = 0; i < 170; i++)
        if (is_green(e.at(x + i, y))) {
            if (first < 0) first = i;
            last = i;
        }
    EXPECT_EQ(first, 114);
    EXPECT_EQ(last, 143);
    EXPECT_FALSE(is_green(e.at(x + 126, y)));  // the beat line over the window
    EXPECT_EQ(e.at(x + 30, y), 0xFFFFFFu);
    EXPECT_EQ(e.at(x + 31, y), 0xFFFFFFu);
    EXPECT_EQ(e.at(x + 85, y), 0x808080u);
    EXPECT_EQ(e.at(x + 126, y) & 0xF0F0F0, 0xF0F000u);  // yellow beat line
    EXPECT_EQ(e.at(x + 10, 210) & 0xF0F0F0, 0xF0F000u);  // the top line
    // The background subtracts its grey from the black clear: the bar's rest stays black.
    EXPECT_EQ(e.at(x + 60, y), 0u);
    // Side 1's bar starts a side step to the right.
    b->human_side = 1;
    e.draw([&] { tarn_practice_screen_draw_bar(e.g, b.get(), 10); });
    EXPECT_EQ(e.at(300 + 30, y), 0xFFFFFFu);
    EXPECT_EQ(e.at(x + 30, y), 0u);
}

TEST(PracticeScreen, ResultHighlightsTheChoiceAndAnswersThePointer) {
    screen_env e;
    auto bluish = [](uint32_t p) { return (p & 0xFF) > 0x60 && (p >> 8 & 0xFFFF) == 0; };
    for (int choice : {0, 1}) {
        SCOPED_TRACE(choice);
        e.draw([&] { tarn_practice_screen_draw_result(&e.screen, e.g, &e.art.ascii, 1234, 56, 2, 78, choice); });
        // Retry's highlight from 100 - 8, Quit's from 256 + (160 - 40) / 2 = 316, each 56 wide.
        EXPECT_EQ(bluish(e.at(92, 201)), choice == 0);
        EXPECT_EQ(bluish(e.at(147, 201)), choice == 0);
        EXPECT_EQ(bluish(e.at(316, 201)), choice == 1);
        EXPECT_EQ(bluish(e.at(371, 201)), choice == 1);
        EXPECT_FALSE(bluish(e.at(372, 201)));
        EXPECT_TRUE(shows_letter(e, 300, 38, 320, 50, '1'));  // dance score 1234
        EXPECT_TRUE(shows_letter(e, 300, 98, 320, 110, '7'));  // total 78
        int kind = 0, index = 0;
        ASSERT_TRUE(tarn_hit_find(99, 200, &kind, &index));
        EXPECT_EQ(kind, TARN_HIT_CHOICE);
        EXPECT_EQ(index, 64);
        ASSERT_TRUE(tarn_hit_find(511, 219, &kind, &index));
        EXPECT_EQ(index, 128);
        EXPECT_FALSE(tarn_hit_find(99, 221, &kind, &index));
    }
}

TEST(PracticeScreen, VerdictAndResultInput) {
    const struct {
        int total, cue;
    } verdicts[] = {{0, 0x4c00}, {199, 0x4c00}, {200, 0x4c02}, {269, 0x4c02}, {270, 0x4c01}, {900, 0x4c01}};
    for (const auto &v : verdicts) EXPECT_EQ(tarn_practice_verdict(v.total), v.cue) << v.total;

    const struct {
        int32_t choice;
        uint32_t presses;
        int32_t after;
        int act, cue;
    } inputs[] = {
        {0, 0x80, 1, 0, 31},  {1, 0x80, 1, 0, 0},   {1, 0x40, 0, 0, 31}, {0, 0x100, 0, 1, 36},
        {1, 0x8, 1, 2, 36},   {0, 0x180, 1, 2, 36}, {0, 0x10, 0, 0, 0},
    };
    for (const auto &c : inputs) {
        SCOPED_TRACE(testing::Message() << c.choice << " " << c.presses);
        int32_t choice = c.choice;
        int cue = -1;
        EXPECT_EQ(tarn_practice_result_input(&choice, c.presses, &cue), c.act);
        EXPECT_EQ(choice, c.after);
        EXPECT_EQ(cue, c.cue);
    }
}
