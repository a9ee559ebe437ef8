// The event pump driven by synthetic events on a headless window (the dummy video driver).
#include "platform/platform.h"
#include "util/core.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct fake_clock {
    uint64_t now = 10000000;
};
uint64_t fake_now(void *u) { return static_cast<fake_clock *>(u)->now; }
// A sleep of 0 is a yield and still moves the clock by 20 us, so a loop that waits by yielding
// comes to an end.
void fake_sleep(void *u, uint64_t us) { static_cast<fake_clock *>(u)->now += us ? us : 20; }

// A 320 x 240 frame in a 640 x 480 window: one frame pixel is two window points.
struct Input : testing::Test {
    tarn_platform p{};
    fake_clock clock;
    // One 32-bit value for each pixel of the 320 x 240 frame that SetUp opens and presents.
    std::vector<uint32_t> frame = std::vector<uint32_t>(320 * 240, 0xff000000u);

    // The clock is replaced before the open so that the platform runs on fake time from the start.
    // One present settles the picture rectangle, which the pump needs to turn window points into
    // frame pixels.
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        tarn_platform_set_clock(fake_now, fake_sleep, &clock);
        ASSERT_EQ(tarn_platform_open(&p, "input", 320, 240), 1);
        ASSERT_EQ(tarn_platform_present(&p, frame.data()), 1);
        ASSERT_EQ(p.picture_w, 640);
        // The closing poll consumes this event, so a test body starts with a focused window and an
        // empty round of input.
        focus(true);
        clock.now += 1000000;
        tarn_platform_poll_input(&p);
    }
    // The platform closes while the fake clock is still installed. The clock is a member of this
    // fixture, so its pointer must be taken out before the fixture is destroyed. Touch simulation
    // is set without a platform argument and would otherwise carry over into the next test.
    void TearDown() override {
        tarn_platform_close(&p);
        tarn_platform_set_clock(nullptr, nullptr, nullptr);
        tarn_platform_set_touch_sim(0);  // as the environment without TARN_TOUCH_SIM gives
    }

    uint32_t window_id() { return SDL_GetWindowID(p.window); }
    // SDL copies the event into its queue, so the local one may be changed and pushed again. A
    // failed ASSERT leaves only this helper, not the calling test.
    void push(SDL_Event e) { ASSERT_EQ(SDL_PushEvent(&e), 1); }
    void focus(bool gained) {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.windowID = window_id();
        e.window.event = gained ? SDL_WINDOWEVENT_FOCUS_GAINED : SDL_WINDOWEVENT_FOCUS_LOST;
        push(e);
    }
    // The modifiers travel inside the event, so a shortcut can be tested without first pressing
    // its modifier key. A set repeat flag marks the event as auto-repeat.
    void key(bool down, SDL_Keycode sym, SDL_Scancode sc, uint16_t mod = 0, bool repeat = false) {
        SDL_Event e{};
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.windowID = window_id();
        e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.key.repeat = repeat;
        e.key.keysym.sym = sym;
        e.key.keysym.scancode = sc;
        e.key.keysym.mod = mod;
        push(e);
    }
    // Positions are window points, twice the frame pixel: (100, 60) arrives as pixel (50, 30).
    void button(bool down, int which_button, int x, int y) {
        SDL_Event e{};
        e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        e.button.windowID = window_id();
        e.button.button = (uint8_t)which_button;
        e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.button.x = x;
        e.button.y = y;
        push(e);
    }
    // The position and the relative step are independent here: the pointer follows x and y, while
    // mouse look adds up dx and dy.
    void motion(int x, int y, int dx, int dy) {
        SDL_Event e{};
        e.type = SDL_MOUSEMOTION;
        e.motion.windowID = window_id();
        e.motion.x = x;
        e.motion.y = y;
        e.motion.xrel = dx;
        e.motion.yrel = dy;
        push(e);
    }
    // Finger positions are fractions of the window, not points: 0.25 of a 320 pixel wide frame is
    // pixel 80.
    void finger(uint32_t type, SDL_FingerID id, float x, float y) {
        SDL_Event e{};
        e.type = type;
        e.tfinger.fingerId = id;
        e.tfinger.x = x;
        e.tfinger.y = y;
        push(e);
    }
    // The newest entry has index count - 1. With an empty log nothing is read and the answer is an
    // empty string.
    std::string last_log() {
        char line[256] = "";
        if (tarn_log_count()) tarn_log_get(tarn_log_count() - 1, line, sizeof line, nullptr);
        return line;
    }
    bool held(int k) { return tarn_key_in(p.keys_held, k); }
    bool pressed(int k) { return tarn_key_in(p.keys_pressed, k); }
    // Mouse buttons have numbers in the same sets, so this also proves that no click has been
    // recorded as a key.
    bool any_key() {
        for (int i = 0; i < TARN_KEY_SET_BYTES; i++)
            if (p.keys_held[i] || p.keys_pressed[i]) return true;
        return false;
    }
};

}  // namespace

TEST(KeyCode, EngineNumbering) {
    // Characters keep their own code. Other keys become 128 + scancode, so F1 is 128 + 58 = 186,
    // while the modifiers 224 to 231 take 248 to 255. Scancode 200 would give 328, past the last
    // key number, and is refused with -1.
    struct key_case {
        int32_t keycode;
        int scancode, want;
    } cases[] = {
        {'a', 4, 'a'},           {13, 40, 13},       {27, 41, 27},         {' ', 44, ' '},
        {0x4000003A, 58, 186},   // F1: 128 + scancode
        {0x400000E0, 224, 248},  // left Ctrl
        {0x400000E7, 231, 255},  // right GUI
        {0, 100, 228},           // no character: the scancode
        {0x40000101, 257, -1},   {0x400000C8, 200, -1}, {0, 0, -1},
    };
    for (const key_case &c : cases) EXPECT_EQ(tarn_key_code(c.keycode, c.scancode), c.want) << c.scancode;
    // Mouse buttons continue after the keys, from 256. SDL counts the middle button as 2 and the
    // right one as 3, but here right comes first: 257, then 258 for middle. From button 4 on the
    // number is 255 + button, up to 263 for button 8.
    const int mouse[][2] = {{1, 256}, {3, 257}, {2, 258}, {4, 259}, {5, 260}, {8, 263}, {9, -1}, {0, -1}};
    for (const auto &m : mouse) EXPECT_EQ(tarn_key_mouse(m[0]), m[1]) << m[0];
}

TEST_F(Input, KeysHeldPressedAndFocusLoss) {
    key(true, 'a', SDL_SCANCODE_A);
    key(true, SDLK_F1, SDL_SCANCODE_F1);
    tarn_platform_poll_input(&p);
    EXPECT_TRUE(held('a') && pressed('a') && held(186));
    key(true, 'a', SDL_SCANCODE_A, 0, true);
    tarn_platform_poll_input(&p);
    EXPECT_TRUE(held('a'));
    EXPECT_FALSE(pressed('a'));  // a repeat is not a press
    EXPECT_EQ(p.background, 0);

    // No key-up is sent for either key: losing the focus alone must empty the held set, or the
    // keys would stay down after the window is left.
    focus(false);
    tarn_platform_poll_input(&p);
    EXPECT_FALSE(held('a') || held(186));
    EXPECT_EQ(p.unfocused, 1);
    EXPECT_EQ(p.background, 1);
    EXPECT_EQ(p.input_seen, 1);
    EXPECT_EQ(last_log(), "window: background (event 0x20f)");
    // Typing brings the window to the foreground again.
    key(true, 'b', SDL_SCANCODE_B);
    // No focus event was pushed, so the key press alone ends the background state; 0x300 in the
    // log line is SDL_KEYDOWN.
    tarn_platform_poll_input(&p);
    EXPECT_EQ(p.background, 0);
    EXPECT_EQ(last_log(), "window: foreground (event 0x300)");
}

TEST_F(Input, ClickThatBringsTheWindowForwardIsSwallowed) {
    focus(false);
    button(true, SDL_BUTTON_LEFT, 100, 100);
    button(false, SDL_BUTTON_LEFT, 100, 100);
    tarn_platform_poll_input(&p);
    EXPECT_EQ(p.buttons_pressed, 0u);
    EXPECT_EQ(p.buttons_released, 0u);
    EXPECT_FALSE(held(TARN_KEY_MOUSE_LEFT));
    // The release clears the mark its swallowed press had set, so the next click of that button is
    // not swallowed by mistake.
    EXPECT_EQ(p.swallowed_buttons, 0u);

    // Within 150 ms of regaining focus the click is still swallowed; later it counts.
    focus(true);
    tarn_platform_poll_input(&p);
    clock.now += 149000;
    button(true, SDL_BUTTON_RIGHT, 100, 100);
    button(false, SDL_BUTTON_RIGHT, 100, 100);
    tarn_platform_poll_input(&p);
    EXPECT_EQ(p.buttons_pressed, 0u);
    // 149000 + 2000 us is 151 ms after the focus came back, just past the limit.
    clock.now += 2000;
    button(true, SDL_BUTTON_RIGHT, 100, 60);
    tarn_platform_poll_input(&p);
    // The button mask has 1 for left and 2 for right.
    EXPECT_EQ(p.buttons_pressed, 2u);
    EXPECT_TRUE(pressed(TARN_KEY_MOUSE_RIGHT));
    EXPECT_EQ(p.pointer_frame_x, 50);
    EXPECT_EQ(p.pointer_frame_y, 30);
    EXPECT_EQ(p.pointer_in_picture, 1);
}

TEST_F(Input, ShortcutsStayOutOfTheKeySets) {
    key(true, SDLK_RETURN, SDL_SCANCODE_RETURN, KMOD_LALT);
    key(true, 'a', SDL_SCANCODE_A, KMOD_LCTRL);
    // Left Alt has scancode 226, the third modifier, and so key number 248 + 2 = 250.
    key(true, SDLK_LALT, SDL_SCANCODE_LALT, KMOD_LALT);
    tarn_platform_poll_input(&p);
    EXPECT_EQ(p.fullscreen_toggle, 1);
    EXPECT_FALSE(held(13) || held('a'));
    EXPECT_TRUE(held(250));  // the modifier itself is a key
    EXPECT_EQ(p.quit, 0);
    key(true, SDLK_RETURN, SDL_SCANCODE_RETURN, KMOD_LALT | KMOD_LCTRL);
    // The first Enter came with the left Alt and this F4 comes with the right one, so a shortcut
    // must not depend on which Alt is down.
    key(true, SDLK_F4, SDL_SCANCODE_F4, KMOD_RALT);
    key(true, '`', SDL_SCANCODE_GRAVE);
    key(true, SDLK_TAB, SDL_SCANCODE_TAB, 0, true);
    key(true, SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE, 0, true);
    key(true, SDLK_AC_BACK, SDL_SCANCODE_AC_BACK);
    tarn_platform_poll_input(&p);
    EXPECT_EQ(p.quit, 1);
    EXPECT_EQ(p.console_key, 1);
    // A held backspace goes on deleting, so its repeats count.
    EXPECT_EQ(p.edit_keys, TARN_EDIT_BACKSPACE);  // a repeated tab sets nothing
    EXPECT_EQ(p.back_pressed, 1);
    EXPECT_FALSE(held(TARN_SCANCODE_BACK));
}

TEST_F(Input, TextIsCutAtACharacterBoundary) {
    // Seven events of ten three-byte characters: 210 bytes in one pump.
    std::string ten;
    // Three bytes make one character, so ten of them take 30 bytes and fit, with the closing zero,
    // into the 32 bytes of an SDL text event.
    for (int i = 0; i < 10; i++) ten += "\xe2\x82\xac";
    for (int i = 0; i < 7; i++) {
        SDL_Event e{};
        e.type = SDL_TEXTINPUT;
        e.text.windowID = window_id();
        memcpy(e.text.text, ten.c_str(), ten.size() + 1);
        push(e);
    }
    tarn_platform_poll_input(&p);
    std::string got = p.text;
    // 126 bytes are 42 whole characters: four events of 30 bytes and two characters of the fifth.
    // One byte more would keep a torn character.
    EXPECT_EQ(got.size(), 126u);
    EXPECT_EQ(got, std::string(ten + ten + ten + ten + ten).substr(0, 126));
    // The text belongs to one pump; a poll without text events empties it.
    tarn_platform_poll_input(&p);
    EXPECT_STREQ(p.text, "");
}

TEST_F(Input, FingersUpToTenAndLiftedOnesLinger) {
    // Eleven fingers go down but ten are kept, so id 110 finds no room and its later lift has
    // nothing to match.
    for (int i = 0; i < 11; i++) finger(SDL_FINGERDOWN, 100 + i, 0.25f, 0.5f);
    tarn_platform_poll_input(&p);
    ASSERT_EQ(p.finger_count, 10);
    EXPECT_EQ(p.finger_went_down, 1);
    EXPECT_EQ(p.fingers[9].id, 109u);
    EXPECT_EQ(p.fingers[0].x, 80);
    EXPECT_EQ(p.fingers[0].y, 120);
    EXPECT_EQ(p.fingers[0].is_new, 1);

    finger(SDL_FINGERUP, 103, 0.25f, 0.5f);
    finger(SDL_FINGERUP, 110, 0.25f, 0.5f);  // never held: ignored
    tarn_platform_poll_input(&p);
    ASSERT_EQ(p.finger_count, 10);
    EXPECT_EQ(p.fingers[3].up, 1);
    EXPECT_EQ(p.fingers[0].is_new, 0);
    // A lifted finger is reported for one poll with its up flag set and removed by the next. The
    // fingers behind it move down, so index 3 now holds id 104.
    tarn_platform_poll_input(&p);
    ASSERT_EQ(p.finger_count, 9);
    EXPECT_EQ(p.fingers[3].id, 104u);
}

TEST_F(Input, TouchSimulation) {
    tarn_platform_set_touch_sim(1);
    // The setting has no platform argument; it shows in the platform's own fields once the pump
    // has run.
    tarn_platform_poll_input(&p);
    EXPECT_EQ(p.touch_sim, 1);
    EXPECT_EQ(p.has_touch, 1);

    // Escape stands in for the back button and letters are dropped, as on a device without a
    // keyboard.
    key(true, SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);
    key(true, 'a', SDL_SCANCODE_A);
    tarn_platform_poll_input(&p);
    EXPECT_EQ(p.back_pressed, 1);
    EXPECT_FALSE(any_key());

    button(true, SDL_BUTTON_LEFT, 100, 100);
    // Press and drag arrive in one pump, so the new finger is reported once, at its latest place:
    // (200, 120) in the window is pixel (100, 60).
    motion(200, 120, 100, 20);
    tarn_platform_poll_input(&p);
    ASSERT_EQ(p.finger_count, 1);
    EXPECT_EQ(p.fingers[0].id, 81u);
    EXPECT_EQ(p.fingers[0].x, 100);
    EXPECT_EQ(p.fingers[0].y, 60);
    EXPECT_EQ(p.pointer_frame_x, 100);
    EXPECT_EQ(p.buttons_pressed, 1u);
    EXPECT_EQ(p.buttons_held, 1u);
    EXPECT_EQ(p.pointer_is_touch, 1);
    EXPECT_FALSE(any_key());

    button(false, SDL_BUTTON_LEFT, 200, 120);
    // Only the left button plays the finger, so this press must leave the button masks alone.
    button(true, SDL_BUTTON_RIGHT, 10, 10);
    tarn_platform_poll_input(&p);
    EXPECT_EQ(p.fingers[0].up, 1);
    EXPECT_EQ(p.buttons_released, 1u);
    EXPECT_EQ(p.buttons_pressed, 0u);
    EXPECT_EQ(p.buttons_held, 0u);
}

TEST_F(Input, IdlePointerWakesAfterTravel) {
    tarn_platform_pointer_idle(&p);
    // The first small motion leaves the pointer idle and is not reported as movement; the second
    // one wakes it.
    motion(300, 300, 10, 10);
    tarn_platform_poll_input(&p);
    EXPECT_EQ(p.pointer_idle, 1);
    EXPECT_EQ(p.pointer_moved, 0);
    motion(320, 300, 12, 0);
    tarn_platform_poll_input(&p);
    EXPECT_EQ(p.pointer_idle, 0);
    EXPECT_EQ(p.pointer_moved, 1);
    EXPECT_EQ(p.pointer_frame_x, 160);
}

// With mouse look on, motion only adds to the look deltas (summed within one pump) and real clicks
// are ignored; switching it off brings the pointer back. Display events are remembered.
TEST_F(Input, MouseLookTakesTheMotionAndTheClicks) {
    tarn_platform_set_mouse_look(&p, 1);
    p.mouse_look = 1;  // the dummy driver has no relative mode of its own
    motion(300, 300, 5, -3);
    motion(310, 300, 2, 1);
    button(true, SDL_BUTTON_LEFT, 300, 300);
    tarn_platform_poll_input(&p);
    // Both motions are summed: 5 + 2 = 7 across and -3 + 1 = -2 down. The next poll starts again
    // from 0.
    EXPECT_EQ(p.look_dx, 7.0f);
    EXPECT_EQ(p.look_dy, -2.0f);
    EXPECT_EQ(p.pointer_moved, 0);
    EXPECT_EQ(p.buttons_pressed, 0u);
    EXPECT_FALSE(held(TARN_KEY_MOUSE_LEFT));
    button(false, SDL_BUTTON_LEFT, 300, 300);
    tarn_platform_poll_input(&p);
    EXPECT_EQ(p.look_dx, 0.0f);
    EXPECT_EQ(p.buttons_released, 0u);
    tarn_platform_set_mouse_look(&p, 0);
    EXPECT_EQ(p.mouse_look, 0);
    motion(200, 100, 4, 4);
    tarn_platform_poll_input(&p);
    EXPECT_EQ(p.pointer_moved, 1);
    EXPECT_EQ(p.pointer_frame_x, 100);
    EXPECT_EQ(p.look_dx, 0.0f);

    EXPECT_EQ(p.display_changed, 0);
    SDL_Event e{};
    e.type = SDL_DISPLAYEVENT;
    e.display.event = SDL_DISPLAYEVENT_CONNECTED;
    push(e);
    tarn_platform_poll_input(&p);
    // The second poll shows that the pump does not clear the flag, so a display change is not
    // missed when nobody looks at once.
    tarn_platform_poll_input(&p);
    EXPECT_EQ(p.display_changed, 1);
}

TEST_F(Input, ReopenIgnoresThePointerUntilTheMouseMoves) {
    ASSERT_EQ(tarn_platform_reopen_video(&p, "input", 0), 1);
    EXPECT_EQ(p.window_width, 640);
    EXPECT_EQ(p.window_height, 480);
    EXPECT_EQ(p.await_mouse_move, 1);
    motion(100, 100, 5, 5);
    tarn_platform_poll_input(&p);
    EXPECT_EQ(p.pointer_moved, 0);
}

TEST_F(Input, WheelDropAndPending) {
    SDL_Event e{};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.windowID = window_id();
    e.wheel.y = 2;
    push(e);
    e.wheel.y = 1;
    // A flipped wheel reports its steps with the opposite sign, so the total is 2 - 1 = 1.
    e.wheel.direction = SDL_MOUSEWHEEL_FLIPPED;
    push(e);
    EXPECT_EQ(tarn_platform_input_pending(), 1);
    tarn_platform_poll_input(&p);
    EXPECT_EQ(p.wheel, 1);
    EXPECT_EQ(tarn_platform_input_pending(), 0);
    motion(10, 10, 1, 1);
    // Motion alone does not count as pending input. It still waits in the queue until it is
    // dropped, after which the poll finds no movement.
    EXPECT_EQ(tarn_platform_input_pending(), 0);
    tarn_platform_drop_motion();
    tarn_platform_poll_input(&p);
    EXPECT_EQ(p.pointer_moved, 0);
}

TEST_F(Input, InjectedMouseReachesTheFramePixel) {
    // The second argument is 1 for a press, 2 for a release and 3 for a move. Positions are frame
    // pixels, which must survive the way to window points and back.
    ASSERT_EQ(tarn_platform_inject_mouse(&p, 1, 40, 30), 1);
    ASSERT_EQ(tarn_platform_inject_mouse(&p, 2, 40, 30), 1);
    tarn_platform_poll_input(&p);
    EXPECT_EQ(p.buttons_pressed, 1u);
    EXPECT_EQ(p.buttons_released, 1u);
    EXPECT_EQ(p.pointer_frame_x, 40);
    EXPECT_EQ(p.pointer_frame_y, 30);
    EXPECT_EQ(tarn_platform_inject_mouse(nullptr, 1, 0, 0), 0);
}

TEST_F(Input, InjectedPressesHoldAndLandOnTheirPixelAtAnyScale) {
    // A picture of 4/3 points a pixel: every frame pixel of a row and a column comes back whole,
    // and the injected button stays held from its press to its release (the event library's own
    // button state never sees a pushed event).
    p.picture_x = 3, p.picture_w = 427, p.picture_h = 320;
    for (int x = 0; x < 320; x += 7) {
        // Spreads y over the 240 rows as x crosses the 320 columns: x = 315 gives y = 236.
        const int y = x * 239 / 319;
        ASSERT_EQ(tarn_platform_inject_mouse(&p, 1, x, y), 1);
        tarn_platform_poll_input(&p);
        EXPECT_EQ(p.pointer_frame_x, x);
        EXPECT_EQ(p.pointer_frame_y, y);
        EXPECT_EQ(p.buttons_held & 1u, 1u);
        ASSERT_EQ(tarn_platform_inject_mouse(&p, 3, x + 1, y), 1);
        tarn_platform_poll_input(&p);
        EXPECT_EQ(p.buttons_held & 1u, 1u) << "held while it moves";
        ASSERT_EQ(tarn_platform_inject_mouse(&p, 2, x, y), 1);
        tarn_platform_poll_input(&p);
        EXPECT_EQ(p.buttons_released, 1u);
        EXPECT_EQ(p.buttons_held & 1u, 0u);
    }
}

TEST_F(Input, DroppedFileAndQuit) {
    SDL_Event e{};
    e.type = SDL_DROPFILE;
    std::string path(1500, 'x');
    // Whoever takes a drop event frees its path with SDL_free, so the path must come from SDL's
    // allocator.
    e.drop.file = SDL_strdup(path.c_str());
    push(e);
    e = SDL_Event{};
    e.type = SDL_QUIT;
    push(e);
    tarn_platform_poll_input(&p);
    // The 1500 character path is cut to 1023 characters.
    EXPECT_EQ(strlen(p.drop_path), 1023u);
    EXPECT_EQ(tarn_platform_quit(&p), 1);
    tarn_platform_poll_input(&p);
    EXPECT_EQ(tarn_platform_quit(&p), 1);  // never cleared by the pump
}

// No fixture opens a window here. With a null platform the calls return without effect, and the
// quit question is answered with 0.
TEST(InputNull, EveryCallAcceptsNoPlatform) {
    tarn_platform_poll_input(nullptr);
    EXPECT_EQ(tarn_platform_quit(nullptr), 0);
    tarn_platform_pointer_idle(nullptr);
    tarn_platform_show_cursor(nullptr, 1);
    tarn_platform_set_mouse_look(nullptr, 1);
    EXPECT_EQ(tarn_platform_input_pending(), 0);
    tarn_platform_drop_motion();
}
