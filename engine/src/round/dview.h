// Duriv Ivod: one dancer alone on the staged round dancing a routine of up to 15 moves that the
// player composes on a menu (a move per slot, a routine preset, the tempo and a camera choice),
// seen through the stage's cuts, a fixed shot or a free orbit camera. It runs as a battle round in
// Duriv Ivod placement: the frame driver calls tarn_dview_step once a tick instead of the battle
// tick and draws the menu over the picture. Moves are indices into the content's view table;
// an index the table lacks (a short table of a mod, a preset base past the end) plays the idle
// clip. The record lives in the application record; main thread only.
#pragma once
#include <cstdint>

#include "ui/ascii_font.h"
#include "gfx/gfx.h"

struct tarn_assets;
struct tarn_battle;
struct tarn_setup;

enum {
    TARN_DVIEW_SLOTS = 15,
    TARN_DVIEW_ROW_PRESET = 15,
    TARN_DVIEW_ROW_SPEED = 16,
    TARN_DVIEW_ROW_CAMERA = 17,
    TARN_DVIEW_ROW_BACK = 18,
    TARN_DVIEW_MOVES = 66,   // view move indices 0..65
    TARN_DVIEW_IDLE = 106,   // the idle clip
    TARN_DVIEW_ZOOM_OUT = 0x10000,
    TARN_DVIEW_ZOOM_IN = 0x20000,
};

struct tarn_dview {
    uint8_t active;
    int16_t steps[TARN_DVIEW_SLOTS];  // view move index per slot, -1 empty
    int32_t cursor;                   // 0..14 the slots, 15 preset, 16 speed, 17 camera, 18 back
    uint8_t menu;
    uint8_t free;
    int32_t speed;   // tempo 4..60
    int32_t preset;  // 0..64, 0 none
    int32_t shot;    // the staging's camera path index, -1 none
    int32_t stage_cameras;
    uint8_t own_shots;  // the stage has no director: Duriv Ivod's fixed shots are used
    int32_t camera;     // 0 default, 1..9 a fixed shot, 10 random (with stage cameras: their index)
    int32_t fixed_shot, shot_age;
    int32_t playing;  // the slot playing, -1 while the idle clip stands in
    uint8_t first;
    int16_t yaw, pitch;
    int32_t distance;
    uint8_t held[4];  // ticks Up, Down, Left, Right have been held (2 a tick)
    uint32_t previous;
    uint32_t pending;  // buttons gathered on odd ticks
    int32_t wheel;
    int32_t camera_seen;  // the camera choice the last camera step saw
    tarn_ascifont font;
    tarn_texture_id art;
};

// The fixed shots: yaw, pitch, distance, yaw speed (4096 a turn).
struct tarn_dview_shot {
    int16_t yaw, pitch;
    int32_t distance, yaw_speed;
};
const tarn_dview_shot *tarn_dview_own_shot(int index);

int tarn_dview_load(tarn_dview *dview, tarn_assets *assets, tarn_gfx *gfx);
void tarn_dview_free(tarn_dview *dview, tarn_gfx *gfx);

// Begins Duriv Ivod on the staged round (the environment's TARN_DVIEW_PRESET, TARN_DVIEW_CAM,
// TARN_DVIEW_FREE and TARN_DVIEW_MENU are read here).
void tarn_dview_start(tarn_dview *dview, tarn_battle *battle, tarn_setup *setup);
// One tick: the buttons are gathered over two ticks and the menu steps on even ticks; 1 asks to
// leave.
int tarn_dview_step(tarn_dview *dview, uint32_t buttons, tarn_battle *battle, tarn_setup *setup);
void tarn_dview_wheel(tarn_dview *dview, int notches);
int tarn_dview_places_camera(const tarn_dview *dview);
void tarn_dview_camera(const tarn_dview *dview, tarn_setup *setup);
void tarn_dview_draw(const tarn_dview *dview, tarn_gfx *gfx);

// The clip and the clip's tick count a view move index plays at the tempo: the idle clip (ticks
// 0) for an index the content's view table lacks.
int tarn_dview_move_clip(int index, int speed, int32_t *ticks);
// Writes text with every "%d" or "%<width>d" replaced by value and "%%" by "%"; any other
// conversion is copied as it stands (the formats come from the disc or a mod).
void tarn_dview_format(char *out, int size, const char *format, int value);
