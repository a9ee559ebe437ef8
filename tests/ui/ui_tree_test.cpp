/*
 * Builds small box trees, lays them out and compares the resulting positions and sizes with worked
 * numbers. A test hands tarn_ui_tree_begin an array of its own, adds boxes with tarn_ui_open or
 * tarn_ui_leaf, pairs opens with tarn_ui_close, and then gives tarn_ui_tree_run the rectangle for
 * box 0. The index returned when a box is added is the way back to it, because results are read
 * from the array and not from the description passed in. The last two tests cover refused boxes,
 * where opens and closes must still balance.
 */
#include "ui/ui_tree.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

// Both axes are fixed, so the layout has no reason to resize the box and a test can predict its
// place from w and h alone.
tarn_ui_box fixed(int w, int h) {
    tarn_ui_box b{};
    b.w = static_cast<int16_t>(w);
    b.h = static_cast<int16_t>(h);
    b.size = tarn_ui_sizes(TARN_UI_FIXED, TARN_UI_FIXED);
    return b;
}

// The offset is a share of what the child leaves free. With 100 wide and a 93 child, 7 are free:
// centre rounds 3.5 down to 3, while centre-up and middle give 4. A child of 106 leaves -6, so
// centring puts it at -3 and it overhangs both sides equally.
TEST(UiTree, MainAxisAlignmentOffsets) {
    struct {
        uint8_t align;
        int child_w;
        int x;
    } cases[] = {
        {TARN_UI_START, 93, 0}, {TARN_UI_CENTRE, 93, 3}, {TARN_UI_CENTRE_UP, 93, 4},
        {TARN_UI_END, 93, 7},   {TARN_UI_CENTRE, 106, -3}, {TARN_UI_MIDDLE, 93, 4},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(static_cast<int>(c.align));
        tarn_ui_box boxes[4];
        tarn_ui_tree t;
        tarn_ui_tree_begin(&t, boxes, 4);
        tarn_ui_box root = fixed(100, 20);
        root.align_x = c.align;
        tarn_ui_open(&t, &root);
        tarn_ui_box child = fixed(c.child_w, 10);
        int a = tarn_ui_leaf(&t, &child);
        tarn_ui_close(&t);
        ASSERT_EQ(tarn_ui_tree_run(&t, 0, 0, 100, 20), 1);
        EXPECT_EQ(boxes[a].px, c.x);
    }
}

TEST(UiTree, RowsColumnsPaddingGapAndCrossFill) {
    tarn_ui_box boxes[8];
    tarn_ui_tree t;
    tarn_ui_tree_begin(&t, boxes, 8);
    tarn_ui_box root{};
    root.dir = TARN_UI_COLUMN;
    // The run's rectangle starts at (10, 20), so pad[0] moves children to x 14 and pad[2] moves
    // the first one to y 22. The gap of 3 goes between neighbours in the column.
    root.pad[0] = 4, root.pad[2] = 2, root.gap = 3;
    tarn_ui_open(&t, &root);
    tarn_ui_box a = fixed(30, 10), b = fixed(50, 8);
    int ia = tarn_ui_leaf(&t, &a);
    int ib = tarn_ui_leaf(&t, &b);
    tarn_ui_box stretch{};
    stretch.h = 5;
    // Filling works across the column too: the width becomes 200 less the padding of 4, which is
    // 196, while the height stays at the fixed 5.
    stretch.size = tarn_ui_sizes(TARN_UI_FILL, TARN_UI_FIXED);
    int is = tarn_ui_leaf(&t, &stretch);
    tarn_ui_box wide = fixed(300, 4);  // a fixed box keeps its width when it is wider
    int iw = tarn_ui_leaf(&t, &wide);
    tarn_ui_close(&t);
    ASSERT_EQ(tarn_ui_tree_run(&t, 10, 20, 200, 100), 1);
    EXPECT_EQ(boxes[0].px, 10);
    EXPECT_EQ(boxes[0].pw, 200);
    EXPECT_EQ(boxes[ia].px, 14);
    EXPECT_EQ(boxes[ia].py, 22);
    EXPECT_EQ(boxes[ib].py, 22 + 10 + 3);
    EXPECT_EQ(boxes[is].py, 22 + 10 + 3 + 8 + 3);
    EXPECT_EQ(boxes[is].pw, 196);
    EXPECT_EQ(boxes[iw].pw, 300);
}

TEST(UiTree, FloatingBoxesSitByTheirAnchors) {
    tarn_ui_box boxes[4];
    tarn_ui_tree t;
    tarn_ui_tree_begin(&t, boxes, 4);
    tarn_ui_box root{};
    tarn_ui_open(&t, &root);
    tarn_ui_box flow = fixed(20, 20);
    tarn_ui_box badge = fixed(10, 6);
    badge.floating = TARN_UI_FLOAT_PARENT;
    // Anchor 8 ties the badge to the parent's bottom right corner, and fx then shifts it from
    // there: x is 100 - 10 - 4 = 86 and y is 50 - 6 = 44.
    badge.anchor = 8;
    badge.fx = -4;
    // The badge is added ahead of the flow box on purpose. If it took up room in the row, the flow
    // box would start at 10 instead of 0.
    int ib = tarn_ui_leaf(&t, &badge);
    int ia = tarn_ui_leaf(&t, &flow);
    tarn_ui_close(&t);
    ASSERT_EQ(tarn_ui_tree_run(&t, 0, 0, 100, 50), 1);
    EXPECT_EQ(boxes[ib].px, 100 - 10 - 4);
    EXPECT_EQ(boxes[ib].py, 50 - 6);
    EXPECT_EQ(boxes[ia].px, 0);  // the floating box did not push its sibling
}

// A fill box on the width axis; its content is whatever the caller puts in it.
tarn_ui_box fill_w(int asked) {
    tarn_ui_box b{};
    b.w = static_cast<int16_t>(asked);
    b.size = tarn_ui_sizes(TARN_UI_FILL, TARN_UI_CONTENT);
    return b;
}

// Growing from 10, 10, 20 in 100 leaves 60 free: 20 lifts the two small ones to 20, the other 40
// gives 13 each, and the odd pixel goes to the first, hence 34, 33, 33. Shrinking 40 and 30 into
// 40 stops the second at its asked 25, so the first gives up the rest and ends at 15. In the last
// case the asked widths add up to 35 and overflow the row of 10.
TEST(UiTree, FillChildrenLevelTheFreeSpace) {
    struct {
        const char *what;
        int row_w;
        std::vector<std::pair<int, int>> kids;  // asked width, content width
        std::vector<int> want;
    } cases[] = {
        {"grow: the smallest first, then together with the leftover to the first", 100, {{0, 10}, {0, 10}, {0, 20}},
         {34, 33, 33}},
        {"shrink: the largest first, never below the asked width", 40, {{0, 40}, {25, 30}}, {15, 25}},
        {"grow from equal sizes", 10, {{0, 0}, {0, 0}, {0, 0}}, {4, 3, 3}},
        {"shrink stops when every child is at its asked width", 10, {{20, 20}, {15, 30}}, {20, 15}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        tarn_ui_box boxes[16];
        tarn_ui_tree t;
        tarn_ui_tree_begin(&t, boxes, 16);
        tarn_ui_box root{};
        tarn_ui_open(&t, &root);
        std::vector<int> ids;
        for (auto [asked, content] : c.kids) {
            tarn_ui_box f = fill_w(asked);
            ids.push_back(tarn_ui_open(&t, &f));
            tarn_ui_box inner = fixed(content, 5);
            tarn_ui_leaf(&t, &inner);
            tarn_ui_close(&t);
        }
        tarn_ui_close(&t);
        ASSERT_EQ(tarn_ui_tree_run(&t, 0, 0, c.row_w, 20), 1);
        std::vector<int> got;
        // The row has no gap or padding, so each child must start exactly where the widths before
        // it end.
        int x = 0;
        for (int i : ids) {
            got.push_back(boxes[i].pw);
            EXPECT_EQ(boxes[i].px, x);
            x += boxes[i].pw;
        }
        EXPECT_EQ(got, c.want);
    }
}

// The same tree is built with group 3 and with group 0. In group 3 both boxes take the wider
// word's 55; group 0 means no group, so the first stays at its own 40.
TEST(UiTree, SharedWidthsTakeTheGroupsWidest) {
    for (int share : {3, 0}) {
        SCOPED_TRACE(share);
        tarn_ui_box boxes[8];
        tarn_ui_tree t;
        tarn_ui_tree_begin(&t, boxes, 8);
        tarn_ui_box root{};
        root.dir = TARN_UI_COLUMN;
        tarn_ui_open(&t, &root);
        int rows[2], shared[2];
        for (int r = 0; r < 2; r++) {
            tarn_ui_box line{};
            rows[r] = tarn_ui_open(&t, &line);
            tarn_ui_box s{};
            s.size = tarn_ui_sizes(TARN_UI_SHARED, TARN_UI_CONTENT);
            s.share = static_cast<uint8_t>(share);
            shared[r] = tarn_ui_open(&t, &s);
            tarn_ui_box word = fixed(r ? 55 : 40, 8);
            tarn_ui_leaf(&t, &word);
            tarn_ui_close(&t);
            tarn_ui_close(&t);
        }
        tarn_ui_close(&t);
        ASSERT_EQ(tarn_ui_tree_run(&t, 0, 0, 200, 40), 1);
        EXPECT_EQ(boxes[shared[0]].pw, share ? 55 : 40);
        EXPECT_EQ(boxes[shared[1]].pw, 55);
        EXPECT_EQ(boxes[rows[0]].pw, share ? 55 : 40);  // the parent was measured with the shared width
    }
}

TEST(UiTree, OnlyBoxZeroTakesTheRunsRectangle) {
    tarn_ui_box boxes[4];
    tarn_ui_tree t;
    tarn_ui_tree_begin(&t, boxes, 4);
    tarn_ui_box a = fixed(10, 10), b = fixed(30, 7);
    // A marker value: box 1 is sized to 30 by the run but never placed, so the 77 must still be
    // there afterwards.
    b.px = 77;
    EXPECT_EQ(tarn_ui_leaf(&t, &a), 0);
    EXPECT_EQ(tarn_ui_leaf(&t, &b), 1);  // a second top-level box, not a child of box 0
    EXPECT_EQ(boxes[1].parent, -1);
    ASSERT_EQ(tarn_ui_tree_run(&t, 5, 6, 100, 50), 1);
    EXPECT_EQ(boxes[0].px, 5);
    EXPECT_EQ(boxes[0].pw, 100);
    EXPECT_EQ(boxes[1].pw, 30);
    EXPECT_EQ(boxes[1].px, 77);
}

TEST(UiTree, SixtyFifthOpenIsRefused) {
    tarn_ui_box boxes[64];
    tarn_ui_tree t;
    tarn_ui_tree_begin(&t, boxes, 64);
    tarn_ui_box b{};
    tarn_ui_open(&t, &b);
    for (int i = 1; i < 64; i++) ASSERT_EQ(tarn_ui_leaf(&t, &b), i);
    EXPECT_EQ(tarn_ui_open(&t, &b), -1);
    // This pairs with the refused open. If refusals were not counted, it would close the root and
    // current would become -1.
    tarn_ui_close(&t);
    EXPECT_EQ(t.current, 0);
    EXPECT_EQ(tarn_ui_tree_run(&t, 0, 0, 10, 10), 0);
}

// With two slots, the third box gets -1. A refused open still needs its close, whereas a refused
// leaf leaves nothing to close.
TEST(UiTree, FullArrayRefusesAndKeepsNesting) {
    tarn_ui_box boxes[2];
    tarn_ui_tree t;
    tarn_ui_tree_begin(&t, boxes, 2);
    tarn_ui_box b{};
    EXPECT_EQ(tarn_ui_open(&t, &b), 0);
    EXPECT_EQ(tarn_ui_leaf(&t, &b), 1);
    EXPECT_EQ(tarn_ui_open(&t, &b), -1);
    EXPECT_EQ(tarn_ui_leaf(&t, &b), -1);
    tarn_ui_close(&t);  // closes the refused open, not box 0
    EXPECT_EQ(t.current, 0);
    tarn_ui_close(&t);
    EXPECT_EQ(t.current, -1);
    // Nesting is balanced again by now, yet the run still returns 0: one refusal spoils the tree
    // until the next begin.
    EXPECT_EQ(tarn_ui_tree_run(&t, 0, 0, 10, 10), 0);
    tarn_ui_tree_begin(&t, boxes, 2);
    // A fresh tree without boxes also returns 0, as there is no box 0 to take the rectangle.
    EXPECT_EQ(tarn_ui_tree_run(&t, 0, 0, 10, 10), 0);
}

}  // namespace
