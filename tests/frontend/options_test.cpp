#include "frontend/options.h"
#include "support/input_maps.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "settings/input_map.h"
#include "ui/pad_icons.h"
#include "settings/settings.h"
#include "game/edition.h"
#include "game/rebind.h"
#include "script/engine_tree.h"
#include "script/pages.h"
#include "writers/bdat_writer.h"

namespace {

struct record_deleter {
    void operator()(tarn_settings *s) const { tarn_settings_destroy(s); }
};
using record = std::unique_ptr<tarn_settings, record_deleter>;

// A desktop settings record, a binding and a context over them; the button glyphs are the
// console's own unless a test says otherwise.
struct options_env : ::testing::Test {
    record s{tarn_settings_create()};
    tarn_rebind rb{};
    tarn_option_ctx ctx{};
    tarn_region before = tarn_region_get();

    void SetUp() override {
        tarn_region_set(TARN_REGION_PAL);
        tarn_rebind_default(&rb);
        ctx.settings = s.get();
        ctx.rebind = &rb;
        tarn_icon_scheme glyphs{TARN_ICONS_GLYPHS, -1, 0, 0};
        tarn_padicons_set_scheme(&glyphs);
    }
    void TearDown() override {
        tarn_padicons_set_scheme(nullptr);
        tarn_region_set(before);
    }

    std::string text(int id, int position = -1) {
        char b[96];
        int n = tarn_option_text(&ctx, id, position, b, sizeof b);
        EXPECT_EQ(n, (int)strlen(b));
        return b;
    }
    void modes(std::vector<tarn_display_mode> list, int dw = 1920, int dh = 1080) {
        tarn_settings_set_display_modes(s.get(), list.data(), (int)list.size(), dw, dh);
    }
};

std::string icon(int glyph, const char *key) { return std::string("\x01") + char('A' + glyph) + tarn_text(key); }

}  // namespace

TEST_F(options_env, NamesFindAndKinds) {
    EXPECT_EQ(tarn_option_find("vsync"), 5);
    EXPECT_EQ(tarn_option_find("menu_right"), 58);
    EXPECT_EQ(tarn_option_find("versus_unlock"), 78);
    EXPECT_EQ(tarn_option_find("pad_triangle"), 61);
    EXPECT_EQ(tarn_option_find("no_such_option"), -1);
    EXPECT_EQ(tarn_option_find(nullptr), -1);
    EXPECT_EQ(tarn_option_name(79), nullptr);
    EXPECT_EQ(tarn_option_name(-1), nullptr);
    // Every name finds its own id: no two options share a name.
    for (int id = 0; id < TARN_OPTIONS; id++) EXPECT_EQ(tarn_option_find(tarn_option_name(id)), id) << id;

    EXPECT_STREQ(tarn_option_label(5), tarn_text("settings.vsync"));
    EXPECT_STREQ(tarn_option_label(32), "");  // a "page." key
    EXPECT_STREQ(tarn_option_label(-1), "");

    EXPECT_EQ(tarn_option_action(39), 0);
    EXPECT_EQ(tarn_option_action(58), 19);
    EXPECT_EQ(tarn_option_action(59), -1);
    EXPECT_EQ(tarn_option_action(38), -1);
    std::string staged;
    for (int id = 0; id < TARN_OPTIONS; id++)
        if (tarn_option_stages(id)) staged += std::to_string(id) + " ";
    EXPECT_EQ(staged, "0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 33 34 35 38 ");
    EXPECT_EQ(tarn_option_is_number(71), 1);
    EXPECT_EQ(tarn_option_is_number(70), 0);
    EXPECT_EQ(tarn_option_is_number(-3), 0);
}

TEST_F(options_env, OrderListsMapPositionsToStoredValues) {
    // Lighting offers original, soft, off for the stored 0, 2, 1.
    ASSERT_EQ(tarn_option_set(&ctx, 15, 1), 1);
    EXPECT_EQ(tarn_settings_lighting(s.get()), 2);
    tarn_settings_set_lighting(s.get(), 1);
    EXPECT_EQ(tarn_option_get(&ctx, 15), 2);
    EXPECT_EQ(text(15), tarn_text("settings.off"));
    // Prompts and intro poses store reversed and signed values.
    tarn_option_set(&ctx, 63, 0);
    EXPECT_EQ(tarn_settings_show_prompt(s.get()), 1);
    tarn_option_set(&ctx, 64, 0);
    EXPECT_EQ(tarn_settings_intro_poses_choice(s.get()), -1);
    EXPECT_EQ(tarn_option_get(&ctx, 64), 0);
    // Out of range writes nothing and is refused.
    tarn_settings_set_difficulty(s.get(), 1);
    EXPECT_EQ(tarn_option_set(&ctx, 62, 3), 0);
    EXPECT_EQ(tarn_option_set(&ctx, 62, -1), 0);
    EXPECT_EQ(tarn_settings_difficulty(s.get()), 1);
    // A number option has no choices but its setter takes the value itself.
    EXPECT_EQ(tarn_option_count(&ctx, 71), 0);
    EXPECT_EQ(tarn_option_set(&ctx, 71, 55), 1);
    EXPECT_EQ(tarn_settings_music_volume(s.get()), 55);
    EXPECT_EQ(tarn_option_get(&ctx, 71), 55);
    // Options without a getter read -1; bad ids read -1 and write the empty text.
    EXPECT_EQ(tarn_option_get(&ctx, 36), -1);
    EXPECT_EQ(tarn_option_get(&ctx, 79), -1);
    EXPECT_EQ(text(79), "");
    EXPECT_EQ(text(62), "");  // its labels come from the page rows
    EXPECT_EQ(text(25), tarn_text("settings.edit"));
}

TEST_F(options_env, PadFacesStepPastTheFacesOtherActionsHold) {
    rb.pads[0] = 0x100;  // square on bottom
    rb.pads[1] = 0x200;  // circle on right
    rb.pads[2] = 0x400;  // triangle on left
    EXPECT_EQ(tarn_option_count(&ctx, 59), 4);
    EXPECT_EQ(tarn_option_get(&ctx, 59), 0);
    EXPECT_EQ(tarn_option_allows(&ctx, 59, 1), 0);
    EXPECT_EQ(tarn_option_allows(&ctx, 59, 3), 1);
    EXPECT_EQ(tarn_option_step(&ctx, 59, 1), 1);
    EXPECT_EQ(rb.pads[0], 0x800);
    EXPECT_EQ(tarn_option_step(&ctx, 59, 1), 1);
    EXPECT_EQ(rb.pads[0], 0x100);
    EXPECT_EQ(tarn_option_step(&ctx, 59, -1), 1);
    EXPECT_EQ(rb.pads[0], 0x800);
    EXPECT_EQ(rb.pads[1], 0x200);
    EXPECT_EQ(rb.pads[2], 0x400);

    EXPECT_EQ(text(59), icon(3, "settings.top"));
    EXPECT_EQ(text(60, 2), icon(2, "settings.left"));
    rb.pads[1] = 0x1;  // no face at all
    EXPECT_EQ(tarn_option_get(&ctx, 60), -1);
    EXPECT_EQ(text(60), "-");
    // A text-only scheme drops the glyph.
    tarn_icon_scheme caps{TARN_ICONS_KEYCAPS, -1, 1, 0};
    tarn_padicons_set_scheme(&caps);
    EXPECT_EQ(text(59), tarn_text("settings.top"));
    // Without a binding the faces read nothing and take nothing.
    ctx.rebind = nullptr;
    EXPECT_EQ(tarn_option_get(&ctx, 59), -1);
    EXPECT_EQ(tarn_option_set(&ctx, 59, 0), 0);
}

TEST_F(options_env, GraphicsTypeStepsThroughItsOrder) {
    tarn_settings_set_preset(s.get(), TARN_PRESET_ORIGINAL);
    std::vector<int> seen;
    for (int i = 0; i < 5; i++) {
        tarn_option_step(&ctx, 0, 1);
        seen.push_back(tarn_settings_preset(s.get()));
    }
    EXPECT_EQ(seen, (std::vector<int>{4, 3, 2, 1, 0}));
    tarn_option_step(&ctx, 0, -1);
    EXPECT_EQ(tarn_settings_preset(s.get()), 1);
    EXPECT_EQ(text(0), tarn_text("settings.custom"));
}

TEST_F(options_env, PresetBaseGivesTheDisplayValues) {
    record base{tarn_settings_clone(s.get())};
    tarn_settings_set_preset(base.get(), TARN_PRESET_ENHANCED);
    tarn_settings_set_preset(s.get(), TARN_PRESET_ENHANCED);
    int before = tarn_settings_preset(base.get());
    ctx.preset_base = base.get();
    ASSERT_EQ(tarn_option_set(&ctx, 0, 2), 1);  // performance
    EXPECT_EQ(tarn_settings_preset(s.get()), TARN_PRESET_PERFORMANCE);
    EXPECT_EQ(tarn_settings_preset(base.get()), before);  // the base itself is left alone
}

TEST_F(options_env, WindowSizesRunBackwards) {
    modes({{1280, 720, 60}, {1600, 900, 60}, {1920, 1080, 60}}, 2560, 1440);
    tarn_settings_set_window_type(s.get(), 0);
    tarn_size list[64];
    int n = tarn_settings_window_choices(s.get(), list, 64);
    ASSERT_GE(n, 2);
    ASSERT_EQ(tarn_option_count(&ctx, 2), n);
    ASSERT_EQ(tarn_option_set(&ctx, 2, 0), 1);
    int w, h;
    tarn_settings_window_size(s.get(), &w, &h);
    EXPECT_EQ(w, list[n - 1].width);
    EXPECT_EQ(h, list[n - 1].height);
    EXPECT_EQ(tarn_option_get(&ctx, 2), 0);
    EXPECT_EQ(text(2, n - 1), std::to_string(list[0].width) + "X" + std::to_string(list[0].height));
    EXPECT_EQ(text(2), std::to_string(w) + "X" + std::to_string(h));

    // Borderless has the one desktop size: no choices and no position.
    tarn_settings_set_window_type(s.get(), 1);
    ASSERT_EQ(tarn_settings_window_choices(s.get(), list, 64), 1);
    EXPECT_EQ(tarn_option_count(&ctx, 2), 0);
    EXPECT_EQ(tarn_option_get(&ctx, 2), -1);
    EXPECT_EQ(tarn_option_step(&ctx, 2, 1), 0);
    EXPECT_STREQ(tarn_option_lock(&ctx, 2), "borderless");
}

TEST_F(options_env, FrameRateTexts) {
    // A 144 Hz desktop on the NTSC edition: 30, 60, 90, 120, 144 and unlimited.
    tarn_region_set(TARN_REGION_NTSC);
    tarn_settings_set_preset(s.get(), TARN_PRESET_CUSTOM);
    modes({{1920, 1080, 60}, {1920, 1080, 144}});
    int32_t rates[16];
    int n = tarn_settings_rate_choices(s.get(), rates, 16);
    ASSERT_EQ(std::vector<int32_t>(rates, rates + n), (std::vector<int32_t>{30, 60, 90, 120, 144, 0}));
    EXPECT_EQ(tarn_option_count(&ctx, 4), n);
    EXPECT_EQ(text(4, 1), "60 (" + std::string(tarn_text("settings.ntsc")) + ")");
    EXPECT_EQ(text(4, 5), tarn_text("settings.max"));
    EXPECT_EQ(text(4, 3), "120");
    EXPECT_EQ(text(4, 6), "");

    // Choosing the edition's rate raises the lock; another rate lowers it.
    ASSERT_EQ(tarn_option_set(&ctx, 4, 1), 1);
    EXPECT_EQ(tarn_settings_lock_rate(s.get()), 1);
    EXPECT_EQ(tarn_option_get(&ctx, 4), 1);
    tarn_option_set(&ctx, 4, 3);
    EXPECT_EQ(tarn_settings_lock_rate(s.get()), 0);
    EXPECT_EQ(text(4), "120");
    // A lock left on beside another rate shows the rate it holds the game at.
    tarn_settings_set_lock_rate(s.get(), 1);
    EXPECT_EQ(text(4), "120 (LOCKED 60)");
    EXPECT_EQ(text(4, 3), "120");  // a choice's own text never carries it
    EXPECT_EQ(tarn_option_lock(&ctx, 4), nullptr);
    EXPECT_EQ(tarn_option_lock(&ctx, 5), nullptr);
    tarn_option_set(&ctx, 4, 5);
    EXPECT_STREQ(tarn_option_lock(&ctx, 5), "unlimited");
    // The original preset keeps one rate: nothing to choose.
    tarn_settings_set_preset(s.get(), TARN_PRESET_ORIGINAL);
    EXPECT_STREQ(tarn_option_lock(&ctx, 4), "one_choice");
}

TEST_F(options_env, InputActionsShowTheirKeys) {
    tarn_input_map map;
    input_map_clear(&map);
    tarn_input_map_set(&map, 0, 'a', 13);
    tarn_input_map_set(&map, 1, -1, 'q');
    ctx.input = &map;
    EXPECT_EQ(text(39), "A ENTER");
    EXPECT_EQ(text(40, 3), "Q");
    EXPECT_EQ(text(41), "-");
    tarn_input_map_set(&map, 2, 'x', 'y');
    EXPECT_EQ(text(41), "X Y");  // two one-letter names, each its own
    EXPECT_EQ(tarn_option_count(&ctx, 41), 0);
    // Without a map the settings' own map is read.
    ctx.input = nullptr;
    tarn_input_map_set(tarn_settings_input_map(s.get()), 19, 'm', -1);
    EXPECT_EQ(text(58), "M");
}

TEST_F(options_env, PlainTurnsGlyphsIntoWords) {
    struct {
        const char *in;
        size_t size;
        const char *out;
    } cases[] = {
        {"plain words", 64, "plain words"},
        {"\x01" "Ajump", 64, "X jump"},
        {"\x01" "Dtop", 64, "TR top"},
        {"\x01" "Zodd", 64, " odd"},
        {"\x01" "Cabcdef", 6, "SQ ab"},
        {"\x01", 64, "\x01"},
    };
    for (auto &c : cases) {
        char b[64];
        snprintf(b, sizeof b, "%s", c.in);
        tarn_option_plain(b, c.size);
        EXPECT_STREQ(b, c.out) << c.in;
    }
    tarn_option_plain(nullptr, 8);  // ignored
}

TEST_F(options_env, DeviceFactsAndSmallHooks) {
    // Software is no choice on a touch device; hiding the buttons none in portrait on a phone.
    EXPECT_EQ(tarn_option_allows(&ctx, 8, 0), 1);
    tarn_settings_set_device(s.get(), 1, 0);
    EXPECT_EQ(tarn_option_allows(&ctx, 8, 0), 0);
    EXPECT_EQ(tarn_option_allows(&ctx, 8, 1), 1);
    tarn_settings_set_orientation(s.get(), 1);
    EXPECT_EQ(tarn_option_allows(&ctx, 24, 2), 0);
    EXPECT_EQ(tarn_option_allows(&ctx, 24, 1), 1);

    // The Japanese edition carries only English and Japanese.
    tarn_region_set(TARN_REGION_JA);
    EXPECT_EQ(tarn_option_allows(&ctx, 38, 0), 1);
    EXPECT_EQ(tarn_option_allows(&ctx, 38, 2), 0);
    EXPECT_EQ(tarn_option_allows(&ctx, 38, 5), 1);
    EXPECT_EQ(tarn_option_allows(&ctx, 38, 6), 0);
    EXPECT_EQ(text(38, 5), tarn_lang_name(5));
    tarn_region_set(TARN_REGION_PAL);
    EXPECT_EQ(tarn_option_allows(&ctx, 38, 2), 1);

    // Depth offers sorted and refined; the buffer mode shows only when set elsewhere.
    tarn_settings_set_depth(s.get(), 1);
    EXPECT_EQ(tarn_option_get(&ctx, 13), -1);
    EXPECT_EQ(text(13), tarn_text("settings.buffer"));
    EXPECT_EQ(text(13, 1), tarn_text("settings.depth_refined"));
    EXPECT_EQ(text(3, 1), "16:9");
}

TEST_F(options_env, DesktopHidesWhatItCannotUse) {
    std::string hidden;
    // The touch rows, the phone rows, the touch-device imports and (outside the console look) the
    // upscale filter; never the input actions or the pad faces of a desktop with a pad.
    tarn_settings_set_has_input(s.get(), 1, 1);
    tarn_settings_set_preset(s.get(), TARN_PRESET_ENHANCED);
    for (int id = 0; id < TARN_OPTIONS; id++)
        if (tarn_option_hidden(s.get(), id)) hidden += std::to_string(id) + " ";
    EXPECT_EQ(hidden, "9 24 25 33 34 35 36 ");
    tarn_settings_set_preset(s.get(), TARN_PRESET_ORIGINAL);
    EXPECT_EQ(tarn_option_hidden(s.get(), 9), 0);
    // No pad and no touch screen: the pad faces go.
    tarn_settings_set_has_input(s.get(), 1, 0);
    EXPECT_EQ(tarn_option_hidden(s.get(), 59), 1);
    EXPECT_EQ(tarn_option_hidden(s.get(), 39), 0);
    EXPECT_EQ(tarn_option_hidden(s.get(), 79), 1);
}

TEST_F(options_env, PresetLocksItsGroup) {
    auto locked = [&] {
        std::string out;
        for (int id = 0; id < TARN_OPTIONS; id++) {
            const char *why = tarn_option_lock(&ctx, id);
            if (why && strcmp(why, "graphics_type") == 0) out += std::to_string(id) + " ";
        }
        return out;
    };
    tarn_settings_set_preset(s.get(), TARN_PRESET_ORIGINAL);
    EXPECT_EQ(locked(), "6 7 8 9 11 12 13 14 15 16 ");
    tarn_settings_set_preset(s.get(), TARN_PRESET_PS1_CUSTOM);
    EXPECT_EQ(locked(), "7 8 ");
    tarn_settings_set_preset(s.get(), TARN_PRESET_ENHANCED);
    EXPECT_EQ(locked(), "");

    std::string group;
    for (int id = 0; id < TARN_OPTIONS; id++)
        if (tarn_option_in_preset(s.get(), id)) group += std::to_string(id) + " ";
    EXPECT_EQ(group, "6 7 8 9 11 12 13 14 15 16 ");
    // Off a phone "ps1_custom" counts the upscale filter as its member even when it is hidden.
    EXPECT_EQ(tarn_option_allows(&ctx, 0, 1), 1);
    EXPECT_EQ(tarn_option_allows(&ctx, 0, 4), 1);
}

TEST_F(options_env, PhoneDropsThePs1CustomPreset) {
    tarn_settings_set_device(s.get(), 1, 0);
    EXPECT_EQ(tarn_option_allows(&ctx, 0, 1), 0);
    // Only the render resolution on an external screen is left of the group; without it the
    // custom preset has no member to show.
    EXPECT_EQ(tarn_option_in_preset(s.get(), 8), 0);
    EXPECT_EQ(tarn_option_in_preset(s.get(), 6), 0);
    EXPECT_EQ(tarn_option_allows(&ctx, 0, 4), 0);
    EXPECT_EQ(tarn_option_lock(&ctx, 8), nullptr);  // never locked on a touch device
}

TEST_F(options_env, OtherLocks) {
    tarn_settings_set_bg_active(s.get(), 0);
    EXPECT_STREQ(tarn_option_lock(&ctx, 29), "background");
    tarn_settings_set_bg_active(s.get(), 1);
    EXPECT_EQ(tarn_option_lock(&ctx, 29), nullptr);
    // The display facts come from the live record, not the staged copy.
    record live{tarn_settings_clone(s.get())};
    tarn_settings_set_external(s.get(), 1);
    ctx.live = live.get();
    EXPECT_STREQ(tarn_option_lock(&ctx, 34), "no_display");
    tarn_settings_set_external(live.get(), 1);
    EXPECT_EQ(tarn_option_lock(&ctx, 34), nullptr);
    EXPECT_STREQ(tarn_option_lock(&ctx, 35), "extend");
}

// The icon brands from a small icons table: "pads" with two layouts, "solo" with one.
TEST_F(options_env, IconBrandAndLayout) {
    engine_tree tree;
    tw::bdat_writer ic;
    ic.section("brand");
    ic.key("key", {"\"pads\""});
    ic.key("name", {"\"Pads\""});
    ic.section("brand");
    ic.key("key", {"\"solo\""});
    ic.key("name", {"\"Solo\""});
    for (const char *l : {"west", "east"}) {
        ic.section("layout");
        ic.key("key", {std::string("\"") + l + "\""});
        ic.key("brand", {"\"pads\""});
        ic.key("name", {std::string("\"") + l + " pad\""});
    }
    ic.section("layout");
    ic.key("key", {"\"one\""});
    ic.key("brand", {"\"solo\""});
    tree.file("assets/icons/icons.bdat", ic.text);
    tarn_padicons_reset();

    EXPECT_EQ(tarn_option_count(&ctx, 18), 4);
    tarn_settings_set_icon_brand(s.get(), "original");
    EXPECT_EQ(tarn_option_get(&ctx, 18), 1);
    EXPECT_STREQ(tarn_option_lock(&ctx, 19), "icons_original");
    EXPECT_STREQ(tarn_option_lock(&ctx, 20), "icons_original");
    tarn_option_step(&ctx, 18, 1);
    EXPECT_STREQ(tarn_settings_icon_brand(s.get()), "pads");
    EXPECT_EQ(text(18), "Pads");
    EXPECT_EQ(tarn_option_count(&ctx, 19), 2);
    EXPECT_EQ(tarn_option_lock(&ctx, 19), nullptr);
    EXPECT_EQ(text(19, 1), "east pad");
    tarn_option_set(&ctx, 19, 1);
    EXPECT_STREQ(tarn_settings_icon_layout(s.get(), "pads"), "east");
    tarn_option_step(&ctx, 18, 1);
    EXPECT_STREQ(tarn_option_lock(&ctx, 19), "one_choice");
    tarn_option_step(&ctx, 18, 1);  // wraps to automatic
    EXPECT_EQ(tarn_option_get(&ctx, 18), 0);
    EXPECT_EQ(text(18), tarn_text("settings.auto"));
    EXPECT_STREQ(tarn_option_lock(&ctx, 19), "icons_auto");
    tarn_padicons_reset();
}

TEST_F(options_env, RenderResolutionByRenderer) {
    tarn_settings_set_preset(s.get(), TARN_PRESET_CUSTOM);
    tarn_settings_set_renderer(s.get(), TARN_RENDERER_SOFTWARE);
    EXPECT_EQ(tarn_option_count(&ctx, 6), 2);
    ASSERT_EQ(tarn_option_set(&ctx, 6, 1), 1);
    EXPECT_EQ(tarn_settings_render_scale(s.get()), 2);
    EXPECT_EQ(tarn_option_get(&ctx, 6), 1);
    EXPECT_EQ(text(6, 0), "PS1 1X");
    tarn_option_set(&ctx, 6, 0);
    EXPECT_EQ(tarn_settings_render_scale(s.get()), 1);
    EXPECT_EQ(tarn_option_get(&ctx, 6), 0);

    // A hardware renderer offers the scales 0..8 as they are; 0 matches the window.
    tarn_settings_set_renderer(s.get(), TARN_RENDERER_OPENGL);
    ASSERT_EQ(tarn_option_count(&ctx, 6), 9);
    tarn_option_set(&ctx, 6, 5);
    EXPECT_EQ(tarn_settings_render_scale(s.get()), 5);
    EXPECT_EQ(tarn_option_get(&ctx, 6), 5);
    EXPECT_EQ(text(6), "PS1 5X");
    EXPECT_EQ(text(6, 0), tarn_text("settings.match"));
    EXPECT_EQ(tarn_option_allows(&ctx, 6, 9), 0);
}
