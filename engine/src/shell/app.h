// The application record: one instance per run, owned by the shell. It holds the run's choices,
// filled from the environment and then the command line (an option always wins over the
// environment); the start-up adds the game's long-lived records beside them. Texts are borrowed
// from argv or the environment and live as long as the process.
#pragma once
#include <cstdint>

#include "shell/audio_hold.h"
#include "battle/battle.h"
#include "round/round_setup.h"
#include "battle/calibrate.h"
#include "frontend/manual.h"
#include "frontend/option_page.h"
#include "devtools/console.h"
#include "frontend/credits.h"
#include "round/dview.h"
#include "shell/fe_music.h"
#include "ui/fe_art.h"
#include "shell/frozen_turn.h"
#include "shell/front_end.h"
#include "battle/hud_art.h"
#include "frontend/input_frame.h"
#include "frontend/prompts.h"
#include "shell/loop_rules.h"
#include "battle/practice_screen.h"
#include "round/round_loader.h"
#include "game/pause.h"
#include "scene/scene.h"
#include "frontend/slot_screen.h"
#include "battle/tutorial.h"
#include "shell/screen_flow.h"
#include "platform/platform.h"

struct tarn_assets;
struct tarn_gfx;
struct tarn_gl;
struct tarn_music;
struct tarn_settings;
struct tarn_slot;
struct tarn_slots;

// What the settings change handler works on.
struct tarn_change_context {
    tarn_settings *settings;
    tarn_gfx *gfx;
    tarn_scene *scene;
    int32_t perspective;
};


struct tarn_app {
    const char *disc_path;  // TARN_DISC, --disc, or the bare path
    const char *pack_path;  // TARN_PACK, --pack
    const char *stage_code;
    const char *p1_code;
    const char *p2_code;
    int32_t p2_given;
    char variant;  // 0 none, 'A' or 'B'
    int32_t difficulty;  // -1 keeps the setting
    int32_t frames;      // 0 forever
    const char *shot_path;
    float cam[6];  // eye x, y, z, target x, y, z
    int32_t cam_given;
    int32_t headless;
    int32_t choose_disc;
    int32_t use_gl;
    int32_t renderer_forced;
    int32_t use_vulkan;
    const char *preset_name;
    const char *fmv_name;
    const char *audio_wav_path;
    const char *xa_export_dir;
    const char *music_wav_path;
    const char *projection_name;
    const char *camera_name;
    const char *settings_path;
    const char *tr_dump_path;
    int32_t lang;
    int32_t system_lang;
    const char *depth_name;
    const char *lighting_name;
    int32_t music;  // -1 none
    int32_t pick_slot;
    int32_t battle;
    int32_t battle_failed;  // the --battle run's first round could not be built: the run ends with 1
    int32_t check_data;
    int32_t data_problem_told;
    int32_t single;
    int32_t announcer;   // -1 not given, else 0 or 1
    int32_t debug;       // -1 not given, else 0 or 1
    int32_t error_line;  // -1 not given, else 0 or 1
    int32_t fx;
    int32_t credits;
    int32_t dview;
    int32_t shot_frame;
    char auto_shot_path[512];
    int32_t speed;  // -1 not given, 0 "max", else 1..16
    int32_t ending;
    const char *auto_path;  // TARN_AUTO, --auto
    const char *bare_path;
    int32_t selftest;
    int32_t autoplay;  // the level --autoplay asks for: 0 none, else 1..3
    // Options that act on other subsystems at once; the shell applies them after the parse.
    int32_t cue_debug;
    int32_t console;
    int32_t touch_sim;

    // Start-up: the program as it was started (for the restart).
    const char *argv0;
    uint64_t start_us;  // when the shell began, on the platform's clock
    // Game data.
    tarn_assets *assets;
    int32_t front_end_on;  // the front end owns the screen
    // Save slots and the live settings (owned by the slots store).
    tarn_slots *slots;
    char slots_dir[512];
    tarn_settings *settings;
    tarn_slot *current_slot;
    tarn_slots *autosave_slots;
    // Drawing.
    int32_t frame_w, frame_h;
    tarn_gfx *gfx;
    tarn_gl *present_gl;
    int32_t renderer_failed;  // the back end that last failed to open (-1 none): not tried again
    tarn_scene scene;
    int32_t perspective;
    tarn_change_context change;
    // Game.
    int32_t p1_id, difficulty_now;
    uint32_t seed;
    tarn_battle fight;  // the battle record
    tarn_hud_art hud_art;  // the HUD's art on the program's front (not ready: the text look)
    tarn_setup setup;
    tarn_stage_fx stage_fx;  // the stage score effects whose clear colour the battle picture takes
    uint8_t picture_drawn;   // a battle picture was drawn since the front end or loading page last showed
    tarn_fe fe;
    tarn_fe_art fe_art;  // the front end's disc art, loaded once after the content
    tarn_tutorial tutorial;
    tarn_credits credit_roll;  // the credits roll (the flow's credits_on)
    tarn_music *music_player;
    // The screen flow, the frame's input and the story run's tracker.
    tarn_flow flow;
    tarn_frame_input input;
    tarn_slot_screen saves;  // the slot screen, opened from the menus
    tarn_calibrate calibrate;  // the latency calibration, opened over the option pages
    tarn_manual manual;        // the manual, opened from the menus and the practice pause
    tarn_option_page page;     // the option page open over the menus
    // Requests of the option pages' rows that later steps serve: the touch layout editor and the
    // import of the game data.
    uint8_t touch_edit_request, import_request;
    tarn_dview view;           // Duriv Ivod, running over its round
    tarn_prompts prompts;    // what the windows remember between frames
    // Platform.
    tarn_platform platform;
    tarn_audio_holds holds;  // what each holder wants of the platform's audio hold
    // Developer tools.
    tarn_console dev_console;
    tarn_debug debug_keys;
    int32_t autoplay_level;
    uint8_t overlay_hidden;  // the freeze overlay is hidden (the hide key)
    uint8_t error_line_known, error_line_seen;  // the error_line setting the pacing last saw
    // Loop state.
    int32_t turn;
    uint32_t ui_ticks;
    int32_t applied_revision;
    uint8_t settings_dirty, frame_held;
    uint8_t in_background, audio_paused;
    uint8_t language_pending;
    int32_t applied_language;
    int32_t round_song;
    tarn_fe_music fe_music;  // the front end's song, its fade and its beat
    tarn_fps_counter fps;
    tarn_step_state steps;
    tarn_freeze freeze;  // the frozen turn's pictures, console pause and step key
    char notice[4][72];
    uint64_t notice_deadline_us;
    uint8_t loop_done;     // the loop ends at the end of this turn
    uint8_t relaunching;   // the loop ended for a change of disc
    // The battle on screen: the run tracker, the round's report and the screen-flow states the
    // frame driver reads (0 none; the prompts 1 pending, 2 shown; practice 1 level select,
    // 2 playing, 3 result) and the frame counter.
    tarn_run run;
    uint8_t round_reported;
    int32_t practice_state, versus_prompt, free_prompt;
    uint8_t attract_demo;
    uint32_t frame_counter;
    // The frame's pad words of both players as the input mapping leaves them: presses latched
    // since the last frame and the buttons held, and when the first latched press came.
    uint32_t latched[2], held[2];
    uint64_t latch_us;
    int32_t tier_override;  // -1 none
    // The battle's windows, with the edition's words (init_words): the pause, the Duriv Ivod
    // view's pause, the free-play, tutorial, versus and loss prompts, two yes/no questions, the
    // two end-of-round windows (without and with the skip row) and the end prompt in force.
    tarn_pause pause, view_pause, free_window, tutorial_window, versus_window, loss_window;
    tarn_pause ask[2], end_window[2], end_prompt;
    tarn_practice_screen practice_screen;  // the practice screen's words and places (init_words)
    uint8_t p2_won;  // the versus prompt's round went to player 2
    uint8_t autoplay_on, free_camera;
    // Timing statistics (TARN_TIMING_LOG).
    uint64_t present_us, present_max_us, busy_us, busy_max_us, loop_start_us;
};

// The one application record of the run.
tarn_app *tarn_app_get(void);
