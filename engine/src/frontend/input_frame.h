// The frame's input: each frame's keys, gamepad buttons, touches and automation turned into the
// game's button words for player 1 and player 2, the latch that keeps a button dead until it is
// let go, and the presses gathered for the battle, which count in the first tick of a frame only.
// The record lives in the application record; loop_input (shell/front_end.h) fills it once a frame.
// Main thread.
#pragma once
#include <cstdint>

struct tarn_battle;
struct tarn_input_map;
struct tarn_settings;
struct tarn_rebind;

struct tarn_frame_input {
    uint32_t p1_pressed, p1_held;
    // The two sources of p1 held this frame: the gamepad's (or the automation's) buttons and the
    // game-action keys'. Duriv Ivod reads them apart; a screen that consumes p1 held consumes both.
    uint32_t p1_pad_held, p1_key_held;
    uint32_t p2_pressed, p2_held;
    uint32_t latch;        // buttons that do not count until released
    uint8_t latch_fresh;   // the all-ones latch was set as the end prompt closed
    uint32_t battle_presses, battle_presses2;  // gathered since the battle last took them
    uint64_t first_press_us;
};

// One player's gamepad bits through a three-button rebinding (null: the default one): every bit
// but the four face buttons is kept, the rebound buttons come from the face bits, and the face
// button no slot holds gives cross.
uint32_t map_ctrl(const tarn_rebind *rebind, uint32_t pad_bits);

// The latch over this frame's words: latch = held AND latch; held loses the latched buttons and
// so do the presses; a button leaves the latch on the first frame it is not held. Clears the
// fresh flag.
void tarn_input_latch(tarn_frame_input *in, uint32_t *pressed, uint32_t *held);
// Every button latched (after a prompt closes, or when the battle asks for it).
void tarn_input_latch_all(tarn_frame_input *in, int fresh);

// The second keyboard block of player 2 over a key set: W A S D directions, F G H T faces, Y
// start.
uint32_t tarn_input_p2_keys(const uint8_t *keys);

// The battle's pads for this frame: the presses of both players are gathered (the first press's
// time noted), and the pads get the gathered presses with the held buttons. extra1 is added to
// player 1's gathered presses (the CONFIRM key's cross in the finale).
void tarn_input_battle_pads(tarn_frame_input *in, uint64_t now_us, uint32_t extra1, uint32_t *pad1, uint32_t *pad2);

// Duriv Ivod's button word while its window is closed and no exit is asked: player 1's held
// buttons without START, SELECT and the shoulders, the pad's part through the menu button swap of
// the settings and the game-action keys' part as it is; 0x10000 (zoom out) while the MODE < key or
// the pad's r1 is held, 0x20000 (zoom in) while the MODE > key or the pad's r2 is held; with
// Duriv Ivod's own menu up, the menu actions' held directions and CONFIRM (mask 0x1f0) of the key
// set. keys_held is a 264-bit set; a null map or key set adds nothing of the keys.
uint32_t tarn_input_dview_word(const tarn_input_map *map, const uint8_t *keys_held, const tarn_settings *settings,
                               uint32_t pad_held, uint32_t key_held, int own_menu);
