// The keyboard and mouse bindings of the game's twenty actions, and the translation of the held
// keys of a frame into the game's button bits, so that a keyboard player looks to the game exactly
// like a pad player. Key codes are the platform's (0..263: keycodes below 128 as they are, 128 +
// scancode, 248..255 the modifiers, 256.. the mouse buttons); -1 is no binding. The map is a plain
// value inside the settings record; nothing here is shared between threads.
#pragma once
#include <cstdint>

constexpr int TARN_ACTIONS = 20;
constexpr int TARN_KEY_CODES = 264;
constexpr int TARN_ACTION_ESCAPE = 15;

struct tarn_input_map {
    int16_t keys[TARN_ACTIONS][2];  // first and second binding of each action
};

void tarn_input_map_default(tarn_input_map *map);
void tarn_input_map_set(tarn_input_map *map, int action, int first, int second);
int tarn_input_map_key(const tarn_input_map *map, int action, int slot);
int tarn_input_map_has(const tarn_input_map *map, int action, int key);
int tarn_input_map_bound(const tarn_input_map *map, int key);
const char *tarn_action_name(int action);
int tarn_action_takes(int action, int key);
int tarn_input_map_holder(const tarn_input_map *map, int action, int key);
int tarn_input_map_put(tarn_input_map *map, int action, int slot, int key);
int tarn_input_map_assign(tarn_input_map *map, int key, int action);
void tarn_input_map_add_escape(tarn_input_map *map);
// `table` holds the pad bits of each of the 264 key codes (an older settings file's form).
void tarn_input_map_from_legacy(tarn_input_map *map, const int32_t *table);
// `held` is a 264-bit set (33 bytes, bit k of byte k / 8 for code k).
int tarn_input_map_action(const tarn_input_map *map, const uint8_t *held, int action);
uint32_t tarn_input_map_pad(const tarn_input_map *map, const uint8_t *held, int menu_mode);
const char *tarn_key_name(int key);
