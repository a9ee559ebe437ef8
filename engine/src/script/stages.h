// Stage definitions: the stage slots of the content and the song charts they own. A stage is read
// from up to three bdat layers (the content's file, the engine's file for the code, a custom
// stage's own data file); a key comes from the topmost layer that has it, a table or a repeated
// section from the topmost layer that has any of it. A stage that fails any check is left out
// whole (its slot zeroed), so every slot a reader finds present passed every check. Main thread.
#pragma once
#include <cstddef>
#include <cstdint>

struct lua_State;
struct tarn_bdat;
struct tarn_content;

// A stage-module parameter.
struct tarn_stage_param {
    uint8_t module;  // the module number
    uint8_t count;   // values 0..12
    char name[20];
    int32_t values[12];
};

// A named table of a stage's content.
struct tarn_stage_table {
    char name[24];
    int32_t count;  // at most 64
    uint16_t values16[64];
    uint8_t values8[64];  // the same values' low bytes
};

struct tarn_light_key {
    uint8_t bk[3];
    int16_t lcm[9];
    int16_t e0[3];
    int16_t e2[3];
};

struct tarn_light_retarget {
    const char *stage_code;  // the stage's code in the live record, set at the commit
    int32_t trigger;         // index into the trigger names
    uint32_t blends;         // 1 colour, 2 matrix, 4 euler
    int32_t interval;
    tarn_light_key lights[3];  // light1, light2, light0
    int32_t light_count;
    int32_t beat;
};

struct tarn_stage_floor {
    uint8_t present;
    int16_t x0, z0, step;
    uint8_t cols, rows;
    uint8_t ncds;  // 0 rgb, 1 ncds
    uint8_t tim;
    uint8_t eye_above;
    uint8_t rgb[3];
    int16_t normal[3];
    uint8_t tile_uv[1024][8];
    uint8_t tile_clut_row[1024];
    uint8_t tile_bin[1024];
};

struct tarn_stage_light {
    int16_t lcm[9];
    uint8_t bk[3];
    int16_t dir[9];
    int32_t has_dir;
    int16_t e0[3];
    int16_t e2[3];
};

struct tarn_stage_lights {
    uint8_t present;
    tarn_stage_light lights[3];  // light1, light2, light0
};

struct tarn_stage_sounds {
    uint8_t present;
    int32_t entry;
    int32_t always[8];
    int32_t always_count;
    int32_t pick[8];
    int32_t pick_count;
};

// A run of overlay bytes: where it goes in the stage overlay's body and where it starts in
// disc_bytes.
struct tarn_disc_run {
    int32_t offset;
    uint16_t length;
    uint16_t start;
};

struct tarn_stage_cycler {
    uint8_t dst[2];
    uint8_t rows;
    uint8_t tier;
    uint16_t first;
    uint16_t step;
    uint8_t source_count;
    uint8_t sources[64][2];
    uint16_t delays[64];
};

struct tarn_stage_layer {
    int32_t under;
    int32_t over[8];
    int32_t over_count;
};

struct tarn_texel_move {
    uint8_t bytes[8];
    int16_t du, dv;
};

struct tarn_stage_def {
    int32_t id;
    int32_t base;
    uint8_t custom;
    uint8_t debug;
    char name[32];
    char code[8];  // empty: the slot is absent
    char song_title[48];
    char file[32];
    int32_t master;
    int32_t alt_volume;
    int32_t music[2];
    int32_t chart;
    int32_t alt_chart;
    tarn_stage_floor floor;
    tarn_stage_lights lights;
    tarn_stage_lights lights_alt;
    tarn_stage_sounds sounds;
    uint8_t shadows;  // 0 all, 1 none, 2 special
    uint32_t module_bits;
    int32_t world_div;
    uint8_t giant_stage;  // the giant rule of versus, tutorials and Duriv Ivod applies (no file sets it yet)
    uint8_t camera_special;
    int32_t needs_clear;  // -1 when absent
    int32_t stage_depth;
    uint8_t versus;
    int32_t dview_cameras[2];
    int32_t floor_sort;  // -1 when absent
    uint8_t has_markers;
    int32_t markers[2];
    tarn_stage_param params[32];
    int32_t param_count;
    char scripts[8][48];
    int32_t script_list_index[8];  // 1-based place in the stage's module list
    int32_t script_count;
    int16_t cue_remap[16][2];
    int32_t cue_remap_count;
    tarn_light_retarget retargets[8];
    int32_t retarget_count;
    tarn_stage_table tables[24];
    int32_t table_count;
    uint8_t disc_bytes[512];
    tarn_disc_run disc_runs[32];
    int32_t disc_run_count;
    tarn_stage_cycler cyclers[32];
    int32_t cycler_count;
    tarn_stage_layer layers[4];
    int32_t layer_count;
    tarn_texel_move texel_moves[64];
    int32_t texel_move_count;
};

// One song chart.
struct tarn_chart_def {
    uint32_t start_tick;
    uint32_t total_ticks;
    int32_t beats;
    int32_t lead_in;
    uint16_t codes[64];  // one per section after the lead-in: turn * 256 + beats
    uint32_t code_count;
    char section_names[66][16];  // the lead-in, up to 64 sections, the rest after the last
};

// The stage overlay's body is loaded at 0x801e182c and cannot reach past the end of the console's
// 2 MiB of memory, so no disc-byte run may lie beyond this many bytes of it.
constexpr int32_t TARN_STAGE_OVERLAY_BYTES = 0x80200000 - 0x801e182c;

// The stacked layers of one stage, bottom first.
struct tarn_stage_layers {
    tarn_bdat *files[3];
    int count;
    char error[300];  // the first error wins
};

// Opens the bottom layer (path may be null), then the engine's and the custom definition's files
// for the code; 1 when at least one layer opened, else 0 with the error set. The custom stage
// definitions table, when lua has one, names the third layer.
int tarn_stage_layers_open(tarn_stage_layers *layers, const char *path, const char *code, lua_State *lua);
void tarn_stage_layers_close(tarn_stage_layers *layers);

// Fills the stage slot and its two charts from the layers (zeroing them first); 0 with the
// layers' error set on the first problem, after which the caller zeroes the slot. hz is the vblank
// rate the chart timing uses.
int tarn_stage_parse(tarn_stage_layers *layers, tarn_stage_def *stage, tarn_chart_def *chart, tarn_chart_def *alt,
                     int slot, int base, int custom, double hz);

// The disc stages of dir/"stages/stages.bdat" into slots 0..11 and charts 0..23; stage_count
// becomes 12.
void tarn_stages_read_disc(tarn_content *staging, const char *dir, lua_State *lua);
// The custom stages of the custom stage definitions into slots 12..20 and charts 24..41.
void tarn_stages_read_custom(tarn_content *staging, const char *dir, lua_State *lua);

// The code in lower case (ASCII letters only, at most 15 characters) into buf.
void tarn_lower_code(const char *code, char *buf, size_t size);
// 1 when a stage or dancer code is 1 .. 7 letters, digits, '_' or '-': codes name files, so a
// code from content or a mod cannot lead a path out of its folder.
int tarn_code_ok(const char *code);
