/*
 * Checks a settings record entirely from outside: setters are called on it, then fields, revision,
 * change bits and handler calls are compared with written-out numbers. A record comes from the
 * library's create, clone, defaults or saved-view call and is owned by a smart pointer that gives
 * it back to the library's destroy. Most tests take a fresh record, move it off its starting
 * values and follow it through presets, device kinds, group copies or a held copy. Some steps
 * write fields directly, which skips the setter's own notice and revision step. The enhanced
 * renderer, region and debug override are set outside any single record, so they outlast the test
 * that sets them within one process.
 */
#include "settings/settings.h"
#include "game/edition.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Gives the memory back through the library that made it instead of C++ delete. unique_ptr does
// not call the deleter for a null pointer.
struct record_deleter {
    void operator()(tarn_settings *s) const { tarn_settings_destroy(s); }
};
using record = std::unique_ptr<tarn_settings, record_deleter>;

record fresh() { return record(tarn_settings_create()); }

// Records every handler call; answers `answer` (1 keeps the bit).
struct calls {
    std::vector<uint32_t> bits;
    int answer = 1;
    // Static, so that it fits a plain C function pointer; the object arrives through `user`, the
    // pointer given at registration. That object must stay alive as long as the record can still
    // call the handler.
    static int handler(void *user, uint32_t bit) {
        auto *c = (calls *)user;
        c->bits.push_back(bit);
        return c->answer;
    }
};

// Gathers the eleven values a preset is compared by, in the order that the literal vectors below
// are written in: changing the order here means changing each of them. Dither and icon brand are
// not included, which is why the tests check them on their own.
std::vector<int32_t> preset_values(const tarn_settings *s) {
    return {s->render_scale, s->present_mode, s->filter, s->ps1_colour, s->aspect, s->projection,
            s->depth,        s->texturing,    s->fog,    s->lighting,   s->renderer};
}

}  // namespace

TEST(Settings, DefaultsAndNullFallbacks) {
    record s = fresh();
    ASSERT_TRUE(s);
    EXPECT_EQ(tarn_settings_preset(s.get()), 1);
    EXPECT_EQ(tarn_settings_render_scale(s.get()), 2);
    EXPECT_EQ(tarn_settings_renderer(s.get()), 3);
    EXPECT_EQ(tarn_settings_music_volume(s.get()), 80);
    EXPECT_EQ(tarn_settings_sfx_volume(s.get()), 90);
    EXPECT_EQ(tarn_settings_difficulty(s.get()), 1);
    EXPECT_STREQ(tarn_settings_icon_brand(s.get()), "auto");
    EXPECT_EQ(tarn_settings_active_renderer(s.get()), -1);
    EXPECT_EQ(tarn_settings_take_changes(s.get()), 0u);
    EXPECT_EQ(tarn_settings_input_map(s.get())->keys[0][0], 13);

    // The answers for a null record are separate from a fresh record's values: render scale is 2
    // on a fresh record but 1 here, while the preset is 1 in both.
    EXPECT_EQ(tarn_settings_render_scale(nullptr), 1);
    EXPECT_EQ(tarn_settings_preset(nullptr), 1);
    EXPECT_EQ(tarn_settings_dither(nullptr), 1);
    EXPECT_EQ(tarn_settings_bg_mute(nullptr), 1);
    EXPECT_EQ(tarn_settings_bg_active(nullptr), 0);
    EXPECT_EQ(tarn_settings_intro_poses_choice(nullptr), -1);
    EXPECT_EQ(tarn_settings_active_renderer(nullptr), -1);
    EXPECT_EQ(tarn_settings_ps1_look(nullptr), 0);
    EXPECT_EQ(tarn_versus_unlocked(nullptr), 1);
    EXPECT_EQ(tarn_settings_input_map(nullptr), nullptr);
    EXPECT_STREQ(tarn_settings_icon_brand(nullptr), "auto");
    tarn_settings_set_music_volume(nullptr, 5);  // nothing happens
    EXPECT_EQ(tarn_settings_clone(nullptr), nullptr);
}

TEST(Settings, SetterRangesNoticesAndRevision) {
    struct setter_case {
        const char *what;
        void (*set)(tarn_settings *, int);
        // A pointer to member lets one loop prepare and read back a different field for each row.
        int32_t tarn_settings::*field;
        int32_t start;  // put into the field first
        int value;
        int32_t stored;
        // The value is a mask, not a bit number: 1 for present mode, 2 for filter and projection,
        // 4 for renderer, 8 for orientation. 0 is a change that is announced without naming a bit.
        int notice;  // the bit the handler sees, -1 when nothing is stored
    };
    // Bad input ends in one of three ways, depending on the setter. It is refused (render scale 9
    // leaves 2), clamped (music 150 becomes 100) or replaced by a fallback (render rate 2000
    // becomes 60). Start values are chosen to make the result visible: the render rate rows that
    // fall back start at 100, so that landing on 60 is a real change.
    const setter_case cases[] = {
        {"render_scale 9", tarn_settings_set_render_scale, &tarn_settings::render_scale, 2, 9, 2, -1},
        {"render_scale -1", tarn_settings_set_render_scale, &tarn_settings::render_scale, 2, -1, 2, -1},
        {"music 150", tarn_settings_set_music_volume, &tarn_settings::music_volume, 80, 150, 100, 0},
        {"music -5", tarn_settings_set_music_volume, &tarn_settings::music_volume, 80, -5, 0, 0},
        {"sfx 101", tarn_settings_set_sfx_volume, &tarn_settings::sfx_volume, 90, 101, 100, 0},
        {"render rate 2000", tarn_settings_set_render_rate, &tarn_settings::render_hz, 100, 2000, 60, 0},
        {"render rate -1", tarn_settings_set_render_rate, &tarn_settings::render_hz, 100, -1, 60, 0},
        {"render rate 0", tarn_settings_set_render_rate, &tarn_settings::render_hz, 60, 0, 0, 0},
        {"language 7", tarn_settings_set_language, &tarn_settings::language, 3, 7, 0, 0},
        {"language -1", tarn_settings_set_language, &tarn_settings::language, 3, -1, 0, 0},
        {"language 5", tarn_settings_set_language, &tarn_settings::language, 0, 5, 5, 0},
        {"difficulty 5", tarn_settings_set_difficulty, &tarn_settings::difficulty, 1, 5, 2, 0},
        {"difficulty -3", tarn_settings_set_difficulty, &tarn_settings::difficulty, 1, -3, 0, 0},
        {"bt_delay 501", tarn_settings_set_bt_delay, &tarn_settings::bt_delay, 0, 501, 0, -1},
        {"bt_delay -200", tarn_settings_set_bt_delay, &tarn_settings::bt_delay, 0, -200, -200, 0},
        {"renderer 1 is software", tarn_settings_set_renderer, &tarn_settings::renderer, 3, 1, 0, 4},
        {"renderer 4", tarn_settings_set_renderer, &tarn_settings::renderer, 3, 4, 3, -1},
        {"filter 1", tarn_settings_set_filter, &tarn_settings::filter, 0, 1, 1, 2},
        {"filter 2", tarn_settings_set_filter, &tarn_settings::filter, 0, 2, 0, -1},
        {"projection 1", tarn_settings_set_projection, &tarn_settings::projection, 0, 1, 1, 2},
        {"present mode 2", tarn_settings_set_present_mode, &tarn_settings::present_mode, 0, 2, 2, 1},
        {"present mode 1", tarn_settings_set_present_mode, &tarn_settings::present_mode, 0, 1, 0, -1},
        {"orientation 1", tarn_settings_set_orientation, &tarn_settings::orientation, 0, 1, 1, 8},
        {"orientation 2", tarn_settings_set_orientation, &tarn_settings::orientation, 0, 2, 0, -1},
        {"touch buttons 3", tarn_settings_set_touch_buttons, &tarn_settings::touch_buttons, 0, 3, 0, -1},
        {"menu lettering 2", tarn_settings_set_menu_lettering, &tarn_settings::menu_lettering, 1, 2, 0, 0},
        {"menu confirm -1 from unset", tarn_settings_set_menu_confirm, &tarn_settings::menu_confirm, -1, -1, 0, 0},
        {"icon text 5", tarn_settings_set_icon_text, &tarn_settings::icon_text, 0, 5, 1, 0},
        {"mono 7", tarn_settings_set_mono, &tarn_settings::mono, 0, 7, 1, 0},
        {"intro poses -2", tarn_settings_set_intro_poses, &tarn_settings::intro_poses, -1, -2, -1, -1},
        {"press early 6", tarn_settings_set_press_early, &tarn_settings::press_early, 0, 6, 0, -1},
        {"press early 5", tarn_settings_set_press_early, &tarn_settings::press_early, 0, 5, 5, 0},
        {"dancer roam 2", tarn_settings_set_dancer_roam, &tarn_settings::dancer_roam, 0, 2, 2, 0},
        {"debug tools 2", tarn_settings_set_debug_tools, &tarn_settings::debug_tools, -1, 2, -1, -1},
        {"versus unlock 0", tarn_settings_set_versus_unlock, &tarn_settings::versus_unlock, -1, 0, 0, 0},
        {"depth 3", tarn_settings_set_depth, &tarn_settings::depth, 0, 3, 0, -1},
        {"lighting 2", tarn_settings_set_lighting, &tarn_settings::lighting, 0, 2, 2, 0},
        {"ps1 colour 9", tarn_settings_set_ps1_colour, &tarn_settings::ps1_colour, 0, 9, 1, 0},
        {"same value", tarn_settings_set_show_hud, &tarn_settings::show_hud, 1, 1, 1, -1},
    };
    // A new record for each row keeps one setter's side effects and pending bits out of the next.
    // The start value goes in before the handler is attached and the revision read, so only the
    // setter under test is measured.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        record s = fresh();
        (*s).*c.field = c.start;
        calls seen;
        tarn_settings_set_change_handler(s.get(), calls::handler, &seen);
        uint32_t rev = tarn_settings_revision(s.get());
        c.set(s.get(), c.value);
        EXPECT_EQ((*s).*c.field, c.stored);
        // A refused value and a value equal to the current one look the same from outside: no new
        // revision and no handler call.
        if (c.notice < 0) {
            EXPECT_EQ(tarn_settings_revision(s.get()), rev);
            EXPECT_TRUE(seen.bits.empty());
        } else {
            // At least one step rather than exactly one, and only the first call is examined, so a
            // setter may change further fields as a consequence.
            EXPECT_GE(tarn_settings_revision(s.get()), rev + 1);
            ASSERT_FALSE(seen.bits.empty());
            EXPECT_EQ(seen.bits[0], (uint32_t)c.notice);
            // The handler answered 1, so the bit must still be waiting here. For notice 0 the mask
            // is 0 and both sides are 0, which leaves the handler call above as the evidence.
            EXPECT_EQ(tarn_settings_take_changes(s.get()) & (uint32_t)(c.notice ? c.notice : 0), (uint32_t)c.notice);
        }
    }
}

TEST(Settings, CustomRuleAndHandlerClearingItsBit) {
    record s = fresh();
    // Written directly, so only the preset number changes and the values stay those of a fresh
    // record. Changing the render scale from 2 to 0 under preset 2 then drops the record to preset
    // 1, the custom one.
    s->preset = 2;
    tarn_settings_set_render_scale(s.get(), 0);
    EXPECT_EQ(s->render_scale, 0);
    EXPECT_EQ(s->preset, 1);
    // Preset 4 tolerates edits: neither the render scale nor the fog change moves it to 1.
    s->preset = 4;
    tarn_settings_set_render_scale(s.get(), 3);
    EXPECT_EQ(s->preset, 4);
    tarn_settings_set_fog(s.get(), 1);
    EXPECT_EQ(s->preset, 4);

    // Entering portrait shows hidden touch buttons.
    s->touch_buttons = 2;
    tarn_settings_set_orientation(s.get(), 1);
    EXPECT_EQ(s->touch_buttons, 1);

    calls seen;
    seen.answer = 0;
    // Empties the bits left by the setters above, so that the next reading belongs to the present
    // mode change alone.
    tarn_settings_take_changes(s.get());
    tarn_settings_set_change_handler(s.get(), calls::handler, &seen);
    uint32_t rev = tarn_settings_revision(s.get());
    tarn_settings_set_present_mode(s.get(), 2);
    // Answering 0 takes the bit out of the pending set, but the change itself stands: the revision
    // still goes up by exactly one and present_explicit is set.
    EXPECT_EQ(tarn_settings_take_changes(s.get()) & 1u, 0u);
    EXPECT_EQ(tarn_settings_revision(s.get()), rev + 1);
    EXPECT_EQ(s->present_explicit, 1);
    // Without a handler nobody can clear the bit, so the filter's 2 stays pending. The exact
    // comparison also shows that the previous take left nothing behind, and the count of 1 that
    // the old handler was not called again.
    tarn_settings_set_change_handler(s.get(), nullptr, &seen);
    tarn_settings_set_filter(s.get(), 1);
    EXPECT_EQ(tarn_settings_take_changes(s.get()), 2u);
    EXPECT_EQ(seen.bits.size(), 1u);
}

TEST(Settings, PresetTransitionsRestoreSavedBlocks) {
    record s = fresh();
    // 1 -> 2 -> 1: the custom values come back and the dither stays 0.
    tarn_settings_set_render_scale(s.get(), 5);
    // Values away from the defaults, so that a return to defaults could not pass for a return of
    // the saved block.
    tarn_settings_set_depth(s.get(), 1);
    tarn_settings_set_renderer(s.get(), 2);
    std::vector<int32_t> custom = preset_values(s.get());
    tarn_settings_set_preset(s.get(), 2);
    EXPECT_EQ(s->preset, 2);
    // In preset_values order: render scale 0, projection 1, depth 2, texturing 1, fog 1, lighting
    // 2, renderer 2, the rest 0.
    EXPECT_EQ(preset_values(s.get()), (std::vector<int32_t>{0, 0, 0, 0, 0, 1, 2, 1, 1, 2, 2}));
    EXPECT_EQ(s->dither, 0);
    tarn_settings_set_preset(s.get(), 1);
    EXPECT_EQ(preset_values(s.get()), custom);
    EXPECT_EQ(s->dither, 0);
    // The flag is down again once preset 1's values are back in force; the saved block counts as
    // filled only while another preset is active.
    EXPECT_EQ(s->custom_filled, 0);

    // 0: the console look with its dither.
    tarn_settings_set_preset(s.get(), 0);
    EXPECT_EQ(preset_values(s.get()), (std::vector<int32_t>{1, 0, 0, 1, 1, 0, 0, 0, 0, 0, 2}));
    EXPECT_EQ(s->dither, 1);
    EXPECT_EQ(tarn_settings_ps1_look(s.get()), 1);

    // 4 -> 1 -> 4 brings back what was in force when 4 was left.
    tarn_settings_set_preset(s.get(), 4);
    // Edits made under 4 become part of what is saved when 4 is left, so scale 3 and fog 1 must
    // come back later.
    tarn_settings_set_render_scale(s.get(), 3);
    tarn_settings_set_fog(s.get(), 1);
    EXPECT_EQ(s->preset, 4);
    std::vector<int32_t> ps1 = preset_values(s.get());
    tarn_settings_set_preset(s.get(), 1);
    EXPECT_EQ(s->ps1_custom_filled, 1);
    // Edits under preset 1 must not leak into the block saved for 4. Scale 6 is set here, yet the
    // return to 4 has to give 3.
    tarn_settings_set_fog(s.get(), 0);
    tarn_settings_set_render_scale(s.get(), 6);
    tarn_settings_set_preset(s.get(), 4);
    EXPECT_EQ(preset_values(s.get()), ps1);
    EXPECT_EQ(s->dither, 1);

    // Above 4 and the same preset change nothing.
    uint32_t rev = tarn_settings_revision(s.get());
    tarn_settings_set_preset(s.get(), 5);
    tarn_settings_set_preset(s.get(), 4);
    EXPECT_EQ(tarn_settings_revision(s.get()), rev);
}

TEST(Settings, EnhancedRendererFollowsTheVerdict) {
    record s = fresh();
    // The verdict is kept outside the record, as its getter takes no argument, so a call with a
    // null record is allowed and simply has no record to update.
    tarn_settings_set_enhanced_renderer(nullptr, 3);
    tarn_settings_set_preset(s.get(), 2);
    EXPECT_EQ(s->renderer, 3);
    // A new verdict reaches a record on preset 2 at once, moving its renderer from 3 to 2. A
    // renderer change must not count as a custom edit here, or the preset would fall to 1.
    tarn_settings_set_enhanced_renderer(s.get(), 2);
    EXPECT_EQ(tarn_settings_enhanced_renderer(), 2);
    EXPECT_EQ(s->renderer, 2);
    EXPECT_EQ(s->preset, 2);  // the guard kept the preset
    // 0 is refused and the verdict stays at 2, which is also what later tests in the same process
    // start from.
    tarn_settings_set_enhanced_renderer(s.get(), 0);
    EXPECT_EQ(tarn_settings_enhanced_renderer(), 2);
}

TEST(Settings, IconBrandMemoryAcrossConsoleLooks) {
    record s = fresh();
    tarn_settings_set_preset(s.get(), 2);
    tarn_settings_set_icon_brand(s.get(), "padx");
    // Entering a console look swaps the brand for "original" and puts the player's own brand aside
    // in icon_brand_before.
    tarn_settings_set_preset(s.get(), 0);
    EXPECT_STREQ(tarn_settings_icon_brand(s.get()), "original");
    EXPECT_STREQ(s->icon_brand_before, "padx");
    // Going from one console look to another must not save again, or "original" would overwrite
    // the remembered "padx".
    tarn_settings_set_preset(s.get(), 4);
    EXPECT_STREQ(tarn_settings_icon_brand(s.get()), "original");
    EXPECT_STREQ(s->icon_brand_before, "padx");
    // Leaving for a preset that is no console look restores the brand and empties the memory, so
    // the next entry starts afresh.
    tarn_settings_set_preset(s.get(), 2);
    EXPECT_STREQ(tarn_settings_icon_brand(s.get()), "padx");
    EXPECT_STREQ(s->icon_brand_before, "");
    // A brand chosen during the console look is kept when it is left.
    tarn_settings_set_preset(s.get(), 0);
    tarn_settings_set_icon_brand(s.get(), "other");
    tarn_settings_set_preset(s.get(), 3);
    EXPECT_STREQ(tarn_settings_icon_brand(s.get()), "other");
    EXPECT_STREQ(s->icon_brand_before, "");

    // Names must be one word of the file: empty, too long, or with white space are refused.
    for (const char *bad : {"", "abcdefghijklmnopqrstuvwx", "two words", "line\nbreak"}) {
        tarn_settings_set_icon_brand(s.get(), bad);
        EXPECT_STREQ(tarn_settings_icon_brand(s.get()), "other") << bad;
    }
    // The longest name accepted has 23 letters; the one refused in the loop above has 24.
    tarn_settings_set_icon_brand(s.get(), "abcdefghijklmnopqrstuvw");
    EXPECT_STREQ(tarn_settings_icon_brand(s.get()), "abcdefghijklmnopqrstuvw");
}

TEST(Settings, IconLayoutPairs) {
    record s = fresh();
    // Fills all eight slots, b0 to b7. The temporary string is gone at the end of the statement,
    // so the lookups below rely on the setter having copied the name.
    for (int i = 0; i < 8; i++) tarn_settings_set_icon_layout(s.get(), ("b" + std::to_string(i)).c_str(), "l");
    // A known brand has its layout replaced in place and takes no further slot, so b0 to b7 are
    // all still present when the ninth arrives.
    tarn_settings_set_icon_layout(s.get(), "b3", "m");
    EXPECT_STREQ(tarn_settings_icon_layout(s.get(), "b3"), "m");
    uint32_t rev = tarn_settings_revision(s.get());
    tarn_settings_set_icon_layout(s.get(), "b3", "m");
    EXPECT_EQ(tarn_settings_revision(s.get()), rev);
    // With the table full, a new brand takes the last slot, index 7. So b7 is forgotten and
    // answers with an empty string, while b6 keeps "l".
    tarn_settings_set_icon_layout(s.get(), "ninth", "n");
    EXPECT_EQ(tarn_settings_revision(s.get()), rev + 1);
    EXPECT_STREQ(s->icon_layouts[7].brand, "ninth");
    EXPECT_STREQ(tarn_settings_icon_layout(s.get(), "b7"), "");
    EXPECT_STREQ(tarn_settings_icon_layout(s.get(), "b6"), "l");
    EXPECT_STREQ(tarn_settings_icon_layout(nullptr, "b6"), "");
    // Neither an empty brand nor a layout name of 24 letters may disturb the table: b0 still
    // answers "l".
    tarn_settings_set_icon_layout(s.get(), "", "x");
    tarn_settings_set_icon_layout(s.get(), "b0", "abcdefghijklmnopqrstuvwx");
    EXPECT_STREQ(tarn_settings_icon_layout(s.get(), "b0"), "l");
}

TEST(Settings, EditionConventionsAndDebugSwitches) {
    record s = fresh();
    EXPECT_EQ(tarn_settings_menu_confirm(s.get()), 0);
    EXPECT_EQ(tarn_settings_intro_poses(s.get()), 0);
    EXPECT_EQ(tarn_settings_menu_buttons(s.get(), 0x2), 0x2u);
    // The region belongs to the process, not to the record, and is not put back here. The same
    // untouched record now gives different answers, because a choice that was never made follows
    // the region.
    tarn_region_set(2);
    EXPECT_EQ(tarn_settings_menu_confirm(s.get()), 1);
    EXPECT_EQ(tarn_settings_intro_poses(s.get()), 1);
    // The swap exchanges bits 0x2 and 0x100 and passes the others through: 0x2 becomes 0x100,
    // 0x102 holds both and stays, and 0x12 becomes 0x110 because 0x10 is not touched.
    EXPECT_EQ(tarn_settings_menu_buttons(s.get(), 0x2), 0x100u);
    EXPECT_EQ(tarn_settings_menu_buttons(s.get(), 0x100), 0x2u);
    EXPECT_EQ(tarn_settings_menu_buttons(s.get(), 0x102), 0x102u);
    EXPECT_EQ(tarn_settings_menu_buttons(s.get(), 0x12), 0x110u);
    // An explicit choice beats the region, so 0 stops the swap although the region is still 2.
    tarn_settings_set_menu_confirm(s.get(), 0);
    EXPECT_EQ(tarn_settings_menu_buttons(s.get(), 0x2), 0x2u);
    tarn_settings_set_intro_poses(s.get(), 0);
    EXPECT_EQ(tarn_settings_intro_poses(s.get()), 0);

    EXPECT_EQ(tarn_versus_unlocked(s.get()), 1);
    tarn_settings_set_versus_unlock(s.get(), 0);
    EXPECT_EQ(tarn_versus_unlocked(s.get()), 0);
    EXPECT_EQ(tarn_error_line_on(s.get()), 0);
    tarn_settings_set_error_line(s.get(), 1);
    EXPECT_EQ(tarn_error_line_on(s.get()), 1);
    // The override outranks the record: the error line reads off while its own setting is 1, and
    // debug tools set to 1 afterwards read off as well. It takes no record, so it holds for the
    // process.
    tarn_debug_override(1, 0);
    EXPECT_EQ(tarn_error_line_on(s.get()), 0);
    tarn_settings_set_debug_tools(s.get(), 1);
    EXPECT_EQ(tarn_debug_tools_on(s.get()), 0);
}

TEST(Settings, DeviceKindsAndReportedFacts) {
    // A phone with preset 1 holding exactly preset 3's values becomes preset 3, silently.
    record s = fresh();
    // Together with the next three setters this brings a fresh record to the values of preset 3.
    tarn_settings_set_render_scale(s.get(), 0);
    tarn_settings_set_ps1_colour(s.get(), 1);
    tarn_settings_set_aspect(s.get(), 1);
    tarn_settings_set_renderer(s.get(), 2);
    tarn_settings_set_filter(s.get(), 1);  // preset 3 leaves the filter free
    // Setters do not look for a matching preset; the match is made when the device kind is
    // reported.
    EXPECT_EQ(s->preset, 1);
    calls seen;
    // Attached only now, so that the calls seen come from set_device and not from the edits above.
    // A 0 among them would mean that the preset change had been announced.
    tarn_settings_set_change_handler(s.get(), calls::handler, &seen);
    tarn_settings_set_device(s.get(), 1, 0);
    EXPECT_EQ(s->preset, 3);
    for (uint32_t b : seen.bits) EXPECT_NE(b, 0u) << "only the framebuffer's own notice may come";
    EXPECT_EQ(tarn_settings_phone(s.get()), 1);
    EXPECT_EQ(tarn_settings_bg_active(s.get()), 0);
    EXPECT_EQ(tarn_settings_bg_mute(s.get()), 1);
    EXPECT_EQ(tarn_settings_present_mode(s.get()), 0);

    // A phone takes the console look 4 as 0.
    record p = fresh();
    // The preset is chosen before the device is known, so the conversion to 0 has to happen inside
    // set_device.
    tarn_settings_set_preset(p.get(), 4);
    tarn_settings_set_device(p.get(), 2, 0);
    EXPECT_EQ(p->preset, 0);
    // Renderers in force by device kind; only 2 and 3 are taken on a touch device.
    EXPECT_EQ(tarn_settings_renderer(p.get()), 2);
    // On a touch device the setter writes renderer_mobile, a field apart from the desktop
    // `renderer`. The later 0 is refused and leaves 3 in it.
    tarn_settings_set_renderer(p.get(), 3);
    EXPECT_EQ(p->renderer_mobile, 3);
    EXPECT_EQ(tarn_settings_renderer(p.get()), 3);
    tarn_settings_set_renderer(p.get(), 0);
    EXPECT_EQ(p->renderer_mobile, 3);
    // The last argument decides about the phone: kind 1 with 0 counted as one above, kind 1 with 1
    // does not. The mobile renderer stays in force either way.
    tarn_settings_set_device(p.get(), 1, 1);
    EXPECT_EQ(tarn_settings_renderer(p.get()), 3);
    EXPECT_EQ(tarn_settings_phone(p.get()), 0);

    record f = fresh();
    // Negative counts end as 0.
    tarn_settings_set_external(f.get(), -3);
    EXPECT_EQ(tarn_settings_external_count(f.get()), 0);
    tarn_settings_set_external(f.get(), 1);
    tarn_settings_set_display_out(f.get(), 1);
    EXPECT_EQ(tarn_settings_extend(f.get()), 1);
    // Any nonzero flag counts as yes: 5 is read back as 1.
    tarn_settings_set_has_input(f.get(), 5, 0);
    EXPECT_EQ(tarn_settings_has_keyboard(f.get()), 1);
    EXPECT_EQ(tarn_settings_frame_limit(f.get()), 16384);
    // 20000 leaves the answer at 16384, while 2048, below it, is taken as given.
    tarn_settings_set_frame_limit(f.get(), 20000);
    EXPECT_EQ(tarn_settings_frame_limit(f.get()), 16384);
    tarn_settings_set_frame_limit(f.get(), 2048);
    EXPECT_EQ(tarn_settings_frame_limit(f.get()), 2048);
    // Index 7 lands in set 1, where the read below finds it, and each number is clamped to 0..1:
    // -1 gives 0, 0.25 stays, 3 gives 1.
    tarn_settings_set_touch_block(f.get(), 7, 2, -1.0f, 0.25f, 3.0f);
    float b[3];
    tarn_settings_touch_block(f.get(), 1, 2, b);
    EXPECT_EQ(b[0], 0.0f);
    EXPECT_EQ(b[1], 0.25f);
    EXPECT_EQ(b[2], 1.0f);
    // b[2] still holds 1 from the previous read, so finding 0 shows that the call writes its
    // output for block 4 too, instead of leaving the caller's array alone.
    tarn_settings_touch_block(f.get(), 1, 4, b);
    EXPECT_EQ(b[2], 0.0f);
}

TEST(Settings, GroupsCopiesAndTheHeldCopy) {
    record a = fresh();
    record b(tarn_settings_clone(a.get()));
    EXPECT_TRUE(tarn_settings_system_equal(a.get(), b.get()));
    EXPECT_TRUE(tarn_settings_system_equal(nullptr, nullptr));
    EXPECT_FALSE(tarn_settings_system_equal(a.get(), nullptr));

    // Outside both groups: no difference seen.
    tarn_settings_set_music_volume(b.get(), 10);
    EXPECT_TRUE(tarn_settings_system_equal(a.get(), b.get()));
    // System only.
    tarn_settings_set_show_fps(b.get(), 1);
    EXPECT_FALSE(tarn_settings_system_equal(a.get(), b.get()));
    // The remembered sizes take no part in the comparison.
    b->show_fps = 0;
    // Ignored when comparing but still carried by the copy, as the check for 99 after copy_system
    // shows.
    b->type_size[2][0] = 99;
    EXPECT_TRUE(tarn_settings_system_equal(a.get(), b.get()));
    // One renderer and one orientation difference, so that the copy below has both kinds of notice
    // to give.
    tarn_settings_set_renderer(b.get(), 2);
    tarn_settings_set_orientation(b.get(), 1);
    EXPECT_FALSE(tarn_settings_system_equal(a.get(), b.get()));

    calls seen;
    tarn_settings_set_change_handler(a.get(), calls::handler, &seen);
    tarn_settings_copy_system(a.get(), b.get());
    EXPECT_TRUE(tarn_settings_system_equal(a.get(), b.get()));
    EXPECT_EQ(a->type_size[2][0], 99);
    EXPECT_EQ(a->music_volume, 80);  // outside the group
    // The handler answered 1 to both calls, so both masks stay pending: 8 and 7 together make 15.
    // Orientation is announced first, the graphics group second.
    EXPECT_EQ(tarn_settings_take_changes(a.get()) & 15u, 15u);
    ASSERT_GE(seen.bits.size(), 2u);
    EXPECT_EQ(seen.bits[0], 8u);
    EXPECT_EQ(seen.bits[1], 7u);
    // The graphics notice is given even when nothing differed.
    seen.bits.clear();
    tarn_settings_copy_graphics(a.get(), b.get());
    ASSERT_FALSE(seen.bits.empty());
    // 3 instead of the earlier 7: the renderers are equal by now, so the renderer's 4 is missing.
    EXPECT_EQ(seen.bits[0], 3u);

    // Held copy: trial, then revert.
    EXPECT_EQ(tarn_settings_saved_view(a.get()), nullptr);
    // The returned copy belongs to the record, which points to it in `held`; the test must not put
    // it in a smart pointer of its own.
    tarn_settings *held = tarn_settings_hold(a.get());
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(tarn_settings_hold(a.get()), a.get());  // already held: the record itself
    EXPECT_EQ(a->held, held);
    // One change inside the system group and one outside it, to tell apart what the held copy
    // covers.
    tarn_settings_set_window_size(a.get(), 800, 600);
    tarn_settings_set_music_volume(a.get(), 33);
    // The view is a separate record that the caller owns. It joins the held window width of 1280
    // with the live volume of 33, leaving the trial size of 800 out.
    record view(tarn_settings_saved_view(a.get()));
    ASSERT_TRUE(view);
    EXPECT_EQ(view->window_width, 1280);
    EXPECT_EQ(view->music_volume, 33);
    // Only the system group goes back; the volume changed during the trial is kept.
    tarn_settings_revert_held(a.get());
    EXPECT_FALSE(tarn_settings_held(a.get()));
    EXPECT_EQ(a->window_width, 1280);
    EXPECT_EQ(a->music_volume, 33);
    tarn_settings_hold(a.get());
    tarn_settings_set_window_size(a.get(), 800, 600);
    // Commit drops the held copy and lets the live 800 stand, the opposite of revert.
    tarn_settings_commit_held(a.get());
    EXPECT_FALSE(tarn_settings_held(a.get()));
    EXPECT_EQ(a->window_width, 800);
}

TEST(Settings, DefaultsChoosePresetAndFold) {
    record s = fresh();
    tarn_settings_set_music_volume(s.get(), 5);
    tarn_settings_set_preset(s.get(), 0);
    tarn_display_mode mode{2560, 1440, 144};
    tarn_settings_set_display_modes(s.get(), &mode, 1, 2560, 1440);
    // Returns a new record for the caller to own. Choices go back to their defaults, with preset 0
    // and its dither undone, but what was reported about the display is carried over from `s`.
    record d(tarn_settings_defaults(s.get()));
    ASSERT_TRUE(d);
    EXPECT_EQ(d->music_volume, 80);
    EXPECT_EQ(d->preset, 1);
    EXPECT_EQ(d->dither, 0);
    EXPECT_EQ(d->render_scale, 2);
    EXPECT_EQ(d->desktop_width, 2560);  // display facts stay

    // Choosing a preset for another record from a source's blocks.
    record target = fresh();
    target->dither = 1;
    calls seen;
    tarn_settings_set_change_handler(target.get(), calls::handler, &seen);
    record src = fresh();
    tarn_settings_set_icon_brand(src.get(), "padx");
    // The brand put aside comes from the source, "padx", not from the target's own "auto". The
    // source is only read, and the target comes back as the return value.
    EXPECT_EQ(tarn_settings_choose_preset(target.get(), src.get(), 0), target.get());
    EXPECT_EQ(target->preset, 0);
    EXPECT_EQ(preset_values(target.get()), (std::vector<int32_t>{1, 0, 0, 1, 1, 0, 0, 0, 0, 0, 2}));
    EXPECT_STREQ(target->icon_brand, "original");
    EXPECT_STREQ(target->icon_brand_before, "padx");
    EXPECT_EQ(target->dither, 1);
    ASSERT_FALSE(seen.bits.empty());
    // The whole choice begins with one combined notice, 7, which is 1, 2 and 4 together, rather
    // than a call for each field.
    EXPECT_EQ(seen.bits[0], 7u);
    EXPECT_STREQ(src->icon_brand, "padx");
    // A preset number out of range still returns the target, so callers can use the result without
    // a null check.
    EXPECT_EQ(tarn_settings_choose_preset(target.get(), src.get(), 9), target.get());

    // The fold sees the whole image: equal records fold alike, a change folds differently.
    record x = fresh(), y = fresh();
    EXPECT_EQ(tarn_settings_fold(x.get(), 1), tarn_settings_fold(y.get(), 1));
    record xc(tarn_settings_clone(x.get()));
    EXPECT_EQ(tarn_settings_fold(xc.get(), 1), tarn_settings_fold(x.get(), 1));
    tarn_settings_set_language(y.get(), 2);
    // The setter also raised the revision, which is part of the folded image. Making the revisions
    // equal leaves the language to account for the different result.
    y->revision = x->revision;
    EXPECT_NE(tarn_settings_fold(x.get(), 1), tarn_settings_fold(y.get(), 1));
    // With no record there is nothing to fold in, so the starting value 7 comes back unchanged.
    EXPECT_EQ(tarn_settings_fold(nullptr, 7), 7u);
}
