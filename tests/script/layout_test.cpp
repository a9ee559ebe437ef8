/*
 * Checks the layout numbers that are looked up by "section.key" and their placement on a screen
 * frame. A test writes small layout files into a temporary scripts tree, picks an edition and
 * looks names up; the lookups answer numbers and anchor bits, which tarn_lay_x and tarn_lay_y
 * combine with a frame's edges. Edition and cache are shared by the process, so the environment
 * sets the one and empties the other around each test.
 */
#include "ui/lay_frame.h"

#include <gtest/gtest.h>

#include <string>

#include "engine_tree.h"
#include "game/edition.h"

namespace {

// The second [hud] adds a key and repeats pos: the new key must be found, while the 99 must not
// win over the first section.
const char *intl = R"(# the international layout
[hud]
pos = 10 20
pos@PAL = 11 21
wide = r 40 12
corner = lt 5 6
foot = b 0 3
both = lr 3 0
big = 70000 0x10 010 -5
broken = 7 abc 9
badword = lrx 1
[hud]
later = 3
pos = 99
[menu]
only_intl = 4 5
)";

// Holds a single key, so other names have to come from the international file.
const char *ja = R"([hud]
pos = 1 2
)";

struct layout_env : engine_tree {
    layout_env() {
        file("data/layout/intl.bdat", intl);
        file("data/layout/ja.bdat", ja);
        tarn_region_set(TARN_REGION_PAL);
    }
    // Tests change the edition, which is global, so it goes back to PAL for whatever runs next.
    ~layout_env() { tarn_region_set(TARN_REGION_PAL); }
};

std::vector<int> values(const char *name) {
    int count = -1;
    const int16_t *v = tarn_lay(name, &count);
    // The -999 tells a missing name from a key with no usable values, which gives an empty list.
    if (!v) return {-999, count};
    return std::vector<int>(v, v + count);
}

TEST(LayoutNumbers, ValuesAnchorsAndNumberForms) {
    layout_env env;
    EXPECT_EQ(values("hud.wide"), (std::vector<int>{40, 12}));
    EXPECT_EQ(tarn_lay_anchor("hud.wide"), TARN_LAY_RIGHT);
    EXPECT_EQ(tarn_lay_anchor("hud.corner"), TARN_LAY_LEFT | TARN_LAY_TOP);
    // Values are kept in 16 bits, so 70000 wraps to 70000 - 65536 = 4464. 0x10 is read as
    // hexadecimal 16 and 010 as octal 8.
    EXPECT_EQ(values("hud.big"), (std::vector<int>{4464, 16, 8, -5}));
    // A later section of the same name is searched when the first lacks the key.
    EXPECT_EQ(values("hud.later"), (std::vector<int>{3}));
    EXPECT_EQ(tarn_lay_i("hud.big", 1), 16);
    // An index outside the key's own values answers 0, on either side.
    EXPECT_EQ(tarn_lay_i("hud.big", 4), 0);
    EXPECT_EQ(tarn_lay_i("hud.big", -1), 0);
    int count = -1;
    EXPECT_EQ(tarn_lay("hud.wide", &count)[1], 12);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(tarn_layvf("menu.only_%s", "intl")[0], 4);
}

TEST(LayoutNumbers, BadValuesKeepWhatCameBefore) {
    layout_env env;
    uint32_t from = tarn_log_count();
    // Reading stops at the bad word, so the 9 after it is lost too.
    EXPECT_EQ(values("hud.broken"), (std::vector<int>{7}));
    EXPECT_EQ(logged_since(from, "[hud] broken: \"abc\" is not a number"), 1);
    // "lrx" is no anchor word and no number, so nothing is kept, not even the 1 behind it.
    EXPECT_EQ(values("hud.badword"), (std::vector<int>{}));
    EXPECT_EQ(logged_since(from, "badword: \"lrx\" is not a number"), 1);
}

TEST(LayoutNumbers, EditionOverridesAndTheJapaneseFile) {
    layout_env env;
    EXPECT_EQ(values("hud.pos"), (std::vector<int>{11, 21}));
    tarn_region_set(TARN_REGION_NTSC);
    // The file has no NTSC variant of pos, so the plain key answers.
    EXPECT_EQ(values("hud.pos"), (std::vector<int>{10, 20}));
    tarn_region_set(TARN_REGION_JA);
    EXPECT_EQ(values("hud.pos"), (std::vector<int>{1, 2}));
    EXPECT_EQ(values("menu.only_intl"), (std::vector<int>{4, 5}));
}

TEST(LayoutNumbers, MissingNamesLogOncePerStamp) {
    layout_env env;
    uint32_t from = tarn_log_count();
    const char *line = "layout: no hud.nothing in scripts/data/layout";
    EXPECT_EQ(values("hud.nothing"), (std::vector<int>{-999, 0}));
    const int16_t *z = tarn_layv("hud.nothing");
    ASSERT_NE(z, nullptr);
    for (int i = 0; i < TARN_LAY_VALUES; i++) ASSERT_EQ(z[i], 0);
    EXPECT_EQ(tarn_lay_i("hud.nothing", 0), 0);
    // Three lookups of the missing name, by three different functions, share one log line.
    EXPECT_EQ(logged_since(from, line), 1);
    // A new stamp (here the edition) empties the cache: the miss is logged again.
    tarn_region_set(TARN_REGION_NTSC);
    tarn_lay("hud.nothing", nullptr);
    EXPECT_EQ(logged_since(from, line), 2);
    tarn_lay_reset();
    tarn_lay("hud.nothing", nullptr);
    EXPECT_EQ(logged_since(from, line), 3);

    // A first quiet lookup keeps the miss without a line; a name without a dot is never logged.
    EXPECT_EQ(tarn_lay_quiet("hud.hushed", nullptr), nullptr);
    tarn_lay("hud.hushed", nullptr);
    tarn_lay("nodot", nullptr);
    EXPECT_EQ(logged_since(from, "hud.hushed"), 0);
    EXPECT_EQ(logged_since(from, "nodot"), 0);
}

TEST(LayoutNumbers, NoLayoutFilesAnswerZeros) {
    engine_tree env;
    EXPECT_EQ(tarn_lay("hud.pos", nullptr), nullptr);
    EXPECT_EQ(tarn_layv("hud.pos")[0], 0);
    tarn_lay_frame f = tarn_lay_frame_make(800, 0, 256);
    EXPECT_EQ(tarn_lay_x("hud.pos", 0, &f), 144);  // the bare centre anchor
}

TEST(LayoutNumbers, ScreenFrameAnchors) {
    struct {
        int width, top, bottom;
        int cx, lx, rx, cy, ty, by;
    } cases[] = {
        {512, 0, 256, 0, 0, 0, 0, 0, 0},
        {800, 0, 256, 144, 0, 288, 0, 0, 0},
        {320, 0, 256, -96, 0, -192, 0, 0, 0},
        {853, 16, 300, 170, 0, 341, 0, 16, 44},
    };
    // Offsets are measured against a 512 by 256 screen. For 853 wide the right edge is 853 - 512 =
    // 341 and the centre half of that, cut to 170; a bottom of 300 gives 300 - 256 = 44. Narrower
    // screens give negative offsets.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.width);
        tarn_lay_frame f = tarn_lay_frame_make(c.width, c.top, c.bottom);
        EXPECT_EQ(f.width, c.width);
        EXPECT_EQ(f.view_top, c.top);
        EXPECT_EQ(f.view_bottom, c.bottom);
        EXPECT_EQ(f.centre_x, c.cx);
        EXPECT_EQ(f.left_x, c.lx);
        EXPECT_EQ(f.right_x, c.rx);
        EXPECT_EQ(f.centre_y, c.cy);
        EXPECT_EQ(f.top_y, c.ty);
        EXPECT_EQ(f.bottom_y, c.by);
    }
    layout_env env;
    tarn_lay_frame f = tarn_lay_frame_make(800, 10, 250);
    EXPECT_EQ(tarn_lay_x("hud.wide", 0, &f), 800 - 512 + 40);
    EXPECT_EQ(tarn_lay_y("hud.wide", 1, &f), 12);  // no vertical bit: the centre anchor
    EXPECT_EQ(tarn_lay_x("hud.corner", 0, &f), 5);
    // The frame's top of 10 plus the key's second value, 6.
    EXPECT_EQ(tarn_lay_y("hud.corner", 1, &f), 16);
    EXPECT_EQ(tarn_lay_y("hud.foot", 1, &f), 250 - 256 + 3);
    EXPECT_EQ(tarn_lay_x("hud.both", 0, &f), 3);  // both sides: the left edge
}

}  // namespace
