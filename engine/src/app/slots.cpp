// The save-slot store: the live settings and six slots, saved through the settings file's atomic
// writer so that a crash or a kill mid-save leaves the previous "settings.txt" whole.
#include "app/slots.h"

#include "app/settings.h"
#include "app/settings_file.h"
#include "util/core.h"
#include "util/dirs.h"

#include <cstdio>
#include <cstring>

// Fields not set here rest on the zeroed allocation, so the store begins with content_key 0 and no
// changed slot. A failed settings record frees the store again, so null leaves nothing to clean
// up.
tarn_slots *tarn_slots_create(void) {
    tarn_slots *s = static_cast<tarn_slots *>(tarn_calloc(1, sizeof(tarn_slots)));
    if (!s) return nullptr;
    s->settings = tarn_settings_create();
    if (!s->settings) {
        tarn_free(s);
        return nullptr;
    }
    for (int i = 0; i < TARN_SLOTS; i++) s->slots[i].index = i;
    // Slot 0 and projection 0 count as real values, so "none" has to be written as -1 over the
    // zeroed memory.
    s->current = -1;
    s->run_projection = -1;
    return s;
}

void tarn_slots_destroy(tarn_slots *slots) {
    if (!slots) return;
    tarn_settings_destroy(slots->settings);
    tarn_free(slots);
}

// The precision cuts dir at 512 characters; with "/settings.txt" and the terminator that is at
// most 526 bytes, within the callers' 600.
static void settings_file(const char *dir, char *out, size_t size) {
    snprintf(out, size, "%.*s/settings.txt", 512, dir);
}

int tarn_slots_load(tarn_slots *slots, const char *dir) {
    if (!slots || !dir) return 0;
    snprintf(slots->dir, sizeof slots->dir, "%s", dir);
    char path[600];
    settings_file(dir, path, sizeof path);
    // The result is not looked at, which is why a missing file still answers 1.
    tarn_settings_load(slots->settings, path);
    return 1;
}

int tarn_slots_save(tarn_slots *slots, const char *dir) {
    if (!slots || !dir) return 0;
    if (!tarn_make_dirs(dir)) return 0;
    char path[600];
    settings_file(dir, path, sizeof path);
    // While a run projection is in force, the settings hold the run's value, so the remembered one
    // is handed to the writer instead.
    int ok = slots->run_projection >= 0
                 ? tarn_settings_save_with_projection(slots->settings, path, slots->run_projection,
                                                      tarn_settings_preset(slots->settings))
                 : tarn_settings_save(slots->settings, path);
    if (ok && slots->current >= 0) {
        char slot_dir[700], last[720], tmp[760] = "", line[16];
        tarn_slots_dir(slots, dir, slot_dir, sizeof slot_dir);
        snprintf(last, sizeof last, "%s/last", slot_dir);
        int n = snprintf(line, sizeof line, "%d\n", slots->current);
        FILE *f = tarn_make_dirs(slot_dir) ? tarn_atomic_open(last, tmp, sizeof tmp, "wb") : nullptr;
        ok = f && fwrite(line, 1, (size_t)n, f) == (size_t)n;
        // The close stands before "&& ok" so that it runs even after a failed write, and the
        // earlier failure still reaches the result.
        ok = tarn_atomic_close(f, tmp, last, ok) && ok;
    }
    // A failed save keeps the changed flags for the next attempt.
    if (ok)
        for (tarn_slot &s : slots->slots) s.changed = 0;
    return ok;
}

void tarn_slots_dir(const tarn_slots *slots, const char *dir, char *out, size_t size) {
    if (!out || size == 0) return;
    if (!dir) dir = "";
    if (slots && slots->content_key)
        snprintf(out, size, "%.*s/content/%016llx", 512, dir, (unsigned long long)slots->content_key);
    else
        snprintf(out, size, "%.*s", 512, dir);
}

tarn_slot *tarn_slots_current(tarn_slots *slots) {
    return slots && slots->current >= 0 ? &slots->slots[slots->current] : nullptr;
}

void tarn_slots_select(tarn_slots *slots, int index) {
    if (slots && index >= 0 && index < TARN_SLOTS) slots->current = index;
}

void tarn_slots_run_projection(tarn_slots *slots, int projection) {
    if (!slots) return;
    // Just the first call remembers the settings' value: with 1 saved, runs of 2 and then 3 still
    // leave 1 for the file.
    if (slots->run_projection < 0) slots->run_projection = tarn_settings_projection(slots->settings);
    tarn_settings_set_projection(slots->settings, projection);
}

tarn_settings *tarn_slots_settings(tarn_slots *slots) { return slots ? slots->settings : nullptr; }
