/*
 * Checks box layout on small trees whose results can be worked out by hand. Each test hands a
 * caller-owned array to begin, opens a root, adds leaves, closes the root and then runs the layout
 * in a given rectangle. The positions and sizes are read back from that array through the index
 * that open or leaf returned, not from the local boxes passed in. The last test covers an array
 * that is too small and a tree with no boxes.
 */
#include "app/ui_tree.h"

#include <gtest/gtest.h>

namespace {

tarn_ui_box fixed(int w, int h) {
    tarn_ui_box b{};
    b.w = static_cast<int16_t>(w);
    b.h = static_cast<int16_t>(h);
    b.size = tarn_ui_sizes(TARN_UI_FIXED, TARN_UI_FIXED);
    return b;
}

// The free space of 100 - 93 = 7 is odd, so the cases pin the rounding: 3 for CENTRE, 4 for
// CENTRE_UP and MIDDLE. A child of 106 overflows by 6 and sits at -3, so centring spills evenly
// over both sides.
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
    root.pad[0] = 4, root.pad[2] = 2, root.gap = 3;
    tarn_ui_open(&t, &root);
    tarn_ui_box a = fixed(30, 10), b = fixed(50, 8);
    int ia = tarn_ui_leaf(&t, &a);
    int ib = tarn_ui_leaf(&t, &b);
    // The height is fixed at 5, while the width fills what the left padding leaves: 200 - 4 = 196.
    tarn_ui_box stretch{};
    stretch.h = 5;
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
    // Anchor 8 puts the badge in the parent's bottom right corner, and fx then moves it 4 to the
    // left, giving x 86 and y 44.
    badge.anchor = 8;
    badge.fx = -4;
    // Added ahead of flow on purpose: if it took up room, flow would not start at 0.
    int ib = tarn_ui_leaf(&t, &badge);
    int ia = tarn_ui_leaf(&t, &flow);
    tarn_ui_close(&t);
    ASSERT_EQ(tarn_ui_tree_run(&t, 0, 0, 100, 50), 1);
    EXPECT_EQ(boxes[ib].px, 100 - 10 - 4);
    EXPECT_EQ(boxes[ib].py, 50 - 6);
    EXPECT_EQ(boxes[ia].px, 0);  // the floating box did not push its sibling
}

TEST(UiTree, FullArrayRefusesAndKeepsNesting) {
    tarn_ui_box boxes[2];
    tarn_ui_tree t;
    tarn_ui_tree_begin(&t, boxes, 2);
    tarn_ui_box b{};
    EXPECT_EQ(tarn_ui_open(&t, &b), 0);
    EXPECT_EQ(tarn_ui_leaf(&t, &b), 1);
    // A refused open still counts as a nesting level, so callers can keep each open paired with a
    // close.
    EXPECT_EQ(tarn_ui_open(&t, &b), -1);
    EXPECT_EQ(tarn_ui_leaf(&t, &b), -1);
    tarn_ui_close(&t);  // closes the refused open, not box 0
    EXPECT_EQ(t.current, 0);
    tarn_ui_close(&t);
    EXPECT_EQ(t.current, -1);
    // Boxes were refused, so the run returns 0 although the nesting is balanced.
    EXPECT_EQ(tarn_ui_tree_run(&t, 0, 0, 10, 10), 0);
    tarn_ui_tree_begin(&t, boxes, 2);
    EXPECT_EQ(tarn_ui_tree_run(&t, 0, 0, 10, 10), 0);
}

}  // namespace
