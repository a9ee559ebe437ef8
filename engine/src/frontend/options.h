// The option table: every setting a player can change on an option page, in the console's
// "system" command or in the UI dump is one of 79 fixed options (ids 0..78). Each option knows how
// many choices it has, how a menu position maps to the value stored in the settings record, which
// labels its choices show, and which hooks stand in where a plain getter and setter are not
// enough. Callers never touch a setting directly: they go through these operations with a context
// that names the records involved. Which options a device hides, which ones another setting
// locks, and which ones the graphics preset owns is decided here too. Main thread only; the table
// is constant and the only state is the name cache of tarn_option_find.
#pragma once
#include <cstddef>
#include <cstdint>

struct tarn_settings;
struct tarn_rebind;
struct tarn_input_map;

constexpr int TARN_OPTIONS = 79;
constexpr int TARN_OPTION_FIRST_ACTION = 39;  // ids 39..58 are the twenty input actions
constexpr int TARN_OPTION_FIRST_FACE = 59;    // ids 59..61 are the pad faces of the three-button binding

// Built by the caller for one operation, never stored.
struct tarn_option_ctx {
    tarn_settings *settings;           // read and written (a page's staged copy or the live record)
    const tarn_settings *live;         // display facts (external displays, output mode); null: settings
    const tarn_settings *preset_base;  // where a newly chosen preset takes its display values; null: settings
    tarn_rebind *rebind;               // the binding the pad-face options edit; null: those read -1
    const tarn_input_map *input;       // the keys the input-action options show; null: the page values' map
};

// The label key's text for "settings." keys; the empty text for "page." keys and bad ids.
const char *tarn_option_label(int id);
// The label key after its first dot; null for a bad id.
const char *tarn_option_name(int id);
int tarn_option_find(const char *name);
// 1 for the options whose changes an option page stages and asks the player to keep.
int tarn_option_stages(int id);
// The input action index of ids 39..58, else -1.
int tarn_option_action(int id);
int tarn_option_is_number(int id);

int tarn_option_count(const tarn_option_ctx *ctx, int id);
// The current menu position, or -1.
int tarn_option_get(const tarn_option_ctx *ctx, int id);
int tarn_option_allows(const tarn_option_ctx *ctx, int id, int position);
// Writes the choice (a number option takes the value itself); answers whether it was allowed.
int tarn_option_set(const tarn_option_ctx *ctx, int id, int position);
// The text of a choice (position -1: the current one) into buffer, cut at size; its length.
int tarn_option_text(const tarn_option_ctx *ctx, int id, int position, char *buffer, size_t size);
// Moves to the next (direction >= 0) or previous allowed choice, wrapping; 1 when the text changed.
int tarn_option_step(const tarn_option_ctx *ctx, int id, int direction);
// An icon-prefixed text (byte 1, 'A' + glyph, words) rewritten as the button's short name, a blank
// and the words; any other text is left alone.
void tarn_option_plain(char *text, size_t size);

// 1 when the device cannot use the option, so that no page offers it.
int tarn_option_hidden(const tarn_settings *settings, int id);
// The reason key of a lock ("borderless", "graphics_type", ...), or null.
const char *tarn_option_lock(const tarn_option_ctx *ctx, int id);
// 1 when the option belongs to the group the graphics preset rewrites.
int tarn_option_in_preset(const tarn_settings *settings, int id);
