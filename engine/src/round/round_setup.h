// The round-staging record: the one record that stages a round in the 3D world. It owns what a
// round loads (the stage, the dancers' archives, sheets and sound banks, the cue player, the
// camera state, the attack-figure state) and lends it to the scene, the renderer and the stage
// scripts. The application keeps one instance for the run (the renderer benchmark a private one);
// every round load begins by unloading the previous round, so the record is reused without a free.
// The asset lookup, the drawing context, the scene and the bound battle are borrowed, never freed
// here. Main thread.
#pragma once
#include <cstdint>

#include "script/attack.h"
#include "battle/battle_clips.h"
#include "scene/camera.h"
#include "battle/hit_effects.h"
#include "format/texture.h"
#include "game/camdir.h"
#include "model/anim.h"
#include "model/cam_path.h"
#include "model/lights.h"
#include "model/pano.h"
#include "model/stage.h"
#include "model/stage_anim.h"

struct tarn_archive;
struct tarn_assets;
struct tarn_battle;
struct tarn_gfx;
struct tarn_scene;
struct tarn_sfx;
struct tarn_sound_bank;
typedef int32_t tarn_texture_id;

enum {
    TARN_SETUP_CACHE = 4,         // entries in each texture cache
    TARN_SETUP_NAME = 48,         // names in the named cache are shorter than this
    TARN_SETUP_CUTS = 24,         // camera paths in each cut list
    TARN_SETUP_SIDE_BANKS = 2,    // sound banks per dancer
    TARN_SETUP_BANNER = 96,       // the banner text's buffer
    TARN_SETUP_FILE = 96,         // model and sheet names
    TARN_SETUP_PANO = 8,          // panorama textures made for the sky layers
    TARN_SETUP_POINTS = 64,       // entries of the attack bodies' point cache
    TARN_SETUP_WAIT = 60,         // the WAIT clip slot every dancer stands on at rest
};

// One entry of the composed-texture cache: stage entry a shown with entry b's palettes.
struct tarn_setup_composed {
    int32_t a, b;
    tarn_texture_id id;
};

// One entry of the named-texture cache: an archive entry by archive name.
struct tarn_setup_named {
    char name[TARN_SETUP_NAME];
    int32_t entry;
    tarn_texture_id id;
};

// The values of the director's environment that reach it one fill late.
struct tarn_setup_env_saved {
    uint8_t held;  // a previous fill saved values
    uint32_t flag_bits;          // the result-phase and finale bits of the flags word
    int32_t scores[2];
    uint16_t player_flags[2];
    int32_t dancer_pos[2][7];    // each dancer's words 5..11
    int32_t dancer_clip[2];      // each dancer's word 15
};

// The camera smoothing between director steps.
struct tarn_setup_smooth {
    int32_t acc;  // ticks not yet stepped
    float prev_eye[3], next_eye[3];
    float prev_target[3], next_target[3];
    float prev_roll, next_roll;  // degrees
    uint8_t jump;                // the last step cut
};

// A side's companion as the staging places it (positions are integers).
struct tarn_setup_companion {
    int32_t base[3];        // the staging base
    int32_t anchor[3];      // A: the base moved with the dancer's placement
    int32_t pos[3];         // C: where the clip's root motion starts
    int32_t shown[3];       // S: the shown position
    int32_t prev_shown[3];  // the start of the shown position's interpolation
    int32_t last_raw[3];    // the last computed position
    int32_t scale;          // 256 = 1
    int32_t place_count;    // the dancer state's placement counter last seen
    int32_t placed_clip, placed_frame, placed_tick;
    uint8_t placed;         // placed with its current clip and frame
    uint8_t placed_prev;    // placed on the previous tick without a restart
    uint8_t dropping;       // falling after its release
    int32_t fall;           // the fall counter
    int32_t drift[2];       // x and z drift of the last step
    uint8_t held;           // held until the release command
};

// A side's blink: two parts {active, counter} and the current frames of sets A, B and C.
struct tarn_setup_blink {
    int32_t active[2];
    int32_t counter[2];
    int32_t frame[3];
};

// One entry of the attack bodies' point cache.
struct tarn_setup_point {
    uint8_t used, consecutive;
    const void *actor;
    uint8_t companion;
    int32_t node;
    int16_t local[3];
    int32_t frame;
    int32_t pos[3], prev[3];
};

// The voice-control hook: stops a mixer slot (left < 0) or sets its volumes.
typedef void (*tarn_setup_voice_fn)(void *user, int slot, int left, int right);

struct tarn_setup {
    // 1. borrowed handles
    tarn_assets *assets;
    tarn_gfx *gfx;
    tarn_scene *scene;
    // 2..5. costume override (0, 'A' or 'B'), fixed camera with its eye and target, free camera
    uint8_t variant;
    uint8_t cam_given;
    uint8_t free_cam;
    float cam[6];
    // 6..7. the stage, its animation and light animation
    tarn_stage stage;
    uint8_t stage_loaded;
    tarn_stage_anim stage_anim;
    tarn_light_anim light_anim;
    // 8..9. panorama textures and the composed-texture cache
    tarn_texture_id pano_tex[TARN_SETUP_PANO];
    tarn_setup_composed composed[TARN_SETUP_CACHE];
    // 10. the panorama definition, its flag for the scene, and the wind on the dancers
    tarn_pano_def pano;
    uint8_t pano_on;
    uint8_t wind;
    // 11. the named-texture cache
    tarn_setup_named named[TARN_SETUP_CACHE];
    // 12. the stage's prop clip sets (custom stages and stage scripts fill them)
    tarn_anim script_clips[2];
    int32_t script_clip_count;
    // 13. the stage playhead, the camera built into the view and its override
    tarn_cam_playhead playhead;
    union {
        tarn_camera_params cam_params;
        float cam_placed[7];  // eye, target, roll
    };
    uint8_t cam_override;
    tarn_camera_params override_params;
    // 14. the camera director, its running flag, its environment and the values held back
    tarn_camdir camdir;
    uint8_t camdir_on;
    tarn_camdir_env env;
    tarn_setup_env_saved env_saved;
    // 15. Duriv Ivod, early cues and the random states
    uint8_t dview;
    tarn_early_cues early[2];
    uint32_t early_rng;     // zero after init, never reseeded
    uint32_t fallback_rng;  // used without a bound battle
    // 16. attack state: current, full look-ahead and one-tick-ahead pairs
    tarn_attack attack[2];
    tarn_attack ahead[2];
    uint8_t attack_was_active[2];
    tarn_attack ahead1[2];
    uint8_t ahead_valid[2];
    int32_t attack_tick;
    int32_t attack_steps;  // 1 or 2
    // 17. per side the figure sheet and the attack-parameter block
    tarn_texture_id figure_tex[2];
    tarn_attack_art art[2];
    // 18. pose bookkeeping, the common sheet and the companions
    int32_t posed_tick, seen_tick, flag_tick;
    uint32_t acc_flags;
    tarn_texture_id common_texture;
    tarn_setup_companion comp[2];
    float offset[2][3], prev_offset[2][3];  // per side staging offsets (stage scripts set them)
    int32_t offset_tick[2];
    tarn_setup_point points[TARN_SETUP_POINTS];
    uint8_t reach_off[2];   // an opponent's attack took the side's reach away (its pin 1, until pin 2)
    uint8_t drift_hold[2];  // an opponent's attack holds the side's companion drift
    // 19. sheet copies for blinking (index 0 empty), the blink-on-figure flags and blink states
    tarn_texture sheets[2][3];
    uint8_t blink_figure[2];
    tarn_setup_blink blink[2];
    // 20. the voice-control hook
    tarn_setup_voice_fn voice;
    void *voice_platform;
    void *voice_user;
    // 21. camera cut lists
    const uint8_t *cuts[TARN_SETUP_CUTS];
    int32_t cut_count;
    const uint8_t *stage_cuts[TARN_SETUP_CUTS];
    int32_t stage_cut_count;
    // 22. the bound battle
    tarn_battle *battle;
    // 23. camera smoothing
    tarn_setup_smooth smooth;
    // 24. sound
    tarn_sound_bank *stage_bank;
    tarn_sound_bank *announcer;
    uint8_t announcer_loaded;
    tarn_sound_bank *banks[2][TARN_SETUP_SIDE_BANKS];
    int32_t bank_count[2];
    tarn_sfx *sfx;
    int32_t sound_lag;  // game ticks between mixing a sound and hearing it; the main loop sets it
    // 25. round identity
    int32_t stage_index;  // -1 before the first load
    uint8_t no_stage;     // the battle named no stage
    union {
        tarn_camera_params script_params;
        float script_cam[7];  // eye, target, roll
    };
    uint8_t script_cam_hold;  // a stage script set the camera
    uint8_t debug_stage;      // the round plays on the debug stage
    char banner[TARN_SETUP_BANNER];
    int32_t round;
    int32_t asset_mark;  // -1 none
    tarn_archive *kept[2];
    int32_t dancer_ids[2];
    uint8_t costume_b[2];
    char model_names[2][TARN_SETUP_FILE];
    char sheet_names[2][TARN_SETUP_FILE];

    // What the stage scripts keep beside the staging: the per-tile floor rows the stage's floor
    // state may point into, and the palette cyclers switch.
    uint8_t floor_row_buf[256];
    uint8_t cyclers_stopped;
};

// Zeroes the record, stores the three handles, sets the stage index and the asset mark to -1.
void tarn_setup_init(tarn_setup *setup, tarn_assets *assets, tarn_gfx *gfx, tarn_scene *scene);
// Releases everything a round loaded; the record is used again only after tarn_setup_init.
void tarn_setup_free(tarn_setup *setup);

// Loads the battle's round from nothing: 1 when a stage stands (its own, or the content's debug
// stage in place of a missing or broken one) and both dancers loaded, else 0 with the first
// problem in the banner text (the round still plays with what loaded).
int tarn_setup_load_round(tarn_setup *setup, tarn_battle *battle);
// The fast path for a round that replays the loaded stage and dancers: reads no file; falls back
// to tarn_setup_load_round (and answers its result) when the stage, a dancer or a costume differs.
int tarn_setup_reset_round(tarn_setup *setup, tarn_battle *battle);

// Rewrites the sheets for one blink command of the side's definition: each blink row of that
// command copies its source rectangle (the live sheet 0 or a kept sheet copy) into sheet 0 or 1,
// and into the figure sheet too when the figures blink with sheet 1.
void tarn_setup_blink_apply(tarn_setup *setup, int side, int command);

// Texture caches for stage scripts and attack figures (4 entries each, never replaced; 0 when
// full or on failure): stage entry a under entry b's palettes, an archive entry by name (names
// of 48 characters or more are refused), and the common sheet (uploaded once, kept until free).
tarn_texture_id tarn_setup_composed_texture(tarn_setup *setup, int entry_a, int entry_b);
// Stage entry a decoded with entry b's palettes (b's decoded palettes, else the palette block of
// its raw TIM bytes) into out, which the caller owns; 0 with out zeroed when either fails.
int tarn_setup_compose(tarn_setup *setup, int entry_a, int entry_b, tarn_texture *out);
tarn_texture_id tarn_setup_archive_texture(tarn_setup *setup, const char *archive, int entry);
tarn_texture_id tarn_setup_common_texture(tarn_setup *setup);
// 1 when row `row` of the stage entry's palette block was copied (16 console colours).
int tarn_setup_stage_clut_row(tarn_setup *setup, int entry, int row, uint16_t out[16]);
// The index of the archive's first indexed 256 x 256 texture with palettes; -1 when none.
int tarn_char_atlas_entry(tarn_archive *archive);

// The announcer bank, loaded at most once (the engine's fallback bank when the game has none);
// null when none. The reload frees it and loads it again (a language change).
tarn_sound_bank *tarn_setup_load_announcer(tarn_setup *setup);
tarn_sound_bank *tarn_setup_reload_announcer(tarn_setup *setup);
// Voice banks of a dancer's archive into out (each cleared first): the number loaded.
int tarn_setup_load_voices(tarn_setup *setup, int dancer, const char *path, tarn_sound_bank *out, int max);
// The game files the battle's round will read (stage, both dancers' sheet and body archives, the
// common sheet, the announcer while it is not loaded): the number of names written.
int tarn_setup_round_files(tarn_setup *setup, const tarn_battle *battle, char out[][TARN_SETUP_FILE], int max,
                           int32_t out_ids[2], char out_sheets[2][TARN_SETUP_FILE]);
