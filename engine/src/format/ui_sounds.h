// The two sound banks the engine makes itself instead of reading them from the disc: the six
// interface sounds of the select screens, synthesised from a recipe table, and the announcer's
// fallback bank, read from the sound files that "data/sound_files.bdat" lists (found through the
// mods first) and completed with synthesised stand-ins for the cues no file supplies and a hand
// clap for cue 8. Synthesis is deterministic: every build seeds the one noise generator, so two
// builds give the same samples. A listed file is read only when its folded path stays inside the
// folder that holds the bdat file's "data/". Main thread only.
#pragma once

struct tarn_sound_bank;

inline constexpr int TARN_SYNTH_RATE = 22050;
inline constexpr int TARN_SOUND_FILES_MAX = 64;

// Fills the bank with the six interface sounds; 1, or 0 with the bank freed when memory runs out.
int tarn_ui_sounds_bank(tarn_sound_bank *bank);
// Fills the bank from the sound files, the synthetic cues and the clap; 1, or 0 with the bank freed
// when memory runs out.
int tarn_announcer_fallback_bank(tarn_sound_bank *bank);
