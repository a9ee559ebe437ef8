// The screen flow: once a frame it decides which screen is in focus, names it, and turns what a
// screen finished with into the next screen: each front-end result into a battle, a page, the
// saves screen or the manual; a run's end, the credits' end and the attract demo's end back into
// the front end. Its state is a handful of flags of the application record (tarn_flow); the
// decisions are plain functions over the facts of the frame (tarn_flow_facts), and what they do
// to the rest of the game goes through a table of operations (tarn_flow_ops), so that the rules
// can be driven with fakes. Main thread.
#pragma once
#include <cstddef>
#include <cstdint>

struct tarn_battle;
struct tarn_fe;
struct tarn_mods;
struct tarn_slot;

enum { TARN_SCREEN_NAME = 96, TARN_ATTRACT_PAL = 1500, TARN_ATTRACT_NTSC = 1800 };

// What is up this frame, as the screen name and menus_up read it.
struct tarn_flow_facts {
    uint8_t import_question, quit_question, end_prompt, loss_prompt, pause;
    int32_t free_state, versus_state, practice_state;
    uint8_t credits, dance_view, dance_view_window, slot_screen, manual, calibrate;
    uint8_t page;                // an option page is open
    uint8_t page_settings_list;  // some row of it came from a list of setting keys
    const char *page_name;
    uint8_t front_end;
    int32_t fe_mode;
    const char *list_name;  // the menu's open list (menu mode)
    uint8_t loading;
    uint8_t practice_select;  // the practice level select is shown
    uint8_t tutorial_wait;    // a tutorial waits for its solo part
};

// The focused screen's name ("%s" or "%s %s" with the sub-name), at most 95 characters.
void tarn_screen_name_of(const tarn_flow_facts *facts, char *out, size_t size);
// 1 when a menu, prompt or overlay is up and the battle takes no game input.
int tarn_menus_up_of(const tarn_flow_facts *facts);

// The flow's fields of the application record.
struct tarn_flow {
    uint8_t credits_on, attract_on;
    int32_t attract_index;
    int32_t practice_state, free_state, versus_state;
    int32_t free_opponent, free_costume;
    int32_t chosen_dancer, difficulty;
    uint32_t counter;  // seeds the battles: 12345, plus 7 before each battle started here
    int32_t unavailable;  // frames left for the "not available yet" mark
    uint8_t round_reported;
    int32_t round_actors;
    uint8_t round_dance_view;
    uint8_t back_to_menu;
    int32_t practice_level, practice_choice;
    uint8_t story_run;  // a story run is tracked
    uint32_t pending[2];  // front-end presses waiting for a tick
    char screen[TARN_SCREEN_NAME];
};

void tarn_flow_init(tarn_flow *flow);

// What the flow does to the game. Every entry may be null (then nothing happens).
struct tarn_flow_ops {
    void *user;
    void (*battle_free)(void *user);
    void (*start_story)(void *user, uint32_t seed, int dancer, int difficulty);
    void (*start_practice)(void *user, uint32_t seed, int dancer, int level);
    void (*start_free)(void *user, uint32_t seed, int dancer, int opponent, int difficulty, int costume);
    void (*start_versus)(void *user, uint32_t seed, int first, int second, int first_costume, int second_costume,
                         int stage, int lead);
    void (*start_dance_view)(void *user, uint32_t seed, int dancer);
    void (*start_tutorial)(void *user);
    void (*start_demo)(void *user, uint32_t seed, int index);
    // kind: 0 a round with the announce setting, 1 without an announcer and without a stage (practice),
    // 2 without an announcer (Duriv Ivod)
    void (*round_load)(void *user, int kind);
    void (*run_start)(void *user, int dancer, int difficulty);
    // A screen a result names: 6 saves, 7 "system", 8 "controls", 12 the named page, 13 manual.
    // 1 when it opened.
    int (*open_screen)(void *user, int result, const char *page);
    // The menu row's script: its answer (negative for none), with a menu name of 24 characters
    // in menu_out for answer 5.
    int (*script_row)(void *user, char *menu_out);
    void (*music_stop)(void *user);
    void (*stop_voices)(void *user);
    void (*play_logos)(void *user);
    void (*play_movie)(void *user, const char *name);
    void (*fe_init)(void *user);
    void (*reset_clock)(void *user);
    // A completed run's ending (its movie, then the credits roll with its song): 1 when the roll
    // runs. One frame of the roll over the frame's game ticks: 1 once it is over (skipped, its song
    // ended, or the roll ran out).
    int (*ending_start)(void *user);
    int (*credits_turn)(void *user, int ticks);
};

// Turns a front-end result into what follows; the front end is left (*front_end_on = 0) when a
// battle starts.
void tarn_flow_result(tarn_flow *flow, const tarn_flow_ops *ops, tarn_fe *fe, int result, int difficulty,
                      int32_t *front_end_on);
// The title idled: the next demo battle starts and the front end is left.
void tarn_flow_attract_start(tarn_flow *flow, const tarn_flow_ops *ops, int32_t *front_end_on);
// One frame of the attract demo: ended at once by a press; after its limit (1500 ticks on PAL,
// 1800 on the other editions) or at its done phase it ends and is followed by the logos (PAL with
// the logos setting on) and the opening movie (intro_movie on). 1 while the demo runs on.
int tarn_flow_attract_step(tarn_flow *flow, const tarn_flow_ops *ops, int pressed, uint32_t battle_ticks,
                           int phase_done, int ntsc, int logos, int intro_movie, int32_t *front_end_on);
// A story run's end (the caller checks that no other screen holds the focus): the music stops;
// a completed run plays its ending and the credits roll; any other end, or credits that do not
// load, go back to the front end.
void tarn_flow_run_end(tarn_flow *flow, const tarn_flow_ops *ops, int completed, int32_t *front_end_on);
// One frame of the credits roll; once it is over the music stops and the front end comes back.
// 1 while it rolls on.
int tarn_flow_credits_step(tarn_flow *flow, const tarn_flow_ops *ops, int ticks, int32_t *front_end_on);

// With the slot's stage_order modifier on, a story run's ladder is drawn by the places weights: a
// random state seeded from the battle counter orders the opponents, and the content's own stages
// (12 on, present, built on a disc stage, not the debug stage) are spread over its rounds. The
// order goes to the battle and its line ("stage order (weighted): ...") into line. 1 when an
// order was set; nothing changes for a battle that did not start.
int tarn_flow_story_order(tarn_battle *battle, const tarn_mods *mods, uint32_t counter, char *line, size_t size);
enum { TARN_FREE_LEVEL_SAMPLES = 32 };  // weighted orders averaged for a free-play level
// The CPU level of a free-play battle by the slot's free_play_curve modifier: 0 keeps the start's,
// 1 (or no slot) the level at which the battle's stage is met with 45000 a round, 2 the same with
// the slot's mean round score; over weighted orders when the slot's stage_order is on.
void tarn_flow_free_level(tarn_battle *battle, const tarn_slot *slot, int difficulty);
