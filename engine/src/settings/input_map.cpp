// Input map: bindings, the controls page's binding rules, the conversion of older files and the
// held-key translation. Actions fall into a menu group and a game group; one key may serve one
// action of each group, never two actions of the same group. ESCAPE (action 15) is fixed.
#include "settings/input_map.h"

#include <cstdio>

namespace {

// Keeps up to two key codes per action, with -1 for an empty slot, and turns a bitmap of held keys
// into pad bits. The table below supplies each action's group, default keys and pad bits, and its
// row number is the action number. Put and assign check a key first, then take it from the other
// actions of that group, then store it. Set writes straight to the map without looking at other
// actions, so its callers have to avoid duplicates themselves.
struct action_info {
    const char *name;
    bool menu;
    int16_t first, second;
    uint32_t bits;
};

// Row order matters: code below uses the numbers 1, 2, 7, 9 and 16 to 19 directly, and the legacy
// conversion names rows too. Key 99 appears under both CONFIRM and MOVE 1, which is allowed
// because one is a menu action and the other is not.
constexpr action_info ACTIONS[TARN_ACTIONS] = {
    {"CONFIRM", true, 13, 99, 0x100},
    {"BACK", true, 8, -1, 0x2},
    {"PAUSE", false, 112, -1, 0x8},
    {"UP", false, 210, -1, 0x10},
    {"DOWN", false, 209, -1, 0x20},
    {"LEFT", false, 208, -1, 0x40},
    {"RIGHT", false, 207, -1, 0x80},
    {"DODGE", false, 32, 259, 0x1},
    {"MOVE 1", false, 99, 256, 0x2},
    {"ATTACK", false, 122, 260, 0x4},
    {"MOVE 2", false, 120, 257, 0x100},
    {"MODE <", true, 113, -1, 0x2000},
    {"MODE >", true, 101, -1, 0x4000},
    {"LEVEL SKIP", false, 49, -1, 0x9000},
    {"HELP / COSTUME", true, 9, -1, 0x1000},
    {"ESCAPE", false, 27, -1, 0},
    {"UP", true, 210, -1, 0x10},
    {"DOWN", true, 209, -1, 0x20},
    {"LEFT", true, 208, -1, 0x40},
    {"RIGHT", true, 207, -1, 0x80},
};

constexpr int KEY_BACKSPACE = 8, KEY_ESCAPE = 27, KEY_DELETE = 127, KEY_P = 112;
constexpr int MOUSE_LEFT = 256, MOUSE_RIGHT = 257;

bool valid_action(int action) { return action >= 0 && action < TARN_ACTIONS; }
bool valid_key(int key) { return key >= 0 && key < TARN_KEY_CODES; }

// The range check comes first so that an empty slot's -1 is never used in the shift or as an
// index. Key 99 is bit 3 of byte 12.
bool held_key(const uint8_t *held, int key) { return valid_key(key) && (held[key >> 3] >> (key & 7)) & 1; }

// Removes the key from every other action of the target's group (ESCAPE excepted).
void take_from_others(tarn_input_map *map, int action, int key) {
    bool menu = ACTIONS[action].menu;
    for (int a = 0; a < TARN_ACTIONS; a++) {
        if (a == action || a == TARN_ACTION_ESCAPE || ACTIONS[a].menu != menu) continue;
        int16_t *k = map->keys[a];
        // The second slot is tested first so a key sitting in both slots clears both. When only
        // the first matches, the second moves up: taking 13 from {13, 99} leaves {99, -1}.
        if (k[1] == key) {
            k[1] = -1;
            if (k[0] == key) k[0] = -1;
        } else if (k[0] == key) {
            k[0] = k[1];
            k[1] = -1;
        }
    }
}

// The action is validated before it indexes the table. A key of -1 is not refused here, so callers
// that need a real key test for negatives themselves.
bool refused(const tarn_input_map *map, int action, int key) {
    if (!map || !valid_action(action) || action == TARN_ACTION_ESCAPE) return true;
    return key == KEY_ESCAPE || key == KEY_DELETE || key >= TARN_KEY_CODES || key < -1 ||
           (ACTIONS[action].menu && (key == MOUSE_LEFT || key == MOUSE_RIGHT));
}

bool unbound(const tarn_input_map *map, int action) { return map->keys[action][0] < 0 && map->keys[action][1] < 0; }

}  // namespace

void tarn_input_map_default(tarn_input_map *map) {
    if (!map) return;
    for (int a = 0; a < TARN_ACTIONS; a++) {
        map->keys[a][0] = ACTIONS[a].first;
        map->keys[a][1] = ACTIONS[a].second;
    }
}

void tarn_input_map_set(tarn_input_map *map, int action, int first, int second) {
    if (!map || !valid_action(action)) return;
    // Bad codes become -1, and a second key equal to the first is dropped. A valid second key
    // stays in slot 1 even when the first is empty.
    int16_t f = valid_key(first) ? (int16_t)first : -1;
    map->keys[action][0] = f;
    map->keys[action][1] = (valid_key(second) && second != f) ? (int16_t)second : -1;
}

int tarn_input_map_key(const tarn_input_map *map, int action, int slot) {
    if (!map || !valid_action(action) || slot < 0 || slot > 1) return -1;
    return map->keys[action][slot];
}

int tarn_input_map_has(const tarn_input_map *map, int action, int key) {
    // Without the negative test, a key of -1 would match every empty slot.
    if (!map || !valid_action(action) || key < 0) return 0;
    return map->keys[action][0] == key || map->keys[action][1] == key;
}

int tarn_input_map_bound(const tarn_input_map *map, int key) {
    if (!map || key < 0) return 0;
    for (int a = 0; a < TARN_ACTIONS; a++)
        if (tarn_input_map_has(map, a, key)) return 1;
    return 0;
}

const char *tarn_action_name(int action) { return valid_action(action) ? ACTIONS[action].name : "?"; }

int tarn_action_takes(int action, int key) {
    if (!valid_action(action) || action == TARN_ACTION_ESCAPE) return 0;
    if (key < 0 || key >= TARN_KEY_CODES || key == KEY_ESCAPE || key == KEY_DELETE) return 0;
    return !(ACTIONS[action].menu && (key == MOUSE_LEFT || key == MOUSE_RIGHT));
}

// Tells which action would lose the key if it were given to this one. With the defaults, key 99
// asked for ATTACK gives 8 (MOVE 1); CONFIRM also has it but is in the other group.
int tarn_input_map_holder(const tarn_input_map *map, int action, int key) {
    if (!map || !valid_action(action) || key < 0) return -1;
    bool menu = ACTIONS[action].menu;
    for (int a = 0; a < TARN_ACTIONS; a++) {
        if (a == action || a == TARN_ACTION_ESCAPE || ACTIONS[a].menu != menu) continue;
        if (tarn_input_map_has(map, a, key)) return a;
    }
    return -1;
}

int tarn_input_map_put(tarn_input_map *map, int action, int slot, int key) {
    if (!map || !valid_action(action) || action == TARN_ACTION_ESCAPE || slot < 0 || slot > 1) return 0;
    // Clearing touches just this slot and does not move the other key up.
    if (key == -1) {
        map->keys[action][slot] = -1;
        return 1;
    }
    if (refused(map, action, key) || key < 0) return 0;
    take_from_others(map, action, key);
    int16_t *k = map->keys[action];
    // The key leaves its old slot before it is stored, so it cannot fill both. Putting 32 into
    // slot 1 of {32, 259} gives {-1, 32}.
    if (k[0] == key) k[0] = -1;
    if (k[1] == key) k[1] = -1;
    k[slot] = (int16_t)key;
    return 1;
}

// The new key goes first and the old first key becomes second, so the old second is lost: 50 on
// {32, 259} gives {50, 32}. A key the action already has becomes its only key: 259 on {32, 259}
// gives {259, -1}.
int tarn_input_map_assign(tarn_input_map *map, int key, int action) {
    if (refused(map, action, key) || key < 0) return 0;
    take_from_others(map, action, key);
    int16_t *k = map->keys[action];
    if (k[0] == key || k[1] == key) {
        k[0] = (int16_t)key;
        k[1] = -1;
    } else {
        k[1] = k[0];
        k[0] = (int16_t)key;
    }
    return 1;
}

void tarn_input_map_add_escape(tarn_input_map *map) {
    if (!map) return;
    for (int a = 0; a < TARN_ACTIONS; a++) {
        if (a == TARN_ACTION_ESCAPE) continue;
        int16_t *k = map->keys[a];
        // Slot 1 is cleaned first so the shift below cannot carry ESCAPE into slot 0.
        if (k[1] == KEY_ESCAPE) k[1] = -1;
        if (k[0] == KEY_ESCAPE) {
            k[0] = k[1];
            k[1] = -1;
        }
    }
    map->keys[TARN_ACTION_ESCAPE][0] = KEY_ESCAPE;
    map->keys[TARN_ACTION_ESCAPE][1] = -1;
    // This runs after the stripping, so a BACK that had only ESCAPE counts as unbound here. The
    // fallback key is skipped if any action of either group has it.
    if (unbound(map, 1) && !tarn_input_map_bound(map, KEY_BACKSPACE)) tarn_input_map_set(map, 1, KEY_BACKSPACE, -1);
    if (unbound(map, 2) && !tarn_input_map_bound(map, KEY_P)) tarn_input_map_set(map, 2, KEY_P, -1);
    bool none = true;
    for (int a = 16; a < 20; a++) none = none && unbound(map, a);
    if (none)
        for (int a = 16; a < 20; a++) {
            // Actions 16 to 19 copy 3 to 6, the directions of the other group, but only when all
            // four are unbound.
            map->keys[a][0] = map->keys[a - 13][0];
            map->keys[a][1] = map->keys[a - 13][1];
        }
}

// The table is indexed by key code and must hold TARN_KEY_CODES entries; a null one leaves the
// defaults.
void tarn_input_map_from_legacy(tarn_input_map *map, const int32_t *table) {
    if (!map) return;
    tarn_input_map_default(map);
    if (!table) return;
    struct bit_action {
        int32_t bits;
        int action;
    };
    constexpr bit_action BY_BITS[] = {
        {1, 7}, {2, 8}, {4, 9}, {8, 0}, {16, 3}, {32, 4}, {64, 5}, {128, 6}, {256, 10}, {4096, 14}, {0x8000, 13},
    };
    struct key_bits {
        int key;
        int32_t bits;
    };
    // The older files' own defaults, which the current defaults replace.
    constexpr key_bits OLD_DEFAULTS[] = {
        {8, 4096}, {13, 8}, {32, 1}, {49, 0x8000}, {99, 256}, {120, 4},
        {122, 2},  {207, 128}, {208, 64}, {209, 32}, {210, 16},
    };
    for (int k = 0; k < TARN_KEY_CODES; k++) {
        int action = -1;
        for (const auto &b : BY_BITS)
            if (table[k] == b.bits) action = b.action;
        if (action < 0) continue;
        bool old_default = false;
        for (const auto &d : OLD_DEFAULTS)
            if (d.key == k && d.bits == table[k]) old_default = true;
        // Skipping old defaults keeps them from displacing the current ones: key 120 with value 4
        // stays on MOVE 2 instead of moving to ATTACK.
        if (old_default || tarn_input_map_has(map, action, k)) continue;
        // Keys arrive in ascending order and each pushes the earlier one back, so of three keys
        // for one action the two highest remain.
        tarn_input_map_assign(map, k, action);
    }
}

int tarn_input_map_action(const tarn_input_map *map, const uint8_t *held, int action) {
    if (!map || !held || !valid_action(action)) return 0;
    return held_key(held, map->keys[action][0]) || held_key(held, map->keys[action][1]);
}

// The mode decides which group counts: with the defaults, holding key 99 gives 0x2 in the game and
// 0x100 in the menus.
uint32_t tarn_input_map_pad(const tarn_input_map *map, const uint8_t *held, int menu_mode) {
    if (!map || !held) return 0;
    uint32_t bits = 0;
    for (int a = 0; a < TARN_ACTIONS; a++) {
        for (int s = 0; s < 2; s++) {
            int key = map->keys[a][s];
            if (!held_key(held, key)) continue;
            if (ACTIONS[a].menu) {
                if (menu_mode) bits |= ACTIONS[a].bits;
                continue;
            }
            if (!menu_mode) {
                bits |= ACTIONS[a].bits;
                continue;
            }
            // In the menus only pause, dodge and attack keys pass, and only keyboard keys that no
            // menu action claims.
            if ((a == 2 || a == 7 || a == 9) && key < 256) {
                bool menu_bound = false;
                // A key bound to both groups gives only its menu meaning here. If ATTACK were on
                // 13 while CONFIRM holds it, the result is 0x100 without 0x4.
                for (int m = 0; m < TARN_ACTIONS; m++)
                    if (ACTIONS[m].menu && tarn_input_map_has(map, m, key)) menu_bound = true;
                if (!menu_bound) bits |= ACTIONS[a].bits;
            }
        }
    }
    return bits;
}

const char *tarn_key_name(int key) {
    // Names built here share one buffer, so a later call may overwrite an earlier result; copy it
    // to keep it.
    static char buf[16];
    constexpr const char *MODIFIERS[8] = {"LCTRL", "LSHIFT", "LALT", "LGUI", "RCTRL", "RSHIFT", "RALT", "RGUI"};
    switch (key) {
    case 8: return "BACKSPACE";
    case 9: return "TAB";
    case 13: return "ENTER";
    case 27: return "ESCAPE";
    case 32: return "SPACE";
    case 207: return "RIGHT";
    case 208: return "LEFT";
    case 209: return "DOWN";
    case 210: return "UP";
    case 256: return "MOUSE L";
    case 257: return "MOUSE R";
    case 258: return "MOUSE M";
    default: break;
    }
    if (key >= 33 && key <= 126) {
        // Letter codes are lower case and shown in upper case, so 99 reads "C".
        buf[0] = (char)(key >= 'a' && key <= 'z' ? key - 'a' + 'A' : key);
        buf[1] = 0;
        return buf;
    }
    // The offsets make 186 F1 and 197 F12, and 259 becomes MOUSE4, following the three named
    // buttons.
    if (key >= 186 && key <= 197) snprintf(buf, sizeof buf, "F%d", key - 185);
    else if (key >= 217 && key <= 225) snprintf(buf, sizeof buf, "KP%d", key - 216);
    else if (key == 226) snprintf(buf, sizeof buf, "KP%d", 0);
    else if (key >= 248 && key <= 255) return MODIFIERS[key - 248];
    else if (key >= 259 && key <= 263) snprintf(buf, sizeof buf, "MOUSE%d", key - 255);
    else return "?";
    return buf;
}
