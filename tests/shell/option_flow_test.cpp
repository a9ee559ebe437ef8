// The option pages in the running program's record: which pages need a save slot, the requests
// a page leaves and what serves each, and a turn that hands the frame's presses to the page and
// answers its cue. The shipped engine scripts give the pages; no window, sound or game data.
#include "shell/option_flow.h"

#include "shell/app.h"
#include "frontend/option_page.h"
#include "frontend/page_values.h"
#include "settings/settings.h"
#include "frontend/slots.h"
#include "script/engine_tree.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The application record with a slots store of no files, its live settings in the page values,
// no slot current, and the shipped engine scripts as the engine tree.
struct flow_env {
    engine_tree tree;
    tarn_app *a = tarn_app_get();
    flow_env() {
        setenv("TARN_ENGINE_SCRIPTS", (std::string(tt::source_dir()) + "/engine/scripts").c_str(), 1);
        engine_tree::reset();
        memset(static_cast<void *>(a), 0, sizeof *a);
        a->slots = tarn_slots_create();
        a->settings = tarn_slots_settings(a->slots);
        tarn_settings_set_has_input(a->settings, 1, 1);
        tarn_page_values_set_settings(a->settings);
        tarn_option_page_set_check(0);
        a->round_song = 7;
    }
    ~flow_env() {
        page_abandon_app(a);
        tarn_staging_release(&a->page.staging);
        tarn_calibrate_close(&a->calibrate);
        tarn_page_values_set_settings(nullptr);
        tarn_page_values_set_rebind(nullptr);
        tarn_page_values_set_input(nullptr);
        tarn_option_page_set_check(-1);
        tarn_slots_destroy(a->slots);
        memset(static_cast<void *>(a), 0, sizeof *a);
        engine_tree::reset();
    }
};

}  // namespace

TEST(OptionFlow, SystemPagesOpenWithoutASlotOtherPagesTakeSlotZero) {
    flow_env env;
    tarn_app *a = env.a;
    ASSERT_EQ(tarn_slots_current(a->slots), nullptr);
    ASSERT_EQ(page_open_app(a, "system"), 1);
    EXPECT_EQ(a->current_slot, nullptr);
    EXPECT_EQ(a->page.mods, nullptr);
    page_abandon_app(a);
    EXPECT_EQ(a->page.open, 0);

    ASSERT_EQ(page_open_app(a, "game"), 1);
    ASSERT_NE(a->current_slot, nullptr);
    EXPECT_EQ(a->current_slot, &a->slots->slots[0]);
    EXPECT_EQ(a->current_slot->used, 1);
    EXPECT_EQ(a->page.mods, &a->current_slot->mods);
    EXPECT_EQ(a->page.unlocks, &a->current_slot->records);
    // The page edits the bindings of the slot it was opened on.
    EXPECT_EQ(tarn_page_values_rebind(), &a->current_slot->rebind);
    EXPECT_EQ(tarn_page_values_input(), &a->current_slot->input_map);
    page_abandon_app(a);
    EXPECT_EQ(page_open_app(a, "no_such_page"), 0);
    EXPECT_EQ(a->page.open, 0);
}

TEST(OptionFlow, EachRequestReachesWhatServesIt) {
    flow_env env;
    tarn_app *a = env.a;
    page_request(a, TARN_PAGE_REQ_CALIBRATE);
    EXPECT_EQ(a->calibrate.open, 1);
    EXPECT_EQ(a->calibrate.settings, a->settings);
    page_request(a, TARN_PAGE_REQ_STOP_SONG);
    EXPECT_EQ(a->round_song, -1);
    // Without a sound player the test sound's length is taken as half a second.
    page_request(a, TARN_PAGE_REQ_PLAY_SFX);
    EXPECT_EQ(a->page.sound_ms, 500);
    EXPECT_EQ(a->touch_edit_request, 0);
    page_request(a, TARN_PAGE_REQ_TOUCH_LAYOUT);
    EXPECT_EQ(a->touch_edit_request, 1);
    EXPECT_EQ(a->import_request, 0);
    page_request(a, TARN_PAGE_REQ_IMPORT);
    EXPECT_EQ(a->import_request, 1);
    EXPECT_EQ(a->dev_console.change_disc, 0);
    page_request(a, TARN_PAGE_REQ_CHANGE_DISC);
    EXPECT_EQ(a->dev_console.change_disc, 1);
}

// The sound page's rows: down moves the cursor (257), the calibration row's cross asks for the
// calibration, which the same turn opens; circle closes the page (31). The presses are consumed
// when the page took them.
TEST(OptionFlow, ATurnGivesThePageThePressesAndServesItsRequest) {
    flow_env env;
    tarn_app *a = env.a;
    ASSERT_EQ(page_open_app(a, "sound"), 1);
    const int first = a->page.cursor;
    a->input.p1_pressed = a->input.p1_held = 0x20;
    EXPECT_EQ(page_turn(a), 257);
    EXPECT_NE(a->page.cursor, first);
    EXPECT_EQ(a->input.p1_pressed, 0u);
    EXPECT_EQ(a->input.p1_held, 0u);

    a->page.cursor = first;
    // Up from the first row wraps to the page's back row; once more is the calibration.
    for (int i = 0; i < 2; i++) {
        a->input.p1_pressed = 0x10;
        page_turn(a);
    }
    ASSERT_STREQ(a->page.rows[a->page.cursor].action, "calibrate");
    a->input.p1_pressed = 0x100;
    EXPECT_EQ(page_turn(a), 256);
    EXPECT_EQ(a->page.request, TARN_PAGE_REQ_NONE);
    EXPECT_EQ(a->calibrate.open, 1);
    tarn_calibrate_close(&a->calibrate);

    a->input.p1_pressed = 0;
    EXPECT_EQ(page_turn(a), 0);
    a->input.p1_pressed = 0x2;
    EXPECT_EQ(page_turn(a), 31);
    EXPECT_EQ(a->page.open, 0);
    EXPECT_EQ(page_turn(a), 0);
}
