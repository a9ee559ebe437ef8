// The save-slot store: six slots of progress, the live settings record of the slots' directory,
// which slot is current, and the slots' files. Per slot "slot%d.bin" (the progress record), its
// ".keys" (key bindings), ".roster" (dancers 14..63), ".autosave" copy with its own ".keys", and
// "last" naming the current slot; modded content keeps its slots in "content/%016llx" under the
// base directory, named by its play key.
//
// The invariant is that a kill at any moment never loses or corrupts a slot: every file is written
// whole to a temporary of its own beside it, synced and renamed, and the slot file and its
// autosave copy are never replaced in the same step, so one of them always holds the old or the
// new progress. A progress file and its ".keys" are one unit: the key file ends with a mark naming
// the progress bytes it was written with, and a pair whose mark names other bytes (a kill between
// the two renames) is read from the other copy. A slot file that cannot be read is kept as
// "slot%d.bin.damaged" before anything is written over it.
//
// One copy of the program at a time writes a base directory: loading takes an advisory lock on it,
// and a store that could not get the lock reads the slots but writes nothing. Progress another
// writer put into a slot file since this store read it is never replaced: that slot becomes a
// conflict for the player, with this store's progress kept as its autosave copy. Main thread only.
#pragma once
#include <cstddef>
#include <cstdint>

#include "settings/input_map.h"
#include "game/mods.h"
#include "game/rebind.h"
#include "game/records.h"

struct tarn_settings;
struct tarn_save;

enum { TARN_SLOTS = 6, TARN_SLOT_NAME = 10, TARN_SLOT_DANCERS = 64, TARN_SLOT_ROSTER_KEEP = 4096 };

struct tarn_slot_dancer {
    int32_t played, won, best_score, best_combo, total_score;
};

struct tarn_slot {
    int32_t songs_played, songs_cleared;  // rounds played and won
    int32_t best_score, best_combo, total_score;
    int32_t last_dancer, last_stage;  // -1 none
    int32_t story_wins, story_score;
    tarn_slot_dancer dancers[TARN_SLOT_DANCERS];
    tarn_records records;
    int32_t difficulty;
    tarn_mods mods;
    tarn_input_map input_map;  // in force while the slot is current
    tarn_rebind rebind;
    uint8_t used;  // the slot holds a game
    char name[TARN_SLOT_NAME + 1];
};

struct tarn_slots {
    tarn_slot slots[TARN_SLOTS];
    tarn_settings *settings;  // the live settings record, owned by the store
    int32_t current;          // -1 none
    char dir[512];            // the base directory; empty: the store has no files
    // A projection forced for this run (-1 none), the projection and preset it replaced, and the
    // preset in force once it was applied: saved files keep the replaced pair.
    int32_t run_projection, saved_projection, saved_preset, run_preset;
    uint64_t content_key;  // the play key; 0 for unmodded content
    uint64_t autosave_print;
    uint8_t autosave_ok;
    // The never-saved current slot the start-up left (-1 none) and the store's print then.
    int32_t start_slot;
    uint64_t start_print;
    uint64_t files_print[TARN_SLOTS];  // of each slot's files as last written
    uint8_t files_ok[TARN_SLOTS];
    uint8_t conflict[TARN_SLOTS];  // slot and autosave copy each hold progress the other lacks
    uint8_t damaged[TARN_SLOTS];   // a damaged file was found and kept at the last load
    // Roster-file lines of dancer codes the content does not know, written back unchanged.
    char roster_keep[TARN_SLOTS][TARN_SLOT_ROSTER_KEEP];
    // The slot files' bytes as this store last read or wrote them (FNV-1a 64; 0 none): a slot file
    // that no longer matches was written by someone else.
    uint64_t disk_print[TARN_SLOTS];
    int lock_fd;       // the base directory held with an advisory lock; -1 none
    uint8_t read_only;  // another copy holds the lock: nothing is written
    uint32_t failures;  // saves and autosaves that failed to write (counted for the player's notice)
};

tarn_slots *tarn_slots_create(void);
void tarn_slots_destroy(tarn_slots *slots);
// Keeps the base directory, reads its "settings.txt" into the settings and reads the slots; 1 when
// both arguments are given. A directory too long for the slot paths is refused (logged): the store
// then runs without files.
int tarn_slots_load(tarn_slots *slots, const char *dir);
// Switches to another content's slots (read again with a base directory, reset without one);
// 1 when the key changed.
int tarn_slots_set_content(tarn_slots *slots, uint64_t key);
// The slot directory under dir: dir itself for the plain content, "<dir>/content/%016llx" under
// the play key of modded content.
void tarn_slots_dir(const tarn_slots *slots, const char *dir, char *out, size_t size);
tarn_slot *tarn_slots_current(tarn_slots *slots);
// Makes slot 0..5 current (writing "last"), carrying the difficulty between settings and slots;
// 1 for a valid index.
int tarn_slots_select(tarn_slots *slots, int index);
// Writes the current slot when it changed; 1 on success or when nothing changed.
int tarn_slots_autosave(tarn_slots *slots);
// Writes the settings and the slots into dir; 1 when everything was written.
int tarn_slots_save(tarn_slots *slots, const char *dir);
int tarn_slots_changed(const tarn_slots *slots);
// The store as the start-up leaves it: when its current slot was never saved, the state of that
// slot and of the settings is remembered, for tarn_slots_untouched.
void tarn_slots_mark_start(tarn_slots *slots);
// 1 while the current slot is the never-saved one of tarn_slots_mark_start and nothing in it or in
// the settings changed since: the store holds only what every start makes again.
int tarn_slots_untouched(const tarn_slots *slots);
// Removes slot 0..5's files and resets it.
int tarn_slots_delete(tarn_slots *slots, int index);
// The lowest slot waiting for the player's choice between it and its autosave copy, else -1.
int tarn_slots_conflict(const tarn_slots *slots);
// Settles slot i's conflict by its autosave copy (take_copy) or by the slot itself; 1 on success.
int tarn_slots_resolve(tarn_slots *slots, int index, int take_copy);
// 1 when slot i's file (or its copy) was found damaged at the last load and kept beside it.
int tarn_slots_damaged(const tarn_slots *slots, int index);
// The slot's name, or "slots.slot"'s text and its number from 1.
void tarn_slots_slot_name(const tarn_slots *slots, int index, char *buffer, size_t size);
// A character as names store it (lower case raised), 0 when names cannot hold it.
int tarn_slot_name_char(int c);
void tarn_slots_set_name(tarn_slots *slots, int index, const char *text);
// This run draws with the projection; the saved files keep what the settings had before.
void tarn_slots_run_projection(tarn_slots *slots, int projection);
tarn_settings *tarn_slots_settings(tarn_slots *slots);
// 1 when another copy of the program holds the base directory, so that this store writes nothing.
int tarn_slots_read_only(const tarn_slots *slots);

// A fresh slot: no progress, difficulty 1, default modifiers, key bindings and rebinding.
void tarn_slot_reset(tarn_slot *slot);
// The progress record of a slot (version 3), and a slot from a record (0 for versions 1 and
// above 3); the key bindings and roster are not part of the record.
void tarn_slot_pack(const tarn_slot *slot, tarn_save *record);
int tarn_slot_unpack(tarn_slot *slot, const tarn_save *record);
// The key-binding file's bytes ("ACT1" form, 192 bytes); out holds TARN_SLOT_KEY_BYTES.
enum { TARN_SLOT_KEY_BYTES = 8 + 8 * TARN_ACTIONS + 24 };
size_t tarn_slot_key_bytes(const tarn_slot *slot, uint8_t *out);
// Reads a key-binding file of either form into the slot's map and rebinding.
void tarn_slot_keys_parse(tarn_slot *slot, const uint8_t *bytes, size_t length);

// For tests: called before every file operation of the store (open, write, sync and rename of a
// temporary, rename, removal); null for none.
extern void (*tarn_slots_file_hook)(void);
