#include "shell/bar_frame.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ui/action_bar.h"
#include "shell/app.h"
#include "ui/button_glyphs.h"
#include "shell/loop.h"
#include "ui/pad_icons.h"
#include "ui/help_box.h"
#include "settings/settings.h"
#include "frontend/slot_screen.h"
#include "frontend/slots.h"
#include "support/bar_env.h"
#include "game/pause.h"
#include "gfx/gfx.h"
#include "script/content.h"
#include "writers/battle_rules.h"
#include "script/engine_tree.h"
#include "writers/bdat_writer.h"
#include "writers/png_writer.h"

namespace {

// Facts of a frame on the menu one level down, with a help key and nothing else up.
tarn_bar_facts menu_below_top() {
    tarn_bar_facts f{};
    f.help_key = 1;
    f.fe_mode = 1;
    f.fe_depth = 1;
    return f;
}

TEST(BarFrame, ChoicesFollowTheFrame) {
    struct row {
        const char *what;
        void (*change)(tarn_bar_facts &);
        tarn_bar_choice want;  // help button, touch title, title push, back, hold, room
    };
    const row rows[] = {
        {"a menu below the top", [](tarn_bar_facts &) {}, {0, 0, 1, 1, 0, 0}},
        {"menu help on", [](tarn_bar_facts &f) { f.menu_help = 1; }, {1, 0, 1, 1, 0, 0}},
        {"no help key", [](tarn_bar_facts &f) { f.help_key = 0, f.menu_help = 1; }, {-1, 0, 1, 1, 0, 0}},
        {"a slot's dancer icons", [](tarn_bar_facts &f) { f.slot_icons = 1, f.slot_screen = 1; }, {-1, 0, 1, 1, 0, 0}},
        {"a slot's bar text", [](tarn_bar_facts &f) { f.slot_bar_text = 1, f.menu_help = 1; }, {-1, 0, 1, 1, 0, 0}},
        {"the title", [](tarn_bar_facts &f) { f.fe_mode = 0, f.fe_depth = 0; }, {0, 0, 1, 0, 0, 0}},
        {"the menu's top level", [](tarn_bar_facts &f) { f.fe_depth = 0; }, {0, 0, 1, 0, 0, 0}},
        {"the top level with a prompt", [](tarn_bar_facts &f) { f.fe_depth = 0, f.prompt = 1; }, {0, 0, 0, 1, 0, 0}},
        {"the top level with the slot screen", [](tarn_bar_facts &f) { f.fe_depth = 0, f.slot_screen = 1; },
         {0, 0, 1, 1, 0, 0}},
        {"the top level with a page", [](tarn_bar_facts &f) { f.fe_depth = 0, f.page = 1; }, {0, 0, 1, 1, 0, 0}},
        {"the title with the manual", [](tarn_bar_facts &f) { f.fe_mode = 0, f.manual = 1; }, {0, 0, 1, 1, 0, 0}},
        {"the select", [](tarn_bar_facts &f) { f.fe_mode = 2, f.fe_depth = 0, f.back_hold_ticks = 40; },
         {0, 0, 1, 1, 0, 0}},
        {"versus with back held", [](tarn_bar_facts &f) { f.fe_mode = 3, f.back_hold_ticks = 57; }, {0, 0, 1, 1, 570, 0}},
        {"a touch title controller", [](tarn_bar_facts &f) { f.touch_device = 1, f.title_controller = 1; },
         {0, 1, 1, 1, 0, 0}},
        {"a touch title controller and keys",
         [](tarn_bar_facts &f) { f.touch_device = 1, f.title_controller = 1, f.start_key = 1; }, {0, 2, 1, 1, 0, 0}},
        {"the desktop never asks for a touch", [](tarn_bar_facts &f) { f.title_controller = 1, f.start_key = 1; },
         {0, 0, 1, 1, 0, 0}},
        {"a touch device without the title controller", [](tarn_bar_facts &f) { f.touch_device = 1; },
         {0, 0, 1, 1, 0, 0}},
        {"the touch bar over visible controls", [](tarn_bar_facts &f) { f.touch_bar = 1, f.overlay_visible = 1; },
         {0, 0, 1, 1, 0, 1}},
        {"the touch bar, controls hidden", [](tarn_bar_facts &f) { f.touch_bar = 1; }, {0, 0, 1, 1, 0, 0}},
        {"visible controls without the touch bar", [](tarn_bar_facts &f) { f.overlay_visible = 1; },
         {0, 0, 1, 1, 0, 0}},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        tarn_bar_facts f = menu_below_top();
        r.change(f);
        tarn_bar_choice c;
        tarn_bar_choose(&f, &c);
        EXPECT_EQ(c.help_button, r.want.help_button);
        EXPECT_EQ(c.touch_title, r.want.touch_title);
        EXPECT_EQ(c.title_push, r.want.title_push);
        EXPECT_EQ(c.bar_back, r.want.bar_back);
        EXPECT_EQ(c.hold, r.want.hold);
        EXPECT_EQ(c.room, r.want.room);
    }
    tarn_bar_choice c{7, 7, 7, 7, 7, 7};
    tarn_bar_choose(nullptr, &c);
    EXPECT_EQ(c.help_button, 0);
    tarn_bar_choose(nullptr, nullptr);
}

TEST(BarFrame, PicturesOnceTheGlyphIs24PixelsOnTheOutput) {
    const struct {
        int output_h, icon_h, draw_h, want;
    } cases[] = {
        {480, 14, 256, 1},  // 6720 >= 6144
        {240, 14, 256, 0},
        {438, 14, 256, 0},  // 6132: just short
        {439, 14, 256, 1},  // 6146
        {768, 12, 384, 1},  // 9216 = 9216
        {767, 12, 384, 0},
        {1080, 0, 256, 0},  // no glyph height
        {480, 14, 0, 0},    // no drawing height
        {2000000, 30000, 1, 1},  // worked past 32 bits
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.output_h) + " " + std::to_string(c.icon_h) + " " + std::to_string(c.draw_h));
        EXPECT_EQ(tarn_icon_pictures_on(c.output_h, c.icon_h, c.draw_h), c.want);
    }
}

// A pad layout whose bottom button is a magenta picture, a bar laid out with 14-high glyphs and the
// application record of a headless run at a frame size: the turn's settings decide whether the
// bar's confirm glyph is that picture.
struct picture_env : engine_tree {
    tarn_app *a = tarn_app_get();
    picture_env() {
        file("data/layout/intl.bdat", "[bar]\nh = 24\ngap = 4\nbutton = 8 4 16 40\nicon_h = 14\n");
        file("data/layout/ja.bdat", "");
        tw::bdat_writer ic;
        ic.section("brand");
        ic.key("key", {"\"test\""});
        ic.key("name", {"\"Test\""});
        ic.section("layout");
        ic.key("key", {"\"only\""});
        ic.key("brand", {"\"test\""});
        ic.key("bottom", {"\"magenta.png\"", "\"Jump\"", "\"J\""});
        file("assets/icons/icons.bdat", ic.text);
        file("assets/icons/pads.bdat", "[default]\nlayout = \"only\"\n");
        tw::bytes px;
        for (int i = 0; i < 64 * 32; i++) px.insert(px.end(), {255, 0, 255, 255});
        tw::png_header hd;
        hd.width = 64;
        hd.height = 32;
        hd.colour = 6;
        tt::write_file(scripts + "/assets/icons/magenta.png", tw::png_file(hd, tw::png_rows(px, 64, 32, 4)));
        tarn_padicons_reset();
        tarn_icon_scheme s{TARN_ICONS_PICTURES, tarn_padicons_layout_find("only"), 0, 0};
        tarn_padicons_set_scheme(&s);
        tarn_fe_set_icon(3, "ENTER", 0);
        tarn_fe_set_icon(0, "ESC", -1);
        memset(static_cast<void *>(a), 0, sizeof *a);
        a->headless = 1;
        a->settings = tarn_settings_create();
        a->gfx = tarn_gfx_create(64, 64);
        tarn_gfx_set_dither(a->gfx, 0);
        tarn_gfx_set_ps1_colour(a->gfx, 0);
    }
    ~picture_env() {
        tarn_fe_set_icon_pictures(0);
        tarn_icon_scheme s{TARN_ICONS_GLYPHS, -1, 0, 0};
        tarn_padicons_set_scheme(&s);
        tarn_padicons_reset();
        tarn_gfx_destroy(a->gfx);
        tarn_settings_destroy(a->settings);
        memset(static_cast<void *>(a), 0, sizeof *a);
    }
    // The magenta pixels of a frame with the bar, after a turn's settings at w x h.
    int magenta_at(int w, int h) {
        a->frame_w = w;
        a->frame_h = h;
        loop_settings(a, 0);
        EXPECT_EQ(tarn_gfx_pixel_height(a->gfx), h);
        tarn_gfx_begin(a->gfx, 0);
        tarn_gfx_flat_begin(a->gfx);
        tarn_fe_draw_bar_ex(nullptr, a->gfx, nullptr, "BACK", 0);
        tarn_fe_frame_end(a->gfx);
        tarn_gfx_end(a->gfx);
        const uint32_t *p = tarn_gfx_pixels(a->gfx);
        int n = 0;
        for (int i = 0; i < w * h; i++) n += (p[i] & 0xFFFFFF) == 0xFF00FF;
        return n;
    }
};

TEST(BarFrame, GlyphsArePicturesAtA480LineFrame) {
    picture_env env;
    // 480 lines: a 14-unit glyph over the drawing height comes out more than 24 pixels high.
    const int at480 = env.magenta_at(640, 480);
    const int draw_h = tarn_gfx_height(env.a->gfx);
    ASSERT_GE(draw_h, 1);
    ASSERT_GE(480 * 14, 24 * draw_h);
    EXPECT_EQ(tarn_fe_icon_width(3), 14 * 64 * 3 / (2 * 32));  // the picture, 3:2 of its height
    // The 42 x 14 picture scaled from the drawing space to the frame's pixels.
    const double area = 42.0 * 640 / tarn_gfx_width(env.a->gfx) * 14.0 * 480 / draw_h;
    EXPECT_NEAR(at480, area, area * 0.05);
    // 240 lines: too small on the output, so the key's short text on a cap instead.
    EXPECT_EQ(env.magenta_at(320, 240), 0);
    EXPECT_LT(240 * 14, 24 * tarn_gfx_height(env.a->gfx));
    EXPECT_NE(tarn_fe_icon_width(3), 42);
    // And back.
    EXPECT_GT(env.magenta_at(640, 480), 0);
}

// The bar of a 512 x 256 frame and the slot screen over a store whose third slot holds a game
// with dancer 3 cleared, in an application record of the test's own; fourteen dancers D0..D13 in
// the versus cells. The frame is drawn with the help area after it, or with a reference call.
struct area_env : bar_env {
    tarn_app *a = tarn_app_get();
    tarn_slots *store = tarn_slots_create();
    area_env() {
        std::string cells = "[select]\nversus_cells =";
        for (int i = 0; i < 14; i++) cells += " D" + std::to_string(i);
        file("data/select_order.bdat", cells + "\n");
        engine_tree::reset();
        tw::commit_content(14, [](tarn_content &) {});
        memset(static_cast<void *>(a), 0, sizeof *a);
        a->headless = 1;
        a->gfx = g;
        a->settings = tarn_settings_create();
        store->slots[2].used = 1;
        snprintf(store->slots[2].name, sizeof store->slots[2].name, "ABC");
        tarn_records_init(&store->slots[2].records);
        store->slots[2].records.cleared[3] = 1;
    }
    ~area_env() {
        tarn_settings_destroy(a->settings);
        memset(static_cast<void *>(a), 0, sizeof *a);
        tarn_slots_destroy(store);
        tw::unload_content();
    }
    // The frame's hash: the bar, then the help area (or the reference drawing instead).
    uint64_t frame(void (*draw)(area_env &)) {
        tarn_gfx_begin(g, 0x305070);
        tarn_gfx_flat_begin(g);
        tarn_fe_draw_bar_ex(&art, g, nullptr, "BACK", 0);
        if (draw) draw(*this);
        tarn_fe_frame_end(g);
        tarn_gfx_end(g);
        return hash();
    }
};

constexpr uint32_t ink_f0 = ((255 * (0xF0 * 128 / 255)) >> 7) * 0x010101u;  // the UI font's text shade

TEST(BarFrame, HelpAreaShowsTheSlotScreensTextOrIcons) {
    area_env env;
    tarn_slot_screen &s = env.a->saves;
    const uint64_t bar_only = env.frame(nullptr);
    auto area = [](area_env &e) { bar_help_area(e.a, nullptr, nullptr, 0); };
    // Closed: nothing in the middle.
    EXPECT_EQ(env.frame(area), bar_only);
    // The list's cursor on the used slot: its icons, 13 x 9 cells, dancer 3's in the cleared shade.
    tarn_slot_screen_open(&s, env.store);
    s.cursor = 2;
    ASSERT_EQ(tarn_slot_screen_icons_slot(&s), 2);
    const uint64_t icons = env.frame(area);
    EXPECT_NE(icons, bar_only);
    // One 13 x 9 cell in the cleared shade and twelve in the open one, less their codes' letters.
    EXPECT_GT(env.count(0x283048), 13 * 9 / 2);
    EXPECT_LE(env.count(0x283048), 13 * 9);
    EXPECT_GT(env.count(0x141824), 12 * 13 * 9 / 2);
    EXPECT_LE(env.count(0x141824), 12 * 13 * 9);
    env.write_png(std::string(tt::build_dir()) + "/slot_icons.png");
    EXPECT_EQ(icons, env.frame([](area_env &e) {
        tarn_fe_draw_dancer_icons(&e.art, e.g, &e.store->slots[2].records);
    }));
    // An empty slot under the cursor: no icons.
    s.cursor = 1;
    EXPECT_EQ(env.frame(area), bar_only);
    // Renaming the slot: its name and percentage in the bar's middle, and no icons.
    s.state = TARN_SLOT_SCREEN_RENAME;
    s.target = 2;
    s.percent[2] = 57;
    const uint64_t text = env.frame(area);
    EXPECT_GT(env.count(ink_f0), 0);
    EXPECT_EQ(env.count(0x283048), 0);
    EXPECT_EQ(text, env.frame([](area_env &e) { tarn_fe_draw_help_box(e.g, "ABC\n57%", 1); }));
    EXPECT_NE(text, env.frame([](area_env &e) { tarn_fe_draw_help_box(e.g, "ABC\n58%", 1); }));
    // The slot screen's text wins over a menu help the frame has.
    tarn_settings_set_menu_help(env.a->settings, 1);
    EXPECT_EQ(env.frame([](area_env &e) { bar_help_area(e.a, "saves", "", 30); }), text);
}

// Facts of a battle paused on its pause window, with a help target and the menu help on.
tarn_battle_bar_facts paused_battle() {
    tarn_battle_bar_facts f{};
    f.help_target = 1;
    f.menu_help = 1;
    f.box_h = 26;
    f.window = 1;
    return f;
}

TEST(BarFrame, BattleChoicesFollowTheFrame) {
    struct row {
        const char *what;
        void (*change)(tarn_battle_bar_facts &);
        tarn_battle_bar_choice want;  // help button, reserve, back, menu help
    };
    const row rows[] = {
        {"the pause with the menu help on", [](tarn_battle_bar_facts &) {}, {1, 29, 0, 1}},
        {"menu help off", [](tarn_battle_bar_facts &f) { f.menu_help = 0; }, {-1, 0, 0, 0}},
        {"no help target", [](tarn_battle_bar_facts &f) { f.help_target = 0; }, {-1, 0, 0, 0}},
        {"the manual over the pause", [](tarn_battle_bar_facts &f) { f.manual = 1; }, {-1, 0, 1, 0}},
        {"a yes/no question on top", [](tarn_battle_bar_facts &f) { f.window_ask = 1; }, {1, 29, 1, 1}},
        {"the round's end window", [](tarn_battle_bar_facts &f) { f.window_end = 1, f.help_target = 0; },
         {-1, 0, 1, 0}},
        {"no window", [](tarn_battle_bar_facts &f) { f.window = 0, f.help_target = 0; }, {-1, 0, 1, 0}},
        {"the practice result", [](tarn_battle_bar_facts &f) { f.window = 0, f.help_target = 0, f.practice_result = 1; },
         {-1, 0, 0, 0}},
        {"a window over the practice result", [](tarn_battle_bar_facts &f) { f.practice_result = 1; },
         {1, 29, 0, 1}},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        tarn_battle_bar_facts f = paused_battle();
        r.change(f);
        tarn_battle_bar_choice c;
        tarn_battle_bar_choose(&f, &c);
        EXPECT_EQ(c.help_button, r.want.help_button);
        EXPECT_EQ(c.reserve, r.want.reserve);
        EXPECT_EQ(c.bar_back, r.want.bar_back);
        EXPECT_EQ(c.menu_help, r.want.menu_help);
    }
    tarn_battle_bar_choice c{7, 7, 7, 7};
    tarn_battle_bar_choose(nullptr, &c);
    EXPECT_EQ(c.help_button, -1);
    EXPECT_EQ(c.reserve, 0);
    tarn_battle_bar_choose(nullptr, nullptr);
}

}  // namespace
