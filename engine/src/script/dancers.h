// Dancer definitions: the 64 dancer slots of the content. Disc dancers come from the content's
// dancer list and files, custom dancers from the engine's roster file (a copy of a disc dancer, or
// a glTF model of their own); after the character modules are read each dancer gets its home stage
// and, when it names one, shared rules. A dancer that fails any check is left out whole (its slot
// zeroed), so a present slot passed every check. Main thread only.
#pragma once
#include <cstddef>
#include <cstdint>

struct tarn_content;

struct tarn_hand_swap {
    uint16_t command;
    uint8_t node;
    uint8_t replacement;
};

struct tarn_shadow_write {
    int32_t command;
    uint8_t piece;
    uint8_t node;
};

struct tarn_cue_chance {
    uint16_t cue;
    uint16_t one_in;
};

struct tarn_blink {
    uint16_t command;
    uint8_t source_tim;
    uint8_t target_tim;
    int16_t x, y, w, h, tx, ty;
};

struct tarn_palette_copy {
    uint8_t own_tim, source_row, target_row;
};

struct tarn_rig_node {
    int8_t first_child, next_sibling, matrix_from, rest_from;
};

struct tarn_rig_write {
    int32_t command;
    uint8_t node;
    uint8_t field;  // 0 child, 1 sibling, 2 matrix, 3 rest
    int8_t value;
};

// The character module's values (read from the dancer's Lua module table).
struct tarn_dangle {
    uint8_t present;
    int32_t pieces[6][3];
    int32_t piece_count;
    uint8_t floor_first;
    uint8_t wind;
    uint8_t kind;  // 0 pendulum, 1 tail, 2 spring
    int32_t tip, chain, ref, wind_push, wind_shift;
};

struct tarn_spin {
    int32_t on, off, node, rate;
};

struct tarn_palette_swap {
    int32_t cmd, source, target;
};

struct tarn_companion_row {
    int32_t cmd, clip, combo, node, cue, lift, slide_x;
};

struct tarn_companion {
    uint8_t present;
    char rig[8];
    uint8_t mode;  // 0 follow, 1 mirror
    int32_t entry;
    int32_t home[2];
    int32_t offset;
    int32_t pair_clip;
    int32_t pair_turn;
    int32_t release;
    tarn_companion_row rows[16];
    int32_t row_count;
};

struct tarn_character_def {
    int32_t id;
    char code[8];  // empty: the slot is absent
    int32_t scale;
    char costume_textures[2][2][32];  // costume A/B, player 1/2
    char costume_meshes[2][2][32];
    tarn_hand_swap hand_swaps[32];
    int32_t hand_swap_count;
    int8_t node_map[30];
    uint8_t shadow_nodes[20];
    int32_t shadow_node_count;
    uint8_t head_nodes[2];
    tarn_shadow_write shadow_writes[32];
    int32_t shadow_write_count;
    int32_t voices[4];
    int16_t announce[2];
    tarn_cue_chance cue_chance[4];
    int32_t cue_chance_count;

    // Character module values.
    tarn_dangle dangle;
    tarn_spin spin[2];
    int32_t spin_count;
    tarn_palette_swap palette_swap[8];
    int32_t palette_swap_count;
    int32_t clip_start[4];
    int32_t clip_start_count;
    int32_t camera_shake_cmd, camera_shake_amount;
    uint8_t has_camera_shake;
    int32_t stand_x, stand_y;
    int32_t couple_marker_x, couple_dance_view_x, couple_partner_x, couple_pair_shift;
    uint8_t has_couple;
    int32_t special_ready_anim, special_ready_clip, special_raise;
    uint8_t has_special;
    int32_t result_shot_clip;
    uint8_t result_shot_swap;  // 0 none, 1 far, 2 both
    int32_t sets_unlock, needs_unlock, needs_clear;
    char attack_effect[48];
    uint8_t target_beam_ground, target_squash_companion;
    int32_t target_prop_scale_add, target_squash_floor;
    int32_t target_head_offset[3];
    int32_t cue_dview_off[4];
    int32_t cue_dview_off_count;
    int32_t signature_row, aim_plus_scale, steal_clip;
    int32_t ending;
    char ending_movie[16];  // the ending's movie name ("STR/<name>.STR"), when the ending is a text
    int32_t announce_p2;
    int32_t loading_name_x[2];
    int32_t special_voice[2];
    uint8_t has_props;
    tarn_companion companion;
    char mirror_as[8];

    int32_t attack_texture;  // -1: the shared effects sheet
    uint8_t attack_shared_sheet;
    uint8_t attack_frames[28];
    uint8_t attack_origin[2];
    int16_t attack_vectors[6];
    uint8_t attack_rows[4];
    int16_t attack_table[14];
    int16_t attack_cells[64];
    int16_t attack_points[12];
    tarn_blink blinks[16];
    int32_t blink_count;
    uint8_t blink_b;
    uint8_t frame_rands;
    tarn_palette_copy palette_copies[4];
    int32_t palette_copy_count;
    int32_t voice_count;
    uint8_t has_node_map;
    tarn_rig_node rig[64];
    int32_t rig_count;
    tarn_rig_write rig_writes[192];
    int32_t rig_write_count;
    int8_t companion_node_map[30];
    uint8_t has_companion_node_map;
    // The camera director's traits of the dancer. No content file carries them yet: the defaults
    // (no pair, flag 0, trait value -1) mean none.
    uint8_t camera_pair, camera_flag;
    int32_t camera_trait_value, camera_trait_kind;
    char select_name[24];
    char author[48];
    char name[24];
    char stage_code[8];
    char rules_code[8];
    char base_code[8];  // the disc dancer a custom dancer was copied from
    int32_t home_stage;  // -1 until resolved
    char model_path[256];
    char model_b_path[256];
    int32_t sound_count;
    uint16_t sound_cues[24];
    uint8_t sound_volumes[24];
    char sound_files[24][256];
    float unit;
    uint8_t smooth_skinning;
    char clip_names[84][32];
};

// The slot's defaults before its files are read.
void tarn_dancer_defaults(tarn_character_def *slot, int id);

// The disc dancers of dir/"dancers/dancers.bdat" into slots 0..13, staging each one's rules.
void tarn_dancers_read_disc(tarn_content *staging, const char *dir);
// The custom dancers of the engine's "data/roster.bdat" into the next free slots.
void tarn_dancers_read_custom(tarn_content *staging);
// Every dancer's home stage and shared rules, once the character modules are read.
void tarn_dancers_resolve(tarn_content *staging);

