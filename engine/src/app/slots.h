// The save-slot store. It owns the live settings record and six slots; "settings.txt" of the slots'
// directory is read into the settings at start and written back, atomically, at the end. This
// first form keeps no per-slot progress: a slot is its index and its changed flag, and saving
// writes the settings and the current slot's index. Main thread only.
#pragma once
#include <cstddef>
#include <cstdint>

struct tarn_settings;

enum { TARN_SLOTS = 6 };

struct tarn_slot {
    int32_t index;
    uint8_t changed;  // written at the next save
};

struct tarn_slots {
    tarn_settings *settings;  // the live settings record, owned by the store
    tarn_slot slots[TARN_SLOTS];
    int32_t current;  // -1 none
    char dir[512];
    uint64_t content_key;  // 0: the plain content's slots
    int32_t run_projection;  // -1, else the saved projection while this run uses another
};

// The store with six empty slots and its settings record; null (nothing made) when either fails.
tarn_slots *tarn_slots_create(void);
void tarn_slots_destroy(tarn_slots *slots);
// Keeps the directory and reads "<dir>/settings.txt" into the settings (a missing file keeps the
// defaults); 1 when both arguments are given.
int tarn_slots_load(tarn_slots *slots, const char *dir);
// Writes the settings to "<dir>/settings.txt" (making the directory), atomically, and the current
// slot's index as "last" in the slot directory under dir; 1 when both were written.
int tarn_slots_save(tarn_slots *slots, const char *dir);
// The slot directory under dir: dir itself for the plain content, "<dir>/content/%016llx" under
// the play key of modded content, so that progress made under other rules never mixes.
void tarn_slots_dir(const tarn_slots *slots, const char *dir, char *out, size_t size);
tarn_slot *tarn_slots_current(tarn_slots *slots);
// Selects slot 0..5 (other values are ignored).
void tarn_slots_select(tarn_slots *slots, int index);
// This run draws with the projection; the saved file keeps the value the settings had.
void tarn_slots_run_projection(tarn_slots *slots, int projection);
tarn_settings *tarn_slots_settings(tarn_slots *slots);
