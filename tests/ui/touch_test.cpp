// The touch controls: layouts from the layout numbers, the display density and custom placements,
// the d-pad's sectors and the slop, the frame update's rules for showing and tracking fingers,
// the hidden setting, and one drawn frame pinned after it was looked at.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ui/touch.h"
#include "ui/ascii_font.h"
#include "ui/font_text.h"
#include "gfx/fake_gl.h"
#include "gfx/gfx.h"
#include "support/test_support.h"
#include "script/bdat.h"
#include "script/content.h"
#include "script/engine_tree.h"
#include "script/frontend.h"
#include "util/core.h"
#include "writers/frontend_writer.h"

namespace {

// d-pad 72; face buttons 28 across, 24 from the cluster's centre; edge 12; START 56 x 20; slop 6.
struct touch_env : engine_tree {
    touch_env() {
        file("data/layout/intl.bdat",
             "[touch]\ndpad = 72\nface = 28 24\nedge = 12\npause = 56 20\nslop = 6\n");
        file("data/text.bdat", "[text: id text]\ntouch.pause \"PAUSE\"\nbar.help \"HELP\"\n");
        tarn_touch_overlay_reset();
    }
    ~touch_env() { tarn_touch_overlay_reset(); }
};

struct rect {
    int x, y, w, h;
    bool operator==(const rect &o) const { return x == o.x && y == o.y && w == o.w && h == o.h; }
};
std::ostream &operator<<(std::ostream &os, const rect &r) {
    return os << "{" << r.x << ", " << r.y << ", " << r.w << ", " << r.h << "}";
}

std::vector<tarn_touch_item> layout(uint32_t mode, int show_start, int w, int h, float xs = 1) {
    tarn_touch_item items[TARN_TOUCH_ITEMS];
    int n = tarn_touch_overlay_layout_xs(mode, show_start, w, h, items, xs);
    return std::vector<tarn_touch_item>(items, items + n);
}

rect of(const tarn_touch_item &it) { return rect{it.x, it.y, it.w, it.h}; }

tarn_touch_point finger(uint64_t id, int x, int y, bool began) { return tarn_touch_point{id, x, y, (uint8_t)began}; }

// A point at the centre of an item.
tarn_touch_point on(uint64_t id, const tarn_touch_item &it, bool began) {
    return finger(id, it.x + it.w / 2, it.y + it.h / 2, began);
}

}  // namespace

TEST(TouchOverlay, DpadSectorsAndTheSlop) {
    touch_env env;
    tarn_touch_item pad{-1, 100, 100, 100, 100, TARN_TOUCH_DPAD, nullptr, 0};
    struct press {
        float dx, dy;
        int32_t mask;
        uint32_t bits;
    } presses[] = {
        {0, 0, 0, 0},         {0.16f, 0, 0, 0},       {0.2f, 0, 0, 128},     {0.2f, 0.2f, 0, 160},
        {0, 0.2f, 0, 32},     {-0.2f, 0.2f, 0, 96},   {-0.2f, 0, 0, 64},     {-0.2f, -0.2f, 0, 80},
        {0, -0.2f, 0, 16},    {0.2f, -0.2f, 0, 144},  {-0.2f, 0.3f, 192, 64}, {0.01f, -0.4f, 192, 128},
        {0, 0, 192, 0},       {0.55f, 0, 0, 128},     {0.56f, 0, 0, 0},
    };
    for (const press &p : presses) {
        SCOPED_TRACE(testing::Message() << p.dx << ", " << p.dy << " mask " << p.mask);
        pad.mask = p.mask;
        EXPECT_EQ(tarn_touch_button_bits(&pad, 150 + (int)std::lround(p.dx * 100), 150 + (int)std::lround(p.dy * 100)),
                  p.bits);
    }
    // A button 20 wide at x 10: one slop width (6) outside still presses, one unit more does not.
    tarn_touch_item cross{256, 10, 10, 20, 20, TARN_TOUCH_CROSS, nullptr, 0};
    tarn_touch_item start{0, 10, 10, 20, 20, TARN_TOUCH_LABEL, "START", 0};
    struct edge {
        int x, y;
        bool presses;
    } edges[] = {{4, 15, true}, {3, 15, false}, {35, 15, true}, {36, 15, false}, {15, 4, true}, {15, 3, false},
                 {15, 35, true}, {15, 36, false}};
    for (const edge &e : edges) {
        SCOPED_TRACE(testing::Message() << e.x << ", " << e.y);
        EXPECT_EQ(tarn_touch_button_bits(&cross, e.x, e.y), e.presses ? 256u : 0u);
        EXPECT_EQ(tarn_touch_button_bits(&start, e.x, e.y), e.presses ? TARN_TOUCH_PAUSE : 0u);
    }
}

TEST(TouchOverlay, LaysOutFromTheLayoutNumbers) {
    touch_env env;
    std::vector<tarn_touch_item> items = layout(2, 1, 512, 256);
    ASSERT_EQ(items.size(), 6u);
    // The face cluster's centre lies at (512 - 50, 256 - 50).
    const rect want[6] = {{12, 172, 72, 72}, {448, 168, 28, 28}, {424, 192, 28, 28},
                          {472, 192, 28, 28}, {448, 216, 28, 28}, {444, 12, 56, 20}};
    const int32_t bits[6] = {-1, 4, 1, 2, 256, 0};
    for (int i = 0; i < 6; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(of(items[(size_t)i]), want[i]);
        EXPECT_EQ(items[(size_t)i].bits, bits[i]);
    }
    EXPECT_STREQ(items[5].label, "PAUSE");
    EXPECT_EQ(layout(2, 0, 512, 256).size(), 5u);
    EXPECT_EQ(layout(0, 1, 512, 256).size(), 0u);
    EXPECT_EQ(layout(4, 1, 512, 256).size(), 0u);
    // Stretched by 1.5: widths and horizontal distances only.
    items = layout(2, 1, 512, 256, 1.5f);
    EXPECT_EQ(of(items[0]), (rect{18, 172, 108, 72}));
    EXPECT_EQ(of(items[4]), (rect{512 - 75 - 21, 216, 42, 28}));  // cx = 512 - (int)(50 x 1.5 + 0.5)
    EXPECT_EQ(of(items[5]), (rect{512 - 102, 12, 84, 20}));
    // Mode 3 with confirm on circle: the d-pad for left and right, the circle and START.
    tarn_touch_overlay_set_confirm(2);
    items = layout(3, 1, 512, 256);
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].mask, 192);
    EXPECT_EQ(items[1].bits, 2);
    EXPECT_EQ(items[2].bits, 0);
    EXPECT_EQ(items[2].shape, TARN_TOUCH_LABEL);
    tarn_touch_overlay_set_confirm(7);
    EXPECT_EQ(layout(3, 0, 512, 256)[1].bits, 256);
}

TEST(TouchOverlay, BlocksFollowDensityPlacementsAndTheArea) {
    touch_env env;
    int x, y, side;
    // Density 0.5 on 1000 x 600: 62.5 is raised to 0.25 x 600.
    tarn_touch_overlay_set_density(0.5f);
    tarn_touch_overlay_block_rect(0, 1000, 600, &x, &y, &side);
    EXPECT_EQ(side, 150);
    EXPECT_EQ(x, 12);
    EXPECT_EQ(y, 600 - 12 - 150);
    tarn_touch_overlay_block_rect(1, 1000, 600, &x, &y, &side);
    EXPECT_EQ(side, (int)(150.0f * 76 / 72 + 0.5f));
    EXPECT_EQ(x, 1000 - 12 - side);
    // High density is lowered to 0.4 of the shorter side.
    tarn_touch_overlay_set_density(10);
    tarn_touch_overlay_block_rect(0, 1000, 600, &x, &y, &side);
    EXPECT_EQ(side, 240);
    tarn_touch_overlay_set_density(-1);

    // A size fraction of 0.05 takes the least side, 0.1875 x 600 rounded; a centre off the
    // screen is held inside it.
    tarn_touch_block blocks[4] = {{0.5f, 0.5f, 0.05f}, {1.2f, -1, 0.3f}, {0, 0, 1}, {}};
    tarn_touch_overlay_set_blocks(blocks);
    tarn_touch_overlay_block_rect(0, 1000, 600, &x, &y, &side);
    EXPECT_EQ(side, 113);
    EXPECT_EQ(x, (int)(500 - 56.5f + 0.5f));
    tarn_touch_overlay_block_rect(1, 1000, 600, &x, &y, &side);
    EXPECT_EQ(side, 180);
    EXPECT_EQ(x, 1000 - 180);
    EXPECT_EQ(y, 0);
    int w, h;
    tarn_touch_overlay_item_rect(2, 1000, 600, &x, &y, &w, &h);
    EXPECT_EQ((rect{x, y, w, h}), (rect{0, 0, 56, 20}));
    // SELECT has no placement: its default place, mirrored from START's.
    tarn_touch_overlay_item_rect(3, 1000, 600, &x, &y, &w, &h);
    EXPECT_EQ((rect{x, y, w, h}), (rect{12, 12, 56, 20}));
    // The block layout puts the face buttons inside the face block, scaled with it.
    std::vector<tarn_touch_item> items = layout(2, 0, 1000, 600);
    ASSERT_EQ(items.size(), 5u);
    int u = (int)(28 * 180.0f / 76 + 0.5f), v = (int)(24 * 180.0f / 76 + 0.5f);
    int cx = 820 + 90 - u / 2, cy = 90 - u / 2;
    EXPECT_EQ(of(items[1]), (rect{cx, cy - v, u, u}));
    EXPECT_EQ(of(items[4]), (rect{cx, cy + v, u, u}));

    // Below a phone's game picture: blocks centred in the area, at most as large as it allows.
    tarn_touch_overlay_set_blocks(nullptr);
    tarn_touch_overlay_set_area(400);
    tarn_touch_overlay_block_rect(0, 600, 1000, &x, &y, &side);
    EXPECT_EQ(side, 72);
    EXPECT_EQ(y, (1000 + 400 - 72) / 2);
    tarn_touch_overlay_item_rect(2, 600, 1000, &x, &y, &w, &h);
    EXPECT_EQ(y, 412);
    EXPECT_EQ(tarn_touch_block_max(600, 1000), 600);
    EXPECT_EQ(tarn_touch_block_max(1000, 600), 200);  // 600 - 400 above, under half the width
    tarn_touch_overlay_set_area(0);
    EXPECT_EQ(tarn_touch_block_max(1000, 600), 500);
    // The controller flag scales the numbers and adds SELECT, labelled for help on a menu.
    tarn_touch_overlay_set_controller(1, 2);
    tarn_touch_overlay_set_on_menu(1);
    tarn_touch_overlay_set_density(0.5f);
    items = layout(2, 0, 1000, 600);
    ASSERT_EQ(items.size(), 7u);
    EXPECT_STREQ(items[5].label, "START");
    EXPECT_EQ(items[5].w, 112);
    EXPECT_STREQ(items[6].label, "HELP");
    EXPECT_EQ(items[6].bits, 4096);
    tarn_touch_overlay_set_controller(0, 2);
    EXPECT_EQ(tarn_touch_scaled("touch.dpad", 0), 72);
}

TEST(TouchOverlay, UpdatePressesTracksAndHides) {
    touch_env env;
    tarn_touch_overlay o;
    tarn_touch_overlay_init(&o, 0);
    std::vector<tarn_touch_item> items = layout(2, 1, 512, 256);
    const tarn_touch_item &cross = items[4], &circle = items[3], &start = items[5];
    auto update = [&](std::vector<tarn_touch_point> pts, int touched, int other, int setting = 0) {
        tarn_touch_overlay_update(&o, setting, pts.data(), (int)pts.size(), touched, other, 2, 1, 512, 256);
    };
    // Keyboard play: hidden. The first finger shows the controls and presses nothing while down.
    update({}, 0, 1);
    EXPECT_FALSE(tarn_touch_overlay_visible(&o, 0));
    EXPECT_FALSE(tarn_touch_overlay_covers(&o, 0, cross.x + 2, cross.y + 2));
    update({on(1, cross, true)}, 1, 0);
    EXPECT_TRUE(tarn_touch_overlay_visible(&o, 0));
    EXPECT_EQ(o.bits, 0u);
    update({on(1, cross, false)}, 1, 0);
    EXPECT_EQ(o.bits, 0u);
    // The next finger presses; the first still does not.
    update({on(1, cross, false), on(2, circle, true)}, 1, 0);
    EXPECT_EQ(o.bits, 2u);
    EXPECT_EQ(o.last_bits, 0u);
    // Lifted and put down again, the first finger presses too; START sets pause, not a bit.
    update({on(2, circle, false)}, 1, 0);
    update({on(1, cross, true), on(2, circle, false), on(3, start, true)}, 1, 0);
    EXPECT_EQ(o.bits, 258u);
    EXPECT_EQ(o.pause, 1);
    EXPECT_EQ(o.last_pause, 0);
    EXPECT_TRUE(tarn_touch_overlay_covers(&o, 0, cross.x - 6, cross.y));
    EXPECT_FALSE(tarn_touch_overlay_covers(&o, 0, 256, 128));
    // Hidden by the setting: nothing shows, covers or presses.
    update({on(1, cross, false)}, 1, 0, 2);
    EXPECT_EQ(o.bits, 0u);
    EXPECT_FALSE(tarn_touch_overlay_visible(&o, 2));
    EXPECT_FALSE(tarn_touch_overlay_covers(&o, 2, cross.x + 2, cross.y + 2));
    // Shown by the setting after keyboard play: presses at once.
    update({}, 0, 1, 1);
    update({on(4, cross, true)}, 1, 0, 1);
    EXPECT_EQ(o.bits, 256u);
    // No more than ten fingers are tracked; the eleventh presses nothing either.
    tarn_touch_overlay_init(&o, 0);
    std::vector<tarn_touch_point> many;
    for (uint64_t id = 10; id < 21; id++) many.push_back(on(id, cross, true));
    update(many, 1, 0);
    EXPECT_EQ(o.tracked_count, 10);
    EXPECT_EQ(o.bits, 0u);
    update({}, 0, 0);
    EXPECT_EQ(o.tracked_count, 0);
    EXPECT_TRUE(o.shown);  // a frame without input keeps the mode
    // Mode 0: nothing shows whatever the setting.
    tarn_touch_overlay_update(&o, 1, nullptr, 0, 0, 0, 0, 1, 512, 256);
    EXPECT_FALSE(tarn_touch_overlay_visible(&o, 1));
}

TEST(TouchOverlay, DrawnFrameIsPinned) {
    // Looked at once: the d-pad grid with its down arm held, the four face buttons with their
    // symbols (the cross held), and START labelled in the HUD text, over a grey picture.
    touch_env env;
    tarn_gfx *g = tarn_gfx_create(512, 256);
    tarn_touch_overlay o;
    tarn_touch_overlay_init(&o, 1);
    std::vector<tarn_touch_item> items = layout(2, 1, 512, 256);
    tarn_touch_point pts[2] = {finger(1, items[0].x + 36, items[0].y + 60, 0), on(2, items[4], false)};
    tarn_touch_overlay_update(&o, 0, pts, 2, 1, 0, 2, 1, 512, 256);
    ASSERT_EQ(o.bits, 32u | 256u);
    tarn_gfx_begin(g, 0x606060);
    tarn_touch_overlay_draw(&o, 0, g, nullptr);
    tarn_gfx_end(g);
    const uint32_t *px = tarn_gfx_pixels(g);
    tt::look_png("TARN_TOUCH_PNG", "touch.png", px, 512, 256);
    EXPECT_EQ(tarn_fnv(2166136261u, px, 512 * 256 * 4), 136749580u);
    // The held arm is light, a free one dark; hidden, nothing is drawn.
    EXPECT_EQ(px[(items[0].y + 60) * 512 + items[0].x + 30] & 0xFFFFFF, 0x808080u);
    EXPECT_EQ(px[(items[0].y + 12) * 512 + items[0].x + 30] & 0xFFFFFF, 0x484848u);
    tarn_gfx_begin(g, 0x606060);
    tarn_touch_overlay_draw(&o, 2, g, nullptr);
    tarn_gfx_end(g);
    px = tarn_gfx_pixels(g);
    for (int i = 0; i < 512 * 256; i++) ASSERT_EQ(px[i] & 0xFFFFFF, 0x606060u) << i;
    tarn_gfx_destroy(g);
}

TEST(TouchOverlay, OwnScreenLayerFillsTheAreaAndUsesItsSize) {
    // On a phone's screen layer of 600 x 1000 below a picture ending at 400: the area is filled,
    // the d-pad block sits centred in it, nothing moves by the view top.
    touch_env env;
    tarn_gfx *g = tarn_gfx_create(512, 256);
    tarn_gl *gl = tarn_gl_create(nullptr, 0, 0, nullptr, 0);
    tarn_gfx_attach_gl(g, gl);
    tarn_touch_overlay_set_area(400);
    tarn_touch_overlay o;
    tarn_touch_overlay_init(&o, 1);
    o.own_screen = 1;
    tarn_touch_overlay_update(&o, 0, nullptr, 0, 0, 0, 2, 1, 600, 1000);
    tarn_gfx_begin(g, 0);
    tarn_touch_overlay_draw(&o, 0, g, nullptr);
    tarn_gfx_end(g);
    auto box = [&](uint32_t rgb) { return fake::screen_box(gl, rgb); };
    EXPECT_EQ(gl->frame.screen_width, 600);
    EXPECT_EQ(box(0x181818), (std::vector<float>{0, 400, 600, 1000}));
    // The d-pad's grid of 72 at (12, 664) and START's label; the arrows are light grey.
    std::vector<float> arrows = box(0xE0E0E0);
    EXPECT_GT(arrows[0], 12);
    EXPECT_LT(arrows[2], 84);
    EXPECT_GT(arrows[1], 664);
    EXPECT_LT(arrows[3], 736);
    EXPECT_EQ(box(0xFFFFFF)[1], 412 + 10 - 4);  // START's label in the HUD text, 4 above its centre
    // Without a screen layer the own-layer overlay draws nothing.
    tarn_gfx_attach_gl(g, nullptr);
    tarn_gfx_begin(g, 0x102030);
    tarn_touch_overlay_draw(&o, 0, g, nullptr);
    tarn_gfx_end(g);
    const uint32_t *px = tarn_gfx_pixels(g);
    for (int i = 0; i < 512 * 256; i++) ASSERT_EQ(px[i] & 0xFFFFFF, 0x102030u) << i;
    tarn_gfx_destroy(g);
    tarn_gl_destroy(gl);
}

TEST(TouchOverlay, LabelsAreCentredInTheDiscFontAtTheTextScale) {
    // Font 2 with every glyph 5 wide (6 with its gap), 8 rows, on a solid texture.
    touch_env env;
    tarn_font_text_reset();
    tarn_content_frontend &fe = tarn_content_get()->frontend;
    memset(&fe, 0, sizeof fe);
    tw::frontend_tables t = tw::frontend_sample(false);
    auto n = [](int v) { return std::to_string(v); };
    t.fonts = {{n(8), n(0), n(0), n(0)}, {n(8), n(0), n(0), n(0)}, {n(8), n(0), n(0), n(0)}, {n(8), n(0), n(0), n(0)}};
    for (int k = 0; k < 640; k++) t.font_glyphs[(size_t)k] = {n(k / 160), n(0), n(0), n(5)};
    std::string text = tw::frontend_text(t);
    char err[256];
    tarn_bdat *file = bdat_parse(text.c_str(), text.size(), "frontend.bdat", err, sizeof err);
    ASSERT_NE(file, nullptr) << err;
    ASSERT_EQ(tarn_frontend_read(&fe, file, err, sizeof err), 1) << err;
    bdat_free(file);
    tarn_gfx *g = tarn_gfx_create(512, 256);
    tarn_gl *gl = tarn_gl_create(nullptr, 0, 0, nullptr, 0);
    tarn_gfx_attach_gl(g, gl);
    tarn_texture tex{};
    tex.width = 16;
    tex.height = 16;
    tex.kind = TARN_TEXTURE_INDEXED;
    tex.indices = (uint8_t *)tarn_calloc(256, 1);
    memset(tex.indices, 1, 256);
    tex.palettes = (uint16_t *)tarn_calloc(256, 2);
    tex.palettes[1] = 0x7FFF;
    tex.palette_count = 1;
    tarn_ascifont font{tarn_gfx_upload_texture(g, &tex)};
    ASSERT_TRUE(tarn_ascifont_ready(&font));
    ASSERT_EQ(tarn_ascifont_width("PAUSE", 2), 30);
    // On a screen layer with a text scale of 2 the label is drawn half as wide: 15 units centred
    // on START's centre (472, 22), its top 6 above it.
    tarn_touch_overlay o;
    tarn_touch_overlay_init(&o, 1);
    o.own_screen = 1;
    o.text_xs = 2;
    tarn_touch_overlay_update(&o, 1, nullptr, 0, 0, 0, 2, 1, 512, 256);
    tarn_gfx_begin(g, 0);
    tarn_touch_overlay_draw(&o, 1, g, &font);
    tarn_gfx_end(g);
    float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f;
    const tarn_gpu_stream &st = gl->frame.screen;
    for (int32_t i = 0; i < st.vertex_count; i++) {
        const tarn_gpu_vertex &v = st.vertices[i];
        if (v.tex.width != 16) continue;  // the shapes, drawn with a texel of their own
        x0 = std::fmin(x0, v.x), y0 = std::fmin(y0, v.y), x1 = std::fmax(x1, v.x);
    }
    EXPECT_EQ(y0, 22 - 6);
    EXPECT_NEAR(x0, 472 - 7, 0.5);
    EXPECT_NEAR(x1 - x0, 15 - 0.5, 0.5);
    tarn_gfx_attach_gl(g, nullptr);
    tarn_ascifont_free(&font, g);
    tarn_font_text_release(g);
    tarn_gfx_destroy(g);
    tarn_gl_destroy(gl);
    memset(&fe, 0, sizeof fe);
    tarn_font_text_reset();
}

// The controller's scale on an external display, against the values worked by hand: the d-pad
// 28 mm across on a screen S tenths of a millimetre high, bounded by the room of the pad and its
// edges in 256 layout units.
TEST(TouchOverlay, ControllerScaleFromTheScreenHeight) {
    const struct {
        int known, height, dpad, edge;
        float want;
    } cases[] = {
        {1, 700, 64, 8, 1.6f},    // a 17.5 mm pad: 28 / 17.5; the room allows 240 / 80 = 3
        {1, 400, 64, 8, 2.8f},    // a 10 mm pad
        {1, 200, 64, 8, 3.0f},    // 5 mm would give 5.6: the room's 3 holds
        {1, 400, 64, -8, 2.8f},   // the room 272 / 48 does not bind
        {1, 1500, 64, 8, 1.0f},   // 0.75 is raised to 1
        {1, 400, 100, 40, 1.0f},  // the room 176 / 180 is raised to 1
        {0, 700, 64, 8, 1.0f},    // no screen size (the desktop)
        {1, 0, 64, 8, 1.0f},      // nor a height below 1
        {1, 700, 0, 8, 1.0f},     // no d-pad size
        {1, 700, 10, -5, 1.0f},   // a pad and edges of no room
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.height << " " << c.dpad << " " << c.edge);
        EXPECT_NEAR(tarn_touch_controller_scale(c.known, c.height, c.dpad, c.edge), c.want, 1e-5);
    }
    EXPECT_EQ(tarn_touch_screen_scale(nullptr), 1.0f);
}
