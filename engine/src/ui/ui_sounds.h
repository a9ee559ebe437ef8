// The two sound banks the engine makes itself instead of reading them from the disc: the six
// interface sounds of the select screens, synthesised from a recipe table, and the announcer's
// fallback bank, read from the sound files that "data/sound_files.bdat" lists (found through the
// mods first) and completed with synthesised stand-ins for the cues no file supplies and a hand
// clap for cue 8. Synthesis is deterministic: every build seeds the one noise generator, so two
// builds give the same samples. A listed file is read only when its folded path stays inside the
// folder that holds the bdat file's "data/". The banks may be built ahead on a thread of their own
// (tarn_sound_banks_prepare) while the start-up goes on; the takes join it, so a bank is the same
// whichever way it was made. Prepare, take and drop belong to one thread at a time; the builds
// themselves share no state.
#pragma once

struct tarn_sound_bank;

inline constexpr int TARN_SYNTH_RATE = 22050;
inline constexpr int TARN_SOUND_FILES_MAX = 64;

// Fills the bank with the six interface sounds; 1, or 0 with the bank freed when memory runs out.
int tarn_ui_sounds_bank(tarn_sound_bank *bank);
// Fills the bank from the sound files, the synthetic cues and the clap; 1, or 0 with the bank freed
// when memory runs out.
int tarn_announcer_fallback_bank(tarn_sound_bank *bank);

// Starts building both banks on a thread of their own; 1 when it started, 0 when it could not or a
// prepared bank is still untaken. The engine scripts directory and the mods must stay as they are
// until the banks are taken (the announcer's sound files are found through them).
int tarn_sound_banks_prepare(void);
// The prepared bank when there is one (its build's log lines are written now, as if it had been
// built here), else built on the caller's thread: as tarn_ui_sounds_bank and
// tarn_announcer_fallback_bank. A null bank only discards a prepared one.
int tarn_ui_sounds_take(tarn_sound_bank *bank);
int tarn_announcer_fallback_take(tarn_sound_bank *bank);
// Waits for a preparation and frees what no take claimed.
void tarn_sound_banks_drop(void);
