#include "ui/hit_regions.h"

#include <gtest/gtest.h>

#include <string>

#include "ui/ui_record.h"

namespace {

// The module keeps one state for the run: each test starts from two empty lists and no flags.
void fresh() {
    tarn_hit_set_under_prompt(0);
    tarn_hit_begin();
    tarn_hit_begin();
}

struct found {
    int hit = 0, kind = -1, index = -99;
};

found at(int x, int y) {
    found f;
    f.hit = tarn_hit_find(x, y, &f.kind, &f.index);
    return f;
}

TEST(HitRegions, FoundOnTheNextFrameOnly) {
    fresh();
    tarn_hit_add(TARN_HIT_MENU, 3, 10, 10, 50, 30);
    EXPECT_EQ(at(20, 20).hit, 0);  // not this frame
    tarn_hit_begin();
    found f = at(20, 20);
    EXPECT_EQ(f.hit, 1);
    EXPECT_EQ(f.kind, TARN_HIT_MENU);
    EXPECT_EQ(f.index, 3);
    EXPECT_EQ(at(50, 20).hit, 0);  // right and bottom edges are outside
    EXPECT_EQ(at(20, 30).hit, 0);
    tarn_hit_begin();
    EXPECT_EQ(at(20, 20).hit, 0);  // and no longer on the frame after
}

TEST(HitRegions, LaterWinsAndInsertionAtAMark) {
    fresh();
    tarn_hit_add(TARN_HIT_LIST, 1, 0, 0, 100, 100);
    int mark = tarn_hit_mark();
    tarn_hit_add(TARN_HIT_CHOICE, 2, 10, 10, 30, 30);  // a row's part, drawn first
    tarn_hit_insert(mark, TARN_HIT_OPTION, 5, 0, 0, 60, 60);  // the row itself, under its part
    tarn_hit_add(TARN_HIT_TAB, 4, 50, 50, 70, 70);
    tarn_hit_insert(99, TARN_HIT_STAGE, 6, 90, 90, 95, 95);  // past the end: stays last
    tarn_hit_begin();
    struct {
        int x, y, kind, index;
    } cases[] = {
        {15, 15, TARN_HIT_CHOICE, 2}, {40, 40, TARN_HIT_OPTION, 5}, {55, 55, TARN_HIT_TAB, 4},
        {80, 80, TARN_HIT_LIST, 1},   {92, 92, TARN_HIT_STAGE, 6},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.x));
        found f = at(c.x, c.y);
        EXPECT_EQ(f.hit, 1);
        EXPECT_EQ(f.kind, c.kind);
        EXPECT_EQ(f.index, c.index);
    }
}

TEST(HitRegions, PromptPassesOverAllButPauseAndBar) {
    fresh();
    tarn_hit_add(TARN_HIT_PAUSE, 1, 0, 0, 100, 100);
    tarn_hit_add_bar(0x2, 0, 80, 100, 100);
    tarn_hit_add(TARN_HIT_MENU, 7, 0, 0, 100, 100);
    tarn_hit_begin();
    EXPECT_EQ(at(5, 5).kind, TARN_HIT_MENU);
    tarn_hit_set_under_prompt(1);
    EXPECT_EQ(at(5, 5).kind, TARN_HIT_PAUSE);
    found bar = at(5, 90);
    EXPECT_EQ(bar.kind, TARN_HIT_PAD);
    EXPECT_EQ(bar.index, 0x2);
    tarn_hit_add_drag(30);
    tarn_hit_add_wheel(2);
    EXPECT_EQ(tarn_hit_take_drag(), 0);
    EXPECT_EQ(tarn_hit_take_wheel(), 0);
    tarn_hit_set_under_prompt(0);
}

TEST(HitRegions, ClipBandEmptyRegionsAndIndexSign) {
    fresh();
    tarn_hit_set_clip_y(100, 200);
    tarn_hit_add(TARN_HIT_LIST, 0x4000, 0, 80, 10, 120);  // stored as 100..120
    tarn_hit_add(TARN_HIT_LIST, 9, 20, 40, 30, 90);       // wholly above the band: dropped
    tarn_hit_add(TARN_HIT_LIST, -5, 60, 150, 40, 160);    // x0 > x1: stored, never found
    tarn_hit_set_clip_y(0, 0);
    tarn_hit_add(TARN_HIT_SCROLL, -5, 40, 0, 50, 10);
    EXPECT_EQ(tarn_hit_mark(), 3);
    tarn_hit_begin();
    EXPECT_EQ(at(5, 99).hit, 0);
    found f = at(5, 100);
    EXPECT_EQ(f.index, 16384);
    EXPECT_EQ(at(5, 120).hit, 0);
    EXPECT_EQ(at(25, 60).hit, 0);
    EXPECT_EQ(at(50, 155).hit, 0);
    EXPECT_EQ(at(45, 5).index, -5);
}

TEST(HitRegions, SixtyFifthRegionIsNotAddedNorRecorded) {
    fresh();
    tarn_ui_node nodes[80];
    int count = 0;
    tarn_ui_record(nodes, 80, &count);
    for (int i = 0; i < 65; i++) tarn_hit_add(TARN_HIT_MENU, i, i, 0, i + 1, 1);
    tarn_hit_add(20, 1, 0, 0, 1, 1);  // a kind past the table, refused all the same
    tarn_ui_record(nullptr, 0, nullptr);
    EXPECT_EQ(tarn_hit_mark(), 64);
    EXPECT_EQ(count, 64);
    EXPECT_STREQ(nodes[0].role, "hit.menu");
    EXPECT_EQ(nodes[63].b, 63);
    tarn_hit_drop();
    EXPECT_EQ(tarn_hit_mark(), 0);
    tarn_hit_add(20, 1, 0, 0, 1, 1);
    tarn_hit_begin();
    EXPECT_EQ(at(0, 0).kind, 20);
}

TEST(HitRegions, RowsFromDragAndWheel) {
    fresh();
    int rest = 0;
    tarn_hit_add_drag(45);
    tarn_hit_add_wheel(1);
    EXPECT_EQ(tarn_hit_take_rows(20, &rest), -1);
    EXPECT_EQ(rest, -5);
    rest = 0;
    tarn_hit_add_drag(45);
    tarn_hit_add_wheel(1);
    EXPECT_EQ(tarn_hit_take_rows(0, &rest), 1);
    EXPECT_EQ(rest, -45);
    // The remainder carries: -5 then a drag up of 25 makes exactly one row down.
    rest = -5;
    tarn_hit_add_drag(-25);
    EXPECT_EQ(tarn_hit_take_rows(20, &rest), 1);
    EXPECT_EQ(rest, 0);
    tarn_hit_add_drag(10);
    tarn_hit_begin();  // drag nobody took is dropped
    EXPECT_EQ(tarn_hit_take_drag(), 0);
}

TEST(HitRegions, PointsOnGridsOnlyWhenHoveringOrTapped) {
    EXPECT_EQ(tarn_hit_points(TARN_HIT_SELECT, 1, 0), 0);
    EXPECT_EQ(tarn_hit_points(TARN_HIT_SELECT, 0, 0), 1);
    EXPECT_EQ(tarn_hit_points(TARN_HIT_SELECT, 1, 1), 1);
    EXPECT_EQ(tarn_hit_points(TARN_HIT_VERSUS, 1, 0), 0);
    EXPECT_EQ(tarn_hit_points(TARN_HIT_LIST, 1, 0), 1);
}

}  // namespace
