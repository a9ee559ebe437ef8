// Gamepads: opens up to four gamepads, follows hot-plug events, reads each one's buttons, sticks
// and triggers as logical bits and assigns gamepads to the two players. The table stays packed:
// removing a record moves the later ones down and zeroes the last. Player slots hold the
// gamepad's instance id plus one (the event library numbers its first joystick 0), 0 unassigned;
// a player's remembered identity outlives the gamepad so that the same device reclaims it.
#include "platform/gamepad.h"

#include "platform/platform.h"

#include <SDL.h>

#include <cstdio>
#include <cstring>

namespace {

// Both thresholds are in SDL's raw axis units, where a stick spans -32768..32767 and a trigger
// 0..32767. The comparisons are strict, so a stick at exactly 12000 still counts as centred.
constexpr int STICK = 12000;
constexpr int TRIGGER = 16000;

// Compare player slots through this key and not with a raw instance id: a raw 1 would match the
// player who holds instance 0.
uint32_t player_key(int32_t instance_id) { return (uint32_t)instance_id + 1u; }

// SDL opens a gamepad by device index, which shifts as devices come and go, so the index is looked
// up anew from the lasting instance id. -1 means the device has already gone.
int device_index_of(int32_t instance_id) {
    int n = SDL_NumJoysticks();
    for (int i = 0; i < n; i++)
        if (SDL_JoystickGetDeviceInstanceID(i) == instance_id) return i;
    return -1;
}

void copy_text(char *dst, size_t size, const char *src) { snprintf(dst, size, "%s", src ? src : ""); }

// Needs an open handle. It runs at opening and again on a remap; the identity is left alone then,
// so a remap cannot change whom a player slot remembers.
void read_facts(tarn_pad *pad) {
    auto *gc = (SDL_GameController *)pad->handle;
    int type = tarn_pad_type_number(SDL_GameControllerGetType(gc));
    copy_text(pad->type_word, sizeof pad->type_word, tarn_pad_type_word(type));
    pad->vendor = SDL_GameControllerGetVendor(gc);
    pad->product = SDL_GameControllerGetProduct(gc);
    pad->face_labels = tarn_pad_face_labels(type);
}

// Takes the serial, else the path, else ids and name. The prefixes keep one kind from matching
// another, as a serial "12" gives "s:12" and a path "12" gives "p:12".
void make_identity(tarn_pad *pad) {
    auto *gc = (SDL_GameController *)pad->handle;
    const char *serial = SDL_GameControllerGetSerial(gc);
    const char *path = SDL_GameControllerPath(gc);
    if (serial && *serial) snprintf(pad->identity, sizeof pad->identity, "s:%s", serial);
    else if (path && *path) snprintf(pad->identity, sizeof pad->identity, "p:%s", path);
    else {
        // "n:" and the two ids take 12 bytes; the name fills the rest.
        char name[TARN_PAD_TEXT];
        memcpy(name, pad->name, sizeof name);
        // 12 bytes of prefix, 83 of name and the terminator make exactly the 96 of TARN_PAD_TEXT,
        // so the precision has to follow if that size changes.
        snprintf(pad->identity, sizeof pad->identity, "n:%04x:%04x:%.83s", pad->vendor, pad->product, name);
    }
}

// Whoever takes a slot also replaces the identity the slot was keeping for an absent gamepad.
void assign(tarn_pads *pads, int player, const tarn_pad &pad) {
    pads->player_ids[player] = player_key(pad.instance_id);
    copy_text(pads->player_identity[player], TARN_PAD_TEXT, pad.identity);
}

// Answers 1 only when a record was added. A full table, a gone device, one without a gamepad
// mapping and an instance already in the table give 0, so an added event for a gamepad that
// tarn_pad_open took changes nothing.
int add_pad(tarn_pads *pads, int32_t instance_id) {
    if (pads->count >= TARN_PADS_MAX || tarn_pad_slot_of(pads, instance_id) >= 0) return 0;
    int index = device_index_of(instance_id);
    if (index < 0 || !SDL_IsGameController(index)) return 0;
    SDL_GameController *gc = SDL_GameControllerOpen(index);
    if (!gc) return 0;
    // The record is filled past the end of the table and becomes visible to lookups only when
    // count rises.
    tarn_pad &pad = pads->pads[pads->count];
    pad = tarn_pad{};
    pad.handle = gc;
    pad.index = pads->count;
    pad.instance_id = instance_id;
    read_facts(&pad);
    const char *name = SDL_GameControllerName(gc);
    copy_text(pad.name, sizeof pad.name, name && *name ? name : "controller");
    // Comes after the facts and the name because the fallback identity is built from them.
    make_identity(&pad);
    pads->count++;

    // Remembered identities are tried before free slots. If players 1 and 2 had A and B, both were
    // unplugged and B returns first, B goes back to player 2 although player 1's slot is free.
    // With both slots taken the gamepad stays open but unassigned.
    if (pads->player_ids[0] == 0 && pads->player_identity[0][0] && !strcmp(pads->player_identity[0], pad.identity))
        assign(pads, 0, pad);
    else if (pads->player_ids[1] == 0 && pads->player_identity[1][0] &&
             !strcmp(pads->player_identity[1], pad.identity))
        assign(pads, 1, pad);
    else if (pads->player_ids[0] == 0)
        assign(pads, 0, pad);
    else if (pads->player_ids[1] == 0)
        assign(pads, 1, pad);
    return 1;
}

int remove_pad(tarn_pads *pads, int32_t instance_id) {
    int slot = tarn_pad_slot_of(pads, instance_id);
    if (slot < 0) return 0;
    for (uint32_t &id : pads->player_ids)
        if (id == player_key(instance_id)) id = 0;
    // Closed before the shift below overwrites this handle with the next record's.
    SDL_GameControllerClose((SDL_GameController *)pads->pads[slot].handle);
    // The index field of a moved record keeps its value from opening; the current position comes
    // from tarn_pad_slot_of.
    for (int i = slot; i + 1 < pads->count; i++) pads->pads[i] = pads->pads[i + 1];
    pads->pads[pads->count - 1] = tarn_pad{};
    pads->count--;
    // last_used is a position, so it follows the shift: with last_used 3, removing slot 1 makes it
    // 2. Player slots hold ids and need no such correction.
    if (pads->last_used == slot) pads->last_used = -1;
    else if (pads->last_used > slot) pads->last_used--;
    return 1;
}

}  // namespace

// The left stick shares its bits with the direction buttons: a[0] = -20000 sets TARN_PAD_LEFT just
// as b[13] does. The right stick gives a single bit without a direction.
uint32_t tarn_pad_bits_from(const uint8_t b[15], const int16_t a[6]) {
    uint32_t out = 0;
    for (int i = 0; i < 15; i++)
        if (b[i]) out |= tarn_pad_button_bit(i);
    if (a[4] > TRIGGER) out |= TARN_PAD_LTRIGGER;
    if (a[5] > TRIGGER) out |= TARN_PAD_RTRIGGER;
    if (a[0] < -STICK) out |= TARN_PAD_LEFT;
    if (a[0] > STICK) out |= TARN_PAD_RIGHT;
    if (a[1] < -STICK) out |= TARN_PAD_UP;
    if (a[1] > STICK) out |= TARN_PAD_DOWN;
    if (a[2] < -STICK || a[2] > STICK || a[3] < -STICK || a[3] > STICK) out |= TARN_PAD_RSTICK;
    return out;
}

// Guide and the two stick clicks map to 0 and so never show up as input; the same holds for
// buttons numbered 15 and up.
uint32_t tarn_pad_button_bit(int button) {
    static constexpr uint32_t bits[15] = {TARN_PAD_SOUTH, TARN_PAD_EAST,      TARN_PAD_WEST,     TARN_PAD_NORTH,
                                          TARN_PAD_BACK,  0,                  TARN_PAD_START,    0,
                                          0,              TARN_PAD_LSHOULDER, TARN_PAD_RSHOULDER, TARN_PAD_UP,
                                          TARN_PAD_DOWN,  TARN_PAD_LEFT,      TARN_PAD_RIGHT};
    return button >= 0 && button < 15 ? bits[button] : 0;
}

// The answer is a static string and never null. Its order must match the numbers of
// tarn_pad_type_number, and words over 15 characters would be cut in type_word.
const char *tarn_pad_type_word(int type) {
    static const char *const words[13] = {"unknown",   "standard",     "xbox360",     "xboxone", "ps3",
                                          "ps4",       "ps5",          "switch_pro",  "joycon_left",
                                          "joycon_right", "joycon_pair", "gamecube", "steam"};
    return type >= 1 && type <= 12 ? words[type] : words[0];
}

int tarn_pad_type_number(int t) {
    switch (t) {
    case SDL_CONTROLLER_TYPE_XBOX360: return 2;
    case SDL_CONTROLLER_TYPE_XBOXONE: return 3;
    case SDL_CONTROLLER_TYPE_PS3: return 4;
    case SDL_CONTROLLER_TYPE_PS4: return 5;
    case SDL_CONTROLLER_TYPE_PS5: return 6;
    case SDL_CONTROLLER_TYPE_NINTENDO_SWITCH_PRO: return 7;
    case SDL_CONTROLLER_TYPE_NINTENDO_SWITCH_JOYCON_LEFT: return 8;
    case SDL_CONTROLLER_TYPE_NINTENDO_SWITCH_JOYCON_RIGHT: return 9;
    case SDL_CONTROLLER_TYPE_NINTENDO_SWITCH_JOYCON_PAIR: return 10;
    // Every other gamepad (generic, virtual and the remaining makes) uses the standard layout.
    default: return 1;
    }
}

// Takes the numbers of tarn_pad_type_number, not SDL's own type values.
int tarn_pad_face_labels(int type) {
    switch (type) {
    case 1:
    case 2:
    case 3:
    case 11:
    case 12: return 1;   // south labelled A
    case 4:
    case 5:
    case 6: return 3;    // cross
    case 7:
    case 8:
    case 9:
    case 10: return 2;   // the south button of these carries B
    default: return 0;
    }
}

// Overwrites the table without closing what it holds, so a table in use goes through
// tarn_pad_close first. Remembered identities are lost too, and SDL's device order decides who
// becomes player 1 and 2.
int tarn_pad_open(tarn_pads *pads) {
    if (!pads) return 0;
    *pads = tarn_pads{};
    pads->last_used = -1;
    if (!SDL_WasInit(SDL_INIT_GAMECONTROLLER)) return 0;
    int n = SDL_NumJoysticks();
    for (int i = 0; i < n; i++) add_pad(pads, SDL_JoystickGetDeviceInstanceID(i));
    return pads->count;
}

void tarn_pad_close(tarn_pads *pads) {
    if (!pads) return;
    for (int i = 0; i < pads->count; i++)
        if (pads->pads[i].handle) SDL_GameControllerClose((SDL_GameController *)pads->pads[i].handle);
    *pads = tarn_pads{};
    pads->last_used = -1;
}

int tarn_pad_event(tarn_pads *pads, int type, int32_t instance_id) {
    if (!pads || !SDL_WasInit(SDL_INIT_GAMECONTROLLER)) return 0;
    if (type == TARN_PAD_ADDED) return add_pad(pads, instance_id);
    if (type == TARN_PAD_REMOVED) return remove_pad(pads, instance_id);
    if (type == TARN_PAD_REMAPPED) {
        int slot = tarn_pad_slot_of(pads, instance_id);
        if (slot < 0) return 0;
        read_facts(&pads->pads[slot]);
        return 1;
    }
    return 0;
}

// Both loops run in SDL's enum order, which is the order tarn_pad_bits_from expects.
uint32_t tarn_pad_buttons_of(const tarn_pads *pads, int index) {
    if (!pads || index < 0 || index >= pads->count || !pads->pads[index].handle) return 0;
    auto *gc = (SDL_GameController *)pads->pads[index].handle;
    uint8_t b[15];
    int16_t a[6];
    for (int i = 0; i < 15; i++) b[i] = SDL_GameControllerGetButton(gc, (SDL_GameControllerButton)i);
    for (int i = 0; i < 6; i++) a[i] = SDL_GameControllerGetAxis(gc, (SDL_GameControllerAxis)i);
    return tarn_pad_bits_from(b, a);
}

int tarn_pad_slot_of(const tarn_pads *pads, int32_t instance_id) {
    for (int i = 0; pads && i < pads->count; i++)
        if (pads->pads[i].handle && pads->pads[i].instance_id == instance_id) return i;
    return -1;
}

// The pump calls this when a gamepad shows new bits. One that has a player keeps it, so a press
// cannot claim both slots; an unassigned one takes the first free slot. With both taken, only
// last_used moves.
void tarn_pad_used(tarn_pads *pads, int index) {
    if (!pads || index < 0 || index >= pads->count) return;
    pads->last_used = index;
    const tarn_pad &pad = pads->pads[index];
    uint32_t key = player_key(pad.instance_id);
    if (pads->player_ids[0] == key || pads->player_ids[1] == key) return;
    if (pads->player_ids[0] == 0) assign(pads, 0, pad);
    else if (pads->player_ids[1] == 0) assign(pads, 1, pad);
}

int tarn_pad_player(const tarn_pads *pads, int player) {
    if (!pads || player < 0 || player > 1 || pads->player_ids[player] == 0) return -1;
    return tarn_pad_slot_of(pads, (int32_t)(pads->player_ids[player] - 1));
}

// Prefers player 1's gamepad, then the last used, then the first. The pointer leads into the
// table, and a removal can put another record behind it, so it should not be kept across pumps.
const tarn_pad *tarn_pad_active(const tarn_pads *pads) {
    if (!pads || pads->count < 1) return nullptr;
    int p1 = tarn_pad_player(pads, 0);
    if (p1 >= 0) return &pads->pads[p1];
    if (pads->last_used >= 0 && pads->last_used < pads->count) return &pads->pads[pads->last_used];
    return &pads->pads[0];
}

int tarn_platform_open_controllers(tarn_platform *p) { return p ? tarn_pad_open(&p->pads) : 0; }

void tarn_platform_close_controllers(tarn_platform *p) {
    if (p) tarn_pad_close(&p->pads);
}

// Bits held now but not at the previous pump: held 0x110 after 0x100 gives 0x10.
uint32_t tarn_platform_controller_buttons_of(const tarn_platform *p, int slot) {
    if (!p || slot < 0 || slot >= TARN_PADS_MAX) return 0;
    return p->pad_held[slot] & ~p->pad_prev[slot];
}

// Edges are taken per slot before they are merged, so a button held on one gamepad does not hide a
// new press of the same button on another.
uint32_t tarn_platform_controller_buttons(const tarn_platform *p) {
    uint32_t out = 0;
    for (int s = 0; s < TARN_PADS_MAX; s++) out |= tarn_platform_controller_buttons_of(p, s);
    return out;
}

uint32_t tarn_platform_controller_held_of(const tarn_platform *p, int slot) {
    if (!p || slot < 0 || slot >= TARN_PADS_MAX) return 0;
    return p->pad_held[slot];
}

int tarn_platform_controller_count(const tarn_platform *p) { return p ? p->pads.count : 0; }

// This is the first record of the table, which need not be player 1's gamepad.
const char *tarn_platform_controller_name(const tarn_platform *p) {
    return p && p->pads.count > 0 ? p->pads.pads[0].name : nullptr;
}
