// The touch layout editor on scripted finger sequences: its buttons pressed, slid off and pressed
// by two fingers, snapping a drag to another item's centre line, pushing drops off other items and
// off the buttons, pinching to the other block's size and to the least size, and the frames and
// guides it draws on the screen layer of a recording back end.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "ui/touch_edit.h"
#include "gfx/fake_gl.h"
#include "gfx/gfx.h"
#include "script/engine_tree.h"

namespace {

constexpr int W = 1000, H = 600;

// The overlay's numbers: d-pad 72, face buttons 28 at 24, edge 12, START 56 x 20, slop 6. On a
// 1000-wide screen the editor's buttons are 92 x 20 at x 402 and 506, rows at y 6 and 32.
struct edit_env : engine_tree {
    tarn_touch_edit e{};
    edit_env() {
        file("data/layout/intl.bdat",
             "[touch]\ndpad = 72\nface = 28 24\nedge = 12\npause = 56 20\nslop = 6\n");
        file("data/text.bdat", "[text: id text]\ntouch.done \"DONE\"\ntouch.reset \"RESET\"\ntouch.snap_on \"SNAP ON\"\n"
                               "touch.snap_off \"SNAP OFF\"\ntouch.undo \"UNDO\"\n");
        tarn_touch_overlay_reset();
        // The d-pad 200 across centred at (200, 300), the face cluster 120 across at (700, 120).
        const tarn_touch_block blocks[4] = {{0.2f, 0.5f, 200.0f / 600}, {0.7f, 0.2f, 0.2f}, {}, {}};
        tarn_touch_edit_open(&e, blocks);
    }
    ~edit_env() { tarn_touch_overlay_reset(); }
    void frame(std::initializer_list<tarn_touch_point> pts) {
        std::vector<tarn_touch_point> v(pts);
        tarn_touch_edit_update(&e, v.data(), (int)v.size(), W, H);
    }
    tarn_touch_rect item(int i) const { return tarn_touch_edit_item(&e, i, W, H); }
    float cx(int i) const { return (float)item(i).x + (float)item(i).w / 2; }
    float cy(int i) const { return (float)item(i).y + (float)item(i).h / 2; }
    // A button pressed by one finger and lifted where it is.
    void tap(int button) {
        tarn_touch_rect b[4];
        tarn_touch_edit_buttons(W, b);
        frame({{7, b[button].x + 5, b[button].y + 5, 1}});
        frame({{7, b[button].x + 6, b[button].y + 5, 0}});
        frame({});
    }
    // One finger down at (x0, y0), moved to (x1, y1), lifted.
    void drag(int x0, int y0, int x1, int y1, bool lift = true) {
        frame({{3, x0, y0, 1}});
        frame({{3, x1, y1, 0}});
        if (lift) frame({});
    }
};

tarn_touch_point pt(uint64_t id, int x, int y, bool began) { return tarn_touch_point{id, x, y, (uint8_t)began}; }

}  // namespace

TEST(TouchEdit, ButtonsActOnReleaseInsideOnly) {
    edit_env env;
    tarn_touch_rect b[4];
    tarn_touch_edit_buttons(W, b);
    EXPECT_EQ(b[TARN_EDIT_RESET].x, 402);
    EXPECT_EQ(b[TARN_EDIT_UNDO].x, 506);
    EXPECT_EQ(b[TARN_EDIT_DONE].y, 32);
    EXPECT_EQ(b[TARN_EDIT_SNAP].w, 92);
    tarn_touch_block opened[4];
    memcpy(opened, env.e.blocks, sizeof opened);
    // Slid off the reset button before lifting: nothing happens.
    env.frame({pt(1, 410, 10, true)});
    EXPECT_EQ(env.e.pressed, TARN_EDIT_RESET);
    env.frame({pt(1, 410, 100, false)});
    EXPECT_EQ(env.e.pressed, -1);
    env.frame({});
    EXPECT_EQ(memcmp(env.e.blocks, opened, sizeof opened), 0);
    // Two fingers going down together on it press nothing either.
    env.frame({pt(1, 410, 10, true), pt(2, 420, 12, true)});
    EXPECT_EQ(env.e.pressed, -1);
    env.frame({});
    EXPECT_EQ(memcmp(env.e.blocks, opened, sizeof opened), 0);
    // Lifted inside: every placement is cleared and the items are back in their default places.
    env.tap(TARN_EDIT_RESET);
    EXPECT_EQ(env.e.blocks[0].size, 0.0f);
    EXPECT_EQ(env.e.blocks[1].size, 0.0f);
    EXPECT_EQ(env.item(0).x, 12);
    EXPECT_EQ(env.item(0).w, 72);
    // Undo brings back the placements of the opening; snap toggles; done is set.
    env.tap(TARN_EDIT_UNDO);
    EXPECT_EQ(memcmp(env.e.blocks, opened, sizeof opened), 0);
    EXPECT_EQ(env.e.snap, 1);
    env.tap(TARN_EDIT_SNAP);
    EXPECT_EQ(env.e.snap, 0);
    EXPECT_EQ(env.e.done, 0);
    env.tap(TARN_EDIT_DONE);
    EXPECT_EQ(env.e.done, 1);
}

TEST(TouchEdit, DragSnapsToAnotherItemsCentreLine) {
    edit_env env;
    ASSERT_EQ(env.cy(0), 300);
    ASSERT_EQ(env.item(1).w, 120);
    // The face cluster grabbed at its centre, its centre brought 3 units below the d-pad's.
    env.drag(700, 120, 700, 303, false);
    EXPECT_EQ(env.e.dragged, TARN_TOUCH_FACE_ITEM);
    EXPECT_EQ(env.cy(1), 300);
    EXPECT_EQ(env.e.guide_y, 300);
    EXPECT_EQ(env.e.guide_x, -1);
    // At 5 units there is no snap and no guide.
    env.frame({pt(3, 700, 305, false)});
    EXPECT_EQ(env.cy(1), 305);
    EXPECT_EQ(env.e.guide_y, -1);
    EXPECT_NEAR(env.e.blocks[1].y, 305.0f / H, 1e-6);
    // Lifting clears the guides; a finger that grabbed nothing moves nothing.
    env.frame({});
    EXPECT_EQ(env.e.guide_y, -1);
    env.drag(600, 500, 650, 550);
    EXPECT_EQ(env.cy(1), 305);
}

TEST(TouchEdit, DropsArePushedOffItemsUnderSnapAndOffTheButtonsAlways) {
    struct drop_case {
        const char *what;
        bool snap;
        int item;      // dragged by its centre
        int x, y;      // where its centre is dropped
        float cx, cy;  // where it ends
    } cases[] = {
        {"onto the d-pad without snap", false, TARN_TOUCH_FACE_ITEM, 210, 300, 210, 300},
        {"onto the d-pad with snap: the nearest free side", true, TARN_TOUCH_FACE_ITEM, 210, 300, 360, 300},
        {"onto the buttons without snap: below them", false, TARN_TOUCH_START_ITEM, 500, 30, 500, 62},
        {"onto the buttons with snap", true, TARN_TOUCH_START_ITEM, 500, 30, 500, 62},
    };
    for (const drop_case &c : cases) {
        SCOPED_TRACE(c.what);
        edit_env env;
        if (!c.snap) env.tap(TARN_EDIT_SNAP);
        ASSERT_EQ(env.e.snap, c.snap ? 1 : 0);
        env.drag((int)env.cx(c.item), (int)env.cy(c.item), c.x, c.y);
        EXPECT_EQ(env.cx(c.item), c.cx);
        EXPECT_EQ(env.cy(c.item), c.cy);
        if (c.item == TARN_TOUCH_START_ITEM) {
            EXPECT_EQ(env.e.blocks[c.item].size, 1.0f);
        }
    }
}

TEST(TouchEdit, PinchTakesTheOtherBlocksSizeAndStopsAtTheLeast) {
    edit_env env;
    // Two fingers 100 apart on the d-pad, then 60 apart: the side heads for 200 x 0.6 = 120.
    env.frame({pt(1, 150, 300, true), pt(2, 250, 300, true)});
    EXPECT_EQ(env.e.dragged, TARN_TOUCH_DPAD_ITEM);
    int frames = 0;
    while (!env.e.size_snapped && frames < 20) {
        env.frame({pt(1, 170, 300, false), pt(2, 230, 300, false)});
        frames++;
    }
    ASSERT_TRUE(env.e.size_snapped);
    EXPECT_EQ(env.item(0).w, 120);
    EXPECT_EQ(env.cx(0), 200);
    EXPECT_EQ(env.e.drag_touch, 0u);
    // Pinched right down, the d-pad stops at 0.1875 of the shorter side.
    for (int i = 0; i < 30; i++) env.frame({pt(1, 199, 300, false), pt(2, 201, 300, false)});
    EXPECT_EQ(env.item(0).w, 113);
    EXPECT_FALSE(env.e.size_snapped);
    EXPECT_NEAR(env.e.blocks[0].size, 113.0f / 600, 1e-6);
    // The finger left after a pinch does not drag.
    tarn_touch_rect before = env.item(0);
    env.frame({pt(2, 400, 300, false)});
    EXPECT_EQ(env.item(0).x, before.x);
    // START dragged, then a second finger: the pinch resizes the block nearer the fingers.
    env.frame({});
    env.frame({pt(4, 960, 22, true)});
    EXPECT_EQ(env.e.dragged, TARN_TOUCH_START_ITEM);
    env.frame({pt(4, 960, 22, false), pt(5, 700, 200, true)});
    EXPECT_EQ(env.e.dragged, TARN_TOUCH_FACE_ITEM);
    EXPECT_EQ(env.e.pinching, 1);
}

TEST(TouchEdit, DrawsFramesGuidesAndButtonsOnTheScreenLayer) {
    edit_env env;
    tarn_gfx *g = tarn_gfx_create(W, H);
    tarn_gl *gl = tarn_gl_create(nullptr, 0, 0, nullptr, 0);
    tarn_gfx_attach_gl(g, gl);
    auto draw = [&] {
        tarn_gfx_begin(g, 0);
        tarn_touch_edit_draw_over(&env.e, g, nullptr, W, H, 1);
        tarn_gfx_end(g);
    };
    // A pinch that took the other block's size frames the d-pad 2 units in blue.
    env.frame({pt(1, 150, 300, true), pt(2, 250, 300, true)});
    for (int i = 0; i < 20 && !env.e.size_snapped; i++) env.frame({pt(1, 170, 300, false), pt(2, 230, 300, false)});
    ASSERT_TRUE(env.e.size_snapped);
    draw();
    EXPECT_EQ(fake::screen_box(gl, 0x40C0FF), (std::vector<float>{140, 240, 260, 360}));
    EXPECT_EQ(fake::screen_box(gl, 0xFFD040)[0], 1e9f);
    EXPECT_EQ(fake::screen_box(gl, 0x205070), (std::vector<float>{402, 32, 494, 52}));  // snap is on
    // A drag that snapped: the dragged item framed in yellow, a guide across the screen.
    env.frame({});
    env.drag(700, 120, 700, 303, false);
    ASSERT_EQ(env.e.guide_y, 300);
    draw();
    EXPECT_EQ(fake::screen_box(gl, 0xFFD040), (std::vector<float>{640, 240, 760, 360}));
    EXPECT_EQ(fake::screen_box(gl, 0x40C0FF), (std::vector<float>{0, 300, (float)W, 301}));
    // The picture's frame under the overlay, and nothing without a screen layer.
    tarn_gfx_begin(g, 0);
    tarn_touch_edit_draw_under(&env.e, g, W, H, 100, 50, 800, 400);
    tarn_gfx_end(g);
    EXPECT_EQ(fake::screen_box(gl, 0xFFFFFF), (std::vector<float>{100, 50, 900, 450}));
    EXPECT_EQ(fake::screen_box(gl, 0x000000), (std::vector<float>{0, 0, (float)W, (float)H}));
    tarn_gfx_attach_gl(g, nullptr);
    tarn_gfx_begin(g, 0);
    tarn_touch_edit_draw_over(&env.e, g, nullptr, W, H, 1);
    tarn_touch_edit_draw_under(&env.e, g, W, H, 100, 50, 800, 400);
    tarn_gfx_end(g);
    const uint32_t *px = tarn_gfx_pixels(g);
    ASSERT_NE(px, nullptr);
    for (int i = 0; i < W * H; i++) ASSERT_EQ(px[i] & 0xFFFFFF, 0u) << i;
    tarn_gfx_destroy(g);
    tarn_gl_destroy(gl);
}
