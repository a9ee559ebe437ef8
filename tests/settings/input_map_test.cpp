/*
 * Tests the map from keys and mouse buttons to the 20 actions, each with two slots, where -1 means
 * an empty slot. Actions form a game group and a menu group: a key can serve one action in each,
 * but binding it takes it away from another action of the same group. The tests start from the
 * defaults or a cleared map, change bindings through the set, put, assign, escape or legacy calls,
 * and compare both slots. The pad test then turns held keys into button bits, with different
 * results in play and in menus.
 */
#include "settings/input_map.h"
#include "support/input_maps.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

tarn_input_map defaults() {
    tarn_input_map m;
    tarn_input_map_default(&m);
    return m;
}

std::pair<int, int> keys(const tarn_input_map &m, int action) {
    return {tarn_input_map_key(&m, action, 0), tarn_input_map_key(&m, action, 1)};
}

// A bitmap of held keys, one bit per code: key 99 is bit 3 of byte 12. The 33 bytes cover codes 0
// to 263, and nothing here checks the range, so a larger code would write past the array.
struct held_set {
    uint8_t bits[33] = {};
    explicit held_set(std::initializer_list<int> keys) {
        for (int k : keys) bits[k >> 3] |= (uint8_t)(1u << (k & 7));
    }
};

}  // namespace

TEST(InputMap, DefaultsNamesAndGroups) {
    tarn_input_map m = defaults();
    EXPECT_EQ(keys(m, 0), std::make_pair(13, 99));
    EXPECT_EQ(keys(m, 7), std::make_pair(32, 259));
    EXPECT_EQ(keys(m, 10), std::make_pair(120, 257));
    EXPECT_EQ(keys(m, 15), std::make_pair(27, -1));
    EXPECT_EQ(keys(m, 19), std::make_pair(207, -1));
    EXPECT_STREQ(tarn_action_name(14), "HELP / COSTUME");
    EXPECT_STREQ(tarn_action_name(16), "UP");
    EXPECT_STREQ(tarn_action_name(20), "?");
    std::string menu;
    // The menu group: the actions that refuse the mouse buttons (ESCAPE refuses every key).
    for (int a = 0; a < 20; a++)
        if (a != 15 && !tarn_action_takes(a, 256)) menu += std::to_string(a) + " ";
    // Built by asking each action about the left mouse button, so the list follows the rule itself
    // and not a table of groups.
    EXPECT_EQ(menu, "0 1 11 12 14 16 17 18 19 ");
    // Action, slot or map out of range reads as an empty slot.
    EXPECT_EQ(tarn_input_map_key(&m, 20, 0), -1);
    EXPECT_EQ(tarn_input_map_key(&m, 0, 2), -1);
    EXPECT_EQ(tarn_input_map_key(nullptr, 0, 0), -1);
    EXPECT_EQ(tarn_input_map_bound(&m, 259), 1);
    EXPECT_EQ(tarn_input_map_bound(&m, 200), 0);
    EXPECT_EQ(tarn_input_map_bound(&m, -1), 0);
    // The same key given twice is stored once.
    tarn_input_map_set(&m, 3, 50, 50);
    EXPECT_EQ(keys(m, 3), std::make_pair(50, -1));
    // 264 is one past the last key code and becomes an empty slot. `set` leaves the gap in front,
    // whereas `put` moves a remaining key into the first slot.
    tarn_input_map_set(&m, 3, 264, 51);
    EXPECT_EQ(keys(m, 3), std::make_pair(-1, 51));
    input_map_clear(&m);
    EXPECT_EQ(keys(m, 0), std::make_pair(-1, -1));
}

TEST(InputMap, PutMovesKeysWithinAGroupOnly) {
    // When an action loses its first key, the second moves up: MOVE 2 goes from {120, 257} to
    // {257, -1}. Putting 259 in the first slot of action 7 replaces 32 and empties the second
    // slot, since the key was already there. A refused put must leave the bindings as they were.
    struct {
        const char *what;
        int action, slot, key, ok;
        std::vector<std::pair<int, std::pair<int, int>>> after;  // action -> bindings
    } cases[] = {
        {"c on CONFIRM's second slot leaves MOVE 1", 0, 1, 99, 1, {{0, {13, 99}}, {8, {99, 256}}}},
        {"x on MOVE 1 takes it from MOVE 2", 8, 0, 120, 1, {{8, {120, 256}}, {10, {257, -1}}}},
        {"a key moves to the asked slot", 7, 0, 259, 1, {{7, {259, -1}}}},
        {"none clears the slot", 7, 1, -1, 1, {{7, {32, -1}}}},
        {"ESCAPE refused", 7, 0, 27, 0, {{7, {32, 259}}, {15, {27, -1}}}},
        {"DELETE refused", 7, 0, 127, 0, {{7, {32, 259}}}},
        {"past the key codes", 7, 0, 264, 0, {{7, {32, 259}}}},
        {"mouse left on a menu action", 0, 0, 256, 0, {{0, {13, 99}}}},
        {"mouse right on a menu action", 1, 1, 257, 0, {{1, {8, -1}}}},
        {"mouse middle on a menu action", 1, 1, 258, 1, {{1, {8, 258}}}},
        {"the fixed action", 15, 0, 97, 0, {{15, {27, -1}}}},
        {"slot 2", 7, 2, 97, 0, {{7, {32, 259}}}},
        {"UP on the game's DOWN keeps the menu's UP", 4, 0, 210, 1, {{4, {210, -1}}, {3, {-1, -1}}, {16, {210, -1}}}},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from fresh defaults, so the order of the cases doesn't matter.
        tarn_input_map m = defaults();
        EXPECT_EQ(tarn_input_map_put(&m, c.action, c.slot, c.key), c.ok);
        for (auto &a : c.after) EXPECT_EQ(keys(m, a.first), a.second) << "action " << a.first;
    }
    EXPECT_EQ(tarn_input_map_put(nullptr, 0, 0, 97), 0);
}

TEST(InputMap, AssignAndHolder) {
    tarn_input_map m = defaults();
    EXPECT_EQ(tarn_input_map_holder(&m, 9, 99), 8);   // MOVE 1 holds c in the game group
    EXPECT_EQ(tarn_input_map_holder(&m, 1, 99), 0);   // CONFIRM in the menu group
    EXPECT_EQ(tarn_input_map_holder(&m, 0, 99), -1);  // the asker itself does not count
    EXPECT_EQ(tarn_input_map_holder(&m, 2, 27), -1);  // ESCAPE never counts
    EXPECT_EQ(tarn_input_map_holder(&m, 2, -1), -1);

    // A new key goes first and pushes the old first to second.
    EXPECT_EQ(tarn_input_map_assign(&m, 97, 2), 1);
    EXPECT_EQ(keys(m, 2), std::make_pair(97, 112));
    // A key the action holds becomes its only binding.
    EXPECT_EQ(tarn_input_map_assign(&m, 112, 2), 1);
    EXPECT_EQ(keys(m, 2), std::make_pair(112, -1));
    // Taken from the group's other holder.
    EXPECT_EQ(tarn_input_map_assign(&m, 122, 7), 1);
    // Action 7 had 32 and 259: the new key pushes 32 to the second slot and 259 drops out. Action
    // 9 loses 122, and its other key moves up.
    EXPECT_EQ(keys(m, 7), std::make_pair(122, 32));
    EXPECT_EQ(keys(m, 9), std::make_pair(260, -1));
    EXPECT_EQ(tarn_input_map_assign(&m, 27, 7), 0);
    EXPECT_EQ(tarn_input_map_assign(&m, 256, 0), 0);

    for (int k : {27, 127, 264, -1}) EXPECT_EQ(tarn_action_takes(2, k), 0) << k;
    EXPECT_EQ(tarn_action_takes(15, 97), 0);
    EXPECT_EQ(tarn_action_takes(0, 256), 0);
    EXPECT_EQ(tarn_action_takes(8, 256), 1);
    // 263 is the last valid code, and the menu group refuses the left and right mouse buttons but
    // not this one.
    EXPECT_EQ(tarn_action_takes(0, 263), 1);
}

TEST(InputMap, EscapeRulesAfterBindLines) {
    tarn_input_map m;
    input_map_clear(&m);
    // `set` accepts ESCAPE on an ordinary action. The call to `tarn_input_map_add_escape` takes it
    // away again, so it has to come after the bindings are set.
    tarn_input_map_set(&m, 2, 27, 112);
    tarn_input_map_set(&m, 3, 97, -1);
    tarn_input_map_set(&m, 5, 98, 99);
    tarn_input_map_set(&m, 7, 100, 27);
    tarn_input_map_add_escape(&m);
    EXPECT_EQ(keys(m, 2), std::make_pair(112, -1));
    EXPECT_EQ(keys(m, 7), std::make_pair(100, -1));
    EXPECT_EQ(keys(m, 15), std::make_pair(27, -1));
    EXPECT_EQ(keys(m, 1), std::make_pair(8, -1));  // BACK had nothing and 8 was free
    // The menu directions had nothing: they copy the game's.
    EXPECT_EQ(keys(m, 16), std::make_pair(97, -1));
    // Menu directions 16 to 19 copy game directions 3 to 6 one for one, so an unbound game
    // direction gives an unbound menu one.
    EXPECT_EQ(keys(m, 17), std::make_pair(-1, -1));
    EXPECT_EQ(keys(m, 18), std::make_pair(98, 99));

    // BACK and PAUSE stay empty when their keys are held elsewhere; one menu direction keeps the
    // others empty.
    input_map_clear(&m);
    // CONFIRM holds 8, which BACK would otherwise get, and action 9 holds 112, the usual key of
    // action 2. The single binding on 19 is enough to stop the copying for 16, although 3 has a
    // key.
    tarn_input_map_set(&m, 0, 8, -1);
    tarn_input_map_set(&m, 9, 112, -1);
    tarn_input_map_set(&m, 3, 97, -1);
    tarn_input_map_set(&m, 19, 98, -1);
    tarn_input_map_add_escape(&m);
    EXPECT_EQ(keys(m, 1), std::make_pair(-1, -1));
    EXPECT_EQ(keys(m, 2), std::make_pair(-1, -1));
    EXPECT_EQ(keys(m, 16), std::make_pair(-1, -1));
}

TEST(InputMap, LegacyTableSkipsOldDefaults) {
    // One entry per key code, 0 to 263, with -1 for no entry.
    std::vector<int32_t> table(264, -1);
    table[8] = 4096;    // an old default: skipped
    table[99] = 256;    // an old default: c stays on MOVE 1 and CONFIRM
    table[97] = 2;      // a on MOVE 1
    table[98] = 0x8000; // b on LEVEL SKIP
    table[100] = 8;     // d on CONFIRM
    table[101] = 3;     // not a single bit: skipped
    table[27] = 1;      // ESCAPE cannot be bound
    tarn_input_map m;
    tarn_input_map_from_legacy(&m, table.data());
    // Entries that are taken go in front of the defaults: 97 comes first, 99 moves to second and
    // the mouse button drops out.
    EXPECT_EQ(keys(m, 8), std::make_pair(97, 99));
    EXPECT_EQ(keys(m, 13), std::make_pair(98, 49));
    EXPECT_EQ(keys(m, 0), std::make_pair(100, 13));
    EXPECT_EQ(keys(m, 12), std::make_pair(101, -1));
    EXPECT_EQ(keys(m, 14), std::make_pair(9, -1));
    EXPECT_EQ(keys(m, 7), std::make_pair(32, 259));
    EXPECT_EQ(keys(m, 10), std::make_pair(120, 257));
}

TEST(InputMap, PadBitsInPlayAndMenus) {
    tarn_input_map m = defaults();
    // The result is the OR of the bits of the held actions that pass in the given mode. Level skip
    // raises two bits, 0x8000 and 0x1000, from one key. In menus, c belongs to CONFIRM, so the
    // MOVE 1 bit 0x2 must not appear beside it.
    struct {
        const char *what;
        std::vector<int> held;
        int menu;
        uint32_t bits;
    } cases[] = {
        {"space dodges in play", {32}, 0, 0x1},
        {"space dodges in the menus too", {32}, 1, 0x1},
        {"mouse 4 dodges in play only", {259}, 1, 0},
        {"c in play is MOVE 1", {99}, 0, 0x2},
        {"c in the menus confirms only", {99}, 1, 0x100},
        {"enter does nothing in play", {13}, 0, 0},
        {"level skip", {49}, 0, 0x9000},
        {"arrows in the menus", {210, 207}, 1, 0x90},
        {"arrows in play", {209}, 0, 0x20},
        {"escape raises nothing", {27}, 0, 0},
        {"pause in the menus", {112}, 1, 0x8},
        {"move 2 does not pass in the menus", {120}, 1, 0},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        held_set h{};
        // `held_set` takes only a braced list, so the keys of a vector are set here by the same
        // bit rule.
        for (int k : c.held) h.bits[k >> 3] |= (uint8_t)(1u << (k & 7));
        EXPECT_EQ(tarn_input_map_pad(&m, h.bits, c.menu), c.bits);
    }
    // SPACE also bound to a menu action no longer dodges in the menus.
    ASSERT_EQ(tarn_input_map_put(&m, 14, 1, 32), 1);
    held_set space{32};
    EXPECT_EQ(tarn_input_map_pad(&m, space.bits, 1), 0x1000u);
    // Asking for a single action looks only at its keys and ignores the menu rule, so the dodge
    // still counts as held.
    EXPECT_EQ(tarn_input_map_action(&m, space.bits, 7), 1);
    EXPECT_EQ(tarn_input_map_action(&m, space.bits, 8), 0);
    EXPECT_EQ(tarn_input_map_pad(nullptr, space.bits, 0), 0u);
}

TEST(InputMap, KeyNames) {
    // Letters have lower-case codes but upper-case names. F1 to F12 run from 186 to 197, while the
    // keypad runs from 1 to 9 and has 0 last. Codes without a name, including 127 and those out of
    // range, give "?" and not null.
    struct {
        int key;
        const char *name;
    } cases[] = {
        {97, "A"}, {49, "1"}, {126, "~"}, {8, "BACKSPACE"}, {32, "SPACE"}, {186, "F1"}, {197, "F12"},
        {217, "KP1"}, {225, "KP9"}, {226, "KP0"}, {248, "LCTRL"}, {255, "RGUI"}, {256, "MOUSE L"},
        {258, "MOUSE M"}, {259, "MOUSE4"}, {260, "MOUSE5"}, {263, "MOUSE8"}, {300, "?"}, {-1, "?"}, {127, "?"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_STREQ(tarn_key_name(c.key), c.name);
    }
}
