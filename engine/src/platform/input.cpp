// The event pump: drains the event queue into the platform's input record once per present or
// poll. Per-pump fields (pressed keys, text, edit keys, wheel, button edges, finger edges) are
// cleared at the start of every pump; held keys, held buttons, fingers, focus, idle and mouse-look
// state persist between pumps. Window and display events are given the engine's own event numbers
// (window 0x202..0x21a, displays 0x151..) so that logs and the pending test read the same on any
// event library. The pump allocates nothing. Main thread only.
#include "platform/input.h"

#include "platform/platform.h"
#include "util/core.h"

#include <SDL.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

// Helpers of this file used before their definitions.
static int tarn_window_event_number(int library_event);

namespace {

int g_touch_sim = -1;   // -1 until decided
// -1 matches neither state, so the first tarn_platform_show_cursor call reaches SDL whichever way
// it goes.
int g_cursor_shown = -1;

// A fixed id lets the down, motion and up of the simulated finger find the same record in
// finger_event.
constexpr uint32_t TOUCH_SIM_FINGER = 81;
// Presses within 150 ms after the window gains focus are dropped, so the click that activates the
// window does not act in the game.
constexpr uint64_t FOCUS_SWALLOW_US = 150000;
constexpr float IDLE_TRAVEL = 32.0f;

// One bit a key: key 65 is bit 1 of byte 8. The range check also absorbs the -1 that tarn_key_code
// and tarn_key_mouse answer for an unknown key.
void key_set(uint8_t *set, int key) {
    if (key >= 0 && key < TARN_KEY_COUNT) set[key >> 3] |= (uint8_t)(1u << (key & 7));
}
void key_clear(uint8_t *set, int key) {
    if (key >= 0 && key < TARN_KEY_COUNT) set[key >> 3] &= (uint8_t)~(1u << (key & 7));
}

// The platform's mouse-button mask bit (1 left, 2 right, 4 middle) of an event button.
uint32_t button_mask(int button) {
    // Side buttons get no mask bit; they reach the game only through the key sets.
    return button == SDL_BUTTON_LEFT ? 1u : button == SDL_BUTTON_RIGHT ? 2u : button == SDL_BUTTON_MIDDLE ? 4u : 0u;
}

// Window points to frame pixels; answers whether the point lies on the picture.
int to_frame(const tarn_platform *p, float x_points, float y_points, int32_t *fx, int32_t *fy) {
    // Guards the divisions below. The output stays as it was, so a caller keeps its former
    // position.
    if (p->picture_w < 1 || p->picture_h < 1) return 0;
    // Points become window pixels by the density, then lose the picture's corner, then are scaled
    // to the frame. With density 2, picture_x 100, picture_w 1600 and frame_width 800, point 450
    // gives 900, 800 and finally 400.
    float ux = x_points * p->density_x - (float)p->picture_x;
    float uy = y_points * p->density_y - (float)p->picture_y;
    float x = ux * (float)p->frame_width / (float)p->picture_w;
    float y = uy * (float)p->frame_height / (float)p->picture_h;
    // Written as a negated comparison so that NaN fails too; the bound keeps the casts to int32_t
    // within range.
    if (!(std::fabs(x) < 1e9f && std::fabs(y) < 1e9f)) return 0;
    *fx = (int32_t)x;
    *fy = (int32_t)y;
    // The lower edge is tested on ux and uy because the cast rounds toward zero: -0.5 would become
    // pixel 0 and pass.
    return ux >= 0 && uy >= 0 && *fx < p->frame_width && *fy < p->frame_height;
}

void pointer_at(tarn_platform *p, float x, float y) {
    p->pointer_in_picture = (uint8_t)to_frame(p, x, y, &p->pointer_frame_x, &p->pointer_frame_y);
}

void window_points(const tarn_platform *p, int *w, int *h) {
    *w = p->window_width;
    *h = p->window_height;
    if (p->window) SDL_GetWindowSize(p->window, w, h);
}

// Unset, empty and exactly "0" mean off, anything else on. The environment is read once, and not
// at all if tarn_platform_set_touch_sim was called before.
int touch_sim_on() {
    if (g_touch_sim < 0) {
        const char *v = getenv("TARN_TOUCH_SIM");
        g_touch_sim = v && *v && !(v[0] == '0' && v[1] == 0);
    }
    return g_touch_sim;
}

// kind: 0 down, 1 up, 2 motion; x, y normalised 0..1 over the window.
void finger_event(tarn_platform *p, int kind, uint64_t id, float nx, float ny) {
    p->input_seen = 1;
    int i = 0;
    while (i < p->finger_count && p->fingers[i].id != id) i++;
    if (i == p->finger_count) {
        // Only a down creates a record. Motion or up of an unknown id is ignored, and so is a down
        // when the table is full.
        if (kind != 0 || p->finger_count >= TARN_FINGERS_MAX) return;
        p->fingers[i] = tarn_finger{};
        p->fingers[i].id = id;
        p->finger_count++;
    }
    tarn_finger &f = p->fingers[i];
    int ww, wh;
    window_points(p, &ww, &wh);
    // The answer is ignored on purpose of tracking: a finger beside the picture stays in the table
    // with coordinates outside the frame.
    to_frame(p, nx * (float)ww, ny * (float)wh, &f.x, &f.y);
    if (kind == 0) {
        f.down = 1;
        f.is_new = 1;
        f.up = 0;
        p->finger_went_down = 1;
    } else if (kind == 1) {
        // The record stays until the next pump removes it, so the game sees the release. A tap
        // within one pump shows is_new and up together, with down 0.
        f.down = 0;
        f.up = 1;
    }
}

// Text beyond the buffer is dropped at a character boundary. With room for 2 bytes and "a"
// followed by a two-byte character, n starts at 2, s[2] is a continuation byte, n falls to 1 and
// only "a" is stored.
void append_text(tarn_platform *p, const char *s) {
    size_t used = strnlen(p->text, TARN_TEXT_BYTES - 1);
    size_t room = TARN_TEXT_BYTES - 1 - used;
    size_t n = strlen(s);
    if (n > room) {
        n = room;
        // Step back over continuation bytes so a character is never split.
        while (n > 0 && ((unsigned char)s[n] & 0xC0) == 0x80) n--;
    }
    memcpy(p->text + used, s, n);
    p->text[used + n] = 0;
}

void set_background(tarn_platform *p, int on, int event_number) {
    if (p->background == on) return;
    p->background = (uint8_t)on;
    tarn_log_at(1, "window: %s (event 0x%x)\n", on ? "background" : "foreground", event_number);
}

// Edits and shortcuts of a key down; answers whether the key enters the key sets.
int key_down_enters(tarn_platform *p, const SDL_KeyboardEvent &k) {
    // Edit keys are set on repeats too, so holding Backspace keeps deleting; Tab counts only the
    // first time. They are set before the modifier test, so they also register with Ctrl or Alt
    // down.
    SDL_Scancode sc = k.keysym.scancode;
    if (sc == SDL_SCANCODE_BACKSPACE) p->edit_keys |= TARN_EDIT_BACKSPACE;
    else if (sc == SDL_SCANCODE_UP) p->edit_keys |= TARN_EDIT_UP;
    else if (sc == SDL_SCANCODE_DOWN) p->edit_keys |= TARN_EDIT_DOWN;
    else if (sc == SDL_SCANCODE_PAGEUP) p->edit_keys |= TARN_EDIT_PAGE_UP;
    else if (sc == SDL_SCANCODE_PAGEDOWN) p->edit_keys |= TARN_EDIT_PAGE_DOWN;
    else if (sc == SDL_SCANCODE_TAB && !k.repeat) p->edit_keys |= TARN_EDIT_TAB;
    uint16_t mod = k.keysym.mod;
    int ctrl = (mod & KMOD_CTRL) != 0, alt = (mod & KMOD_ALT) != 0, gui = (mod & KMOD_GUI) != 0;
    if (sc == SDL_SCANCODE_GRAVE && !k.repeat && !ctrl && !alt && !gui) p->console_key = 1;
    // The scancodes from left Ctrl to right GUI are the modifier keys themselves. They must pass
    // the test below, since SDL already reports a modifier as active in its own key down.
    int modifier = sc >= SDL_SCANCODE_LCTRL && sc <= SDL_SCANCODE_RGUI;
    // Keys combined with Ctrl, Alt or GUI stay out of the key sets, so a shortcut does not also
    // act as a game key. Shift alone does not block a key.
    if ((ctrl || alt || gui) && !modifier) {
        if (alt && !ctrl && !gui && !k.repeat) {
            if (sc == SDL_SCANCODE_RETURN || sc == SDL_SCANCODE_KP_ENTER) p->fullscreen_toggle = 1;
            else if (sc == SDL_SCANCODE_F4) p->quit = 1;
        }
        return 0;
    }
    return 1;
}

// A loss of focus is passed back through focus_lost, because the pump clears the held keys only
// after it has handled the event.
void window_event(tarn_platform *p, const SDL_WindowEvent &w, uint64_t now, int *focus_lost) {
    int number = tarn_window_event_number(w.event);
    if (number) p->input_seen = 1;
    switch (w.event) {
    case SDL_WINDOWEVENT_FOCUS_LOST:
        p->unfocused = 1;
        p->pointer_in_picture = 0;
        *focus_lost = 1;
        set_background(p, 1, number);
        break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
        p->unfocused = 0;
        p->focus_time_us = now;
        set_background(p, 0, number);
        break;
    case SDL_WINDOWEVENT_SHOWN:
    case SDL_WINDOWEVENT_RESTORED: set_background(p, 0, number); break;
    case SDL_WINDOWEVENT_HIDDEN:
    case SDL_WINDOWEVENT_MINIMIZED: set_background(p, 1, number); break;
    case SDL_WINDOWEVENT_DISPLAY_CHANGED: p->display_changed = 1; break;
    default: break;
    }
}

void mouse_motion(tarn_platform *p, const SDL_MouseMotionEvent &m, int real) {
    if (real && p->unfocused) {
        p->pointer_in_picture = 0;
        return;
    }
    // In mouse-look the movement adds up until the next pump and the pointer stays where it was.
    if (p->mouse_look) {
        p->look_dx += (float)m.xrel;
        p->look_dy += (float)m.yrel;
        return;
    }
    if (p->pointer_idle) {
        // Small jitters do not wake an idle pointer. Distances add up across events and pumps:
        // four motions of 5 and 3 give 8, 16, 24 and 32, and the fourth wakes it and places it.
        p->idle_travel += (float)(std::abs(m.xrel) + std::abs(m.yrel));
        if (p->idle_travel < IDLE_TRAVEL) {
            p->pointer_in_picture = 0;
            return;
        }
        p->pointer_idle = 0;
    }
    if (p->await_mouse_move) {
        float gx = 0, gy = 0;
        int ix = 0, iy = 0;
        SDL_GetGlobalMouseState(&ix, &iy);
        gx = (float)ix;
        gy = (float)iy;
        // A fresh window can receive a motion event though the mouse stood still. Motion is
        // ignored until the global position differs from the one saved by
        // tarn_platform_input_reopened.
        if (gx == p->reopen_mouse_x && gy == p->reopen_mouse_y) return;
        p->await_mouse_move = 0;
    }
    pointer_at(p, (float)m.x, (float)m.y);
    p->pointer_moved = 1;
}

// A press counts as real unless it comes from SDL's touch emulation or touch simulation is on.
// Only real presses are subject to mouse-look and focus swallowing and enter the key sets.
void mouse_button(tarn_platform *p, const SDL_MouseButtonEvent &b, int down, uint64_t now) {
    int touch_mouse = b.which == SDL_TOUCH_MOUSEID;
    int real = !touch_mouse && !p->touch_sim;
    uint32_t mask = button_mask(b.button);
    if (real) {
        if (p->mouse_look) return;
        if (down && (p->unfocused || now - p->focus_time_us < FOCUS_SWALLOW_US)) p->swallowed_buttons |= mask;
        // The release of a swallowed press is dropped as well, so the game never gets a release
        // without its press.
        if (mask & p->swallowed_buttons) {
            if (!down) p->swallowed_buttons &= ~mask;
            return;
        }
    }
    p->pointer_is_touch = touch_mouse ? 1 : p->touch_sim;
    int key = tarn_key_mouse(b.button);
    if (real) {
        if (down) {
            key_set(p->keys_held, key);
            key_set(p->keys_pressed, key);
        } else {
            key_clear(p->keys_held, key);
        }
    }
    if (down) {
        // Only a press moves the pointer; a release leaves the position from the last press or
        // motion.
        pointer_at(p, (float)b.x, (float)b.y);
        p->buttons_pressed |= mask;
        if (real) p->pointer_idle = 0;
    } else {
        p->buttons_released |= mask;
    }
}

// Touch simulation: the left button is a finger, the keyboard only gives Back on Escape. Answers
// whether the event is consumed here.
int touch_sim_event(tarn_platform *p, const SDL_Event &e, uint64_t now) {
    switch (e.type) {
    case SDL_KEYDOWN:
        if (e.key.keysym.scancode == SDL_SCANCODE_ESCAPE && !e.key.repeat) p->back_pressed = 1;
        return 1;
    case SDL_KEYUP:
    case SDL_TEXTINPUT:
    case SDL_MOUSEWHEEL: return 1;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        if (e.button.button != SDL_BUTTON_LEFT) return 1;
        int down = e.type == SDL_MOUSEBUTTONDOWN;
        // Set even when the window has no size, since the pump derives buttons_held from it.
        p->sim_finger_down = (uint8_t)down;
        int ww, wh;
        window_points(p, &ww, &wh);
        if (ww > 0 && wh > 0)
            finger_event(p, down ? 0 : 1, TOUCH_SIM_FINGER, (float)e.button.x / (float)ww, (float)e.button.y / (float)wh);
        // The press is also fed in as a pointer press; touch_sim makes it count as touch there,
        // which keeps it out of the key sets.
        mouse_button(p, e.button, down, now);
        return 1;
    }
    case SDL_MOUSEMOTION: {
        // A finger cannot hover, so motion without the button down is discarded.
        if (!p->sim_finger_down) return 1;
        int ww, wh;
        window_points(p, &ww, &wh);
        if (ww > 0 && wh > 0)
            finger_event(p, 2, TOUCH_SIM_FINGER, (float)e.motion.x / (float)ww, (float)e.motion.y / (float)wh);
        pointer_at(p, (float)e.motion.x, (float)e.motion.y);
        p->pointer_moved = 1;
        return 1;
    }
    default: return 0;
    }
}

void pad_added(tarn_platform *p, int32_t id, int remapped) {
    // A refused addition, such as a gamepad already open, is not logged again. A remap goes on to
    // the slot lookup, which ends it for an unknown id.
    if (!tarn_pad_event(&p->pads, remapped ? TARN_PAD_REMAPPED : TARN_PAD_ADDED, id) && !remapped) return;
    int slot = tarn_pad_slot_of(&p->pads, id);
    if (slot < 0) return;
    const tarn_pad &pad = p->pads.pads[slot];
    tarn_log_at(1, "controller %d: %s (type %s, usb %04x:%04x)\n", slot, pad.name, pad.type_word, pad.vendor,
                pad.product);
}

}  // namespace

// ASCII keycodes stand for themselves and so follow the keyboard layout; other keys go by
// position. The up arrow, scancode 82, gives 210, and left Ctrl, 224, gives 248.
int tarn_key_code(int32_t keycode, int scancode) {
    if (keycode > 0 && keycode < 128) return keycode;
    if (scancode >= 1 && scancode <= 127) return 128 + scancode;
    if (scancode >= 224 && scancode <= 231) return scancode + 24;
    return -1;
}

// SDL numbers middle 2 and right 3, while button_mask gives right 2 and middle 4, so the two must
// not be mixed. Buttons 4 to 8 become 259 to 263, above the keyboard codes.
int tarn_key_mouse(int button) {
    switch (button) {
    case 1: return TARN_KEY_MOUSE_LEFT;
    case 2: return TARN_KEY_MOUSE_MIDDLE;
    case 3: return TARN_KEY_MOUSE_RIGHT;
    default: return button >= 4 && button <= 8 ? 255 + button : -1;
    }
}

// An event answered with 0 does not count as input, neither in window_event nor in
// tarn_platform_input_pending.
static int tarn_window_event_number(int e) {
    switch (e) {
    case SDL_WINDOWEVENT_SHOWN: return 0x202;
    case SDL_WINDOWEVENT_HIDDEN: return 0x203;
    case SDL_WINDOWEVENT_EXPOSED: return 0x204;
    case SDL_WINDOWEVENT_MOVED: return 0x205;
    case SDL_WINDOWEVENT_RESIZED: return 0x206;
    case SDL_WINDOWEVENT_SIZE_CHANGED: return 0x207;
    case SDL_WINDOWEVENT_MINIMIZED: return 0x209;
    case SDL_WINDOWEVENT_MAXIMIZED: return 0x20a;
    case SDL_WINDOWEVENT_RESTORED: return 0x20b;
    case SDL_WINDOWEVENT_ENTER: return 0x20c;
    case SDL_WINDOWEVENT_LEAVE: return 0x20d;
    case SDL_WINDOWEVENT_FOCUS_GAINED: return 0x20e;
    case SDL_WINDOWEVENT_FOCUS_LOST: return 0x20f;
    case SDL_WINDOWEVENT_CLOSE: return 0x210;
    case SDL_WINDOWEVENT_HIT_TEST: return 0x211;
    case SDL_WINDOWEVENT_ICCPROF_CHANGED: return 0x212;
    case SDL_WINDOWEVENT_DISPLAY_CHANGED: return 0x213;
    default: return 0;
    }
}

void tarn_platform_pump(tarn_platform *p) {
    if (!p) return;
    uint64_t start = tarn_platform_micros();
    memset(p->keys_pressed, 0, sizeof p->keys_pressed);
    p->text[0] = 0;
    p->edit_keys = 0;
    p->console_key = 0;
    p->pointer_moved = 0;
    p->look_dx = p->look_dy = 0;
    p->wheel = 0;
    p->input_seen = 0;
    p->finger_went_down = 0;
    p->back_pressed = 0;
    p->buttons_pressed = p->buttons_released = 0;

    // Fingers lifted during the last pump leave here, so a release is visible for exactly one
    // pump. The others move up in order and lose is_new.
    int kept = 0;
    for (int i = 0; i < p->finger_count; i++) {
        if (p->fingers[i].up) continue;
        p->fingers[kept] = p->fingers[i];
        p->fingers[kept].is_new = 0;
        kept++;
    }
    for (int i = kept; i < p->finger_count; i++) p->fingers[i] = tarn_finger{};
    p->finger_count = kept;

    if (touch_sim_on()) p->touch_sim = 1;
    p->has_touch = SDL_GetNumTouchDevices() > 0 || p->touch_sim;
    p->touch_sim_active = p->touch_sim;
    memset(p->pad_events, 0, sizeof p->pad_events);

    int hotplug = 0;
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        uint64_t now = tarn_platform_micros();
        int focus_lost = 0;
        switch (e.type) {
        case SDL_KEYDOWN:
        case SDL_KEYUP:
        case SDL_TEXTINPUT:
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
        case SDL_MOUSEWHEEL:
        case SDL_CONTROLLERBUTTONDOWN:
        case SDL_CONTROLLERBUTTONUP:
        case SDL_QUIT: p->input_seen = 1; break;
        default: break;
        }
        // Engine event numbers for the log: key down 0x300, text 0x303, mouse button 0x401,
        // gamepad button 0x651.
        switch (e.type) {
        // Input of these kinds ends the background state even when no window event announced it.
        case SDL_KEYDOWN: set_background(p, 0, 0x300); break;
        case SDL_TEXTINPUT: set_background(p, 0, 0x303); break;
        case SDL_MOUSEBUTTONDOWN: set_background(p, 0, 0x401); break;
        case SDL_CONTROLLERBUTTONDOWN: set_background(p, 0, 0x651); break;
        default: break;
        }
        if (e.type == SDL_QUIT || e.type == SDL_APP_TERMINATING) p->quit = 1;
        if (e.type == SDL_DROPFILE || e.type == SDL_DROPTEXT) {
            if (e.type == SDL_DROPFILE && e.drop.file) {
                snprintf(p->drop_path, sizeof p->drop_path, "%s", e.drop.file);
                p->input_seen = 1;
            }
            // SDL allocates this string and leaves it to the receiver to free, for dropped text as
            // well, which is otherwise ignored.
            SDL_free(e.drop.file);
            continue;
        }
        // Stands after the quit, background and input_seen handling, so these also work for events
        // that the simulation consumes.
        if (p->touch_sim && touch_sim_event(p, e, now)) continue;

        switch (e.type) {
        case SDL_FINGERDOWN:
        case SDL_FINGERUP:
        case SDL_FINGERMOTION:
            finger_event(p, e.type == SDL_FINGERDOWN ? 0 : e.type == SDL_FINGERUP ? 1 : 2, (uint64_t)e.tfinger.fingerId,
                         e.tfinger.x, e.tfinger.y);
            break;
        case SDL_WINDOWEVENT: window_event(p, e.window, now, &focus_lost); break;
        case SDL_DISPLAYEVENT: p->display_changed = 1; break;
        case SDL_MOUSEMOTION: mouse_motion(p, e.motion, e.motion.which != SDL_TOUCH_MOUSEID); break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            mouse_button(p, e.button, e.type == SDL_MOUSEBUTTONDOWN, now);
            break;
        case SDL_MOUSEWHEEL:
            if (p->unfocused) break;
            p->wheel += e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y;
            break;
        case SDL_KEYDOWN: {
            // The system Back key: the event library's own scancode stands for the engine's one.
            if (e.key.keysym.scancode == SDL_SCANCODE_AC_BACK) {
                p->back_pressed = 1;
                break;
            }
            if (!key_down_enters(p, e.key)) break;
            int key = tarn_key_code(e.key.keysym.sym, e.key.keysym.scancode);
            key_set(p->keys_held, key);
            // A repeat keeps the key held but is not a new press.
            if (!e.key.repeat) key_set(p->keys_pressed, key);
            break;
        }
        case SDL_KEYUP: key_clear(p->keys_held, tarn_key_code(e.key.keysym.sym, e.key.keysym.scancode)); break;
        case SDL_TEXTINPUT:
            append_text(p, e.text.text);
            break;
        case SDL_CONTROLLERDEVICEADDED:
            hotplug = 1;
            // For an added device SDL passes a device index, for the remapped and removed events
            // an instance id, so only this one is converted.
            pad_added(p, SDL_JoystickGetDeviceInstanceID(e.cdevice.which), 0);
            break;
        case SDL_CONTROLLERDEVICEREMAPPED: pad_added(p, e.cdevice.which, 1); break;
        case SDL_CONTROLLERDEVICEREMOVED:
            hotplug = 1;
            tarn_pad_event(&p->pads, TARN_PAD_REMOVED, e.cdevice.which);
            break;
        case SDL_JOYDEVICEADDED:
        case SDL_JOYDEVICEREMOVED: hotplug = 1; break;
        case SDL_CONTROLLERBUTTONDOWN: {
            int slot = tarn_pad_slot_of(&p->pads, e.cbutton.which);
            // Keeps a button that goes down and up between two pumps; the state read after the
            // loop would miss it.
            if (slot >= 0 && slot < TARN_PADS_MAX) p->pad_events[slot] |= tarn_pad_button_bit(e.cbutton.button);
            break;
        }
        default: break;
        }
        // Once focus is gone the key releases go to another window, and without this the keys
        // would stay held.
        if (focus_lost) memset(p->keys_held, 0, sizeof p->keys_held);
    }

    uint32_t state = SDL_GetMouseState(nullptr, nullptr);
    uint32_t held = (state & SDL_BUTTON_LMASK ? 1u : 0u) | (state & SDL_BUTTON_RMASK ? 2u : 0u) |
                    (state & SDL_BUTTON_MMASK ? 4u : 0u);
    // Forgets swallowed buttons that are no longer down, in case their release never arrived.
    p->swallowed_buttons &= held;
    // Pushed events do not change SDL's mouse state, so an injected press is held through
    // injected_held. In touch simulation only the simulated finger counts.
    p->buttons_held = p->touch_sim ? p->sim_finger_down : (held & ~p->swallowed_buttons) | p->injected_held;

    for (int s = 0; s < TARN_PADS_MAX; s++) {
        p->pad_prev[s] = p->pad_held[s];
        // A quick tap counts as held for this one pump, which is enough for
        // tarn_platform_controller_buttons_of to report its edge.
        p->pad_held[s] = p->pad_events[s] | tarn_pad_buttons_of(&p->pads, s);
        if (p->pad_held[s] & ~p->pad_prev[s]) tarn_pad_used(&p->pads, s);
    }

    uint64_t ms = (tarn_platform_micros() - start) / 1000;
    if (ms >= 31)
        tarn_log_at(2, "input: the event pump took %u ms%s\n", (unsigned)ms,
                    hotplug ? " (a controller was added or removed)" : "");
}

void tarn_platform_poll_input(tarn_platform *p) { tarn_platform_pump(p); }

int tarn_platform_quit(const tarn_platform *p) { return p ? p->quit : 0; }

// Looks at the queue without taking anything out, so the next pump still gets it all. Mouse motion
// is not in the list and does not count as pending.
int tarn_platform_input_pending(void) {
    if (!SDL_WasInit(SDL_INIT_EVENTS)) return 0;
    SDL_PumpEvents();
    static const uint32_t types[] = {SDL_QUIT, SDL_KEYDOWN, SDL_KEYUP, SDL_TEXTINPUT, SDL_MOUSEBUTTONDOWN,
                                     SDL_MOUSEBUTTONUP, SDL_MOUSEWHEEL, SDL_CONTROLLERBUTTONDOWN,
                                     SDL_CONTROLLERBUTTONUP, SDL_CONTROLLERDEVICEADDED, SDL_CONTROLLERDEVICEREMOVED};
    for (uint32_t t : types)
        if (SDL_HasEvent(t)) return 1;
    SDL_Event events[32];
    int n = SDL_PeepEvents(events, 32, SDL_PEEKEVENT, SDL_WINDOWEVENT, SDL_WINDOWEVENT);
    for (int i = 0; i < n; i++)
        if (tarn_window_event_number(events[i].window.event)) return 1;
    return 0;
}

void tarn_platform_drop_motion(void) {
    if (!SDL_WasInit(SDL_INIT_EVENTS)) return;
    // Pumped first so that motion still waiting in the system is dropped too. Key and button
    // events stay queued.
    SDL_PumpEvents();
    SDL_FlushEvent(SDL_MOUSEMOTION);
    SDL_FlushEvents(SDL_JOYAXISMOTION, SDL_JOYHATMOTION);
    SDL_FlushEvent(SDL_CONTROLLERAXISMOTION);
    SDL_FlushEvents(SDL_CONTROLLERTOUCHPADDOWN, SDL_CONTROLLERSENSORUPDATE);
    SDL_FlushEvent(SDL_SENSORUPDATE);
}

// Kind 1 presses the left button, 2 releases it, 3 moves; x and y are frame pixels. The event
// takes effect at the next pump, and 1 means it was queued.
int tarn_platform_inject_mouse(tarn_platform *p, int kind, int x, int y) {
    if (!p || !p->window || p->frame_width < 1 || p->frame_height < 1 || p->picture_w < 1 || p->picture_h < 1)
        return 0;
    if (kind < 1 || kind > 3 || p->density_x <= 0 || p->density_y <= 0) return 0;
    // Without these resets the pump would discard the event as unfocused, as too soon after focus,
    // or as idle jitter.
    p->unfocused = 0;
    p->focus_time_us = 0;
    p->pointer_idle = 0;
    // The first whole window point of the frame pixel, so that the pump's conversion back (which
    // rounds down) lands on the same pixel at any scale.
    float wx = std::ceil(((float)x * (float)p->picture_w / (float)p->frame_width + (float)p->picture_x) / p->density_x);
    // With picture_h 1000, frame_height 800, density 1 and no offset, y = 3 gives 3.75, raised to
    // 4, which converts back to 3.2 and so pixel 3. Point 3 would give 2.4 and land on pixel 2.
    float wy = std::ceil(((float)y * (float)p->picture_h / (float)p->frame_height + (float)p->picture_y) / p->density_y);
    // The zeroed mouse id differs from SDL_TOUCH_MOUSEID, so the event passes as a real mouse, and
    // the zero relative motion adds nothing in mouse-look.
    SDL_Event e{};
    uint32_t id = SDL_GetWindowID(p->window);
    if (kind == 1) p->injected_held |= 1u;
    if (kind == 2) p->injected_held &= ~1u;
    if (kind == 3) {
        e.type = SDL_MOUSEMOTION;
        e.motion.windowID = id;
        e.motion.state = SDL_BUTTON_LMASK;
        e.motion.x = (int)wx;
        e.motion.y = (int)wy;
    } else {
        e.type = kind == 1 ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        e.button.windowID = id;
        e.button.button = SDL_BUTTON_LEFT;
        e.button.state = kind == 1 ? SDL_PRESSED : SDL_RELEASED;
        e.button.clicks = 1;
        e.button.x = (int)wx;
        e.button.y = (int)wy;
    }
    return SDL_PushEvent(&e) == 1;
}

void tarn_platform_set_touch_sim(int on) { g_touch_sim = on != 0; }

void tarn_platform_pointer_idle(tarn_platform *p) {
    // A repeated call while idle must not reset the distance already gathered, or slow movement
    // might never wake the pointer.
    if (!p || p->pointer_idle) return;
    p->pointer_idle = 1;
    p->idle_travel = 0;
    p->pointer_in_picture = 0;
}

void tarn_platform_show_cursor(tarn_platform *p, int on) {
    if (!p) return;
    on = on != 0;
    if (g_cursor_shown == on) return;
    g_cursor_shown = on;
    SDL_ShowCursor(on ? SDL_ENABLE : SDL_DISABLE);
}

void tarn_platform_set_mouse_look(tarn_platform *p, int on) {
    if (!p) return;
    on = on != 0;
    if (p->mouse_look == on) return;
    // The flag follows only if SDL accepted the mode; without a window there is nothing to ask and
    // it changes at once.
    if (!p->window || SDL_SetRelativeMouseMode(on ? SDL_TRUE : SDL_FALSE) == 0) p->mouse_look = (uint8_t)on;
    // Drops movement gathered under the former mode.
    p->look_dx = p->look_dy = 0;
}

// The event library cannot tell whether a keyboard is attached; a desktop always has one.
int tarn_platform_has_keyboard(void) { return 1; }

void tarn_platform_input_reopened(tarn_platform *p) {
    if (!p) return;
    int x = 0, y = 0;
    SDL_GetGlobalMouseState(&x, &y);
    p->await_mouse_move = 1;
    p->reopen_mouse_x = (float)x;
    p->reopen_mouse_y = (float)y;
    // Focus is read from the window itself, as events of the former window say nothing about this
    // one.
    p->unfocused = p->window && !(SDL_GetWindowFlags(p->window) & SDL_WINDOW_INPUT_FOCUS);
    p->swallowed_buttons = 0;
}
