// The tutorial: a battle against a partner dancer that stops at fixed moments to explain the HUD,
// waits for the player to close each explanation page, steers the round (meter, attacks, stock)
// so that every lesson happens, and ends in a free duel. The lessons are a state machine run once
// a game tick after the battle tick; the pages come and go once a frame with the frame's input.
// The record lives in the application record and only borrows the battle; the battle's own
// tutorial switches (meter cap and floor, hold and release, attack blocks, the HUD parts shown,
// the highlight levels, the stock overrides and the page-up flag) are written here.
// Main thread only.
#pragma once
#include <cstdint>

struct tarn_battle;
struct tarn_gfx;
struct tarn_hud_art;

enum { TARN_TUTORIAL_PAGES = 13, TARN_TUTORIAL_BOXES = 3, TARN_TUTORIAL_PRESS_LINES = 4 };

// What closes the page on screen.
enum { TARN_TUT_PRESS_CONFIRM = 0, TARN_TUT_PRESS_DODGE = 1, TARN_TUT_PRESS_ATTACK = 2 };

// Answers of tarn_tutorial_frame.
enum {
    TARN_TUT_NOTHING = 0,
    TARN_TUT_RESUME = 1,     // a page was dismissed and play resumes
    TARN_TUT_GONE = 2,       // the last page of a run closed
    TARN_TUT_OPPONENT = 3,   // the opponent's display page came up
    TARN_TUT_DUEL = 4,       // the "real battle" page closed: the duel begins
};

// The HUD parts a tutorial shows (the battle's tut_hud_bits).
enum { TARN_TUT_HUD_BAR = 1, TARN_TUT_HUD_GAUGE = 2, TARN_TUT_HUD_ATTACKS = 4, TARN_TUT_HUD_OPPONENT = 8 };

struct tarn_tutorial {
    uint8_t open;
    int32_t state;  // lesson state 0..16
    uint8_t page_shown;
    int32_t page;  // 0..12, -1 none
    int32_t age;   // ticks since the page appeared; 15 once shown; counts down while closing
    int32_t phase;  // 1 appearing, 0 waiting for the player, -1 closing
    int32_t next_page;
    int32_t press_kind;  // TARN_TUT_PRESS_*
    uint8_t camera_on, wide_view;
    int32_t counter, confirms, moves;
    int32_t duel_attack;  // confirms before the partner's attack in the duel (4..6)
    int32_t target_tick;
    // Secret-route watch of the duel.
    uint8_t in_turn;
    int32_t turn_confirms, turn_picks;
    uint8_t all_picks;
    uint8_t secret_shown[2];  // pages 11 and 12
    uint16_t flags_seen[2];
    uint32_t seed;
    // The frame's input while a page is up, gathered by the input mapping: player 1's presses
    // and the confirm flag.
    uint32_t presses;
    uint8_t confirm;
    // The shell's bar wait: play resumes on the bar line at target seconds of heard music, the
    // music then shifted back by shift seconds.
    uint8_t bar_wait;
    double bar_target, bar_shift;
};

void tarn_tutorial_start(tarn_tutorial *tutorial, tarn_battle *battle, uint32_t seed);
void tarn_tutorial_duel(tarn_tutorial *tutorial, tarn_battle *battle);
void tarn_tutorial_tick(tarn_tutorial *tutorial, tarn_battle *battle);
// One frame of the page protocol; answers TARN_TUT_*.
int tarn_tutorial_frame(tarn_tutorial *tutorial, tarn_battle *battle, int ticks, uint32_t presses, int confirm);
// A page is on screen or the shell waits for the bar line: no ticks run.
int tarn_tutorial_waiting(const tarn_tutorial *tutorial);
// The face code (1 triangle, 2 circle, 4 cross, 8 square) of a move for the human dancer, 0 none.
int tarn_tutorial_face(const tarn_battle *battle, int move);
// The pad bit of a face code: 1 gives 0x4, 2 gives 0x2, 4 gives 0x100, 8 gives 0x1, others 0.
uint32_t tarn_tutorial_face_pad(int face);
// The confirm ticks the duel waits before the partner attacks, for a battle seed.
int tarn_tutorial_duel_attack(uint32_t seed);

// The pages (tutorial_pages.cpp).
const char *tarn_tutorial_text(int page, int box);
const char *tarn_tutorial_press_text(int index);
// 1 when the box's text (page -1: press line `box`) has a translation in the current language.
int tarn_tutorial_translated(int page, int box);
// The lowest bottom edge of the page's boxes (0 for an empty page or one outside 0..12); *overflow
// is set when a text did not fit its box.
int tarn_tutorial_page_bottom(int page, int *overflow);
// The top of each box of the page as it is drawn (boxes stack under the one above); 0 for none.
void tarn_tutorial_page_tops(int page, int32_t *tops);
// The press line of the page on screen: which of the four lines, its text before and after the
// button glyph, the glyph's width (0: none) and the face code drawn for it (0: the Confirm
// action's glyph), and the whole width. 0 when no page is up.
struct tarn_tut_press {
    int32_t line;
    char first[96], second[96];
    int32_t glyph, face, width;
};
int tarn_tutorial_press_line(const tarn_tutorial *tutorial, const tarn_battle *battle, tarn_tut_press *out);
void tarn_tutorial_draw(tarn_gfx *gfx, const tarn_tutorial *tutorial, const tarn_battle *battle,
                        const tarn_hud_art *art);
