// The camera director: the console game's battle camera. A small state machine that, every second
// game tick, plays camera cuts (paths from the common cut list and from the stage's own), follows
// the dancers by the difference of their meters, focuses on a dancer on request, cuts in time with
// the song on quarter-beat marks and blends between views. Its fixed tables (a sine table over a
// turn and a quarter, the timeline marks, the direction scripts and the default view) come from the
// game's executable or from the rules tables; what happens in the battle reaches it through the
// input record the battle fills before each step; its output is an eye, a target and a roll.
//
// All arithmetic is the console's integer arithmetic in its units (y positive upward, angles 4096 a
// turn, fractions in 4.12). The run state sits at the record's head and is zeroed with the record.
// Path records handed to the director (through the env's callbacks or tarn_camdir_path_start) are
// records of a blob tarn_cam_parse accepted, pointed at past their size word, so that every key the
// record's count names lies inside it. Main thread.
#pragma once
#include <cstdint>

struct tarn_exe;

enum {
    TARN_CAMDIR_DEFAULT = 0,
    TARN_CAMDIR_PATH = 1,
    TARN_CAMDIR_FOLLOW = 2,
    TARN_CAMDIR_TABLE = 3,
    TARN_CAMDIR_BLEND = 4,
};

// Direction scripts: rows of 194 bytes holding a key count and at most 16 keys of 12 bytes.
enum { TARN_CAMDIR_SCRIPT_KEYS = 16 };

// One dancer as the director sees it, filled by the battle.
struct tarn_camdir_dancer {
    int32_t id;
    uint8_t flag_a, flag_b;
    uint8_t pair;    // 1: the dancer's position is the average of position and position2
    uint8_t flag_c;
    int32_t trait_value, trait_kind;  // from tarn_camdir_dancer_traits
    int32_t side;
    int32_t position[3];
    int32_t position2[3];
    int32_t height;
    int32_t side_offset;
    int32_t height_offset;  // added to the height in the dramatic view
    int32_t current;        // compared with the trait value
    int32_t dramatic_height[2];
};

// The director's input, as the director reads it. The round-staging record holds the battle's
// instance and the battle camera refills it from the round before every step.
struct tarn_camdir_env {
    uint32_t flags;      // bits 2-3 the turn (0 none, 1 first, 2 second); bit 8 focus; bit 9 timeline cuts
    int32_t time;        // ticks, compared with the marks
    int32_t tick_step;   // 2
    int32_t meter[2];
    uint16_t state_flags[2];  // bit 9 focus on this dancer; mask 0x88 hold the plain view
    int32_t phase;            // 3 and 4 freeze the cut logic
    int32_t stage;
    uint8_t special;          // the stage has camera work of its own
    uint8_t override_on;
    int32_t override_eye[3], override_target[3];
    int32_t side;  // the side whose turn leads
    int32_t t0, t16;  // the ticks of the song's beats 0 and 16
    tarn_camdir_dancer dancer[2];
    void *user;
    int32_t (*random)(void *user);                     // a non-negative number
    const uint8_t *(*cut)(void *user, int n);          // common cut n, or null
    const uint8_t *(*stage_cut)(void *user, int n);    // the stage's cut n, or null
    void (*root)(void *user, int side, int whole, int32_t out[3]);  // a dancer's clip-root position
};

struct tarn_camdir {
    // ---- the run state (zeroed with the record) ----
    int32_t eye[3];
    int32_t target[3];
    int32_t roll;        // 4096 a turn
    int32_t last_speed;  // the speed field of the last key fetched (384 when 0)
    int32_t state;
    const uint8_t *play;  // the path record being played
    uint32_t position;    // keys in 4.12
    int32_t speed;        // 4.12 keys a tick
    int32_t offset[3];
    int32_t mode;  // low bits: 1 add the offset, 2 also lift the target; bit 2 mirror x first
    int32_t lift;
    int32_t follow_mode;  // 0 none, 1 general, 2 close
    int32_t shake;        // counts down by the tick step; set by the battle
    int32_t follow_time;
    int32_t follow_slide;
    int32_t follow_side;  // -1 none, 0, 1
    int32_t follow_view[6];
    int32_t blend_position, blend_length;
    int32_t blend_from[6], blend_to[6];
    int32_t script;  // the direction script being run (0-based), -1 none
    int32_t first_key;
    int32_t key;
    int32_t countdown;
    int32_t key_length;
    int32_t velocity[3];
    int32_t boot;  // 0, 1, 2: the opening blend and the first follow
    uint32_t last_flags;
    int32_t focus_side;
    uint16_t mark;  // the timeline's mark counter
    int8_t last_pick;
    uint8_t primed, dramatic, toggle;
    int32_t default_view[6];

    // ---- the tables, from the executable or the rules tables ----
    int16_t path[5120];  // the sine table over a turn and a quarter, 4096 = 1; cos(i) is entry i + 1024
    uint16_t timeline[162];    // the tick marks of the timeline cuts
    uint8_t rebuild_timeline;  // 1: rebuild the marks from the song's beat length
    uint8_t cuts[8][194];      // the direction scripts
    int32_t cut_count;         // 0..8
    int32_t neutral_eye[3];    // the view the opening blend aims at
    int32_t neutral_target[3];
};

// Zeroes the record and fills it from the executable: 1 when the 10240 bytes of the sine table are
// in the image, else 0 with the record zeroed.
int tarn_camdir_load(tarn_camdir *camdir, const tarn_exe *exe);

void tarn_camdir_start(tarn_camdir *camdir, const tarn_camdir_env *env);
// One step; the battle calls it every two ticks with a tick step of 2.
void tarn_camdir_frame(tarn_camdir *camdir, const tarn_camdir_env *env);
void tarn_camdir_reset_default(tarn_camdir *camdir);

// Plays a path record over length ticks (a positive length), or at a fixed speed of -length keys
// in 4.12 a tick (raised by 6/5 on PAL); offset holds x, y, z and the mode. A null path does nothing.
void tarn_camdir_path_start(tarn_camdir *camdir, const uint8_t *path, int32_t length, const int32_t offset[4]);
void tarn_camdir_path_update(tarn_camdir *camdir, int32_t ticks);

// Direction script number script (1-based).
void tarn_camdir_table_start(tarn_camdir *camdir, int32_t script, int32_t side);

// Rebuilds the marks as quarter beats from the length of 16 beats in ticks (368 below 64).
void tarn_camdir_beat_timeline(tarn_camdir *camdir, int32_t span);
// A dancer block's pair flag, flag C, trait value and kind from its character; 0, 0, -1, 0 when
// there is no such character.
void tarn_camdir_dancer_traits(tarn_camdir_dancer *block);
