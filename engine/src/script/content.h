// The content record: the one live instance of the imported content (stages with their charts,
// dancers, the move table and the front-end block), with the generation counter that caches built
// from it compare, the accessors that check the loaded flag and the bounds and answer a fixed
// fallback, and three fixed name tables of the content files' vocabulary. The loader builds a
// whole new record apart and commits it in one copy; the live record keeps its address for the
// program's life. Main thread only.
#pragma once
#include <cstddef>
#include <cstdint>

#include "script/dancers.h"
#include "script/frontend.h"
#include "script/stages.h"

// The move-to-clip table: a clip slot (0..83) per move and state number, 0xff for none.
struct tarn_move_table {
    uint8_t present;
    uint8_t commands[36];
    uint8_t alternates[15][4];  // base, alt, cond0, cond1
    uint8_t solos[9];
    uint8_t states[80];         // states 100..179
    uint8_t pairs_first[8];
    uint8_t pairs_second[8];
};

struct tarn_content {
    uint8_t loaded;
    tarn_content_frontend frontend;
    tarn_move_table moves;
    tarn_stage_def stages[21];  // 0..11 the disc's stages, 12..20 custom ones
    int32_t stage_count;
    tarn_chart_def charts[42];
    tarn_character_def characters[64];
};

tarn_content *tarn_content_get(void);
int32_t tarn_content_generation(void);
// The loader's commit: copies the staged record over the live one with its loaded flag set, raises
// the generation by one, points every light retarget row at its stage's code in the live record
// and hands every dancer slot's code to the roster.
void tarn_content_commit(const tarn_content *staged);

int tarn_content_stage_count(void);
const tarn_stage_def *tarn_content_stage(int id);
const char *tarn_stage_code(int id);
const char *tarn_content_song_title(int id);
int tarn_stage_base(int id);
int tarn_stage_camera_special(int id);
int tarn_stage_world_div(int id);
int tarn_debug_stage_id(void);
int tarn_stage_dancer(int id);

int tarn_stage_has_module(const char *code, int bit);
int tarn_stage_module_params(const char *code, uint8_t module, const char *name, int32_t *out, int capacity);
int32_t tarn_stage_module_param(const char *code, uint8_t module, const char *name, int32_t fallback);
const uint16_t *tarn_content_table16(const char *code, const char *name, int *count);
int tarn_content_light_retargets(const char *code, const tarn_light_retarget **rows);

const tarn_character_def *tarn_content_character(const char *code);
const tarn_character_def *tarn_content_character_id(int id);
int tarn_dancer_stage(int id);
int tarn_dancer_mirror_id(int id);

const char *tarn_light_trigger_name(int i);
const char *tarn_light_key_name(int i);
const char *tarn_view_label_key(int i);
