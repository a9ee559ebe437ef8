// Gamepads: the table of up to four open gamepads, their descriptions (type word, USB ids, face
// labelling, a stable identity), their logical button bits, and the assignment of gamepads to
// player 1 and player 2, remembered across unplugging by identity. The table is packed from
// index 0; `count` records are open and every record past them is zero. Main thread only.
#pragma once
#include <cstdint>

struct tarn_platform;

// The platform's logical gamepad bits (tarn_pad_bits).
enum : uint32_t {
    TARN_PAD_START = 0x8,
    TARN_PAD_UP = 0x10,
    TARN_PAD_DOWN = 0x20,
    TARN_PAD_LEFT = 0x40,
    TARN_PAD_RIGHT = 0x80,
    TARN_PAD_SOUTH = 0x100,
    TARN_PAD_EAST = 0x200,
    TARN_PAD_WEST = 0x400,
    TARN_PAD_NORTH = 0x800,
    TARN_PAD_BACK = 0x1000,
    TARN_PAD_LSHOULDER = 0x2000,
    TARN_PAD_RSHOULDER = 0x4000,
    TARN_PAD_LTRIGGER = 0x8000,
    TARN_PAD_RTRIGGER = 0x80000,
    TARN_PAD_RSTICK = 0x100000,
};

enum { TARN_PADS_MAX = 4, TARN_PAD_TEXT = 96 };

// Event names handed to tarn_pad_event.
enum { TARN_PAD_ADDED = 1, TARN_PAD_REMOVED = 2, TARN_PAD_REMAPPED = 3 };

struct tarn_pad {
    void *handle;          // the SDL gamepad
    int32_t index;         // position when opened
    int32_t instance_id;   // SDL joystick instance id
    char type_word[16];
    uint16_t vendor, product;
    int32_t face_labels;   // 0 unknown, 1 south labelled A, 2 labelled B, 3 labelled cross
    char name[TARN_PAD_TEXT];
    char identity[TARN_PAD_TEXT];
};

struct tarn_pads {
    tarn_pad pads[TARN_PADS_MAX];
    int32_t count;
    int32_t last_used;      // -1 none
    uint32_t player_ids[2];  // instance ids of player 1's and player 2's gamepads, 0 unassigned
    char player_identity[2][TARN_PAD_TEXT];
};

int tarn_pad_open(tarn_pads *pads);
void tarn_pad_close(tarn_pads *pads);
int tarn_pad_event(tarn_pads *pads, int type, int32_t instance_id);
uint32_t tarn_pad_buttons_of(const tarn_pads *pads, int index);
int tarn_pad_slot_of(const tarn_pads *pads, int32_t instance_id);
uint32_t tarn_pad_button_bit(int button);
const char *tarn_pad_type_word(int type);
void tarn_pad_used(tarn_pads *pads, int index);
const tarn_pad *tarn_pad_active(const tarn_pads *pads);
int tarn_pad_player(const tarn_pads *pads, int player);

// The logical bits of one gamepad's state: 15 button states in the gamepad button order (south,
// east, west, north, back, guide, start, left stick, right stick, left and right shoulder, up,
// down, left, right) and 6 axes (left x, left y, right x, right y, left and right trigger).
uint32_t tarn_pad_bits_from(const uint8_t buttons[15], const int16_t axes[6]);
// The type number (standard 1 .. steam 12, 0 unknown) of the event library's own gamepad type.
int tarn_pad_type_number(int library_type);
// The face labelling that a type number implies.
int tarn_pad_face_labels(int type);

int tarn_platform_open_controllers(tarn_platform *platform);
void tarn_platform_close_controllers(tarn_platform *platform);
uint32_t tarn_platform_controller_buttons_of(const tarn_platform *platform, int slot);
uint32_t tarn_platform_controller_buttons(const tarn_platform *platform);
uint32_t tarn_platform_controller_held_of(const tarn_platform *platform, int slot);
int tarn_platform_controller_count(const tarn_platform *platform);
const char *tarn_platform_controller_name(const tarn_platform *platform);
