// Duriv Ivod's menu on screen, in software with the list screens' ASCII-font fixture and without
// the "dview_ui" art (its pieces drawn as text): the menu and the free camera's windows looked at
// once and pinned by FNV-64, the pointer regions over the slots and the value rows, a slot whose
// move the content's short view table lacks, and nothing drawn with the menu hidden.
#include <gtest/gtest.h>

#include <string>

#include "round/dview.h"
#include "ui/hit_regions.h"
#include "support/list_env.h"

namespace {

const char *view_layout =
    "[dview]\nlabels = 0 24 0 72\nvalue_rows = 48 18\nvalue_hit = -4 140 14\nsteps = 200 28 12 24\n"
    "step_hit = -4 150 12\narrow = -14 0\narrow_values = -14 0\npads = 4 18 2\n";

struct view_env : list_env {
    tarn_dview d{};
    view_env() : list_env(512, 256, view_layout) {
        tarn_content_frontend &f = tarn_content_get()->frontend;
        const int16_t xs[5] = {364, 76, 344, 232, 232};
        const int16_t cam[10] = {16, 212, 144, 212, 340, 212, 144, 212, 340, 212};
        memcpy(f.view_x, xs, sizeof xs);
        memcpy(f.view_camera, cam, sizeof cam);
        snprintf(f.view_labels[1], 32, "NO.%%2d");
        d.font.tex = art.ascii.tex;  // borrowed: the environment frees it
        d.active = d.menu = 1;
        for (int16_t &s : d.steps) s = -1;
        d.steps[0] = 3;
        d.steps[7] = 40;
        d.speed = 30;
        d.preset = 7;
        d.playing = 7;
        d.cursor = TARN_DVIEW_ROW_SPEED;
        d.own_shots = 1;
    }
    uint64_t draw(const char *png) {
        tarn_gfx_begin(g, 0x203040);
        tarn_dview_draw(&d, g);
        tarn_gfx_end(g);
        tarn_hit_begin();
        if (getenv("TARN_TEST_PNG")) write_png(std::string(getenv("TARN_TEST_PNG")) + "/" + png);
        return hash();
    }
};

}  // namespace

TEST(DviewDraw, MenuAndFreeCameraPinned) {
    view_env env;
    const uint64_t menu = env.draw("dview_menu.png");
    EXPECT_EQ(menu, 0xe506d5cb0a9c48a7ull) << std::hex << "0x" << menu;

    // The slots answer the pointer as kind 9, 0..14; the value rows as 15..18.
    int kind = -1, index = -1;
    ASSERT_EQ(tarn_hit_find(200 + 10, 28 + 12 * 4 + 2, &kind, &index), 1);
    EXPECT_EQ(kind, TARN_HIT_DVIEW);
    EXPECT_EQ(index, 4);
    ASSERT_EQ(tarn_hit_find(364 + 10, 48 + 18 * 2 + 2, &kind, &index), 1);
    EXPECT_EQ(index, TARN_DVIEW_ROW_CAMERA);

    // Speed 31 changes its colour row; a short view table leaves slot 7's move unnamed.
    env.d.speed = 31;
    tarn_content_get()->frontend.view_move_count = 12;
    const uint64_t other = env.draw("dview_short.png");
    EXPECT_NE(other, menu);
    EXPECT_EQ(other, 0x63d948bdedaa84c4ull) << std::hex << "0x" << other;

    env.d.free = 1;
    const uint64_t free = env.draw("dview_free.png");
    EXPECT_EQ(free, 0xa2cc8dcbabfdadadull) << std::hex << "0x" << free;

    env.d.menu = 0;
    tarn_gfx_begin(env.g, 0x203040);
    tarn_gfx_end(env.g);
    const uint64_t empty = env.hash();
    EXPECT_EQ(env.draw("dview_hidden.png"), empty);
}
