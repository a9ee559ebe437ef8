// The engine's data files and the script-driven menus. A data file (menus, texts, layout, art
// lists, story order, help) is a bdat file found first in the mods in search order, then in the
// engine scripts, and parsed once into a 96-slot cache keyed by its full path. A parse handed out
// stays valid until tarn_menu_files_reset: a parse pushed out of a full cache is kept aside (and
// found again by its path) rather than freed, since callers may still hold it.
//
// Menu files ("data/menus/NAME.bdat") hold a "menu" section (title, back) and one "row" section per
// row, each with an action word or a Lua module to run, a target, a label and two conditions
// (visible, available). The menu source turns them into the front end's rows. Main thread only.
#pragma once
#include <cstddef>
#include <cstdint>

struct tarn_bdat;

enum {
    TARN_DATA_FILE_SLOTS = 96,
    TARN_MENU_ROWS = 16,
    TARN_MENU_FILE_LIST = 18,
};

// Action codes of menu rows.
enum {
    TARN_MENU_LADDER = 1, TARN_MENU_VERSUS = 2, TARN_MENU_PRACTICE = 3, TARN_MENU_DANCE_VIEW = 4,
    TARN_MENU_OPEN = 5, TARN_MENU_BACK = 6, TARN_MENU_SOUND = 7, TARN_MENU_GAME = 8, TARN_MENU_SAVES = 9,
    TARN_MENU_PC_SETTINGS = 10, TARN_MENU_SCRIPT = 11, TARN_MENU_PAGE = 12, TARN_MENU_CONTROLS = 13,
    TARN_MENU_MANUAL = 14,
};

struct tarn_menu_row {
    uint8_t action;     // the action code; 11 for a script row
    uint8_t art;        // the action's main-menu art index; 255 for none or a labelled row
    uint8_t available;  // 1 when the row can be chosen
    char label[28];     // the row's text key
    char target[24];    // the menu or page to open; for a script row, the menu file holding it
    int32_t section;    // for a script row, its section's index in the menu file; else -1
};

// The two menu flag bytes the front end passes: [0] a second pad is in use, [1] some dancer's story
// has been cleared.
enum { TARN_MENU_FLAG_TWO_PADS = 0, TARN_MENU_FLAG_ANY_CLEARED = 1 };

struct tarn_menu_file_entry {
    const tarn_bdat *file;
    const char *mod;  // the name of the mod that gave it; null for the engine's own
};

const tarn_bdat *tarn_data_file(const char *name);
const tarn_bdat *tarn_asset_file(const char *name);
const tarn_bdat *tarn_menu_file(const char *name);
// The menu file, the engine's extension and each mod's extension (last mod in search order first);
// 0 when the menu file itself is missing.
int tarn_menu_files(const char *name, tarn_menu_file_entry *list);
void tarn_menu_files_reset(void);

// A condition key of a section: 1 or 0; a malformed condition logs, clears *ok and answers 0.
int tarn_menu_condition(const tarn_bdat *file, int section, const char *key, const uint8_t *flags, int all_unlocked,
                        uint8_t *ok);
// The menu source: the rows of a menu (0 when it has an error, -1 when it does not exist or the
// name or the flags are null). The title buffer holds 28 characters.
int tarn_script_menu_rows(void *user, const char *name, const uint8_t *flags, tarn_menu_row *rows, int capacity,
                          char *title);
// Runs a script row's module: an action code, 5 with a menu name (24 characters) in menu_out, or -1.
int tarn_script_menu_run(const tarn_menu_row *row, const uint8_t *flags, char *menu_out);
int tarn_script_menu_action(const char *word);
// Hands tarn_script_menu_rows to the front end as its menu source (called after every swap of the
// runtime state).
void tarn_script_menu_install(void);

void tarn_menu_set_bluetooth(int tells, int now);
int tarn_menu_bluetooth_state(void);

// A number written in decimal, as 0x hexadecimal or with a leading 0 as octal, with an optional
// minus, filling the whole text; 1 with the value.
int tarn_data_number(const char *text, int64_t *value);
