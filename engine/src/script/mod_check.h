// The mod checker and the model checker: a mod folder read the way the engine will read it, with
// every problem reported before anyone plays it, and a dancer's glTF model with its rig and the
// clip slots it plays. Each finding is one line with a level (1 information, 2 warning, 3 error)
// handed to the caller's function. The checkers only read: they write nothing, and every file name
// a mod gives is folded onto the mod's top and looked up among the mod's own files, so no name
// reaches a file outside the mod. Main thread only.
#pragma once
#include <cstdint>

enum { TARN_FINDING_INFO = 1, TARN_FINDING_WARNING = 2, TARN_FINDING_ERROR = 3 };
enum { TARN_MOD_CHECK_FILES = 2048, TARN_CLIP_SLOTS = 84 };

typedef void (*tarn_finding_fn)(void *user, int level, const char *text);

struct tarn_mod_check_summary {
    char name[64];  // the name of "mod.bdat", "" when missing
    uint32_t files;
    uint32_t stages;      // definitions in "custom_stages.lua"
    uint32_t dancers;     // roster rows, or dancer files when there is no roster
    uint32_t data_files;  // ".bdat" files under "data/"
    uint32_t scripts;     // ".lua" files under the script folders
    uint32_t textures;    // ".png" files under "textures/"
    uint32_t unused;      // files neither read by the engine nor named by the mod
    uint32_t errors;
    uint32_t warnings;
};

// A row of a dancer file's [clips]: a slot (a number or a label) and an animation's name.
struct tarn_clip_row {
    char slot[32];
    char animation[32];
};

// 1 when the folder has a readable "mod.bdat", else 0 after one error. engine_scripts (may be
// null) is where a script module the mod names may also be found.
int tarn_mod_check(const char *folder, const char *engine_scripts, tarn_mod_check_summary *summary,
                   tarn_finding_fn finding, void *user);
// 1 when the model reads and every clip row is valid; the number of slots with an animation of
// their own through slots_out when given.
int tarn_model_check(const char *path, const tarn_clip_row *clip_rows, int clip_row_count, tarn_finding_fn finding,
                     void *user, int *slots_out);
