// Page values: one interface to every named value an option page can show. A name is an option of
// the option table, one of the sound-test rows ("test_song", "test_sfx"), a shader parameter
// ("shader_p" or "shader_q" and a parameter number: the scene or the screen effect), a mod setting
// (a name with a dot) or a game modifier. The module also holds the records options act on when no
// page is open: the live settings, the three-button binding and the input map. Main thread only.
#pragma once
#include <cstdint>

struct tarn_settings;
struct tarn_rebind;
struct tarn_input_map;
struct tarn_mods;
struct tarn_option_sprite;

void tarn_page_values_set_settings(tarn_settings *settings);
tarn_settings *tarn_page_values_settings(void);
void tarn_page_values_set_rebind(tarn_rebind *rebind);
tarn_rebind *tarn_page_values_rebind(void);
void tarn_page_values_set_input(tarn_input_map *map);
// The input map set, else the settings record's own, else null.
tarn_input_map *tarn_page_values_input(void);
// Copies the map into the input map set, else into the settings record; without either, nothing.
void tarn_page_values_put_input(const tarn_input_map *map);

int tarn_page_value_count(const char *name);
int tarn_page_value_get(const tarn_mods *mods, const char *name, int fallback);
void tarn_page_value_set(tarn_mods *mods, const char *name, int value);
// The sound-test rows' texts ("?" for a value out of range); null for any other name.
const char *tarn_page_value_text(const char *name, int value);
// The test song's picture pieces (out holds two) and their number; 0 for anything else.
int tarn_page_value_art(const char *name, int value, tarn_option_sprite *out);
