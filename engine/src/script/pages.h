// What the screens read from the engine's data files: the rows of an option page (its own file
// and the extensions the mods bring, each mod's behind a tab of its name when the page has tabs),
// the text of a text id, the disc-art entries naming an archive and its entry numbers, the weights
// of the single-player story order and the help lines of the menus. Everything but the text cache
// is read afresh from the cached parses on each call; the text cache lives for the whole run.
// Main thread only.
#pragma once
#include <cstddef>
#include <cstdint>

struct tarn_archive;
struct tarn_assets;

enum { TARN_PAGE_ROWS = 64, TARN_TEXT_SLOTS = 1024, TARN_ART_NUMBERS = 64 };

enum { TARN_PAGE_HEADING = 0, TARN_PAGE_OPTION = 1, TARN_PAGE_ACTION = 2, TARN_PAGE_LEGEND = 3, TARN_PAGE_TAB = 4 };

struct tarn_page_row {
    uint8_t kind;       // TARN_PAGE_HEADING .. TARN_PAGE_TAB
    uint8_t listed;     // an entry of a "rows" list
    uint8_t no_reset;   // reset = false
    uint8_t has_reset;  // reset = a number
    int32_t reset_value;
    int16_t option_index;  // -1 here; the option page fills it in
    char lock_text[96];    // a page script's lock sentence (the option page fills it in)
    const char *lock_reason;  // why the row is locked, null when it is not (the option page's)
    uint8_t available;
    uint8_t marked;  // the row's choice is the one in use (a list of choices such as the shader effects)
    uint8_t radio;   // the row is one choice of a set: confirming picks it
    char label[40];
    char option[64];
    char script[48];
    char choices[8][16];
    int32_t choice_count;
    uint8_t has_range;
    int32_t range_low, range_high, range_step;
    char unit[8];
    uint8_t confirm;  // the row has both an option and an action
    char badge[16];
    char text[40];
    int16_t badge_art[4];
    uint32_t colour;  // 0xRRGGBB
    int32_t gap;
    char play[16], stop[16];
    char action[16];
    char help[24];  // the help line's key, empty for none
    char confirm_texts[3][40];
};

// rows holds TARN_PAGE_ROWS; all_unlocked points to one byte (null: false).
int tarn_script_page_rows(const char *name, const uint8_t *all_unlocked, tarn_page_row *rows, char *title,
                          size_t title_size);
const char *tarn_text(const char *id);

int tarn_art_entries(const char *name, char *archive, size_t archive_size, int32_t *numbers, int capacity);
int tarn_art_entry(const char *name, int index, char *archive, size_t archive_size, int32_t *number);
tarn_archive *tarn_art_archive(tarn_assets *assets, const char *name, int index, int32_t *number);
int tarn_art_ints(const char *name, int32_t *values, int capacity);

// weights holds 64 entries by roster id.
int tarn_script_story_order(double *weights, double *spread, double *custom_weight);
int tarn_script_help(const char *name, const char *context, char *text, size_t size);
