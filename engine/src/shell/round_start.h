// Beginning a round: the loading page with the background round loader, the loading frame that
// builds the round once both are done and then starts its music, the restart of a staged round in
// place, and the battle request that a --battle run or a console line leaves. The state (a round
// pending, the page and its loader) is file-level state of the run. Main thread.
#pragma once
#include <cstdint>

struct tarn_app;
struct tarn_assets;
struct tarn_gfx;
struct tarn_music;
struct tarn_loading_page;
struct tarn_data;
struct tarn_battle;

// Shows the loading page and starts the round loader: song -1 is the stage's own song (40 or more
// prepares none), round_cursor the ladder round shown (-1 none), announce asks for the names.
void round_load_begin(tarn_assets *assets, tarn_gfx *gfx, tarn_music *music, int song, int round_cursor,
                      int announce);
// Builds the started battle's round at once, without the loading page (a --battle run's first
// round at start-up): the renderer's warm-up is waited for, the round built on this thread and its
// sound player wired as the loading frame wires it. The caller starts the music once there is a
// music player. 1 when the round stands.
int round_load_now(tarn_app *app);
// The round being loaded shows one dancer and starts Duriv Ivod once it is built.
void round_load_dview(void);
// Starts a practice round of the dancer at the level; reuse keeps the staged round (the same
// dancer and stage) and restarts it at once, else the round loads behind the loading page.
void practice_begin(tarn_gfx *gfx, tarn_assets *assets, uint32_t seed, int dancer, int level, int costume,
                    tarn_music *music, int song, int reuse);
// Replays the staged round at once (continue, retry) and starts its music.
void restart_round(tarn_music *music, int song);
// The tutorial from the front end's choices: its battle starts and its round loads; the lessons
// begin with the round.
void start_tutorial(tarn_app *app);
// The tutorial's duel: the staged round begins again as the duel and its music starts over.
void restart_tutorial_duel(tarn_music *music, int song);
// The round's line: "stage %s: id %d, tempo %.1f BPM, %d bars; %s vs %s" (stage code, id, the
// chart's tempo and bars, both dancers' codes). A --battle run prints it once its first round
// stands, so that a battle which never ran does not report one.
void print_round(const tarn_battle *battle);
// 1 while the loading page is up or a round waits to be built.
int tarn_round_loading(void);
// The loading page's frame: draws the page, counts its hold down by ticks, builds the round when
// the page and the loader are done, then starts the round's music.
void loading_frame(tarn_app *app, int ticks);
// The page, for what draws or inspects it.
tarn_loading_page *tarn_round_page(void);
// Fills the battle's windows with the words of the running edition's executable (their own
// defaults without one). At start-up and whenever the language or the game data change.
void init_words(tarn_app *app);
// The ladder's place values for the weighted story order: per dancer id the mean 1-based place
// over the rules data's ladder orders (6 for a dancer in none), spread 3 and custom weight 3, then
// what "story_order" data overrides. Answers what tarn_script_story_order answers.
int story_places(const tarn_data *data, double values[64], double *spread, double *custom_weight);
// Serves the console's battle request: starts the battle it names and begins loading its round.
// 1 when a battle was started.
int serve_battle_request(tarn_app *app);
