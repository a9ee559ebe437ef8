// The frozen turn: while the debug freeze holds (a console pause, the freeze key, or the end of a
// run of single steps) and the run has a window, it replaces the normal turn. The game gets no
// ticks; the frame of the moment of freezing is kept as a still picture with the DEBUG FREEZE
// overlay drawn over a copy, presented every 30th turn or when something changed, with the console
// composed over it while it is open. Where the renderer has a screen layer and no automation
// runs, the battle is drawn again instead, the console on the layer. The turn serves the console's
// keys, the debug keys, the free camera, an automation step, the console's resume and step
// requests, the step key with its repeat, a change of disc and a quit. Its decisions are plain
// functions below; the state lives in the application record. Main thread only.
#pragma once
#include <cstdint>

struct tarn_app;
struct tarn_input_map;

// The step key's repeat: the deadline of the next repeat while the key stays down.
struct tarn_step_key {
    uint8_t held;
    uint64_t deadline_us;
};

struct tarn_freeze {
    uint8_t active;         // a freeze is under way: its audio pause and pictures are to be undone
    uint8_t shown;          // the frozen picture has been taken
    uint8_t console_pause;  // the open console holds the game: no overlay; closing it unfreezes
    uint8_t bare;           // the turn draws the battle for its still: the frame's end leaves the overlay out
    int32_t width, height;  // the pictures' size, 0 when there are none
    uint8_t switches[6];    // the console's view switches as the last frozen turn saw them
    uint32_t console_text;  // the console's text serial at the last present
    tarn_step_key step_key;
};

// The console screen (the console drawn on the renderer's screen layer over a battle drawn again)
// is on outside the front end, without automation, with a screen layer and a known window size.
int tarn_freeze_console_screen(int front_end, int automation, int screen_layer, int width, int height);
// A frozen turn presents on every 30th turn and when something changed.
int tarn_freeze_presents(int turn, int changed);
// The frozen turn's key copy: the pressed keys that no action of the map is bound to; empty
// without the debug tools. out holds TARN_KEY_SET_BYTES bytes.
void tarn_freeze_key_copy(const uint8_t *pressed, const tarn_input_map *map, int tools, uint8_t *out);
// The step key: a press runs a step at once and a repeat 300 ms later; held, one every 100 ms
// after that. 1 when a step runs at now_us.
int tarn_step_key_fires(tarn_step_key *key, int pressed, int held, uint64_t now_us);

// The console's keys in a frozen turn. The console key opens a closed console (unless Escape came
// in the same turn) and closes an open one; Escape closes it too. In an open console F9 toggles
// the console's pause when the console is not interactive or the pause is already set, and else
// unfreezes; then the console's line editing runs. Closing unfreezes when the console's pause was
// set, and clears it. H toggles the overlay while the console is (still) closed.
struct tarn_freeze_console {
    uint8_t open, pause, unfreeze, edit, toggle_overlay;
};
tarn_freeze_console tarn_freeze_console_rules(int open, int console_key, int escape, int f9, int h, int interactive,
                                              int pause);

// The still presented: 0 the frame alone (the overlay hidden or the console's pause), 1 the frame
// with the overlay.
int tarn_freeze_still(int overlay_hidden, int console_pause);
// The nap at the end of a frozen turn: 1 ms while the free camera flies on the console screen,
// else 16 ms.
int tarn_freeze_nap_ms(int camera_moved, int console_screen);

// The turn after the frame wait. 0 when no freeze holds (a freeze that just ended has its audio,
// console and pictures put back first; the caller runs a normal turn), 1 when a frozen turn ran,
// 2 when the loop ends (a quit, the automation's quit or a change of disc whose new process
// started).
int frozen_turn(tarn_app *app);
