// The developer console's record, its command interpreter, the debug keys and the automation
// hooks that the main loop reads. The interpreter only sets fields of the record; the main loop
// reads the requests once a frame. Commands whose game side is not wired to the console yet
// (levels, the profiler, effects, the sky's script) answer
// "%s: not available here". Main thread.
#pragma once
#include <cstddef>
#include <cstdint>

struct tarn_battle;
struct tarn_mods;
struct tarn_settings;

enum { TARN_CONSOLE_LINE_CHARS = 119, TARN_CONSOLE_LINES = 64, TARN_CONSOLE_HISTORY = 64 };

struct tarn_console {
    uint8_t hide_p1, hide_p2, hud_off, lights_off, shadows_off, fog_off;  // view switches
    // The battle request that the loop serves like a console "battle" command.
    uint8_t battle_on;
    int32_t battle_stage_id, battle_stage_index, battle_p1, battle_p2, battle_announcer;
    uint8_t battle_single;
    int32_t pause_request;  // -1 none, 0 resume, 1 pause
    int32_t step_request;   // frames, 0 none
    uint8_t mute_music, mute_effects;
    int32_t speed;  // 0 max, else 1..16
    uint8_t interactive, open;
    int32_t scroll;
    uint32_t text_changes;
    uint8_t change_disc;  // the option page or a console line asked for another disc
    uint8_t battle_tutorial;
    uint8_t restart_request;
    int32_t end_request;  // 0 none, 1 win, 2 lose, 3 fever
    uint8_t live, hold, stage_off;
    uint8_t in_battle;
    void *lua;  // the content's Lua state (a lua_State), or null
    // Filled by the application; null makes the command answer "not available here".
    uint8_t *autoplay;        // player 1's autoplay switch
    int32_t *autoplay_level;  // 1 low, 2 good, 3 best
    uint8_t *free_camera;
    uint8_t *error_line;      // the on-screen error line
    int32_t *tier_override;   // -1 off
    tarn_mods *slot_mods;     // the current slot's game modifiers, or null when no slot is loaded
    tarn_settings *settings;  // the live settings the system command changes, or null
    uint8_t mods_changed;     // a mod was installed: the content is reloaded
    uint8_t mute_crowd;
    // What the pacing hands over each turn: the battle record and the stage's score tier; and a
    // mod to install (a folder or a ".zip"; empty for none).
    tarn_battle *battle;
    int32_t stage_tier;
    char mod_path[1024];

    // The text side: text_changes is the serial that drawing caches on.
    char input[TARN_CONSOLE_LINE_CHARS + 1];
    int32_t input_len;
    char lines[TARN_CONSOLE_LINES][TARN_CONSOLE_LINE_CHARS + 1];
    int32_t line_count;
    char history[TARN_CONSOLE_HISTORY][TARN_CONSOLE_LINE_CHARS + 1];
    int32_t history_count, history_cursor;
    char history_path[512];
    uint32_t complete_serial;
    uint8_t complete_armed, complete_listed;
};

// Zeroes the record, no pause request and speed 1.
void tarn_console_init(tarn_console *console);
// Runs one console line; the reply (cleared first) gets the reply lines separated by newlines, cut
// to the buffer. 1 on success, 0 for a refused or failing command (which changes nothing).
int tarn_console_exec(tarn_console *console, const char *line, char *reply, size_t size);
// The 32 command names in their table order; the 10 game modifiers the cheat command names.
const char *const *tarn_console_commands(int *count);
const char *const *tarn_console_cheat_names(int *count);

struct tarn_debug {
    uint8_t paused;
    int32_t cooldown;
    uint8_t f9_before, r_before;
};

enum { TARN_DEBUG_KEY_F9 = 194, TARN_DEBUG_KEY_R = 114 };

void tarn_debug_init(tarn_debug *debug);
// One poll over a key set of key_count keys (keys beyond it are not read): F9 newly pressed
// toggles the freeze (the given *paused when there is one, else the record's; the new value goes
// to both) and answers 2; R newly pressed without a cooldown answers 1 (which wins over 2) and
// starts a cooldown of 25 polls; otherwise 0.
int tarn_debug_poll(tarn_debug *debug, const uint8_t *keys, int key_count, uint8_t *paused);

// Checks a mod (a folder, or a ".zip" first unpacked into "mod-check" of the state directory) with
// the mod checker against the engine scripts, each finding through report; *errors gets the number
// of errors (1 when the archive did not unpack). 1 when the check ran over a mod.
int tarn_console_mod_check(const char *path, void (*report)(void *user, int level, const char *text), void *user,
                           int *errors);

