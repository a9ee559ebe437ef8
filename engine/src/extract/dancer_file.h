// The dancer content files: "dancers/<code>.bdat", one per disc dancer, with its identity, scale,
// name, announcer cues, voice banks, the node maps and rig its set-up code builds, the costume
// files, hand swaps, shadow pieces, blinks, palette copies, the attack art and its rules; the list
// "dancers/dancers.bdat", "rules.bdat" and "moves.bdat", the move-to-clip tables every dancer
// shares. The tables its routines build come from the dancer extraction's interpreter runs.
// Static scratch records: one extraction at a time.
#pragma once
#include <cstddef>
#include <cstdint>

struct tarn_assets;
struct tarn_data;
struct tarn_exe;

enum { TARN_RIG_COMMANDS = 256 };

// Every dancer file in slot order, then rules.bdat (when rules is given), dancers.bdat and
// moves.bdat under dir (whose "dancers" folder exists); 1, or 0 after the stop message with the
// line of the failing check, or -1 when that message already says all (a slot's paths or code,
// refused before the slot's file is written). exe is the executable's whole file for the
// interpreter runs.
int tarn_dancer_files_write(tarn_assets *assets, const tarn_exe *view, const uint8_t *exe, size_t exe_length,
                            const char *dir, const tarn_data *rules);

// The rig's command list: 1, 4 and 0x10001, then every kind-1 cue value of the clip set in clip
// and cue order, each once, at most TARN_RIG_COMMANDS in all. The count.
int tarn_dancer_rig_commands(const uint8_t *clips, size_t length, int32_t *out);
