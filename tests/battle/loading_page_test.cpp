// The loading page: the announcer's calls (a mirror match, the second-name flag, a missing voice,
// the busy slot), the template look's hold at 50 and 60 Hz, the stage word read from a synthetic
// executable at its PAL addresses and dropped when it cannot fit, the shown names and the notice
// of a round that could not be built; the art look's stage number drawn with the list screens'
// ASCII-font fixture, with and without the word.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/list_env.h"
#include "ui/fe_template.h"
#include "battle/loading_page.h"
#include "game/edition.h"
#include "game/exe.h"
#include "game/roster.h"
#include "script/content.h"
#include "writers/psx_exe.h"

namespace {

// Dancer definitions in content slots, cleared again afterwards.
struct dancers {
    dancers() { clear(); }
    ~dancers() {
        clear();
        tarn_region_set(TARN_REGION_PAL);
    }
    static void clear() {
        for (int id : {2, 3, 5}) {
            memset(&tarn_content_get()->characters[id], 0, sizeof(tarn_character_def));
            tarn_roster_set_code(id, nullptr);
        }
    }
    static void put(int id, const char *code, const char *name, int voice1, int voice2, int second_flag) {
        tarn_character_def &d = tarn_content_get()->characters[id];
        snprintf(d.code, sizeof d.code, "%s", code);
        snprintf(d.name, sizeof d.name, "%s", name);
        d.announce[0] = int16_t(voice1);
        d.announce[1] = int16_t(voice2);
        d.announce_p2 = second_flag;
        tarn_roster_set_code(id, code);
    }
};

TEST(LoadingPage, AnnouncerCallsBothNames) {
    dancers ds;
    dancers::put(3, "TOZA", "Toza", 0x2101, 0x2102, 0);
    dancers::put(5, "MURL", "", 0x2201, 0x2202, 1);
    dancers::put(2, "KEPO", "Kepo", 0x2301, 0x2302, 0);
    struct call {
        const char *name;
        uint32_t d1, d2;
        std::vector<int> cues;  // answers until the step rests at 4
    } cases[] = {
        {"mirror match", 3, 3, {0x2101, 0x20f0, 0x2102, -1}},
        {"second-name flag", 3, 5, {0x2101, 0x20f0, 0x2202, -1}},
        {"first voice", 5, 2, {0x2201, 0x20f0, 0x2301, -1}},
        {"missing dancer 2", 3, 40, {0x2101, 0x20f0, -1}},
        {"id 64 or more", 64, 3, {-1}},
    };
    for (const call &c : cases) {
        SCOPED_TRACE(c.name);
        tarn_loading_page page;
        tarn_loading_page_open(&page, nullptr, nullptr, "", "", c.d1, c.d2, 0);
        for (int cue : c.cues) EXPECT_EQ(tarn_loading_page_announce(&page, 0), cue);
        EXPECT_EQ(page.announce_step, 4);
        EXPECT_EQ(tarn_loading_page_announce(&page, 0), -1);
        EXPECT_EQ(tarn_loading_page_done(&page), 1);
    }
    // A busy announcer holds every call after the first.
    tarn_loading_page page;
    tarn_loading_page_open(&page, nullptr, nullptr, nullptr, nullptr, 3, 3, 0);
    EXPECT_EQ(tarn_loading_page_announce(&page, 1), 0x2101);
    EXPECT_EQ(tarn_loading_page_announce(&page, 1), -1);
    EXPECT_EQ(page.announce_step, 1);
    EXPECT_EQ(tarn_loading_page_done(&page), 0);
    // Without a player the step's call cannot be played and the announcement ends.
    tarn_loading_page_step(&page, 1, nullptr, 0);
    EXPECT_EQ(page.announce_step, 4);
    EXPECT_EQ(tarn_loading_page_done(&page), 1);
    tarn_loading_page_close(&page, nullptr);
    EXPECT_EQ(page.open, 0);
    EXPECT_EQ(tarn_loading_page_announce(&page, 0), -1);

    EXPECT_STREQ(tarn_loading_page_name(3), "Toza");
    EXPECT_STREQ(tarn_loading_page_name(5), "MURL");
    EXPECT_STREQ(tarn_loading_page_name(40), "?");
    EXPECT_STREQ(tarn_loading_page_name(64), "?");
}

TEST(LoadingPage, TemplateHoldLastsTwoSecondsOfTicks) {
    dancers ds;
    struct hold {
        tarn_region region;
        int ticks;
    } cases[] = {{TARN_REGION_PAL, 100}, {TARN_REGION_NTSC, 120}};
    for (const hold &c : cases) {
        SCOPED_TRACE(c.region);
        tarn_region_set(c.region);
        tarn_loading_page page;
        tarn_loading_page_open(&page, nullptr, nullptr, "", "", 3, 3, 0);
        tarn_loading_page_template(&page, 1);
        EXPECT_EQ(page.hold, c.ticks);
        // Nothing to announce (no definitions), so only the hold keeps the page up.
        int frames = 0;
        while (!tarn_loading_page_done(&page) && frames < 1000) {
            tarn_loading_page_step(&page, 1, nullptr, 0);
            frames++;
        }
        EXPECT_EQ(frames, c.ticks);
        EXPECT_EQ(page.announce_step, 4);
        // Without a hold the template look gives way at once; a frame of several ticks counts them all.
        tarn_loading_page_template(&page, 0);
        EXPECT_EQ(tarn_loading_page_done(&page), 1);
        tarn_loading_page_template(&page, 1);
        tarn_loading_page_step(&page, c.ticks - 1, nullptr, 0);
        EXPECT_EQ(tarn_loading_page_done(&page), 0);
        tarn_loading_page_step(&page, 3, nullptr, 0);
        EXPECT_EQ(tarn_loading_page_done(&page), 1);
    }
    tarn_loading_page page;
    tarn_loading_page_open_plain(&page);
    EXPECT_EQ(page.round, -1);
    EXPECT_EQ(tarn_loading_page_done(&page), 1);
}

// The stage word's table at its PAL addresses: the pointer per language, the start and end columns.
tw::psx_exe word_exe(int start, int end, const char *word = "STAGE") {
    tw::psx_exe exe;
    for (int L = 0; L < 5; L++) {
        exe.poke32(0x80055824 + 4 * L, 0x80061000);
        exe.poke8(0x80059b84 + L, uint32_t(start));
        exe.poke8(0x80059b8c + L, uint32_t(end));
    }
    exe.str(0x80061000, word);
    return exe;
}

TEST(LoadingPage, StageWordFromTheExecutable) {
    dancers ds;
    struct word {
        const char *name;
        int start, end;
        tarn_region region;
        const char *kept;
    } cases[] = {
        {"fits", 40, 48, TARN_REGION_PAL, "STAGE"},
        {"ends in column 58", 50, 58, TARN_REGION_PAL, "STAGE"},
        {"ends in column 59", 50, 59, TARN_REGION_PAL, ""},
        {"no room for the word", 40, 44, TARN_REGION_PAL, ""},
        {"NTSC-U keeps it", 40, 48, TARN_REGION_NTSC, "STAGE"},
        {"Japanese edition has none", 40, 48, TARN_REGION_JA, ""},
    };
    for (const word &c : cases) {
        SCOPED_TRACE(c.name);
        tarn_region_set(c.region);
        tw::psx_exe exe = word_exe(c.start, c.end);
        tarn_exe view{};
        ASSERT_EQ(tarn_exe_from_bytes(&view, exe.image.data(), exe.image.size()), 1);
        tarn_loading_page page{};
        EXPECT_EQ(tarn_loading_page_stage_word(&page, &view), c.kept[0] ? 1 : 0);
        EXPECT_STREQ(page.stage_word, c.kept);
        if (c.kept[0]) {
            EXPECT_EQ(page.word_column, c.start);
            EXPECT_EQ(page.word_end, c.end);
        }
    }
}

TEST(LoadingPage, StageNumberDrawnWithTheWordOrTheLabel) {
    dancers ds;
    list_env env(512, 256, "[loading]\nstage = 24 120 200\ntiles = 0 0 0 0 0 0\n");
    env.file("data/labels.bdat", "[labels: key text]\nloading.stage \"STAGE\"\n");
    env.reset();
    auto lit_columns = [&](tarn_loading_page &page) {
        tarn_gfx_begin(env.g, 0x000000);
        tarn_loading_page_draw(&page, env.g, &env.art.ascii);
        tarn_gfx_end(env.g);
        std::string row;
        for (int x = 0; x < 512; x++) {
            bool lit = false;
            for (int y = 196; y < 220; y++) lit |= env.at(x, y) != 0;
            row += lit ? '#' : '.';
        }
        return row;
    };
    tarn_loading_page page;
    tarn_loading_page_open(&page, nullptr, env.g, "", "", 3, 3, 6);
    // Without the word: the label at x 24 and "7" at x 120.
    const std::string label = lit_columns(page);
    EXPECT_EQ(label.find('#'), 24u);
    EXPECT_EQ(label.rfind('#') / 8 * 8, 120u);
    EXPECT_EQ(label.substr(60, 60), std::string(60, '.'));
    // With the word at column 10 and the number ending at column 20: "STAGE" at x 90, then " 7"
    // placed (20 - 10 - 5) cells after the word's width.
    tarn_region_set(TARN_REGION_PAL);
    tw::psx_exe exe = word_exe(10, 20);
    tarn_exe view{};
    ASSERT_EQ(tarn_exe_from_bytes(&view, exe.image.data(), exe.image.size()), 1);
    ASSERT_EQ(tarn_loading_page_stage_word(&page, &view), 1);
    const std::string worded = lit_columns(page);
    EXPECT_EQ(worded.find('#'), 90u);
    EXPECT_EQ(worded.substr(0, 90), std::string(90, '.'));
    const int word_w = tarn_ascifont_width("STAGE", 2), space_w = tarn_ascifont_width(" ", 2);
    EXPECT_EQ(int(worded.rfind('#')), 90 + word_w + 5 * 9 + space_w + 4);  // the 7's last column
    // A round of -1 shows no number.
    page.round = -1;
    EXPECT_EQ(lit_columns(page), std::string(512, '.'));
    tarn_loading_page_close(&page, env.g);
}

TEST(LoadingPage, TemplateLookPinned) {
    dancers ds;
    dancers::put(3, "TOZA", "TOZA", 0, 0, 0);
    dancers::put(5, "MURL", "MURL", 0, 0, 0);
    list_env env(512, 256, "[loading]\ntpl = 70 120 160 30 18 28\n");
    env.file("data/text.bdat", "[text: id text]\nloading.vs \"VS\"\n");
    env.reset();
    tarn_loading_page page;
    tarn_loading_page_open(&page, nullptr, env.g, "", "", 3, 5, 0);
    tarn_loading_page_template(&page, 1);
    tarn_tpl_set_clock(4);
    // The loading frame: the backdrop inside it, the 5 x 7 names after its end (no face 0 here).
    tarn_gfx_begin(env.g, 0);
    tarn_gfx_flat_begin(env.g);
    tarn_loading_page_draw(&page, env.g, &env.art.ascii);
    tarn_gfx_end(env.g);
    tarn_loading_page_draw_text(&page, env.g);
    if (getenv("TARN_TEST_PNG")) env.write_png(std::string(getenv("TARN_TEST_PNG")) + "/loading_template.png");
    // Name 1 in yellow from the margin, name 2 in red ending at the right margin.
    EXPECT_EQ(env.at(28 + 6, 70 + 10 + 3), 0xffd600u);  // the stem of the T
    bool red = false;
    for (int x = 440; x < 484; x++) red |= env.at(x, 160 + 10 + 3 + 6) == 0xff3030u;
    EXPECT_TRUE(red);
    EXPECT_EQ(env.hash(), 0xc546cad24f8114b2ull) << std::hex << "0x" << env.hash();
    tarn_tpl_set_clock(0);
    tarn_tpl_release(env.g);
    tarn_loading_page_close(&page, env.g);
}

// An RGBA texture of w x h whose left half is one colour and right half another.
tarn_texture_id halves(tarn_gfx *g, int w, int h, uint32_t left, uint32_t right) {
    tarn_texture tex{};
    tex.width = uint32_t(w);
    tex.height = uint32_t(h);
    tex.kind = TARN_TEXTURE_RGBA;
    tex.pixels = static_cast<uint8_t *>(tarn_calloc(size_t(w) * h, 4));
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            const uint32_t c = x < w / 2 ? left : right;
            uint8_t *p = tex.pixels + (size_t(y) * w + x) * 4;
            p[0] = uint8_t(c >> 16), p[1] = uint8_t(c >> 8), p[2] = uint8_t(c), p[3] = 255;
        }
    return tarn_gfx_upload_texture(g, &tex);
}

TEST(LoadingPage, ArtLookPinned) {
    dancers ds;
    dancers::put(3, "TOZA", "TOZA", 0, 0, 0);
    tarn_content_get()->characters[3].loading_name_x[0] = 100;
    list_env env(512, 256,
                 "[loading]\ntiles = 0 16 200 8 240 16\nlabel_bottom = 0 216 512 24\nlabel_centre = 256 24 128 12\n"
                 "grad1 = 0 200 220 0 40 40 60 60\ngrad2 = 300 512 512 280 150 150 180 180\nname_x = 128 384\n"
                 "name_y = 170 36\nart1 = 20 40\nart2 = 492 40\ndy = 4 2\nstage = 24 96 188\n");
    env.file("data/labels.bdat", "[labels: key text]\nloading.stage \"STAGE\"\n");
    env.reset();
    tarn_loading_page page;
    tarn_loading_page_open(&page, nullptr, env.g, "", "", 3, 5, 2);
    page.art[0] = halves(env.g, 64, 96, 0xff0000, 0x00ff00);
    page.art[1] = halves(env.g, 64, 96, 0xff0000, 0x00ff00);
    page.plate[0] = halves(env.g, 80, 16, 0xffff00, 0xffff00);
    page.plate[1] = halves(env.g, 80, 16, 0x00ffff, 0x00ffff);
    page.label[0] = halves(env.g, 8, 8, 0xff00ff, 0xff00ff);
    page.label[1] = halves(env.g, 8, 8, 0x808080, 0x808080);
    page.art_w[0] = page.art_w[1] = 64, page.art_h[0] = page.art_h[1] = 96;
    page.plate_w[0] = page.plate_w[1] = 80, page.plate_h[0] = page.plate_h[1] = 16;
    tarn_gfx_begin(env.g, 0x203040);
    tarn_loading_page_draw(&page, env.g, &env.art.ascii);
    tarn_gfx_end(env.g);
    if (getenv("TARN_TEST_PNG")) env.write_png(std::string(getenv("TARN_TEST_PNG")) + "/loading_art.png");
    // Art 1 from x 20, art 2 mirrored with its right edge at 492, both 4 lower than their tops.
    EXPECT_EQ(env.at(21, 45), 0xff0000u);
    EXPECT_EQ(env.at(83, 45), 0x00ff00u);
    EXPECT_EQ(env.at(429, 45), 0x00ff00u);
    EXPECT_EQ(env.at(491, 45), 0xff0000u);
    EXPECT_EQ(env.at(21, 43), 0x203040u);
    // Plate 1 centred on the definition's x 100, plate 2 on the layout's 384, both 2 lower.
    EXPECT_EQ(env.at(61, 173), 0xffff00u);
    EXPECT_EQ(env.at(59, 173), 0x203040u);
    EXPECT_EQ(env.at(384, 39), 0x00ffffu);
    // The black bars, and the bottom label stretched over its rectangle.
    EXPECT_EQ(env.at(256, 5), 0x000000u);
    EXPECT_EQ(env.at(256, 230), 0x808080u);
    EXPECT_EQ(env.hash(), 0x565c68a23451fd84ull) << std::hex << "0x" << env.hash();
    tarn_loading_page_close(&page, env.g);
}

TEST(LoadingPage, NoticeOfARoundThatCannotBeBuilt) {
    engine_tree tree;
    tree.file("data/text.bdat", "[text: id text]\nnotice.has_no_stage \"HAS NO STAGE\"\n"
                                "notice.this_round_cannot_be_loaded \"THIS ROUND CANNOT BE LOADED\"\n"
                                "notice.its_files_are_missing_or_broken \"ITS FILES ARE MISSING OR BROKEN\"\n");
    tree.reset();
    char a[72], b[72];
    tarn_loading_page_fail_notice("ZIMA", a, b, sizeof a);
    EXPECT_STREQ(a, "ZIMA HAS NO STAGE");
    EXPECT_STREQ(b, "");
    tarn_loading_page_fail_notice("", a, b, sizeof a);
    EXPECT_STREQ(a, "THIS ROUND CANNOT BE LOADED");
    EXPECT_STREQ(b, "ITS FILES ARE MISSING OR BROKEN");
    tarn_loading_page_fail_notice(nullptr, a, b, 8);
    EXPECT_STREQ(a, "THIS RO");
}

}  // namespace
