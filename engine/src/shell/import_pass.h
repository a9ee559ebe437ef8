// The background import in the main loop. On a touch device whose edition was not found, the
// front end's first turns offer the pack beside the program or ask the platform to let the player
// pick game data; a picked file is imported from its descriptor. While an import runs, its screen
// (an empty frame under a notice with the progress) replaces the game's; a finished import starts
// the program again 1.5 s later, a failed one is logged and asks again (the import question). The
// desktop offers picking only under its mobile simulation; otherwise only an import started
// elsewhere shows here. Main thread only.
#pragma once
#include <cstddef>
#include <cstdint>

struct tarn_app;

// The import's part of a normal turn: 1 when the import screen drew this turn's frame.
int import_pass(tarn_app *app);
// The import screen's progress line for an import state and its counts: "PACKING 3 / 10" in state
// 4 and "COPYING 1 / 5 MB" in state 2 (with a total above 0), else the state's own text.
void tarn_import_progress(int state, int done, int total, char *out, size_t size);
// The pack a background import makes and its work directory, in the places the platform gives:
// 0 when it gives none (the desktop outside the mobile simulation).
int import_pass_paths(char *target, char *work, size_t size);

// For tests: the clock of the wait before the restart (null: the platform's), the restart (null:
// the platform's) and the once-a-run offers forgotten.
void import_pass_set_clock(uint64_t (*now_us)(void));
void import_pass_set_restart(void (*restart)(void));
void import_pass_reset(void);
