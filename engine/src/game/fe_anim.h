// The front end's animation records: the menu's intro and outro, the dancer select's intro, confirm
// shutters, side panels and row slides, and the versus grid's intro and outro. Each is advanced once
// a game tick and read by the drawers; positions and fades are integers in the 512 x 256 view and
// every distance, speed and limit is a layout number. Each record draws from its own random state,
// seeded with the intro serial, unless a random source is installed in it. Main thread only.
#pragma once
#include <cstdint>

typedef int (*tarn_fe_rand_fn)(void *user);

struct tarn_fe_rng {
    uint32_t state;
    tarn_fe_rand_fn fn;
    void *user;
};

struct tarn_menu_intro {
    int32_t state, prev_state;
    int16_t fade, header, rows, phase;
    int16_t shake_x, shake_y, bob_x, bob_y;
    uint16_t direction;
    int16_t wobble, bob_phase, amplitude;
    int32_t frame;
    int32_t noise[2];
    int16_t fade_copy;
    int32_t outro_ticks;
    uint8_t outro_sound;
    tarn_fe_rng rng;
};

struct tarn_sel_intro {
    int32_t state, prev_state;
    int16_t fade, band, phase;
    int16_t edge[6];  // the band edges, indexed as the layout's "select_intro.start" values
    int16_t shake_x, shake_y, amplitude;
    uint16_t direction;
    int16_t bob_phase, bob[3];
    int16_t exit_fade;
    uint8_t exiting;
    int32_t parity;
    int32_t noise[2];
    int16_t shutter[2];
    int8_t shutter_dir[2];
    int32_t confirm, confirm_prev;
    int16_t confirm_fade;
    int32_t confirm_ticks;
    uint8_t closed;
    int32_t shut_ticks;
    uint8_t side_state[2];
    int16_t side_phase[2];
    uint8_t shown_state[2];
    int16_t shown_phase[2];
    uint8_t idle_ticks[2];
    uint8_t quick, fast;
    tarn_fe_rng rng;
};

struct tarn_sel_slide {
    int32_t shown;
    uint8_t state;  // 0 idle, 1 sliding out, 2 sliding in
    uint8_t backwards;
    uint16_t phase;  // 0..1024
    uint16_t speed;  // 0 stands for 96
};

struct tarn_vs_intro {
    int32_t state, prev_state;
    int16_t fade, glow, phase, header;
    int16_t names_x[2], stage_x;
    int16_t cell_x[14];  // cells 0..6 the first row, 7..13 the second
    int32_t pair;
    int16_t shake_x, shake_y;
    uint16_t direction;
    int16_t amplitude, bob_phase, bob;
    uint8_t shaking;
    int16_t fade_copy;
    uint8_t outro;
    int32_t outro_ticks;
    uint8_t leaving;
    int16_t leave_fade;
    int32_t parity;
    int32_t noise[2];
    tarn_fe_rng rng;
};

struct tarn_fe_rect {
    int32_t x, y, w, h;
};

struct tarn_sel_noise {
    int32_t count;
    tarn_fe_rect rects[4];
    int32_t shade;
    int32_t noise[2];
    int32_t parity;
};

// The console sine of a phase (4096 a turn) in 4.12, and its cosine.
int32_t tarn_fe_sin(int32_t phase);
int32_t tarn_fe_cos(int32_t phase);

void tarn_menu_intro_init(tarn_menu_intro *intro, uint32_t serial);
void tarn_menu_intro_step(tarn_menu_intro *intro, int ticks);

void tarn_sel_intro_init(tarn_sel_intro *intro, uint32_t serial);
void tarn_sel_intro_step(tarn_sel_intro *intro, int ticks);
void tarn_sel_confirm(tarn_sel_intro *intro);
// Answers 258 on the tick the shutters close, else 0.
int tarn_sel_confirm_step(tarn_sel_intro *intro, int ticks);
void tarn_sel_side_step(tarn_sel_intro *intro, int side, int sliding_out, int idle, int ticks);
// The panel's rectangle in its own coordinates and its shade (128 neutral); 1 when it is visible.
int tarn_sel_side_rect(const tarn_sel_intro *intro, int side, int width, int height, int top, tarn_fe_rect *out,
                       int *shade);
void tarn_sel_intro_noise(const tarn_sel_intro *intro, tarn_sel_noise *out);

void tarn_sel_slide_init(tarn_sel_slide *slide, int slot);
void tarn_sel_slide_step(tarn_sel_slide *slide, int target, int backwards);
void tarn_sel_slide_place(const tarn_sel_slide *slide, int x, int width, int limit, int *out_x, int *out_width);

void tarn_vs_intro_init(tarn_vs_intro *intro, uint32_t serial);
// Answers 259 on the first tick of each shake, else 0.
int tarn_vs_intro_step(tarn_vs_intro *intro, int ticks);
