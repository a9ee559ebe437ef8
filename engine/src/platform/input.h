// Events and input state: the key codes of the engine (tarn_key), the event pump that drains the
// event queue into the platform's input record once per present or poll, and the pointer, touch,
// focus and mouse-look operations. Key codes are stable across event libraries: below 128 the
// key's character code, 128 + scancode for scancodes 1..127, 248..255 for the eight modifiers,
// 256 and up for mouse buttons, so stored bindings keep their meaning. Main thread only.
#pragma once
#include <cstdint>

struct tarn_platform;

enum {
    TARN_KEY_COUNT = 264,
    TARN_KEY_SET_BYTES = 33,
    TARN_KEY_MOUSE_LEFT = 256,
    TARN_KEY_MOUSE_RIGHT = 257,
    TARN_KEY_MOUSE_MIDDLE = 258,
    TARN_FINGERS_MAX = 10,
    TARN_TEXT_BYTES = 128,
    TARN_DROP_PATH_BYTES = 1024,
    // The scancode of the system Back key in the engine's numbering.
    TARN_SCANCODE_BACK = 282,
};

// Bits of `edit_keys`.
enum { TARN_EDIT_BACKSPACE = 1, TARN_EDIT_UP = 2, TARN_EDIT_DOWN = 4, TARN_EDIT_PAGE_UP = 8,
       TARN_EDIT_PAGE_DOWN = 16, TARN_EDIT_TAB = 32 };

struct tarn_finger {
    uint64_t id;
    int32_t x, y;    // frame pixels
    uint8_t down;
    uint8_t is_new;  // went down in this pump
    uint8_t up;      // lifted in this pump
};

// The key code of a key event (keycode, scancode in the engine's numbering), -1 for none.
int tarn_key_code(int32_t keycode, int scancode);
// The key code of mouse button n (1 left, 2 middle, 3 right, 4, 5, ...), -1 for none.
int tarn_key_mouse(int button);
inline int tarn_key_in(const uint8_t *set, int key) {
    return key >= 0 && key < TARN_KEY_COUNT && (set[key >> 3] >> (key & 7) & 1);
}

void tarn_platform_poll_input(tarn_platform *platform);
int tarn_platform_quit(const tarn_platform *platform);
int tarn_platform_input_pending(void);
void tarn_platform_drop_motion(void);
int tarn_platform_inject_mouse(tarn_platform *platform, int kind, int x, int y);
void tarn_platform_set_touch_sim(int on);
void tarn_platform_pointer_idle(tarn_platform *platform);
void tarn_platform_show_cursor(tarn_platform *platform, int on);
void tarn_platform_set_mouse_look(tarn_platform *platform, int on);
int tarn_platform_has_keyboard(void);

// Used by presenting and reopening (platform.cpp): the pump, and the state a reopen resets.
void tarn_platform_pump(tarn_platform *platform);
void tarn_platform_input_reopened(tarn_platform *platform);
