// Pointer and touch input over a 512 x 256 software front: the frame's pointer, buttons and
// fingers are set in the platform record as the event pump leaves them, the last frame's hit
// regions are recorded as a drawer would, and the two input steps run. Checked: where a drag
// stops being a click, the select screen's swipes, the finger that closes the layout editor, a
// touch control over a menu, the wheel on lists and in Duriv Ivod, the game-mode screens' regions,
// the controls and the touch bar drawn at the frame's end, and the space conversions against
// hand-worked numbers.
#include "shell/pointer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "ui/action_bar.h"
#include "shell/bar_frame.h"
#include "shell/app.h"
#include "shell/end_frame.h"
#include "ui/hit_regions.h"
#include "settings/settings.h"
#include "support/bar_env.h"

namespace {

constexpr uint32_t CROSS = 0x100;

struct region {
    int kind, index, x0, y0, x1, y1;
};

struct pointer_env : bar_env {
    std::unique_ptr<tarn_app> app = std::make_unique<tarn_app>();
    std::vector<region> regions;

    pointer_env() {
        file("data/layout/intl.bdat", bar_layout(24) +
                                          "[touch]\ndpad = 72\nface = 28 24\nedge = 12\npause = 56 20\nslop = 6\n"
                                          "[select]\nbody_top = 40\nlist = 176 160\nrow_pitch = 24\n");
        file("data/text.bdat", "[text: id text]\ntouch.pause \"PAUSE\"\nbar.back \"BACK\"\n");
        reset();
        pointer_reset();
        app->settings = tarn_settings_create();
        tarn_settings_set_menu_confirm(app->settings, 0);
        app->gfx = g;
        tarn_platform &p = app->platform;
        p.window_width = 512, p.window_height = 256;
        p.picture_w = 512, p.picture_h = 256;
        p.frame_width = 512, p.frame_height = 256;
        p.pointer_in_picture = 1;
    }
    ~pointer_env() {
        pointer_reset();
        pointer_force_window_space(0);
        tarn_settings_destroy(app->settings);
    }

    void menu(int rows) {
        app->front_end_on = 1;
        app->fe.mode = 1;
        app->fe.row_count = rows;
        for (int i = 0; i < rows; i++) app->fe.rows[i].available = 1;
    }

    // One frame: last frame's regions, then the pointer (and a finger under it when touch is on).
    enum { NONE = 0, DOWN = 1, HOLD = 2, UP = 3 };
    // keys: the frame's presses from the keys before the pointer's own.
    uint32_t frame(int x, int y, int state, bool touch = false, int wheel = 0, uint32_t keys = 0) {
        for (const region &r : regions) tarn_hit_add(r.kind, r.index, r.x0, r.y0, r.x1, r.y1);
        tarn_hit_begin();
        tarn_platform &p = app->platform;
        const bool moved = x != p.pointer_frame_x || y != p.pointer_frame_y;
        p.pointer_frame_x = x, p.pointer_frame_y = y;
        p.pointer_moved = moved;
        p.buttons_pressed = state == DOWN;
        p.buttons_held = state == DOWN || state == HOLD;
        p.buttons_released = state == UP;
        p.wheel = wheel;
        p.pointer_is_touch = touch;
        p.finger_went_down = touch && state == DOWN;
        p.finger_count = touch && state != NONE ? 1 : 0;
        p.fingers[0] = tarn_finger{81, x, y, uint8_t(state != UP), uint8_t(state == DOWN), uint8_t(state == UP)};
        app->input.p1_pressed = keys;
        app->input.p1_held = 0;
        touch_buttons(app.get());
        menu_mouse(app.get());
        return app->input.p1_pressed;
    }
    // A press at (x, y) moved by (dx, dy) and let go there; the presses of all three frames.
    uint32_t gesture(int x, int y, int dx, int dy, bool touch = false) {
        uint32_t all = frame(x, y, DOWN, touch);
        all |= frame(x + dx, y + dy, HOLD, touch);
        return all | frame(x + dx, y + dy, UP, touch);
    }
};

TEST(Pointer, ADragOfSixUnitsIsStillAClick) {
    struct move {
        int dx, dy;
        bool click;
    } moves[] = {{0, 0, true}, {0, 3, true}, {0, 6, true}, {0, -6, true}, {5, 6, true},
                 {0, 7, false}, {0, -7, false}, {0, 12, false}};
    for (bool touch : {false, true}) {
        for (const move &m : moves) {
            SCOPED_TRACE(testing::Message() << "touch " << touch << " move " << m.dx << "," << m.dy);
            pointer_env env;
            env.menu(3);
            env.regions = {{TARN_HIT_MENU, 1, 0, 40, 512, 200}};
            uint32_t pressed = env.frame(200, 100, pointer_env::DOWN, touch);
            EXPECT_EQ(env.app->fe.hover, 1);  // the row under the press takes the cursor
            pressed |= env.frame(200 + m.dx, 100 + m.dy, pointer_env::HOLD, touch);
            // A drag scrolls the list by the movement since the last frame.
            EXPECT_EQ(tarn_hit_take_drag(), m.click ? 0 : m.dy);
            pressed |= env.frame(200 + m.dx, 100 + m.dy, pointer_env::UP, touch);
            EXPECT_EQ((pressed & CROSS) != 0, m.click);
        }
    }
    // A row that cannot be chosen takes no click.
    pointer_env env;
    env.menu(3);
    env.app->fe.rows[2].available = 0;
    env.regions = {{TARN_HIT_MENU, 2, 0, 40, 512, 200}};
    EXPECT_EQ(env.gesture(200, 100, 0, 0) & CROSS, 0u);
}

TEST(Pointer, OnTheTitleAClickIsStartAndADragIsNothing) {
    pointer_env env;
    env.app->front_end_on = 1;
    env.app->fe.mode = 0;
    EXPECT_EQ(env.gesture(256, 128, 0, 6, true) & 0x8u, 0x8u);
    EXPECT_EQ(env.gesture(256, 128, 0, 7, true) & 0x8u, 0u);
    // The secondary button and the back key are circle, the middle button triangle.
    env.app->platform.back_pressed = 1;
    EXPECT_EQ(env.frame(256, 128, pointer_env::NONE) & 0x2u, 0x2u);
    env.app->platform.back_pressed = 0;
}

TEST(Pointer, ASwipeOfTwentyFourUnitsMovesTheSideByOne) {
    struct swipe {
        int x, dx, dy, side, steps;
    } swipes[] = {
        {100, -23, 0, 0, 0},  {100, -24, 0, 0, 1},  {100, 24, 0, 0, -1}, {100, -48, 0, 0, 1},
        {100, -24, 24, 0, 0},  // not more across than down
        {100, -24, -20, 0, 1}, {420, -24, 0, 1, 1},  {420, 30, 0, 1, -1},
        {250, -40, 0, 0, 0},   // on the list: a drag, no swipe
    };
    for (const swipe &s : swipes) {
        SCOPED_TRACE(testing::Message() << "at " << s.x << " by " << s.dx << "," << s.dy);
        pointer_env env;
        env.app->front_end_on = 1;
        env.app->fe.mode = 2;
        const uint32_t pressed = env.gesture(s.x, 120, s.dx, s.dy, true);
        EXPECT_EQ(env.app->fe.swipe[s.side], s.steps);
        EXPECT_EQ(env.app->fe.swipe[1 - s.side], 0);
        EXPECT_EQ(pressed & CROSS, 0u);  // a swipe is never a click
    }
}

TEST(Pointer, AFingerThatClosedTheLayoutEditorClicksNothing) {
    tarn_touch_rect b[4];
    {
        pointer_env env;
        tarn_touch_edit_buttons(512, b);
    }
    const int x = b[TARN_EDIT_DONE].x + b[TARN_EDIT_DONE].w / 2, y = b[TARN_EDIT_DONE].y + b[TARN_EDIT_DONE].h / 2;
    // Without the editor the same tap chooses the row under it.
    {
        pointer_env env;
        pointer_force_window_space(1);
        env.menu(3);
        env.regions = {{TARN_HIT_MENU, 1, 0, 0, 512, 256}};
        EXPECT_EQ(env.gesture(x, y, 0, 0, true) & CROSS, CROSS);
    }
    pointer_env env;
    pointer_force_window_space(1);
    env.menu(3);
    env.regions = {{TARN_HIT_MENU, 1, 0, 0, 512, 256}};
    env.app->touch_edit_request = 1;  // as an option page's touch_layout action asks
    env.frame(0, 0, pointer_env::NONE);
    ASSERT_TRUE(pointer_editing());
    uint32_t pressed = env.frame(x, y, pointer_env::DOWN, true);
    EXPECT_TRUE(pointer_editing());
    pressed |= env.frame(x, y, pointer_env::UP, true);
    EXPECT_FALSE(pointer_editing());
    pressed |= env.frame(x, y, pointer_env::NONE, true);
    EXPECT_EQ(pressed & CROSS, 0u);
    EXPECT_NE(env.app->fe.hover, 1);  // nor does it point at the row
    // The next tap is the player's own again.
    EXPECT_EQ(env.gesture(x, y, 0, 0, true) & CROSS, CROSS);
}

TEST(Pointer, AClickOnAShownTouchControlNeverReachesTheMenuUnderIt) {
    pointer_env env;
    tarn_settings_set_touch_buttons(env.app->settings, 1);
    env.app->platform.has_touch = 1;
    // The practice level select: the reduced controls over a screen whose every point is a pad
    // region of SELECT.
    env.app->flow.practice_state = 2;
    env.app->fight.practice_select = 1;
    env.regions = {{TARN_HIT_PAD, 0x1000, 0, 0, 512, 256}};
    env.frame(0, 0, pointer_env::NONE);
    ASSERT_EQ(pointer_touch_context(), TARN_TOUCH_CTX_LEVELS);
    tarn_touch_item items[TARN_TOUCH_ITEMS];
    const int n = tarn_touch_overlay_layout_xs(3, 0, 512, 256, items, 1);
    int shown = 0;
    for (int i = 0; i < n; i++) {
        const tarn_touch_item &it = items[i];
        const int x = it.x + it.w / 2, y = it.y + it.h / 2;
        SCOPED_TRACE(testing::Message() << "item " << i << " at " << x << "," << y);
        const uint32_t pressed = env.gesture(x, y, 0, 0, true);
        EXPECT_EQ(pressed & 0x1000u, 0u);
        if (it.shape == TARN_TOUCH_CROSS) {
            EXPECT_EQ(pressed & CROSS, CROSS);
        }
        if (it.shape == TARN_TOUCH_DPAD) {
            EXPECT_EQ(env.gesture(it.x + 4, y, 0, 0, true) & 0x1040u, 0x40u);  // left of the d-pad
        }
        shown++;
    }
    EXPECT_GE(shown, 2);
    // Off the controls the region answers.
    ASSERT_FALSE(tarn_touch_overlay_covers(pointer_overlay(), 1, 256, 100));
    EXPECT_EQ(env.gesture(256, 100, 0, 0, true) & 0x1000u, 0x1000u);
}

TEST(Pointer, TheWheelScrollsListsAndTurnsDurivIvodsCamera) {
    {
        pointer_env env;  // the dancer select: whole rows for the list
        env.app->front_end_on = 1;
        env.app->fe.mode = 2;
        env.frame(256, 128, pointer_env::NONE, false, 2);
        EXPECT_EQ(env.app->fe.scroll_request, 2);
    }
    {
        pointer_env env;  // a menu list: wheel steps for its drawer
        env.menu(3);
        env.frame(256, 128, pointer_env::NONE, false, -3);
        EXPECT_EQ(tarn_hit_take_wheel(), -3);
    }
    pointer_env env;
    env.app->view.active = 1;
    env.app->view.menu = 1;
    env.frame(256, 128, pointer_env::NONE, false, 2);
    EXPECT_EQ(env.app->view.wheel, -2);  // the focused value's notches
    EXPECT_EQ(tarn_hit_take_wheel(), 0);
    env.app->view.free = 1;
    env.app->view.distance = 3000;
    env.frame(256, 128, pointer_env::NONE, false, 2);
    EXPECT_EQ(env.app->view.distance, 3256);  // the free camera moves out
    // Its window up, the wheel goes to the window's list instead.
    env.app->view_pause.open = 1;
    env.frame(256, 128, pointer_env::NONE, false, 1);
    EXPECT_EQ(env.app->view.distance, 3256);
}

TEST(Pointer, SpacesConvertAsWorkedByHand) {
    // A 1280 x 720 window with a 960 x 720 picture at x 160 over a 512 x 256 frame: the overlay is
    // 455 x 256 (1280 x 256 / 720).
    tarn_touch_space w{1, 455, 256, 1280, 720, 160, 0, 960, 720, 512, 256, 512, 256, 8};
    struct point {
        const tarn_touch_space *s;
        int fx, fy, tx, ty;
    } frames[] = {{&w, 256, 128, 227, 128}, {&w, 0, 0, 56, 0}, {&w, 511, 255, 397, 254}};
    for (const point &c : frames) {
        int x = -99, y = -99;
        frame_to_touch(c.s, c.fx, c.fy, &x, &y);
        EXPECT_EQ(x, c.tx) << c.fx;
        EXPECT_EQ(y, c.ty) << c.fy;
    }
    int x, y;
    touch_to_draw(&w, 227, 128, &x, &y);  // (227 x 1280 / 455 - 160) x 512 / 960 = 255.25
    EXPECT_EQ(x, 255);
    EXPECT_EQ(y, 136);
    // Without window space: a 1024 x 512 frame over a 512 x 256 drawing.
    tarn_touch_space d{0, 512, 256, 1280, 720, 0, 0, 1280, 720, 1024, 512, 512, 256, 8};
    frame_to_touch(&d, 301, 101, &x, &y);
    EXPECT_EQ(x, 150);
    EXPECT_EQ(y, 50);
    touch_to_draw(&d, 150, 50, &x, &y);
    EXPECT_EQ(x, 150);
    EXPECT_EQ(y, 58);
    // An upright window has the short side across.
    pointer_env env;
    pointer_force_window_space(1);
    env.app->platform.window_width = 720, env.app->platform.window_height = 1280;
    env.app->platform.picture_w = 720, env.app->platform.picture_h = 360;
    tarn_touch_space s = tarn_touch_space_of(env.app.get(), 0);
    EXPECT_EQ(s.width, 256);
    EXPECT_EQ(s.height, 455);
    EXPECT_EQ(tarn_touch_space_of(env.app.get(), 1).window, 0);  // never on an external display
}

TEST(Pointer, TheGameModeScreensAnswerThePointer) {
    struct screen {
        const char *name;
        void (*open)(tarn_app *a);
        region r;
        int dx;  // the press moves this far across before it lifts
        uint32_t presses;
        int (*effect)(const tarn_app *a);
    } screens[] = {
        {"practice level select",
         [](tarn_app *a) { a->flow.practice_state = 2, a->fight.practice_select = 1; },
         {TARN_HIT_PAD, 0x80, 100, 100, 140, 140}, 0, 0x80, nullptr},
        {"practice result: quit", [](tarn_app *a) { a->flow.practice_state = 3; },
         {TARN_HIT_CHOICE, 128, 100, 100, 300, 140}, 0, CROSS,
         [](const tarn_app *a) { return int(a->flow.practice_choice == 1); }},
        {"practice result: retry", [](tarn_app *a) { a->flow.practice_state = 3, a->flow.practice_choice = 1; },
         {TARN_HIT_CHOICE, 64, 100, 100, 300, 140}, 0, CROSS,
         [](const tarn_app *a) { return int(a->flow.practice_choice == 0); }},
        {"calibration row", [](tarn_app *a) { a->front_end_on = 1, a->calibrate.open = 1; },
         {TARN_HIT_LIST, 2, 100, 100, 300, 140}, 0, CROSS,
         [](const tarn_app *a) { return int(a->calibrate.focus == 2); }},
        {"calibration slider where the list drew none",
         [](tarn_app *a) { a->front_end_on = 1, a->calibrate.open = 1, a->calibrate.delay = 40; },
         {TARN_HIT_SLIDER, 0, 100, 100, 300, 140}, 0, 0,
         [](const tarn_app *a) { return int(a->calibrate.delay == 40); }},
        {"pause row", [](tarn_app *a) { a->pause.open = 1; }, {TARN_HIT_PAUSE, 1, 100, 100, 300, 140}, 0, CROSS,
         [](const tarn_app *a) { return int(a->pause.cursor == 1); }},
        {"Duriv Ivod row", [](tarn_app *a) { a->view.active = 1, a->view.menu = 1; },
         {TARN_HIT_DVIEW, 16, 100, 100, 300, 140}, 0, 0, [](const tarn_app *a) { return int(a->view.cursor == 16); }},
        {"Duriv Ivod back row", [](tarn_app *a) { a->view.active = 1, a->view.menu = 1; },
         {TARN_HIT_DVIEW, 18, 100, 100, 300, 140}, 0, CROSS,
         [](const tarn_app *a) { return int(a->view.cursor == 18); }},
        {"manual page swiped left", [](tarn_app *a) { a->manual.open = 1; }, {TARN_HIT_SWIPE, 0, 0, 40, 512, 200},
         -30, 0x80, nullptr},
        {"manual page swiped right", [](tarn_app *a) { a->manual.open = 1; }, {TARN_HIT_SWIPE, 0, 0, 40, 512, 200},
         24, 0x40, nullptr},
        {"manual page: 23 units", [](tarn_app *a) { a->manual.open = 1; }, {TARN_HIT_SWIPE, 0, 0, 40, 512, 200},
         -23, 0, nullptr},
    };
    for (const screen &s : screens) {
        SCOPED_TRACE(s.name);
        pointer_env env;
        s.open(env.app.get());
        env.regions = {s.r};
        const uint32_t pressed = env.gesture(120, 120, s.dx, 0, true);
        EXPECT_EQ(pressed & (CROSS | 0xc0u), s.presses);
        if (s.effect) {
            EXPECT_TRUE(s.effect(env.app.get()));
        }
    }
}

// The costume button flips the costume only while side 0 may still choose: not before the
// select's intro has ended, nor during its confirm or exit, nor while side 1 chooses.
TEST(Pointer, TheCostumeButtonFlipsOnlyWhileSideZeroChooses) {
    struct when {
        const char *name;
        int intro_state, confirm, exiting, side_state, flips;
    } cases[] = {
        {"choosing", 4, 0, 0, 0, 1},        {"intro still running", 3, 0, 0, 0, 0},
        {"confirm animation", 4, 1, 0, 0, 0}, {"exiting", 4, 0, 1, 0, 0},
        {"side 1 chooses", 4, 0, 0, 1, 0},    {"roulette", 4, 0, 0, 2, 0},
    };
    for (const when &w : cases) {
        SCOPED_TRACE(w.name);
        pointer_env env;
        tarn_app &a = *env.app;
        a.front_end_on = 1;
        a.fe.mode = 2;
        a.fe.sel_intro.state = w.intro_state;
        a.fe.sel_intro.confirm = w.confirm;
        a.fe.sel_intro.exiting = w.exiting;
        a.fe.side_state = w.side_state;
        env.regions = {{TARN_HIT_COSTUME, 0, 100, 100, 140, 140}};
        env.gesture(120, 120, 0, 0);
        EXPECT_EQ(a.fe.costume, w.flips);
        if (w.flips) {
            env.gesture(120, 120, 0, 0);
            EXPECT_EQ(a.fe.costume, 0);  // and back
        }
    }
}

TEST(Pointer, TheFrameEndDrawsTheControlsAndTheTouchBar) {
    struct run {
        int setting, menus;
        bool controls, bar;
    } runs[] = {{1, 0, true, false}, {2, 0, false, false}, {0, 1, false, true}, {2, 1, false, false}};
    for (const run &r : runs) {
        SCOPED_TRACE(testing::Message() << "setting " << r.setting << " menus " << r.menus);
        pointer_env env;
        tarn_settings_set_touch_buttons(env.app->settings, r.setting);
        env.app->platform.has_touch = 1;
        env.app->fe_art.ascii.tex = 999;  // the bar's font, with no glyphs behind it
        if (r.menus) env.menu(3);
        env.frame(0, 0, pointer_env::NONE);
        tarn_gfx_begin(env.g, 0);
        end_frame_app(env.app.get(), env.g);
        // The d-pad of the full set, in the battle's context.
        tarn_touch_item items[TARN_TOUCH_ITEMS];
        const int n = tarn_touch_overlay_layout_xs(2, 0, 512, 256, items, 1);
        int lit = 0;
        for (int i = 0; i < n; i++)
            if (items[i].shape == TARN_TOUCH_DPAD)
                for (int y = items[i].y; y < items[i].y + items[i].h && y < 256 - 26; y++)  // above the bar
                    for (int x = items[i].x; x < items[i].x + items[i].w; x++) lit += env.at(x, y) != 0;
        EXPECT_EQ(lit > 0, r.controls) << lit;
        // The touch bar leaves its buttons as the next frame's regions.
        bool bar = false;
        for (int x = 0; x < 512 && !bar; x += 2) {
            int kind = 0, index = 0;
            bar = tarn_hit_find(x, 256 - 8, &kind, &index) && kind == TARN_HIT_PAD;
        }
        EXPECT_EQ(bar, r.bar);
        end_frame_reset();
    }
}

// The front-end frame's bar step takes the touch bar's back button away at the menu's top level
// for that frame only; one level down it is back.
TEST(Pointer, TheTouchBarHasNoBackButtonAtTheMenusTopLevel) {
    const struct {
        int depth;
        bool back;
    } cases[] = {{0, false}, {1, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.depth);
        pointer_env env;
        tarn_settings_set_touch_buttons(env.app->settings, 0);
        env.app->platform.has_touch = 1;
        env.app->fe_art.ascii.tex = 999;
        env.menu(3);
        env.app->fe.depth = c.depth;
        env.frame(0, 0, pointer_env::NONE);
        EXPECT_EQ(pointer_touch_bar_shows(env.app.get()), 1);
        for (int pass = 0; pass < 2; pass++) {
            SCOPED_TRACE(pass);
            tarn_gfx_begin(env.g, 0);
            if (pass == 0) bar_frame(env.app.get(), 1);  // the second frame sets nothing
            end_frame_app(env.app.get(), env.g);
            tarn_bar_button b[4];
            const int n = tarn_fe_bar_buttons(b);
            ASSERT_GE(n, 1);
            EXPECT_STREQ(b[0].name, "confirm");
            bool back = false;
            for (int i = 0; i < n; i++) back = back || strcmp(b[i].name, "back") == 0;
            EXPECT_EQ(back, pass == 1 || c.back);
            end_frame_reset();
        }
    }
}

TEST(Pointer, AStillMouseNeverPullsTheCursorBackFromTheKeys) {
    pointer_env env;
    env.app->pause.open = 1;
    env.regions = {{TARN_HIT_PAUSE, 1, 100, 100, 300, 120}, {TARN_HIT_PAUSE, 2, 100, 120, 300, 140}};
    env.frame(150, 110, pointer_env::NONE);  // the mouse moves onto row 1
    EXPECT_EQ(env.app->pause.cursor, 1);
    tarn_platform &p = env.app->platform;
    EXPECT_EQ(p.pointer_idle, 0);
    env.frame(150, 110, pointer_env::NONE, false, 0, 0x20);  // DOWN from the keys
    // The mouse gave up the focus and went idle: no hover, and the loop hides the window's cursor.
    EXPECT_EQ(p.pointer_idle, 1);
    EXPECT_EQ(p.pointer_in_picture, 0);
    EXPECT_EQ(tarn_turn_cursor(1, p.pointer_idle, 0), 0);
    env.app->pause.cursor = 2;  // as the window's own input moves it
    for (int i = 0; i < 3; i++) env.frame(150, 110, pointer_env::NONE);
    EXPECT_EQ(env.app->pause.cursor, 2);
    env.frame(151, 111, pointer_env::NONE);  // a nudge the idle mouse does not hover with
    EXPECT_EQ(env.app->pause.cursor, 2);
    p.pointer_idle = 0, p.pointer_in_picture = 1;  // as the event pump leaves it once the mouse travels
    env.frame(152, 112, pointer_env::NONE);        // the mouse moves again
    EXPECT_EQ(env.app->pause.cursor, 1);
    // A click on row 2 chooses it.
    EXPECT_EQ(env.gesture(150, 130, 0, 0) & CROSS, CROSS);
    EXPECT_EQ(env.app->pause.cursor, 2);
}

TEST(Pointer, WhileAPageCapturesAKeyTheMouseNeitherBindsNorClicks) {
    pointer_env env;
    env.menu(3);
    env.regions = {{TARN_HIT_MENU, 1, 0, 40, 512, 200}};
    env.app->page.open = 1;
    env.app->page.capture_action = 3;
    tarn_fe_set_list_area(100, 400);
    // A click on the list keeps the mouse buttons out of the captured keys and reaches no row.
    auto mouse_key = [&] {
        uint8_t *keys = env.app->platform.keys_pressed;
        keys[TARN_KEY_MOUSE_LEFT >> 3] = uint8_t(keys[TARN_KEY_MOUSE_LEFT >> 3] | 1u << (TARN_KEY_MOUSE_LEFT & 7));
    };
    mouse_key();
    uint32_t pressed = env.frame(200, 100, pointer_env::DOWN);
    EXPECT_FALSE(tarn_key_in(env.app->platform.keys_pressed, TARN_KEY_MOUSE_LEFT));
    pressed |= env.frame(200, 100, pointer_env::UP);
    EXPECT_EQ(pressed & CROSS, 0u);
    EXPECT_EQ(env.app->page.capture_action, 3);
    // Left of the list a click cancels the capture; the page then takes the pointer back once
    // the button is up.
    pressed = env.gesture(50, 100, 0, 0);
    EXPECT_EQ(env.app->page.capture_action, -1);
    EXPECT_EQ(pressed & CROSS, 0u);
    env.frame(50, 100, pointer_env::NONE);
    env.app->page.open = 0;
    EXPECT_EQ(env.gesture(200, 100, 0, 0) & CROSS, CROSS);
    tarn_fe_set_list_area(0, 0);
}

}  // namespace
