// The mods' own settings and the option pages' page scripts. Each mod may declare settings in its
// "data/settings.bdat"; they load on the first lookup after a reset, take their saved values from
// "mod_settings.txt" in the configuration directory, and are saved there (atomically, only when a
// value changed) with the lines of mods that are not installed now kept as they were. A page
// script is a Lua module whose functions decide whether an option row is listed, why it is locked,
// what text it shows and what its change does; a module that fails once is not called again until
// the next reset. Scripts read the settings through tarn.settings.get. Main thread only.
#pragma once
#include <cstddef>
#include <cstdint>

struct lua_State;

enum { TARN_MOD_SETTINGS = 64, TARN_MOD_SETTING_LIMIT = 999999 };

struct tarn_mod_setting {
    char key[64];  // "mod.setting", lower case, spaces as "_"
    char label[40];
    char choices[8][16];
    int32_t choice_count;
    int32_t low, high, step;
    int32_t default_value;
    int32_t value;
};

const tarn_mod_setting *tarn_modsetting(const char *key);
int tarn_modsetting_set(const char *key, int value);
// Writes "mod_settings.txt" when a value changed since the last save; 1 when the file is as the
// table (written now, or nothing to write), 0 when the write failed (the change stays unsaved).
int tarn_modsettings_save(void);
uint32_t tarn_modsettings_fold(uint32_t hash);
void tarn_modsettings_reset(void);
int tarn_modsettings_dirty(void);

void tarn_settings_api_install(lua_State *L);
// The engine settings scripts may read besides the mods' own (language, difficulty, music_volume
// and the others of the list in mod_settings.cpp) are answered by the reader the option pages
// install while their settings exist: 1 with the value as the pages show it, 0 when it has none.
// Without a reader tarn.settings.get answers nil for them.
typedef int (*tarn_settings_reader)(const char *name, int *value);
void tarn_settings_api_set_reader(tarn_settings_reader reader);

int tarn_page_script_listed(const char *module, int value);
int tarn_page_script_locked(const char *module, int value, char *text, size_t size);
int tarn_page_script_text(const char *module, int value, char *text, size_t size);
void tarn_page_script_changed(const char *module, int value);
