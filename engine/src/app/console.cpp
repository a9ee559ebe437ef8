// The console record and the debug keys. The keys are edge-triggered against the previous poll;
// R's cooldown counts polls, so holding R resets once, not every frame.
#include "app/console.h"

#include "script/mod_check.h"
#include "script/mods.h"
#include "util/core.h"
#include "util/dirs.h"

#include <cstdio>
#include <cstring>

// Clears the console and debug records, turns polled key bitmaps into action codes, and runs the
// mod check on a folder or a zip. Both records must be initialised before use, since -1 in
// pause_request means that nothing is asked. The poll keeps its state in tarn_debug between calls.
void tarn_console_init(tarn_console *console) {
    if (!console) return;
    memset(console, 0, sizeof *console);
    console->pause_request = -1;
    console->speed = 1;
}

void tarn_debug_init(tarn_debug *debug) {
    if (debug) memset(debug, 0, sizeof *debug);
}

static bool key_down(const uint8_t *keys, int count, int key) {
    // The bitmap holds eight keys to a byte and count is in keys, not bytes: key 10 is bit 2 of
    // byte 1.
    return keys && key < count && (keys[key >> 3] >> (key & 7) & 1);
}

int tarn_debug_poll(tarn_debug *debug, const uint8_t *keys, int key_count, uint8_t *paused) {
    if (!debug) return 0;
    bool f9 = key_down(keys, key_count, TARN_DEBUG_KEY_F9);
    bool r = key_down(keys, key_count, TARN_DEBUG_KEY_R);
    bool f9_new = f9 && !debug->f9_before;
    bool r_new = r && !debug->r_before;
    // Both states are stored before either return. When F9 and R go down in the same poll, F9 wins
    // and R must be released before it counts again.
    debug->f9_before = f9;
    debug->r_before = r;
    // Counted down before the test: 25 set on one poll refuses new presses for the next 24.
    if (debug->cooldown > 0) debug->cooldown--;
    if (f9_new) {
        debug->paused = !debug->paused;
        if (paused) *paused = debug->paused;
        return 2;
    }
    if (r_new && debug->cooldown == 0) {
        debug->cooldown = 25;
        return 1;
    }
    return 0;
}

int tarn_console_mod_check(const char *path, void (*report)(void *user, int level, const char *text), void *user,
                           int *errors) {
    if (errors) *errors = 0;
    char folder[1100];
    snprintf(folder, sizeof folder, "%.1000s", path ? path : "");
    // Trailing slashes go first, so "pack.zip/" still ends in ".zip" and is unpacked; a lone "/"
    // stays.
    size_t n = strlen(folder);
    while (n > 1 && folder[n - 1] == '/') folder[--n] = 0;
    if (n >= 4 && strcmp(folder + n - 4, ".zip") == 0) {
        char unpacked[1100], why[600];
        snprintf(unpacked, sizeof unpacked, "%.1000smod-check", tarn_state_dir());
        if (!tarn_modfiles_unpack(folder, unpacked, why, sizeof why)) {
            if (report) report(user, TARN_FINDING_ERROR, why);
            if (errors) *errors = 1;
            return 0;
        }
        memcpy(folder, unpacked, sizeof folder);
    }
    tarn_mod_check_summary summary{};
    int ran = tarn_mod_check(folder, tarn_content_engine_scripts(), &summary, report, user);
    if (errors) *errors = static_cast<int>(summary.errors);
    return ran;
}

int tarn_auto_start(const char *path) {
    tarn_log_at(TARN_LOG_ERROR, "auto: cannot run %s: automation scripts are not built yet\n", path ? path : "");
    return 0;
}

int tarn_auto_active(void) { return 0; }

int tarn_auto_failures(void) { return 0; }
