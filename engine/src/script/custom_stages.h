// Custom stage definitions: stages the disc does not have, described in Lua by mods and by the
// engine scripts in "custom_stages.lua" files. The files are merged into one table keyed by stage
// code (the first definition of a code wins, whole) and cached in the registry of the runtime Lua
// state under "tarn.custom_stages", so a new content load rebuilds it. The built-in "DEBUG" stage
// comes from the engine's "stages/debug/stage.lua" unless a file defines it.
//
// Paths in a definition are relative to its directory (`_dir`, set to its file's directory when
// the definition does not set it) unless they begin with "/". A definition from a mod reaches only
// files inside that mod's folder: an absolute path, or one that leads out through ".." or through
// its own `_dir`, is refused. Any path whose parts do not fit is refused rather than cut.
// Main thread.
#pragma once
#include <cstddef>
#include <cstdint>

struct lua_State;

enum { TARN_CUSTOM_PATH = 1024, TARN_CUSTOM_STAGE_FILES = 16 };

// One definition as a record (zeroed whole before filling).
struct tarn_custom_stage {
    char mesh_path[TARN_CUSTOM_PATH];  // resolved `mesh`; empty when none
    char mesh_dir[TARN_CUSTOM_PATH];   // the mesh path's folder, else the definition's directory
    float unit;                        // glTF units to stage units; 1000 when not a number
    uint8_t behaviours;                // `behaviours` is a table
    char music[TARN_CUSTOM_PATH];      // resolved, or as given when it begins with "/" or "@"
    uint8_t no_base;                   // `base` is neither a string nor a number
    uint8_t geometry;                  // `geometry` is a function
    uint8_t builtin;                   // the built-in "DEBUG" stage
    char animation[64];
    char select_image[TARN_CUSTOM_PATH];
};

// Pushes the merged definitions table, building and caching it when the registry has none.
void tarn_custom_stage_push_defs(lua_State *lua);
// Fills def from the runtime state's definition of code: 1, or 0 with def untouched.
int tarn_custom_stage_get(const char *code, tarn_custom_stage *def);
// Pushes exactly one value: the definition's `behaviours`, or nil without a definition.
void tarn_custom_stage_push_behaviours(lua_State *lua, const char *code);
// The definition's directory in a static buffer; the definitions directory for a null state or code.
const char *tarn_custom_stage_dir(const char *code);
const char *tarn_custom_stage_defs_dir(void);
// Resolves a path named by code's definition into out (TARN_CUSTOM_PATH bytes): 1, or 0 with out
// empty when the path is empty, does not fit or is refused for leaving its mod's folder.
int tarn_custom_stage_path(lua_State *lua, const char *code, const char *value, char *out, size_t size);
// A newly allocated camera-path blob from the definition's `camera` and its size, or null.
uint8_t *tarn_custom_stage_camera(const char *code, size_t *size_out);
// Up to max resolved image paths; their count.
int tarn_custom_stage_images(const char *code, char (*paths)[TARN_CUSTOM_PATH], int max);
// Up to max sounds (cue 1..65535, resolved path, volume 0..127); their count.
int tarn_custom_stage_sounds(const char *code, int32_t *cues, char (*paths)[TARN_CUSTOM_PATH], int32_t *volumes,
                             int max);
